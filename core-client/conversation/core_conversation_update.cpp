/*
 * Builds a conversation update from a projected snapshot and raw terminal bytes, and compares two
 * updates by identity, cursor, flag and counts, so no text or item is walked.
 */
#include "core-client/conversation/core_conversation_update.h"

#include "core/text/unicode_text.h"

#include <string_view>

namespace pelko {

CoreConversationUpdate CoreConversationUpdate::make(CoreConversationSnapshot snapshot,
                                                    ByteView terminal, bool hasEarlierHistory) {
    CoreConversationUpdate update;
    update.snapshot = std::move(snapshot);
    update.terminalText = text::repairingUTF8(
        std::string_view(reinterpret_cast<const char*>(terminal.data()), terminal.size()));
    update.hasEarlierHistory = hasEarlierHistory;
    // Taken from the raw view, since repair can change the length: a lone byte 0xFF becomes the
    // three bytes of U+FFFD in the text but counts as 1 here.
    update.terminalBytes = static_cast<std::int64_t>(terminal.size());
    return update;
}

bool CoreConversationUpdate::hasSameContent(const CoreConversationUpdate& other) const {
    return snapshot.target.host == other.snapshot.target.host &&
           snapshot.target.session == other.snapshot.target.session &&
           snapshot.target.incarnation == other.snapshot.target.incarnation &&
           snapshot.cursor == other.snapshot.cursor &&
           hasEarlierHistory == other.hasEarlierHistory && terminalBytes == other.terminalBytes &&
           snapshot.items.size() == other.snapshot.items.size();
}

} // namespace pelko
