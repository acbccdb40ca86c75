// The product-analytics contract document, handed out byte for byte. The numbers the queue checks
// are built into the queue itself and nothing in the engine parses this text; the analytics tests
// hold the queue's ranges and the engine's mirror to it.
#include "analytics_internal.h"

namespace pelko::native {
namespace {

constexpr char kContract[] = R"pelko({
  "schemaVersion": 1,
  "contract": "pelko-product-v1",
  "source": "native/src/analytics_contract.cpp",
  "limits": {
    "capacity": 32,
    "headerBytes": 32,
    "recordBytes": 16,
    "snapshotBytes": 32,
    "maxDurationMs": 600000,
    "maxValue": 10000,
    "maxBuild": 1000000000,
    "activityRetentionDays": 45,
    "inactiveInstallationRetentionDays": 45,
    "aggregateRetentionDays": 90,
    "maxReportDays": 35
  },
  "platforms": {
    "unknown": 0,
    "macos": 1,
    "linux": 2,
    "ios": 3,
    "ipados": 4,
    "watchos": 5,
    "cli": 6,
    "web": 7
  },
  "environments": {
    "production": 1,
    "staging": 2,
    "test": 3
  },
  "connections": {
    "unknown": 0,
    "local": 1,
    "direct": 2,
    "relay": 3
  },
  "providers": {
    "unknown": 0,
    "claude": 1,
    "codex": 2,
    "opencode": 3,
    "acp": 4,
    "terminal": 5
  },
  "outcomes": {
    "observed": 0,
    "started": 1,
    "succeeded": 2,
    "failed": 3,
    "cancelled": 4,
    "ambiguous": 5,
    "unavailable": 6
  },
  "screens": {
    "sessions": 1,
    "conversation": 2,
    "computers": 3,
    "computer": 4,
    "attention_inbox": 5,
    "history": 6,
    "project_files": 7,
    "repository": 8,
    "start_options": 9,
    "quick_open": 10,
    "settings": 11,
    "settings_account": 12,
    "settings_privacy": 13,
    "settings_notifications": 14,
    "settings_voice": 15,
    "settings_devices": 16,
    "settings_help": 17,
    "provider_accounts": 18,
    "shortcuts": 19,
    "plans": 20,
    "feedback": 21,
    "onboarding": 22,
    "watch_sessions": 23,
    "watch_session": 24
  },
  "features": {
    "search": 1,
    "find_in_conversation": 2,
    "slash_command": 3,
    "mention": 4,
    "question_answered": 5,
    "watch_reply": 6
  },
  "events": [
    {
      "id": 1,
      "name": "collection_enabled",
      "family": "consent",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Collection started, by default at the first launch of a release build or because the person turned it on; each start makes a fresh installation identifier."
    },
    {
      "id": 2,
      "name": "app_opened",
      "family": "activation",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app was opened."
    },
    {
      "id": 3,
      "name": "host_ready",
      "family": "activation",
      "activity": false,
      "milestone": true,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host answered and is ready for sessions."
    },
    {
      "id": 4,
      "name": "provider_ready",
      "family": "activation",
      "activity": false,
      "milestone": true,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider is installed and ready on a host."
    },
    {
      "id": 5,
      "name": "device_paired",
      "family": "activation",
      "activity": true,
      "milestone": true,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A device was paired with a host."
    },
    {
      "id": 6,
      "name": "session_viewed",
      "family": "monitoring",
      "activity": true,
      "milestone": true,
      "meaningfulRemote": true,
      "web": false,
      "meaning": "A session was viewed."
    },
    {
      "id": 7,
      "name": "command_accepted",
      "family": "interaction",
      "activity": true,
      "milestone": true,
      "meaningfulRemote": true,
      "web": false,
      "meaning": "A host accepted a command."
    },
    {
      "id": 8,
      "name": "command_refused",
      "family": "interaction",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host refused a command."
    },
    {
      "id": 9,
      "name": "first_output",
      "family": "experience",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent produced its first output for a request."
    },
    {
      "id": 10,
      "name": "response_completed",
      "family": "experience",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent completed a response."
    },
    {
      "id": 11,
      "name": "response_cancelled",
      "family": "experience",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A response was cancelled."
    },
    {
      "id": 12,
      "name": "receipt_ambiguous",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A command receipt became ambiguous."
    },
    {
      "id": 13,
      "name": "receipt_resolved",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An ambiguous receipt was resolved."
    },
    {
      "id": 14,
      "name": "connection_opened",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A connection to a host opened."
    },
    {
      "id": 15,
      "name": "reconnect_succeeded",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A reconnection succeeded."
    },
    {
      "id": 16,
      "name": "reconnect_failed",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A reconnection failed."
    },
    {
      "id": 17,
      "name": "voice_started",
      "family": "voice",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A voice attempt started."
    },
    {
      "id": 18,
      "name": "voice_ended",
      "family": "voice",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A voice attempt ended, timed from the attempt's start and clamped to maxDurationMs."
    },
    {
      "id": 19,
      "name": "dictation_used",
      "family": "dictation",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Dictation was used."
    },
    {
      "id": 20,
      "name": "approval_used",
      "family": "approvals",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An approval was used."
    },
    {
      "id": 21,
      "name": "preview_viewed",
      "family": "previews",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A preview was viewed."
    },
    {
      "id": 22,
      "name": "file_opened",
      "family": "files",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A file was opened."
    },
    {
      "id": 23,
      "name": "file_sent",
      "family": "files",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A file was sent."
    },
    {
      "id": 24,
      "name": "ship_completed",
      "family": "shipping",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A ship completed."
    },
    {
      "id": 25,
      "name": "watch_glance_viewed",
      "family": "monitoring",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A watch glance was viewed."
    },
    {
      "id": 26,
      "name": "app_foregrounded",
      "family": "engagement",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app came to the foreground."
    },
    {
      "id": 27,
      "name": "crash",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app crashed."
    },
    {
      "id": 28,
      "name": "hang",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app hung."
    },
    {
      "id": 29,
      "name": "unclean_exit",
      "family": "reliability",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A previous consenting process left its active marker and no longer runs."
    },
    {
      "id": 30,
      "name": "download_clicked",
      "family": "website",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": true,
      "meaning": "An anonymous download click on the public website; no native client sends it."
    },
    {
      "id": 31,
      "name": "setup_clicked",
      "family": "website",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": true,
      "meaning": "An anonymous setup click on the public website; no native client sends it."
    },
    {
      "id": 32,
      "name": "pairing_started",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Pairing started."
    },
    {
      "id": 33,
      "name": "pairing_invalid",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A pairing code or link was invalid."
    },
    {
      "id": 34,
      "name": "pairing_refused",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host refused pairing."
    },
    {
      "id": 35,
      "name": "pairing_unavailable",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Pairing was unavailable."
    },
    {
      "id": 36,
      "name": "provider_missing",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider is missing."
    },
    {
      "id": 37,
      "name": "provider_sign_in_required",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider needs sign-in."
    },
    {
      "id": 38,
      "name": "provider_incompatible",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider is incompatible."
    },
    {
      "id": 39,
      "name": "provider_setup_required",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "An agent provider needs setup."
    },
    {
      "id": 40,
      "name": "microphone_permission_denied",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Microphone permission was denied."
    },
    {
      "id": 41,
      "name": "host_unavailable",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A host was unavailable."
    },
    {
      "id": 42,
      "name": "command_permission_denied",
      "family": "onboarding",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Permission for a command was denied."
    },
    {
      "id": 43,
      "name": "release_notes_acknowledged",
      "family": "feedback",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "Release notes were acknowledged."
    },
    {
      "id": 44,
      "name": "review_requested",
      "family": "feedback",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "A review was requested; the value is the whole days since the device's first launch, at least 1."
    },
    {
      "id": 45,
      "name": "review_link_opened",
      "family": "feedback",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The review link was opened."
    },
    {
      "id": 46,
      "name": "screen_viewed",
      "family": "navigation",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "screens",
      "meaning": "A screen was viewed; the value is the screen's number."
    },
    {
      "id": 47,
      "name": "app_backgrounded",
      "family": "engagement",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "meaning": "The app went to the background; the value is the whole seconds spent in the foreground, at least 1 and at most maxValue."
    },
    {
      "id": 48,
      "name": "feature_used",
      "family": "features",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "features",
      "meaning": "A feature was used; the value is the feature's number."
    },
    {
      "id": 49,
      "name": "plans_viewed",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Plans were viewed; the value is the commerce product's number."
    },
    {
      "id": 50,
      "name": "plan_selected",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "A plan was selected; the value is the commerce product's number."
    },
    {
      "id": 51,
      "name": "checkout_started",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout started; the value is the commerce product's number."
    },
    {
      "id": 52,
      "name": "checkout_opened",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout opened; the value is the commerce product's number."
    },
    {
      "id": 53,
      "name": "checkout_result",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout finished; the value is the commerce product's number."
    },
    {
      "id": 54,
      "name": "checkout_preparation_failed",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "Checkout preparation failed; the value is the commerce product's number."
    },
    {
      "id": 55,
      "name": "restore_result",
      "family": "commerce",
      "activity": true,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "commerce_products",
      "meaning": "A purchase restore finished; the value is the commerce product's number."
    },
    {
      "id": 56,
      "name": "discovery_source_reported",
      "family": "growth",
      "activity": false,
      "milestone": false,
      "meaningfulRemote": false,
      "web": false,
      "valueEnum": "discovery_sources",
      "meaning": "A discovery source was reported; the value is the discovery source's number."
    }
  ],
  "native": {
    "contract": "pelko-native-v1",
    "events": [
      {
        "id": 1,
        "name": "start",
        "operation": "session.start",
        "routine": "pelko_native_report_start"
      },
      {
        "id": 2,
        "name": "resume",
        "operation": "session.resume",
        "routine": "pelko_native_report_resume"
      },
      {
        "id": 3,
        "name": "message",
        "operation": "session.message",
        "routine": "pelko_native_report_message"
      },
      {
        "id": 4,
        "name": "input",
        "operation": "session.input",
        "routine": "pelko_native_report_input"
      },
      {
        "id": 5,
        "name": "answer",
        "operation": "session.answer",
        "routine": "pelko_native_report_answer"
      },
      {
        "id": 6,
        "name": "approve",
        "operation": "session.approve",
        "routine": "pelko_native_report_approve"
      },
      {
        "id": 7,
        "name": "deny",
        "operation": "session.deny",
        "routine": "pelko_native_report_deny"
      },
      {
        "id": 8,
        "name": "interrupt",
        "operation": "session.interrupt",
        "routine": "pelko_native_report_interrupt"
      },
      {
        "id": 9,
        "name": "stop",
        "operation": "session.stop",
        "routine": "pelko_native_report_stop"
      },
      {
        "id": 10,
        "name": "kill",
        "operation": "session.kill",
        "routine": "pelko_native_report_kill"
      },
      {
        "id": 11,
        "name": "enroll",
        "operation": "device.enroll",
        "routine": "pelko_native_report_enroll"
      },
      {
        "id": 12,
        "name": "device_approve",
        "operation": "device.approve",
        "routine": "pelko_native_report_device_approve"
      },
      {
        "id": 13,
        "name": "ship",
        "operation": "repo.ship",
        "routine": "pelko_native_report_ship"
      },
      {
        "id": 14,
        "name": "preview",
        "operation": "preview.create",
        "routine": "pelko_native_report_preview"
      }
    ],
    "stages": {
      "dispatch": 1,
      "command": 2
    },
    "outcomes": {
      "returned": 1,
      "failed": 2,
      "deferred": 3,
      "detached": 4
    }
  },
  "wire": {
    "magic": "PPA1",
    "byteOrder": "big-endian",
    "header": [
      "magic[4]",
      "count:u8",
      "platform:u8",
      "environment:u8",
      "reserved=0:u8",
      "installation[16]",
      "client_build:u32",
      "dropped:u32"
    ],
    "record": [
      "event:u8",
      "outcome:u8",
      "connection:u8",
      "provider:u8",
      "host_build:u32",
      "duration_ms:u32",
      "value:u32"
    ]
  },
  "storage": {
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
  "commerce_products": {
    "app_store_unknown": 1,
    "app_store_pro": 2,
    "app_store_max": 3,
    "app_store_ultra": 4,
    "app_store_topup": 5,
    "web_unknown": 6,
    "web_pro": 7,
    "web_max": 8,
    "web_ultra": 9,
    "web_topup": 10
  },
  "discovery_sources": {
    "app_store": 1,
    "friend": 2,
    "newsletter": 3,
    "x": 4,
    "reddit": 5,
    "youtube": 6,
    "linkedin": 7,
    "other": 8
  }
}
)pelko";

} // namespace

ProductContract product_contract_document() {
    return {kContract, sizeof(kContract) - 1};
}

} // namespace pelko::native
