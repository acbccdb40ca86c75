// The product-analytics contract's rules for what becomes of a batch once it is sent: what is
// stored, the reports and their dataset, the deployments, coverage and operations. A part of the
// document analytics_contract.cpp hands out.
#include "analytics_internal.h"

namespace pelko::native {
namespace {

// Supplies the contract's sections from "storage" to "operations" as one raw string, handed out
// through product_contract_reporting(). Several figures repeat limits from the opening part and
// have to move with them: 35 report days, 90 aggregate days, 32 waiting events and the 32-byte
// snapshot. The budget of 544 bytes per batch is a full queue on the wire, 32 header bytes + 32
// records * 16 bytes. The deployments share one path and differ by environment number, 1 and 2 as
// in the opening's table. Events 30 and 31 under "coverage" are the two whose "web" flag is true
// in the events part.
constexpr char kReporting[] = R"pelko(  "storage": {
    "installationIdentifier": "The installation identifier is 16 random bytes made when collection starts; it is never derived from an account, host, device or session key.",
    "consent": "Collection follows the person's choice; a saved choice always wins over the default, and turning collection off wipes the identifier and every queued event.",
    "expiry": "At most 32 events wait in memory; only the 32-byte configuration snapshot and the 20-byte process marker reach the disk.",
    "content": "An event carries seven numbers and nothing else: no prompts, transcripts, terminal contents, paths, names, e-mail addresses, network addresses, URLs, stacks or error texts."
  },
  "reports": {
    "activeInstallations": {
      "window": "day",
      "sql": "SELECT day, COUNT(DISTINCT installation) FROM product_events WHERE activity GROUP BY day"
    },
    "milestones": {
      "window": "day",
      "sql": "SELECT day, event, COUNT(DISTINCT installation) FROM product_events WHERE milestone GROUP BY day, event"
    },
    "reliability": {
      "window": "day",
      "sql": "SELECT day, event, outcome, COUNT(*) FROM product_events WHERE family = 'reliability' GROUP BY day, event, outcome"
    }
  },
  "analyticsEngine": {
    "dataset": "product_analytics",
    "tables": {
      "product_events": [
        "day",
        "installation",
        "platform",
        "environment",
        "client_build",
        "event",
        "outcome",
        "connection",
        "provider",
        "host_build",
        "duration_ms",
        "value"
      ],
      "product_drops": [
        "day",
        "installation",
        "dropped"
      ]
    }
  },
  "deployments": {
    "production": {
      "endpoint": "/v1/analytics/product",
      "environment": 1
    },
    "staging": {
      "endpoint": "/v1/analytics/product",
      "environment": 2
    }
  },
  "coverage": {
    "clients": "Native clients report every event but 30 and 31; the public website reports only 30 and 31.",
    "losses": "Events lost to a full queue or a failed upload arrive only as the dropped counter of the next batch."
  },
  "operations": {
    "schedule": "daily",
    "windows": {
      "reportDays": 35,
      "aggregateDays": 90
    },
    "alerts": {
      "droppedShare": 0.05,
      "crashShare": 0.01
    },
    "budgets": {
      "bytesPerBatch": 544,
      "batchesPerMinute": 60
    },
    "owner": "product analytics",
    "contact": "analytics@pelko.invalid",
    "feedback": {
      "categories": [
        "setup",
        "connection",
        "commands",
        "voice",
        "performance",
        "other"
      ],
      "maxMessageCharacters": 2000,
      "diagnosticFields": [
        "platform",
        "client_build",
        "connection",
        "analytics_enabled"
      ],
      "delivery": "Feedback is an explicitly reviewed e-mail draft, never an analytics event and never sent automatically.",
      "recipient": "support@pelko.invalid"
    }
  },
)pelko";

} // namespace

// This is the fourth part in parts(), directly before the closing value tables. Its text therefore
// ends with a comma and leaves the outer object open; the closing brace comes from kValueTables. A
// section added at the end of the text has to keep that comma.
ProductContract product_contract_reporting() {
    // As the text is constant, its length is known when compiling and needs no scan for a
    // terminator; the minus 1 takes off the NUL that sizeof includes.
    return {kReporting, sizeof(kReporting) - 1};
}

} // namespace pelko::native
