// One race of a best path: the plan, the direct attempts at the planner's stagger, the relay
// attempt after its delay (or at once), the first connection that completes, and the drain of
// whatever arrives after the decision.

#include "core-client/addressing/connection_error.h"
#include "core-client/best_path/core_best_path.h"
#include "core-client/best_path/core_path_connection.h"
#include "core/async/cancellation.h"
#include "core/errors/noise_error.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

using async::Awaitable;
using Outcome = CorePathChoice::Outcome;
using PlannerPath = CorePathChoice::Path;

// The closure is a named local, kept in this coroutine's frame until hop() finishes, because a
// coroutine lambda reads its captured `this` through the closure object.
Awaitable<std::shared_ptr<CorePathConnection>> CoreBestPath::connect() {
    auto body = [this]() -> Awaitable<std::shared_ptr<CorePathConnection>> {
        co_return co_await race();
    };
    co_return co_await hop(body);
}

Awaitable<std::shared_ptr<CorePathConnection>> CoreBestPath::race() {
    auto cancellation = co_await async::asio::this_coro::cancellation_state;
    // Taken before the refresh, so the elapsed time adopt() stores covers the refresh as well as
    // the dialling.
    const std::uint64_t started = clock_.now();
    co_await refreshOnStrand();
    // A refused plan ends the connect with the planner's error.
    const CorePathChoice::Plan plan = choice_.plan(clock_.now(), false);

    // Shared, because the attempts, the timer and the drain all get the stream and this coroutine
    // returns without awaiting any of them.
    auto stream = std::make_shared<CoreBestPathAttempts>(async::Buffering::unbounded);
    CoreRace race;
    race.relay.wanted = plan.relay && hasRelay();

    // The relay need not wait for a direct path that is unlikely to answer soon.
    bool relayEarly = false;
    if (hasRelay()) {
        // One key without an endpoint, or one held back, is enough: with keys A and B and only B
        // held back, the relay starts at once beside A's attempt. The flag matters only when the
        // plan wants the relay.
        for (std::uint64_t key : plan.keys) {
            auto known = endpoint(key);
            if (!known || heldBack(*known)) {
                relayEarly = true;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < plan.keys.size(); ++i) {
        const std::uint64_t key = plan.keys[i];
        auto known = endpoint(key);
        if (!known)
            continue; // keeps its place: the later keys' delays stay as planned
        // A key stays pending until handleAttempt() takes its result. The wait loop and the early
        // relay start both rely on this set being exact.
        race.pending.insert(key);
        // With a stagger of 200, the keys at 0, 1 and 2 dial after 0, 200 and 400; if key 1 has no
        // endpoint, key 2 still waits 400.
        race.tasks.add(
            coreDirectAttempt(executor(), stream, clock_, dials_, key, *known, plan.stagger * i));
    }
    if (race.relay.wanted) {
        // With no direct attempt under way there is nothing for the relay to give a head start to.
        if (race.pending.empty() || plan.relayDelay == 0)
            relayEarly = true;
        if (relayEarly)
            startRelay(race, stream);
        else
            race.tasks.add(coreRelayTimer(executor(), stream, clock_, plan.relayDelay));
    }

    // When nothing was started, no message would ever arrive, so the wait is skipped and the race
    // ends in raceError().
    if (!race.pending.empty() || race.relay.wanted) {
        while (true) {
            std::optional<Attempt> next;
            bool ended = false;
            try {
                next = co_await stream->next();
            } catch (...) {
                ended = true; // the caller was cancelled
            }
            if (ended || !next)
                break;
            handleAttempt(race, std::move(*next), stream);
            if (race.decided())
                break;
            if (!race.pending.empty())
                continue;
            // The last direct failure starts a wanted relay inside handleAttempt(), so the break
            // below is reached only when every started attempt has failed.
            if (race.relay.started && !race.relay.finished)
                continue;
            break;
        }
    }

    // Cancelling does not stop a dial that completes at the same moment. The results still owed go
    // to the drain on every way out: a win, a failure or a cancelled caller.
    race.tasks.cancelAll();
    if (const std::size_t owed = race.owed(); owed > 0)
        coreDrainAttempts(executor(), stream, owed);
    // The winner is checked before cancellation, so a connection already won is handed over and
    // not dropped. Cancellation in turn comes before raceError(), so a cancelled caller is not
    // told of a network failure.
    if (race.decided())
        co_return adopt(race, started);
    if (async::cancellationRequested(cancellation))
        throw Cancelled();
    std::rethrow_exception(raceError(race));
}

// Sets the flag before adding the task; handleAttempt() tests it, so the relay is dialled at most
// once per race.
void CoreBestPath::startRelay(CoreRace& race, const std::shared_ptr<CoreBestPathAttempts>& stream) {
    race.relay.started = true;
    race.tasks.add(coreRelayAttempt(executor(), stream, dials_));
}

void CoreBestPath::handleAttempt(CoreRace& race, Attempt attempt,
                                 const std::shared_ptr<CoreBestPathAttempts>& stream) {
    switch (attempt.kind) {
    case Attempt::Kind::direct:
        // Erased before the result is looked at: a winner is then not counted among the losers in
        // adopt(), and the last failure finds the set empty and starts the relay.
        race.pending.erase(attempt.key);
        if (attempt.connection) {
            race.winner = std::move(attempt.connection);
            race.winnerKey = attempt.key;
            return;
        }
        // Kept even when the error has no planner outcome, since raceError() searches this list
        // for the saved endpoint.
        race.failures.emplace_back(attempt.key, attempt.error);
        if (auto outcome = coreClassifyDialError(attempt.error)) {
            report(attempt.key, PlannerPath::direct, *outcome, 0, clock_.entropy());
            rememberFailure(attempt.key, *outcome);
        }
        // Nothing direct is left to wait for: the relay's delay is cut short.
        if (race.pending.empty() && race.relay.wanted && !race.relay.started)
            startRelay(race, stream);
        return;
    case Attempt::Kind::relay:
        race.relay.finished = true;
        if (attempt.connection) {
            race.winner = std::move(attempt.connection);
            // An absent key is what marks the relay as the winner, both in adopt() and in the
            // connection it builds.
            race.winnerKey.reset();
            return;
        }
        // A failed relay does not end the race while direct attempts are pending; the error is
        // kept for raceError().
        race.relay.error = attempt.error;
        report(0, PlannerPath::relay, Outcome::noAnswer, 0, 0);
        return;
    // The timer can fire after the relay has started. With a delay of 800 and the only direct
    // attempt failing at 300, the relay starts at 300 and the message at 800 does nothing.
    case Attempt::Kind::relayDue:
        if (race.relay.wanted && !race.relay.started)
            startRelay(race, stream);
        return;
    }
}

std::shared_ptr<CorePathConnection> CoreBestPath::adopt(CoreRace& race, std::uint64_t started) {
    const std::uint64_t now = clock_.now();
    // The values are unsigned, so a clock reading of 480 after a start at 500 gives 0 and not a
    // huge number.
    const std::uint64_t elapsed = now > started ? now - started : 0;
    if (!race.winnerKey) {
        report(0, PlannerPath::relay, Outcome::connected, 0, 0);
        // The direct attempts still dialling lost to the relay: they count as unanswered.
        for (std::uint64_t key : race.pending) {
            report(key, PlannerPath::direct, Outcome::noAnswer, 0, clock_.entropy());
            rememberFailure(key, Outcome::noAnswer);
        }
        last_ = Last{CoreConnectionPath::Kind::relay, std::nullopt, elapsed};
        // Balanced by relayEnded(), which a connection without a key triggers once, at its first
        // close or its destruction.
        ++relayLive_;
        restartProbeOnStrand(false);
    } else {
        const std::uint64_t key = *race.winnerKey;
        report(key, PlannerPath::direct, Outcome::connected, 0, 0);
        forgetEndpoint(key);
        last_ = Last{CoreConnectionPath::Kind::direct, key, elapsed};
    }
    signalWatchers();
    // The connection holds a reference to this best path, so the path outlives its registry entry
    // for as long as the connection is held. `now` goes back to directLost() if a direct path
    // fails later.
    return std::make_shared<CorePathConnection>(std::move(race.winner), shared_from_this(),
                                                race.winnerKey, now);
}

// Picks one error for the caller: the relay's first, then the saved endpoint's own, then a saved
// endpoint the planner marks as having failed its identity, and otherwise networkUnavailable.
std::exception_ptr CoreBestPath::raceError(const CoreRace& race) const {
    if (race.relay.error)
        return race.relay.error;
    if (saved_) {
        std::optional<std::uint64_t> savedKey;
        try {
            // A saved address that yields no key leaves savedKey empty, and the search falls
            // through to networkUnavailable.
            savedKey = CorePathChoice::key(saved_->address(), saved_->port());
        } catch (const NoiseError&) {
        }
        if (savedKey) {
            // Only the saved endpoint's own failure is the caller's business; discovered
            // addresses that failed are the planner's and the memory's.
            for (const auto& [key, error] : race.failures)
                if (key == *savedKey && !async::isCancellation(error))
                    return error;
            // Reached when the saved endpoint left no error of its own in this race, for example
            // because it was not dialled; the planner's mark still tells the caller why.
            for (const auto& planned : choice_.candidates())
                if (planned.key == *savedKey && planned.failedIdentity)
                    return std::make_exception_ptr(
                        CoreConnectionError(CoreConnectionError::Case::pairingNotRecognized));
        }
    }
    return std::make_exception_ptr(
        CoreConnectionError(CoreConnectionError::Case::networkUnavailable));
}

} // namespace pelko
