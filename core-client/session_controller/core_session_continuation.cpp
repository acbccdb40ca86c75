/*
 * Takes a destination into the controller's state and looks for its item in the shown
 * conversation. continueAt checks and stores the destination, then calls resolveContinuation,
 * which can run again for each newer conversation because its progress is kept in the state.
 * viewedItem works the other way and records the item on view, the anchor that releasing the
 * presentation hands to the feed.
 */
#include "core-client/session_controller/core_session_continuation.h"

#include "core-client/host_facade/core_error_words.h"

#include <utility>

namespace pelko {

namespace {

constexpr std::string_view kResolveComment =
    "CoreSessionController+Continuation: resolveContinuation.";
constexpr platform::LocalizedText kChanged{
    "g.e7dfaa37e0552493c4d3", "This item changed since continuation.", kResolveComment};
constexpr platform::LocalizedText kCatchingUp{
    "g.69c7296bc8b1be495b9f", "Catching up to the requested message\u2026", kResolveComment};
constexpr platform::LocalizedText kOutsideView{
    "g.bb5ac93c057e88f0613f",
    "The requested message is outside the current view. Open retained history to look for it.",
    kResolveComment};

} // namespace

void CoreSessionContinuation::continueAt(Controller& c,
                                         const CoreContinuationDestination& destination) {
    // An attention list has no conversation, so it is never this one.
    if (destination.target() != c.session_->target())
        throw CoreContinuationError(CoreContinuationError::Case::wrongTarget);
    // Only a destination that can be written as a link is taken.
    (void)destination.url();
    c.set(&State::continuationDestination, std::optional(destination));
    // Cleared before resolving, because a target left by an earlier destination would keep the new
    // one from being scrolled to.
    c.set(&State::continuationScrollTarget, std::optional<std::string>());
    c.set(&State::continuationMessage, std::optional<std::string>());
    resolveContinuation(c);
}

void CoreSessionContinuation::resolveContinuation(Controller& c) {
    const auto& destination = c.state_.continuationDestination;
    if (!destination)
        return;
    const auto* conversation =
        std::get_if<CoreContinuationDestination::Conversation>(&destination->value);
    // Without an anchor there is no item to look for; without a conversation the destination stays
    // stored for a later call.
    if (!conversation || !conversation->anchor || !c.state_.conversation)
        return;
    const CoreConversationAnchor anchor = *conversation->anchor;
    const auto& snapshot = c.state_.conversation->snapshot;
    for (const auto& item : snapshot.items) {
        bool found = false;
        try {
            found = destination->accepts(snapshot.target, item.id, item.sequence);
        } catch (...) {
            // The first item whose check throws ends the search, and the failure's words become
            // the line.
            c.set(&State::continuationMessage,
                  std::optional(CoreErrorWords::words(std::current_exception())));
            return;
        }
        if (!found)
            continue;
        // Scrolled to once per destination; later publications only change the line.
        if (!c.state_.continuationScrollTarget) {
            c.set(&State::continuationScrollTarget, std::optional(item.id));
            c.set(&State::continuationRevision, Uuid::random());
        }
        // An anchor at sequence 5 whose item is now at 8 gives the changed line; with equal
        // sequences the line is cleared.
        c.set(&State::continuationMessage, anchor.sequence < item.sequence
                                               ? std::optional(platform::localized(kChanged))
                                               : std::optional<std::string>());
        return;
    }
    // For an anchor at sequence 50, a cursor of 40 means the conversation has yet to get there,
    // while 50 or more means it has passed the item without showing it.
    c.set(&State::continuationMessage,
          std::optional(
              platform::localized(snapshot.cursor < anchor.sequence ? kCatchingUp : kOutsideView)));
}

// An absent or unlisted identifier leaves the earlier anchor in place.
void CoreSessionContinuation::viewedItem(Controller& c, const std::optional<std::string>& itemID) {
    if (!itemID || !c.state_.conversation)
        return;
    for (const auto& item : c.state_.conversation->snapshot.items) {
        if (item.id == *itemID) {
            c.set(&State::viewedAnchor,
                  std::optional(CoreConversationAnchor{item.id, item.sequence}));
            return;
        }
    }
}

} // namespace pelko
