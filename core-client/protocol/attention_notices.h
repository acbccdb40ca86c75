#pragma once

// What to tell the user about a host's attention list as it changes: each item once when it
// first appears, and again when an item that was delivered quietly turns loud.
//
//   CoreAttentionDiff diff;                       // the first list only sets the baseline
//   auto change = diff.apply(items, sessions, "Studio Mac");
//   for (const auto& notice : change.newItems) notify(notice.title(), notice.body());

#include "core-client/protocol/local_core_attention.h"
#include "core-client/protocol/local_core_session.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// One attention item to show as a local notification, identified by the item's id.
struct CoreAttentionNotice {
    std::uint64_t id = 0;
    CoreSessionTarget target;
    LocalCoreAttention::Kind kind = LocalCoreAttention::Kind::notify;
    std::string sessionLabel;
    std::optional<LocalCoreAttention::Delivery> delivery;
    std::optional<std::string> summary;
    bool timeSensitive = false;

    // The notification's text for the item's kind, from the strings table.
    std::string body() const;
    const std::string& title() const { return sessionLabel; }

    // "<provider> · <project folder> @ <host>" from the item's own provider and project, else
    // from its session's, else the unknown-session text naming the host.
    static std::string label(const LocalCoreAttention& item, const LocalCoreSession* session,
                             std::string_view hostLabel);
    static std::string label(const LocalCoreAttention& item, std::string_view hostLabel) {
        return label(item, nullptr, hostLabel);
    }

    friend bool operator==(const CoreAttentionNotice&, const CoreAttentionNotice&) = default;
};

// The memory kept from one attention list to the next.
struct CoreAttentionDiff {
    struct Change {
        // Items above the highest id seen before, by their sequence.
        std::vector<CoreAttentionNotice> newItems;
        // Ids of the previous list that are gone, ascending.
        std::vector<std::uint64_t> cleared;
        // Items seen before whose delivery went from quiet, none or pending to loud, in list
        // order.
        std::vector<CoreAttentionNotice> upgraded;

        static Change none() { return {}; }
        friend bool operator==(const Change&, const Change&) = default;
    };

    std::set<std::uint64_t> seen;
    std::map<std::uint64_t, LocalCoreAttention::Delivery> routed;
    bool baselined = false;
    // Never goes down but through `reset`.
    std::uint64_t highWater = 0;

    // The first list after creation or `reset` reports nothing and becomes the baseline; every
    // later one is reported against the list before it.
    Change apply(const std::vector<LocalCoreAttention>& items,
                 const std::vector<LocalCoreSession>& sessions, std::string_view hostLabel);
    void reset() { *this = CoreAttentionDiff(); }
};

} // namespace pelko
