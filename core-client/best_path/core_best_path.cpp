/*
 * Keeps the planner, the known candidates and the watchers of one host in step. A refresh gathers
 * offers, filters them into keyed candidates, hands these to the planner and only then replaces
 * known_, whose keys tie the planner's entries to real endpoints. Public operations wrap their
 * work in a body and pass it to hop, while the OnStrand members are called directly by code
 * already there. A network change runs refresh, probe and a delayed second refresh in that order;
 * losses and ended relays feed back into the same state.
 */
#include "core-client/best_path/core_best_path.h"

#include "core/async/cancellation.h"
#include "core/errors/noise_error.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace {

// A relay entry has no counterpart in the planner, so it gives no source and the refresh drops it.
std::optional<CorePathChoice::Source> plannerSource(CoreCandidateEndpoint::Source source) {
    switch (source) {
    case CoreCandidateEndpoint::Source::invitation:
        return CorePathChoice::Source::invitation;
    case CoreCandidateEndpoint::Source::discovered:
        return CorePathChoice::Source::discovered;
    case CoreCandidateEndpoint::Source::peerProfile:
        return CorePathChoice::Source::peerProfile;
    case CoreCandidateEndpoint::Source::relay:
        break;
    }
    return std::nullopt;
}

CorePathChoice::Interface plannerInterface(CoreCandidateEndpoint::Interface interface) {
    switch (interface) {
    case CoreCandidateEndpoint::Interface::wifi:
        return CorePathChoice::Interface::wifi;
    case CoreCandidateEndpoint::Interface::ethernet:
        return CorePathChoice::Interface::ethernet;
    case CoreCandidateEndpoint::Interface::thunderbolt:
        return CorePathChoice::Interface::thunderbolt;
    case CoreCandidateEndpoint::Interface::loopback:
        return CorePathChoice::Interface::loopback;
    case CoreCandidateEndpoint::Interface::other:
        break;
    }
    return CorePathChoice::Interface::other;
}

// The saved endpoint as the first offer: learnt from the invitation, never seen.
CoreDirectCandidate savedOffer(const CoreIdentity& hostID, const CoreNetworkEndpoint& saved) {
    const std::string& address = saved.address();
    const bool loopback = address == "::1" || address.starts_with("127.");
    return CoreDirectCandidate{hostID,
                               saved,
                               {},
                               loopback ? CoreCandidateEndpoint::Interface::loopback
                                        : CoreCandidateEndpoint::Interface::other,
                               CoreCandidateEndpoint::Source::invitation,
                               std::chrono::system_clock::time_point::min()};
}

} // namespace

std::shared_ptr<CoreBestPath> CoreBestPath::make(const async::asio::any_io_executor& executor,
                                                 Parts parts) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr because startSettle takes a weak pointer to it.
    return std::shared_ptr<CoreBestPath>(new CoreBestPath(executor, std::move(parts)));
}

// A missing source is replaced by one without discovery, so source_ is never null and a refresh
// can use it unchecked.
CoreBestPath::CoreBestPath(const async::asio::any_io_executor& executor, Parts parts)
    : Actor(executor), hostID_(parts.hostID), hostPublicKey_(std::move(parts.hostPublicKey)),
      saved_(std::move(parts.saved)),
      source_(parts.source
                  ? std::move(parts.source)
                  : std::make_shared<CoreCandidateSource>(std::make_shared<CoreNoDiscovery>())),
      dials_(std::move(parts.dials)), clock_(std::move(parts.clock)),
      memory_(std::move(parts.memory)) {}

CoreBestPath::~CoreBestPath() {
    // The settle task and the probe hold the path weakly; they need not sleep on for nothing.
    if (settle_)
        settle_->cancel();
    if (probe_)
        probe_->task.cancel();
}

// A new key is appended as a discovered candidate; for a known key only the endpoint changes, and
// its source and interface stay. The planner is not told, so the entry shows up in pathReport only
// if the planner holds the same key.
void CoreBestPath::learn(std::uint64_t key, CoreNetworkEndpoint endpoint) {
    auto known = std::find_if(known_.begin(), known_.end(),
                              [key](const auto& entry) { return entry.first == key; });
    if (known == known_.end())
        known_.emplace_back(key, CoreDirectCandidate{hostID_,
                                                     std::move(endpoint),
                                                     {},
                                                     CoreCandidateEndpoint::Interface::other,
                                                     CoreCandidateEndpoint::Source::discovered,
                                                     std::chrono::system_clock::time_point::min()});
    else
        known->second.endpoint = std::move(endpoint);
}

// Gives a copy, or nothing when the key is not in the current list, as can happen after a refresh
// has replaced it.
std::optional<CoreNetworkEndpoint> CoreBestPath::endpoint(std::uint64_t key) const {
    for (const auto& [known, candidate] : known_)
        if (known == key)
            return candidate.endpoint;
    return std::nullopt;
}

void CoreBestPath::rememberFailure(std::uint64_t key, CorePathChoice::Outcome outcome) {
    if (!memory_)
        return;
    auto known = endpoint(key);
    if (!known)
        return;
    if (outcome != CorePathChoice::Outcome::noAnswer &&
        outcome != CorePathChoice::Outcome::wrongIdentity)
        return;
    memory_->recordFailure(known->address(), known->port(),
                           outcome == CorePathChoice::Outcome::wrongIdentity, clock_.wallNow());
}

void CoreBestPath::report(std::uint64_t key, CorePathChoice::Path path,
                          CorePathChoice::Outcome outcome, std::uint64_t started,
                          std::uint32_t entropy) {
    try {
        choice_.report(key, path, outcome, started, clock_.now(), entropy);
    } catch (const NoiseError&) {
        // A refused report leaves the planner as it was; the race goes on without it.
    }
}

bool CoreBestPath::heldBack(const CoreNetworkEndpoint& endpoint) const {
    if (!memory_)
        return false;
    // Bound to a name so that the lock lasts until remaining() has answered; an unnamed result
    // would be destroyed at the end of this line.
    auto held = memory_->lock();
    return memory_->remaining(endpoint.address(), endpoint.port(), clock_.wallNow()).has_value();
}

void CoreBestPath::forgetEndpoint(std::uint64_t key) {
    auto known = endpoint(key);
    if (!known || !memory_)
        return;
    auto held = memory_->lock();
    memory_->forget(known->address(), known->port());
}

void CoreBestPath::signalWatchers() {
    // Entries whose stream is gone are removed first. A reader may still drop its stream during
    // the loop, hence the second check through lock(). The notice carries no data: a watcher has
    // to ask for the path itself.
    std::erase_if(watchers_, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [id, weak] : watchers_) {
        if (auto watcher = weak.lock())
            watcher->yield(Notice{});
    }
}

Awaitable<void> CoreBestPath::announce() {
    // The body is a named local because a lambda coroutine reads its captures from the lambda
    // object, which must outlive every suspension. Awaiting hop keeps it in this frame until the
    // body has ended. The other operations follow the same pattern.
    auto body = [this]() -> Awaitable<void> {
        signalWatchers();
        co_return;
    };
    co_await hop(body);
}

Awaitable<CoreConnectionPath> CoreBestPath::pathReport() {
    // Nothing in this body suspends, so the last connection, the candidates and the planner's
    // state all belong to the same moment.
    auto body = [this]() -> Awaitable<CoreConnectionPath> {
        const std::uint64_t now = clock_.now();
        // Zero stands for no hold: it is never later than now, so the comparisons below need no
        // separate case.
        const std::uint64_t holdEnd = choice_.holdUntil().value_or(0);
        CoreConnectionPath path;
        if (last_) {
            path.kind = last_->kind;
            if (last_->key)
                path.endpoint = endpoint(*last_->key);
            path.connectMilliseconds = last_->milliseconds;
        }
        path.relayAvailable = hasRelay();
        const auto wallNow = clock_.wallNow();
        for (const auto& planned : choice_.candidates()) {
            auto found = std::find_if(known_.begin(), known_.end(), [&](const auto& entry) {
                return entry.first == planned.key;
            });
            // The planner may hold a key that known_ lacks, for instance after setChoice; without
            // an endpoint there is nothing to show.
            if (found == known_.end())
                continue;
            const CoreDirectCandidate& known = found->second;
            // Until when the candidate is not tried. Without a relay, a candidate that only
            // failed to answer is never shown as held back: it is dialled whenever asked.
            std::uint64_t due = 0;
            // The latest of all limits counts. With now 4000, a hold until 5000, a retry at 8000
            // and 6.5 seconds left in the memory, due becomes 4000 + 6500 = 10500 and the
            // candidate reports a retry in 6500 milliseconds.
            if (hasRelay()) {
                due = std::max(holdEnd, planned.retryAt);
                if (memory_) {
                    auto held = memory_->lock();
                    if (auto left = memory_->remaining(known.endpoint.address(),
                                                       known.endpoint.port(), wallNow))
                        due = std::max(due, now + static_cast<std::uint64_t>(*left * 1'000));
                }
            } else if (planned.failedIdentity) {
                due = std::max(holdEnd, planned.retryAt);
            }
            CoreConnectionPath::Candidate candidate{known.endpoint,
                                                    known.source,
                                                    known.interface,
                                                    known.interfaceName,
                                                    CorePathCandidateState::ready,
                                                    std::nullopt};
            // Being in use comes before being held back, so the carrying candidate is never shown
            // as waiting or wrongKey.
            if (last_ && last_->kind == CoreConnectionPath::Kind::direct &&
                last_->key == planned.key)
                candidate.state = CorePathCandidateState::inUse;
            else if (now < due)
                candidate.state = planned.failedIdentity ? CorePathCandidateState::wrongKey
                                                         : CorePathCandidateState::waiting;
            // Depends on due alone, so a candidate in use can carry a retry time as well. The
            // comparison also keeps the unsigned difference from wrapping.
            if (now < due)
                candidate.retryInMilliseconds = due - now;
            path.candidates.push_back(std::move(candidate));
        }
        // The planner's hold is measured against its last time; the snapshot against the clock.
        if (holdEnd > now)
            path.directHeldMilliseconds = holdEnd - now;
        co_return path;
    };
    co_return co_await hop(body);
}

Awaitable<bool> CoreBestPath::refreshCandidates() {
    auto body = [this]() -> Awaitable<bool> { co_return co_await refreshOnStrand(); };
    co_return co_await hop(body);
}

Awaitable<bool> CoreBestPath::refreshOnStrand() {
    // Counted on entry, so a gathering that fails or is refused counts too.
    ++refreshes_;
    std::vector<CoreDirectCandidate> offered;
    // The saved endpoint goes in first: it then cannot fall to the capacity limit, and it wins
    // over a discovered duplicate.
    if (saved_)
        offered.push_back(savedOffer(hostID_, *saved_));
    if (auto provider = source_->provider()) {
        std::vector<CoreDirectCandidate> gathered;
        try {
            // Other turns may run while this waits. The new list is therefore built in locals, and
            // known_ is not touched until the planner has accepted it.
            gathered = co_await provider->candidates(hostID_, hostPublicKey_);
        } catch (...) {
            // A gathering that fails keeps the candidates; a cancelled caller is told so.
            if (async::isCancellation(std::current_exception()))
                throw Cancelled();
            co_return false;
        }
        offered.insert(offered.end(), std::make_move_iterator(gathered.begin()),
                       std::make_move_iterator(gathered.end()));
    }
    // The planner keeps at most its capacity, each address once, in the order offered.
    std::vector<std::pair<std::uint64_t, CoreDirectCandidate>> known;
    std::vector<CorePathChoice::Seen> seen;
    for (auto& candidate : offered) {
        // Counts the kept entries only, so an offer skipped below takes up no place.
        if (seen.size() == CorePathChoice::capacity)
            break;
        if (candidate.hostID != hostID_)
            continue;
        const auto source = plannerSource(candidate.source);
        if (!source)
            continue; // a relay entry is no direct address
        std::uint64_t key = 0;
        try {
            key = CorePathChoice::key(candidate.endpoint.address(), candidate.endpoint.port());
        } catch (const NoiseError&) {
            continue; // an address the planner cannot key is never dialled
        }
        // The first offer of an address and port wins. If the saved endpoint is discovered again,
        // one entry remains and its source stays invitation.
        if (std::any_of(known.begin(), known.end(),
                        [key](const auto& entry) { return entry.first == key; }))
            continue;
        // Must come before the move in the next step, which empties the candidate.
        seen.push_back(CorePathChoice::Seen{key, *source, plannerInterface(candidate.interface)});
        known.emplace_back(key, std::move(candidate));
    }
    bool changed = false;
    try {
        // The planner goes first: if it throws, known_ still matches the state it kept. Swapping
        // the list earlier would leave planner keys without endpoints.
        changed = choice_.observe(seen, hasRelay(), clock_.now());
    } catch (const NoiseError&) {
        co_return false;
    }
    known_ = std::move(known);
    if (changed)
        signalWatchers();
    co_return changed;
}

Awaitable<void> CoreBestPath::addWatcher(Uuid id, Watcher watcher) {
    auto body = [this, id, watcher = std::move(watcher)]() -> Awaitable<void> {
        // An id already present gets the new stream. The map holds it weakly, so the caller has to
        // keep the stream alive to go on receiving notices.
        watchers_.insert_or_assign(id, watcher);
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::removeWatcher(Uuid id) {
    auto body = [this, id]() -> Awaitable<void> {
        watchers_.erase(id);
        co_return;
    };
    co_await hop(body);
}

// Static, with a copied clock and a weak pointer, so that the sleeping task does not keep the path
// alive. The path is locked only after the sleep and then stays alive through the refresh and the
// probe.
Awaitable<void> CoreBestPath::settleAfterChange(std::weak_ptr<CoreBestPath> weak, Clock clock) {
    co_await clock.sleep(CorePathChoice::refreshMilliseconds());
    auto path = weak.lock();
    if (!path)
        co_return;
    const bool changed = co_await path->refreshCandidates();
    if (changed)
        co_await path->restartProbe(true);
}

void CoreBestPath::startSettle() {
    // A burst of changes ends in one late gathering: each change cancels the waiting task and
    // starts the delay again.
    if (settle_)
        settle_->cancel();
    auto settle = [weak = weak_from_this(), clock = clock_]() {
        return settleAfterChange(weak, clock);
    };
    settle_ = async::spawnTask(strand(), async::emptyContext(), std::move(settle));
}

Awaitable<void> CoreBestPath::networkChanged() {
    auto body = [this]() -> Awaitable<void> {
        try {
            // Comes before the refresh and the probe so that both work with a planner that already
            // knows of the change.
            choice_.networkChanged(clock_.now());
        } catch (const NoiseError&) {
            // The planner's refusal leaves the candidates as they were.
        }
        // The result is not needed, since the probe restarts in either case. A cancelled caller
        // leaves here by exception, and then neither the probe nor the settle task is started.
        co_await refreshOnStrand();
        restartProbeOnStrand(true);
        startSettle();
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::directLost(std::uint64_t key, std::uint64_t established) {
    auto body = [this, key, established]() -> Awaitable<void> {
        ++directLosses_;
        report(key, CorePathChoice::Path::direct, CorePathChoice::Outcome::lost, established, 0);
        // An empty key equals no number, so a relay connection adopted in the meantime stays
        // recorded when an older direct one is lost.
        if (last_ && last_->key == key) {
            last_.reset();
            signalWatchers();
        }
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::relayEnded() {
    auto body = [this]() -> Awaitable<void> {
        const std::uint32_t before = relayLive_;
        // Stops at zero, because an unsigned count would wrap. Going from 2 to 1 leaves the probe
        // running; going from 1 to 0 cancels it, as there is no relay traffic left to replace.
        relayLive_ = before > 0 ? before - 1 : 0;
        if (before <= 1 && probe_) {
            probe_->task.cancel();
            probe_.reset();
        }
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::setChoice(CorePathChoice choice) {
    auto body = [this, choice = std::move(choice)]() -> Awaitable<void> {
        // Only the planner is replaced; known_ and last_ stay as they were.
        choice_ = choice;
        co_return;
    };
    co_await hop(body);
}

Awaitable<CoreBestPath::Counters> CoreBestPath::counters() {
    auto body = [this]() -> Awaitable<Counters> {
        // The watcher count includes dropped streams until the next signal clears them. A finished
        // settle task keeps its handle, so isDone() has to be asked as well.
        co_return Counters{refreshes_,
                           probeRestarts_,
                           watchers_.size(),
                           settle_.has_value() && !settle_->isDone(),
                           probe_ ? std::optional<Uuid>(probe_->id) : std::nullopt,
                           relayLive_,
                           directLosses_,
                           last_,
                           choice_};
    };
    co_return co_await hop(body);
}

} // namespace pelko
