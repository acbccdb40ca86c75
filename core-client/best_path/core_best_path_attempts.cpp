#include "core-client/best_path/core_best_path_attempts.h"

#include "core-client/addressing/connection_error.h"
#include "core/async/cancellation.h"
#include "core/async/engine.h"
#include "core/async/ignore_outcome.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

using async::Awaitable;
using Attempt = CoreBestPathAttempt;

namespace {

Awaitable<void> sleepOn(async::Clock* clock, std::uint64_t milliseconds) {
    co_await clock->sleep(std::chrono::milliseconds(milliseconds));
}

// Hands the attempt to the race. A stream nobody reads any more (its reader was cancelled)
// refuses it; a connection it carried is then closed here, so none is left open unowned.
// Takes the attempt by reference: g++ 12 destroys a temporary of a co_await expression twice.
// The caller has reset its cancellation state: a cancelled attempt still delivers.
Awaitable<void> deliver(const std::shared_ptr<CoreBestPathAttempts>& stream,
                        const Attempt& attempt) {
    auto connection = attempt.connection;
    if (stream->yield(attempt) != async::YieldResult::terminated || !connection)
        co_return;
    // It is gone either way.
    co_await async::ignoreOutcome(connection->close());
}

Attempt failed(Attempt::Kind kind, std::uint64_t key, std::exception_ptr error) {
    return Attempt{kind, key, nullptr, async::normalizedError(std::move(error))};
}

async::asio::any_io_executor ownStrand(const async::asio::any_io_executor& executor) {
    return async::makeStrand(executor);
}

} // namespace

CoreBestPathClock CoreBestPathClock::live() {
    return CoreBestPathClock{
        [] { return coreUptimeMilliseconds(); },
        [](std::uint64_t milliseconds) { return liveSleep(milliseconds); },
        [] { return liveEntropy(); },
        [] { return async::SystemClock::shared().wallNow(); },
    };
}

Awaitable<void> CoreBestPathClock::liveSleep(std::uint64_t milliseconds) {
    return sleepOn(&async::BootClock::shared(), milliseconds);
}

std::uint32_t CoreBestPathClock::liveEntropy() {
    const Bytes drawn = coreRandomBytes(8);
    return static_cast<std::uint32_t>(drawn[0]) | static_cast<std::uint32_t>(drawn[1]) << 8 |
           static_cast<std::uint32_t>(drawn[2]) << 16 | static_cast<std::uint32_t>(drawn[3]) << 24;
}

CoreBestPathClock CoreBestPathClock::over(async::Clock& clock,
                                          std::function<std::uint32_t()> entropy) {
    async::Clock* source = &clock;
    return CoreBestPathClock{
        [source] { return coreUptimeMilliseconds(*source); },
        [source](std::uint64_t milliseconds) { return sleepOn(source, milliseconds); },
        std::move(entropy),
        [source] { return source->wallNow(); },
    };
}

std::optional<CorePathChoice::Outcome> coreClassifyDialError(const std::exception_ptr& error) {
    if (!error || async::isCancellation(error))
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CoreConnectionError& connection) {
        const auto which = connection.errorCase();
        if (which == CoreConnectionError::Case::hostIdentityChanged ||
            which == CoreConnectionError::Case::pairingNotRecognized)
            return CorePathChoice::Outcome::wrongIdentity;
    } catch (const NoiseError&) {
        return CorePathChoice::Outcome::wrongIdentity;
    } catch (...) {
        // Any other failure is a path that did not answer: the caller keeps the error itself.
    }
    return CorePathChoice::Outcome::noAnswer;
}

async::TaskHandle<void> coreDirectAttempt(const async::asio::any_io_executor& executor,
                                          std::shared_ptr<CoreBestPathAttempts> stream,
                                          CoreBestPathClock clock, CoreBestPathDials dials,
                                          std::uint64_t key, CoreNetworkEndpoint endpoint,
                                          std::uint64_t delayMilliseconds) {
    auto body = [stream, clock = std::move(clock), dials = std::move(dials), key,
                 endpoint = std::move(endpoint), delayMilliseconds]() -> Awaitable<void> {
        std::exception_ptr error;
        if (delayMilliseconds != 0) {
            try {
                co_await clock.sleep(delayMilliseconds);
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                co_await async::asio::this_coro::reset_cancellation_state();
                const Attempt attempt = failed(Attempt::Kind::direct, key, error);
                co_await deliver(stream, attempt);
                co_return;
            }
        }
        std::shared_ptr<CoreFrameConnection> connection;
        try {
            connection = co_await dials.direct(endpoint);
        } catch (...) {
            error = std::current_exception();
        }
        // A cancelled task's next await would fail at once; the delivery must still happen.
        co_await async::asio::this_coro::reset_cancellation_state();
        const Attempt attempt = error ? failed(Attempt::Kind::direct, key, error)
                                      : Attempt{Attempt::Kind::direct, key, connection, nullptr};
        co_await deliver(stream, attempt);
    };
    return async::spawnTask(ownStrand(executor), async::emptyContext(), std::move(body));
}

async::TaskHandle<void> coreRelayAttempt(const async::asio::any_io_executor& executor,
                                         std::shared_ptr<CoreBestPathAttempts> stream,
                                         CoreBestPathDials dials) {
    auto body = [stream, dials = std::move(dials)]() -> Awaitable<void> {
        std::exception_ptr error;
        std::shared_ptr<CoreFrameConnection> connection;
        if (!dials.relay) {
            error = std::make_exception_ptr(
                CoreConnectionError(CoreConnectionError::Case::networkUnavailable));
        } else {
            try {
                connection = co_await dials.relay();
            } catch (...) {
                error = std::current_exception();
            }
        }
        co_await async::asio::this_coro::reset_cancellation_state();
        const Attempt attempt = error ? failed(Attempt::Kind::relay, 0, error)
                                      : Attempt{Attempt::Kind::relay, 0, connection, nullptr};
        co_await deliver(stream, attempt);
    };
    return async::spawnTask(ownStrand(executor), async::emptyContext(), std::move(body));
}

async::TaskHandle<void> coreRelayTimer(const async::asio::any_io_executor& executor,
                                       std::shared_ptr<CoreBestPathAttempts> stream,
                                       CoreBestPathClock clock, std::uint64_t delayMilliseconds) {
    auto body = [stream, clock = std::move(clock), delayMilliseconds]() -> Awaitable<void> {
        co_await clock.sleep(delayMilliseconds);
        stream->yield(Attempt{Attempt::Kind::relayDue, 0, nullptr, nullptr});
    };
    return async::spawnTask(ownStrand(executor), async::emptyContext(), std::move(body));
}

async::TaskHandle<void> coreDrainAttempts(const async::asio::any_io_executor& executor,
                                          std::shared_ptr<CoreBestPathAttempts> stream,
                                          std::size_t owed) {
    auto body = [stream, owed]() -> Awaitable<void> {
        std::size_t arrived = 0;
        while (arrived < owed) {
            auto next = co_await stream->next();
            if (!next)
                co_return;
            if (next->kind == Attempt::Kind::relayDue)
                continue;
            if (next->connection) {
                try {
                    co_await next->connection->close();
                } catch (...) {
                    // Nobody is handed it either way.
                }
            }
            ++arrived;
        }
    };
    return async::spawnTask(ownStrand(executor), async::emptyContext(), std::move(body));
}

} // namespace pelko
