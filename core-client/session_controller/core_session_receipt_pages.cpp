/*
 * Moves and publishes the window of command receipts on view. The cursor in the state names that
 * window: paging replaces it, a reload reads with it again, and both pass their page to
 * applyReceiptPage after checking that the session is still presented. A reload's failure goes to
 * its caller, while the other two coroutines report theirs.
 */
#include "core-client/session_controller/core_session_controller.h"

#include <utility>

namespace pelko {

using async::Awaitable;

void CoreSessionController::applyReceiptPage(const storage::CoreReceiptPage& page) {
    announce(&State::receiptEntries, page.entries);
    std::vector<CorePendingCommand> commands;
    commands.reserve(page.entries.size());
    for (const auto& entry : page.entries)
        commands.push_back(entry.command);
    set(&State::receipts, std::move(commands));
    set(&State::hasOlderReceipts, page.hasOlder);
    set(&State::hasNewerReceipts, page.hasNewer);
}

Awaitable<void> CoreSessionController::reloadReceiptPage() {
    auto self = shared_from_this();
    // The cursor stays: a pinned window is read again as it is.
    const auto page = co_await session_->receiptIndexLookup(state_.receiptCursor);
    co_await checkStillPresented();
    applyReceiptPage(page);
}

Awaitable<void> CoreSessionController::showReceiptPage(bool older) {
    auto self = shared_from_this();
    if (state_.isSending)
        co_return;
    try {
        // With no entry to page from, the cursor returns to its default first, because the refresh
        // reads its page with the cursor in the state.
        if (state_.receiptEntries.empty()) {
            announce(&State::receiptCursor, storage::CoreReceiptCursor{});
            co_await refreshReceipts();
            co_return;
        }
        storage::CoreReceiptCursor cursor;
        // Entries run from newest to oldest: with orders 9, 8, 7 on view, older asks before 7 and
        // newer after 9.
        if (older)
            cursor.before = state_.receiptEntries.back().order;
        else
            cursor.after = state_.receiptEntries.front().order;
        const auto page = co_await session_->receiptIndexLookup(cursor);
        co_await checkStillPresented();
        if (page.entries.empty())
            co_return;
        // Set only once a page with entries is in hand, so a failed or empty lookup leaves the
        // cursor matching the entries shown.
        announce(&State::receiptCursor, cursor);
        applyReceiptPage(page);
    } catch (...) {
        report(std::current_exception());
    }
}

Awaitable<void> CoreSessionController::refreshSavedCommands() {
    auto self = shared_from_this();
    try {
        co_await refreshReceipts();
    } catch (...) {
        report(std::current_exception());
    }
}

} // namespace pelko
