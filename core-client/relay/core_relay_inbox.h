#pragma once

// The frames one relay session received and its connection has not read yet. The hub pushes,
// one reader takes; a failure closes the inbox for good and reaches the waiting reader. Nobody
// is resumed while the lock is held.
//
//   inbox->push(frame);                    // the hub; receiveBufferFull beyond the bounds
//   Bytes next = co_await inbox->next();   // the connection; one reader at a time
//   inbox->fail(std::make_exception_ptr(error));

#include "core/async/completion.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace pelko {

class CoreRelayInbox : public std::enable_shared_from_this<CoreRelayInbox> {
  public:
    static constexpr std::size_t kMaxFrames = 64;
    static constexpr std::int64_t kMaxBytes = 4'194'304;

    static std::shared_ptr<CoreRelayInbox> make() {
        return std::shared_ptr<CoreRelayInbox>(new CoreRelayInbox());
    }
    CoreRelayInbox(const CoreRelayInbox&) = delete;
    CoreRelayInbox& operator=(const CoreRelayInbox&) = delete;
    ~CoreRelayInbox();

    // Dropped when closed; handed to the waiting reader when there is one; queued while fewer
    // than 64 frames and at most 4 MiB are queued, otherwise CoreRelayConnectionFailure
    // receiveBufferFull.
    void push(Bytes frame);
    // The oldest frame, waiting for one when none is queued. A closed inbox gives its failure;
    // a second reader while one waits gets LocalCoreError invalidEnvelope. Cancelling the
    // reader closes the inbox, and the reader gets `disconnected`.
    async::Awaitable<Bytes> next();
    // Closes once: the first error stays, queued frames are dropped and the waiting reader gets
    // the error.
    void fail(std::exception_ptr error);
    // fail() with LocalCoreError disconnected.
    void close();

    bool isClosed() const;
    std::size_t queuedFrames() const;
    std::int64_t queuedBytes() const;
    bool hasWaiter() const;

  private:
    using Waiter = std::unique_ptr<async::detail::Completion<Bytes>>;

    CoreRelayInbox();
    void takeOrWait(Waiter waiter);

    mutable std::mutex lock_;
    std::deque<Bytes> frames_;
    std::int64_t bytes_ = 0;
    Waiter waiter_;
    bool closed_ = false;
    std::exception_ptr failure_;
};

} // namespace pelko
