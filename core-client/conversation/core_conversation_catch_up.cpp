// The reads that bring a cold conversation state up from the saved events: the quick tail view
// and the catch-up page by page.
#include "core-client/conversation/core_conversation_reconcile.h"
#include "core-client/conversation/core_conversation_state.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/database/core_replica_values.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_span.h"

namespace pelko {

using storage::CoreSavedConversationPage;
using storage::CoreSessionEvent;

// Gives nullopt when the state is already warm or nothing is saved; the work itself runs in
// tailOnStrand.
async::Awaitable<std::optional<CoreTailResult>> CoreConversationState::tail(std::uint64_t limit) {
    return hop([this, limit]() { return tailOnStrand(limit); });
}

async::Awaitable<CoreConversationUpdate>
CoreConversationState::catchUp(Events events, std::uint64_t bound, bool reread) {
    auto body = [this, events = std::move(events), bound, reread]() {
        return catchUpOnStrand(events, bound, reread);
    };
    return hop(body);
}

async::Awaitable<std::optional<CoreTailResult>>
CoreConversationState::tailOnStrand(std::uint64_t limit) {
    checkValid();
    co_await async::throwIfCancelled();
    // A warm state has no use for a quick first view, so callers get nothing and go on with a
    // catch-up.
    if (initialized_)
        co_return std::nullopt;
    TailPage saved{limit, std::nullopt, nullptr};
    // The restore may leave a page or an error in saved; both are looked at only if the state is
    // still cold afterwards.
    const bool exact = co_await restoreOnStrand(&saved);
    if (!initialized_) {
        co_await async::throwIfCancelled();
        if (saved.error)
            std::rethrow_exception(saved.error);
        CoreSavedConversationPage page;
        if (saved.page)
            page = std::move(*saved.page);
        else
            page = co_await storage::replica::latestSavedPage(*database_, target_, limit);
        // Other work may have warmed the state during the awaits above, and a preview would then
        // be older than the state.
        if (page.events.empty() || initialized_)
            co_return std::nullopt;
        checkValid();
        // A preview in a projection of its own: the state stays cold and its counters as they
        // were.
        CoreConversationProjection preview(kProjectionMemory, kProjectionRecords);
        const std::uint64_t first = page.events.front().sequence;
        // The projection begins just before the first event. If that event is 41, it begins at 40
        // and history counts as omitted; if it is 1, it begins at 0 and nothing is omitted.
        preview.begin(target_, first - 1);
        Bytes terminal;
        bool omitted = first != 1;
        const auto context = co_await async::currentContext();
        coreReconcileEvents(CoreConversationRun{preview, terminal, omitted, target_, advance_},
                            page.events, *context);
        // The false marks a preview; the two returns below pass true because their update comes
        // from the state itself.
        co_return CoreTailResult{
            CoreConversationUpdate::make(preview.snapshotOnce(*context), terminal, omitted), false};
    }
    // An exact restore needs no saved pages, so an empty application is enough to produce the
    // update.
    if (exact) {
        const auto context = co_await async::currentContext();
        co_return CoreTailResult{applyInTurn({}, *context), true};
    }
    checkValid();
    co_await async::throwIfCancelled();
    // With reread set, the bound of 0 plays no part and pages are read from the restored cursor.
    CoreConversationUpdate update = co_await CoreTimingSpan::measureAsync(
        runtime_timing::Stage::feedSaved, catchUpOnStrand({}, 0, true));
    co_return CoreTailResult{std::move(update), true};
}

// Applies saved events after the cursor page by page until the goal or an empty page is reached.
// Events saved after the first page was read do not move the goal, so a busy session cannot
// prolong the loop.
async::Awaitable<void> CoreConversationState::readSavedPages(std::uint64_t cursor) {
    CoreSavedConversationPage page = co_await storage::replica::savedPage(
        *database_, target_, cursor, std::nullopt, kPageEvents);
    // The saved cursor of the first page stays the goal for the whole catch-up.
    const std::uint64_t boundary = page.boundary;
    bool first = true;
    while (true) {
        co_await async::throwIfCancelled();
        checkValid();
        // Checked again after the awaits, as only a state that is still cold may begin its
        // projection. An empty first page also warms it, starting at 0.
        if (first && !initialized_) {
            const std::uint64_t start = page.events.empty() ? 0 : page.events.front().sequence - 1;
            projection().begin(target_, start);
            omittedHistory_ = start > 0;
            terminal_.clear();
            initialized_ = true;
            ++counters_.replays;
        }
        first = false;
        if (page.events.empty())
            co_return;
        const auto context = co_await async::currentContext();
        applyCounted(page.events, *context);
        // The next page starts from what the projection has reached, not from the last event of
        // the page.
        const std::uint64_t at = projection().status();
        if (at >= boundary)
            co_return;
        page = co_await storage::replica::savedPage(*database_, target_, at, boundary, kPageEvents);
    }
}

async::Awaitable<CoreConversationUpdate>
CoreConversationState::catchUpOnStrand(Events events, std::uint64_t bound, bool reread) {
    // Whether the saved pages must be read from `cursor` before the given events are applied.
    auto needsPages = [&](std::uint64_t cursor) {
        // With cursor 10 and bound 15, given events that include 11 connect directly and need no
        // pages, while events starting at 13 leave a gap that the pages must fill. A cursor at or
        // past the bound needs none, unless reread is set.
        if (reread)
            return true;
        if (cursor >= bound)
            return false;
        for (const CoreSessionEvent& event : events) {
            if (event.sequence == cursor + 1)
                return false;
        }
        return true;
    };
    if (initialized_) {
        const std::uint64_t cursor = projection().status();
        if (needsPages(cursor))
            co_await readSavedPages(cursor);
    } else {
        const bool exact = co_await restoreOnStrand();
        co_await async::throwIfCancelled();
        checkValid();
        if (!initialized_) {
            // Nothing was restored, so the pages are read from the start whatever events were
            // given.
            co_await readSavedPages(0);
        } else if (!exact) {
            // An exact restore skips this branch, even when reread is set.
            const std::uint64_t cursor = projection().status();
            if (needsPages(cursor))
                co_await readSavedPages(cursor);
        }
    }
    co_await async::throwIfCancelled();
    checkValid();
    const auto context = co_await async::currentContext();
    // The given events come last, after the saved pages have closed the gap before them.
    co_return applyInTurn(events, *context);
}

} // namespace pelko
