#pragma once

// One frame waiting in a relay hub to be sent, and its sender's wait. The hub alone changes it,
// on its own actor, and completes it exactly once: its timing spans end with the outcome first,
// then the sender resumes.
//
//   auto send = CoreRelaySend::make(session, frame, *context);   // queued span when timed
//   send->admit();                                  // joined a batch: queued ends as success
//   send->finish(nullptr);                          // or the error of the send
//   co_await send->wait();                          // the sender

#include "core/async/completion.h"
#include "core/async/task.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"
#include "core/diagnostics/core_timing_span.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelko {

class CoreRelaySend {
  public:
    struct Cancellation {
        std::mutex lock;
        bool cancelled = false;
        bool admitted = false;
        bool queued = false; // the hub holds the send: a cancellation must reach it there
    };

    // The queued span begins now when `context` has a timing collector.
    static std::shared_ptr<CoreRelaySend> make(Bytes session, Bytes frame,
                                               const async::TaskContext& context);
    // make() in two steps, for a writer that hands its frame over before the hub has queued
    // it: nothing is timed until queue(), which the hub calls once the frame is in its queue.
    static std::shared_ptr<CoreRelaySend> prepare(Bytes session, Bytes frame);
    void queue(const async::TaskContext& context);

    const Bytes& session() const { return session_; }
    const Bytes& frame() const { return frame_; }
    Cancellation& cancellation() { return cancellation_; }
    const std::optional<CoreTimingSpan>& queued() const { return queued_; }
    const std::optional<CoreTimingSpan>& submitted() const { return submitted_; }
    const std::shared_ptr<CoreTimingCollector>& collector() const { return collector_; }

    // The send joined a batch: admitted, the queued span ends as a success and, with a
    // collector, the submitted span begins.
    void admit();
    // admit() for a caller that holds the cancellation lock already.
    void admitHeld();
    // Ends the present spans with the outcome of `error` (none: success; a cancellation:
    // cancelled; else failure), then resumes the sender with nothing or that same error. Only
    // the first call counts.
    void finish(std::exception_ptr error);
    // The wait of the send's one waiter: returns on success, throws the send's error; only
    // the outcome ends it.
    async::Awaitable<void> wait();
    // Adds the writer's completion handler, which a cancellation does not resume: only the
    // send's outcome does, on the handler's own executor.
    template <class Handler> void addWriter(Handler handler) {
        keepWriter(async::detail::makeCompletion<bool>(async::asio::bind_cancellation_slot(
            async::asio::cancellation_slot(), std::move(handler))));
    }

    // Unlocks the cancellation locks of `sends`, last first: the hub locks them in ascending
    // ticket order.
    static void unlockAll(const std::vector<std::shared_ptr<CoreRelaySend>>& sends);

    // A send dropped before its outcome resumes its writer with pelko::Cancelled.
    ~CoreRelaySend();
    CoreRelaySend(const CoreRelaySend&) = delete;
    CoreRelaySend& operator=(const CoreRelaySend&) = delete;

  private:
    CoreRelaySend() = default;
    void keepWriter(std::unique_ptr<async::detail::Completion<bool>> writer);

    Bytes session_;
    Bytes frame_;
    // The one waiter and the outcome: a send has a single writer, so it needs no list of them.
    std::mutex outcomeLock_;
    bool finished_ = false;
    std::exception_ptr outcome_;
    std::unique_ptr<async::detail::Completion<bool>> writer_;
    Cancellation cancellation_;
    std::shared_ptr<CoreTimingCollector> collector_;
    runtime_timing::Operation operation_{};
    std::optional<Uuid> correlation_;
    std::optional<CoreTimingSpan> queued_;
    std::optional<CoreTimingSpan> submitted_;
};

} // namespace pelko
