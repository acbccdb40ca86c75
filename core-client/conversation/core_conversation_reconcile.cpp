/*
 * Brings a projection and its terminal text up to date with a list of events that may overlap the
 * cursor or have gaps. It works run by run: restart on a gap, advance, read the cursor back,
 * gather output. With the cursor at 5 and events 4, 5, 6, 7 and 10, it skips 4 and 5, continues
 * with 6 and 7, then restarts at 9 to take 10.
 */
#include "core-client/conversation/core_conversation_reconcile.h"

#include "core-storage/database/core_replica_values.h"
#include "core/diagnostics/pelko_log.h"

#include <exception>

namespace pelko {

void coreReconcileEvents(const CoreConversationRun& run,
                         std::span<const storage::CoreSessionEvent> events,
                         const async::TaskContext& context) {
    std::uint64_t cursor = run.projection.status();
    std::size_t at = 0;
    while (true) {
        while (at < events.size() && events[at].sequence <= cursor)
            ++at;
        if (at == events.size())
            return;
        std::size_t end = at + 1;
        while (end < events.size() && events[end].sequence == events[end - 1].sequence + 1)
            ++end;
        const auto piece = events.subspan(at, end - at);
        if (piece.front().sequence != cursor + 1) {
            run.projection.begin(run.target, piece.front().sequence - 1);
            run.omittedHistory = true;
            run.terminal.clear();
        }
        std::exception_ptr advanceError;
        try {
            run.advance(run.projection, piece, context);
        } catch (...) {
            advanceError = std::current_exception();
        }
        // The cursor read back tells how much of the run was accepted, also after a failed
        // advance. If it cannot be read, the earlier advance error wins over this one.
        try {
            cursor = run.projection.status();
        } catch (...) {
            pelko_log::logFailure(pelko_log::storage(), "Reconcile accepted terminal output",
                                  std::current_exception());
            std::rethrow_exception(advanceError ? advanceError : std::current_exception());
        }
        for (const storage::CoreSessionEvent& event : piece) {
            // Output of events past the cursor stays out, so feeding those events again does not
            // double it.
            if (event.sequence <= cursor && event.kind == 1 &&
                coreAppendTerminal(run.terminal, event.data, CoreConversationState::kTerminalBytes))
                run.omittedHistory = true;
        }
        if (advanceError)
            std::rethrow_exception(advanceError);
        at = end;
    }
}

} // namespace pelko
