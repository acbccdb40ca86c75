#include "core-client/best_path/core_path_connection.h"

#include "core-client/best_path/core_best_path.h"
#include "core/async/cancellation.h"
#include "core/async/engine.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

using async::Awaitable;

CorePathConnection::CorePathConnection(std::shared_ptr<CoreFrameConnection> base,
                                       std::shared_ptr<CoreBestPath> owner,
                                       std::optional<std::uint64_t> key, std::uint64_t established)
    : base_(std::move(base)), owner_(std::move(owner)), key_(key), established_(established) {}

CorePathConnection::~CorePathConnection() {
    markClosed();
}

void CorePathConnection::markClosed() noexcept {
    {
        std::lock_guard guard(lock_);
        if (std::exchange(closed_, true))
            return;
    }
    if (key_)
        return;
    // Closing never waits for the best path: it hears of the end on a task of its own.
    try {
        auto owner = owner_;
        auto ended = [owner]() { return owner->relayEnded(); };
        async::spawnTask(async::makeStrand(owner->executor()), async::emptyContext(),
                         std::move(ended));
    } catch (...) {
        // Only an allocation can fail here; the count then stays one too high.
    }
}

Awaitable<void> CorePathConnection::noteFailure(const std::exception_ptr& error) {
    {
        std::lock_guard guard(lock_);
        if (closed_ || reported_)
            co_return;
        if (async::isCancellation(error))
            co_return;
        reported_ = true;
    }
    if (!key_)
        co_return;
    try {
        co_await owner_->directLost(*key_, established_);
    } catch (...) {
        // The caller hears of its own failure, not of the report's.
    }
}

template <class T, class Operation> Awaitable<T> CorePathConnection::forward(Operation operation) {
    auto cancellation = co_await async::asio::this_coro::cancellation_state;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await operation();
            co_return;
        } else {
            co_return co_await operation();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled caller reports nothing, and its next await would fail at once.
    if (!async::cancellationRequested(cancellation))
        co_await noteFailure(failure);
    std::rethrow_exception(failure);
}

Awaitable<LocalCoreFrame> CorePathConnection::request(const LocalCoreRequest& request,
                                                      const Uuid& id) {
    return forward<LocalCoreFrame>([this, &request, id] { return base_->request(request, id); });
}

Awaitable<void> CorePathConnection::send(LocalCoreFrame frame) {
    // The frame moves into the base's own call, whose frame keeps it.
    co_await forward<void>([this, &frame] { return base_->send(std::move(frame)); });
}

Awaitable<LocalCoreFrame> CorePathConnection::receive() {
    return forward<LocalCoreFrame>([this] { return base_->receive(); });
}

void CorePathConnection::shutdown() noexcept {
    markClosed();
    base_->shutdown();
}

Awaitable<void> CorePathConnection::close() {
    markClosed();
    co_await base_->close();
}

} // namespace pelko
