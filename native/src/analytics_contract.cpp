// The product-analytics contract document, handed out byte for byte. The numbers the queue checks
// are built into the queue itself and nothing in the engine parses this text; the analytics tests
// hold the queue's ranges and the engine's mirror to it.
//
// The document is kept in parts by concern, each a text of its own, and handed out as the parts
// one after another: here the opening with the limits and the vocabularies, and the closing value
// tables; the events in analytics_contract_events.cpp; the native events and the batch layout in
// analytics_contract_native.cpp; what becomes of a batch once it is sent in
// analytics_contract_reporting.cpp.
#include "analytics_internal.h"

#include <cstring>

namespace pelko::native {
namespace {

constexpr char kOpening[] = R"pelko({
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
)pelko";

constexpr char kValueTables[] = R"pelko(  "commerce_products": {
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

// The parts in document order.
struct Parts {
    ProductContract part[5];
};

Parts parts() {
    return {{{kOpening, sizeof(kOpening) - 1},
             product_contract_events(),
             product_contract_native(),
             product_contract_reporting(),
             {kValueTables, sizeof(kValueTables) - 1}}};
}

} // namespace

std::size_t product_contract_length() {
    std::size_t length = 0;
    for (const ProductContract& part : parts().part)
        length += part.length;
    return length;
}

void product_contract_write(std::uint8_t* output) {
    for (const ProductContract& part : parts().part) {
        std::memcpy(output, part.text, part.length);
        output += part.length;
    }
}

} // namespace pelko::native
