// The probe: while the relay carries a host's traffic, its best path keeps dialling the
// planner's direct candidates without handing anything out, and tells the watchers when one
// answers.

#include "core-client/best_path/core_best_path.h"
#include "core/async/cancellation.h"
#include "core/async/engine.h"
#include "core/async/ignore_outcome.h"
#include "core/async/task_group.h"
#include "core/errors/noise_error.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

using async::Awaitable;
using Outcome = CorePathChoice::Outcome;

Awaitable<void> CoreBestPath::restartProbe(bool cancelRunning) {
    auto body = [this, cancelRunning]() -> Awaitable<void> {
        restartProbeOnStrand(cancelRunning);
        co_return;
    };
    co_await hop(body);
}

void CoreBestPath::restartProbeOnStrand(bool cancelRunning) {
    ++probeRestarts_;
    if (relayLive_ < 1)
        return;
    if (cancelRunning && probe_) {
        probe_->task.cancel();
        probe_.reset();
    }
    if (probe_)
        return;
    const Uuid id = Uuid::random();
    auto loop = [weak = weak_from_this(), id, clock = clock_]() {
        return probeLoop(weak, id, clock);
    };
    probe_ = Probe{id, async::spawnTask(async::makeStrand(executor()), async::emptyContext(),
                                        std::move(loop))};
}

void CoreBestPath::clearProbe(const Uuid& id) {
    if (probe_ && probe_->id == id)
        probe_.reset();
}

Awaitable<void> CoreBestPath::clearProbeTurn(Uuid id) {
    auto body = [this, id]() -> Awaitable<void> {
        clearProbe(id);
        co_return;
    };
    co_await hop(body);
}

Awaitable<std::optional<CorePathChoice::Plan>> CoreBestPath::probePlan() {
    auto body = [this]() -> Awaitable<std::optional<CorePathChoice::Plan>> {
        if (relayLive_ == 0)
            co_return std::nullopt;
        co_await refreshOnStrand();
        if (relayLive_ == 0)
            co_return std::nullopt;
        try {
            co_return choice_.plan(clock_.now(), true);
        } catch (const NoiseError&) {
            co_return std::nullopt;
        }
    };
    co_return co_await hop(body);
}

Awaitable<void> CoreBestPath::probeLoop(std::weak_ptr<CoreBestPath> weak, Uuid id, Clock clock) {
    auto cancellation = co_await async::asio::this_coro::cancellation_state;
    try {
        while (!async::cancellationRequested(cancellation)) {
            std::optional<CorePathChoice::Plan> plan;
            {
                auto path = weak.lock();
                if (!path)
                    co_return;
                plan = co_await path->probePlan();
                if (!plan)
                    break;
                if (!plan->keys.empty()) {
                    const ProbeResult result = co_await path->probeKeys(plan->keys);
                    if (result == ProbeResult::answered) {
                        co_await path->announce();
                        break;
                    }
                    // Keys without a known endpoint cannot be dialled: asking the planner
                    // again at once would get them again, so the probe waits or ends instead.
                    if (result == ProbeResult::unanswered)
                        continue;
                }
            }
            if (!plan->wakeAt)
                break;
            // Sleeps without holding the path.
            const std::uint64_t now = clock.now();
            co_await clock.sleep(*plan->wakeAt - std::min(now, *plan->wakeAt));
        }
    } catch (...) {
        // A cancelled probe, or a failed step: the probe ends either way.
    }
    co_await async::asio::this_coro::reset_cancellation_state();
    if (auto path = weak.lock())
        co_await path->clearProbeTurn(id);
}

Awaitable<CoreBestPath::ProbeResult>
CoreBestPath::probeKeys(const std::vector<std::uint64_t>& keys) {
    auto body = [this, keys]() -> Awaitable<ProbeResult> {
        struct Result {
            std::uint64_t key = 0;
            std::exception_ptr error;
        };
        auto results = std::make_shared<async::AsyncStream<Result>>(async::Buffering::unbounded);
        // The dials report through `results`, which they share, so a cancelled probe may leave
        // them ending on their own.
        async::TaskGroup running;
        std::size_t dialled = 0;
        for (std::uint64_t key : keys) {
            auto known = endpoint(key);
            if (!known)
                continue;
            auto dial = [results, dials = dials_, key, endpoint = *known]() -> Awaitable<void> {
                std::exception_ptr error;
                std::shared_ptr<CoreFrameConnection> connection;
                try {
                    connection = co_await dials.direct(endpoint);
                } catch (...) {
                    error = async::normalizedError(std::current_exception());
                }
                if (connection) {
                    // Nothing is handed out: it only had to answer. Closed even when the
                    // probe was cancelled meanwhile.
                    co_await async::asio::this_coro::reset_cancellation_state();
                    // It already answered, which is all a probe asks; a failed close has nothing to
                    // add.
                    co_await async::ignoreOutcome(connection->close());
                }
                results->yield(Result{key, error});
            };
            running.spawn(async::makeStrand(executor()), async::emptyContext(), std::move(dial));
            ++dialled;
        }
        bool answered = false;
        bool cancelled = false;
        for (std::size_t i = 0; i < dialled; ++i) {
            std::optional<Result> result;
            try {
                result = co_await results->next();
            } catch (...) {
                cancelled = true;
            }
            if (cancelled || !result)
                break;
            if (!result->error) {
                report(result->key, CorePathChoice::Path::direct, Outcome::connected, 0, 0);
                forgetEndpoint(result->key);
                answered = true;
                continue;
            }
            const auto outcome = coreClassifyDialError(result->error);
            if (!outcome)
                continue;
            report(result->key, CorePathChoice::Path::direct, *outcome, 0, clock_.entropy());
            rememberFailure(result->key, *outcome);
        }
        // A cancelled probe records nothing more: its dials end with it.
        if (cancelled)
            running.cancelAll();
        if (dialled == 0)
            co_return ProbeResult::nothingDialled;
        co_return answered && !cancelled ? ProbeResult::answered : ProbeResult::unanswered;
    };
    co_return co_await hop(body);
}

} // namespace pelko
