#pragma once

// One frame waiting in a relay hub to be sent, and its sender's wait. The hub alone changes it,
// on its own actor, and completes it exactly once: its timing spans end with the outcome first,
// then the sender resumes.
//
//   auto send = CoreRelaySend::make(session, frame, *context);   // queued span when timed
//   send->admit();                                  // joined a batch: queued ends as success
//   send->finish(nullptr);                          // or the error of the send
//   co_await send->wait();                          // the sender

#include "core/async/one_shot.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"
#include "core/diagnostics/core_timing_span.h"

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
    };

    // The queued span begins now when `context` has a timing collector.
    static std::shared_ptr<CoreRelaySend> make(Bytes session, Bytes frame,
                                               const async::TaskContext& context);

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
    // The sender's wait: returns on success, throws the send's error.
    async::Awaitable<void> wait();
    // The writer's wait, which a cancellation of the waiting task does not end: the first one
    // marks the send cancelled and calls `onCancel` (on the cancelling thread), and the writer
    // still gets the send's outcome.
    static async::Awaitable<void> waitAsWriter(std::shared_ptr<CoreRelaySend> send,
                                               std::function<void()> onCancel);

    // Unlocks the cancellation locks of `sends`, last first: the hub locks them in ascending
    // ticket order.
    static void unlockAll(const std::vector<std::shared_ptr<CoreRelaySend>>& sends);

  private:
    CoreRelaySend() = default;

    Bytes session_;
    Bytes frame_;
    async::OneShot<bool> continuation_;
    Cancellation cancellation_;
    std::shared_ptr<CoreTimingCollector> collector_;
    runtime_timing::Operation operation_{};
    std::optional<Uuid> correlation_;
    std::optional<CoreTimingSpan> queued_;
    std::optional<CoreTimingSpan> submitted_;
};

} // namespace pelko
