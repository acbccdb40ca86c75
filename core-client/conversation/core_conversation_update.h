#pragma once

// What a conversation feed publishes: the projected conversation, the terminal output as text,
// whether older history is left unloaded, the announced slash commands when they changed, and the
// latency observation that follows the update.
//
//   auto update = CoreConversationUpdate::make(projection.snapshot(), terminal, omitted);
//   if (!update.hasSameContent(last)) publish(update);
//
// The state builds updates without observation or commands; only the feed fills those, on its
// own copy.

#include "core-client/feed/core_update_observation.h"
#include "core/base/bytes.h"
#include "core/conversation/core_conversation_item.h"
#include "core/terminal/session_commands.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

struct CoreConversationUpdate {
    std::optional<CoreUpdateObservation> observation;
    CoreConversationSnapshot snapshot;
    // The terminal bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
    std::string terminalText;
    bool hasEarlierHistory = false;
    std::optional<CoreSessionCommands::List> commands;
    // The raw byte count `terminalText` came from; it, not the text, tells two updates apart.
    std::int64_t terminalBytes = 0;

    static CoreConversationUpdate make(CoreConversationSnapshot snapshot, ByteView terminal,
                                       bool hasEarlierHistory);

    // Same target, cursor, earlier-history flag, terminal byte count and item count; text,
    // turns, pending items, commands and observation take no part.
    bool hasSameContent(const CoreConversationUpdate& other) const;
};

} // namespace pelko
