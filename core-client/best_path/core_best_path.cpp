#include "core-client/best_path/core_best_path.h"

#include "core/async/cancellation.h"
#include "core/errors/noise_error.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace {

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

} // namespace

std::shared_ptr<CoreBestPath> CoreBestPath::make(const async::asio::any_io_executor& executor,
                                                 async::Clock& clock, CandidateSource source,
                                                 std::shared_ptr<CorePathMemory> memory) {
    return std::shared_ptr<CoreBestPath>(
        new CoreBestPath(executor, clock, std::move(source), std::move(memory)));
}

CoreBestPath::~CoreBestPath() {
    // The settle task holds the path weakly; it need not sleep out its delay for nothing.
    if (settle_)
        settle_->cancel();
}

void CoreBestPath::learn(std::uint64_t key, CoreNetworkEndpoint endpoint) {
    auto known = known_.find(key);
    if (known == known_.end())
        known_.emplace(key, CoreBestPathCandidate{std::move(endpoint), {}, {}, {}});
    else
        known->second.endpoint = std::move(endpoint);
}

std::optional<CoreNetworkEndpoint> CoreBestPath::endpoint(std::uint64_t key) const {
    auto found = known_.find(key);
    if (found == known_.end())
        return std::nullopt;
    return found->second.endpoint;
}

void CoreBestPath::recordDirectFailure(std::uint64_t key, CorePathChoice::Outcome outcome) {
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

std::uint64_t CoreBestPath::nowMilliseconds() const {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch())
            .count();
    return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

void CoreBestPath::signalWatchers() {
    std::erase_if(watchers_, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [id, weak] : watchers_) {
        if (auto watcher = weak.lock())
            watcher->yield(Notice{});
    }
}

Awaitable<CoreConnectionPath> CoreBestPath::currentPath() {
    auto body = [this]() -> Awaitable<CoreConnectionPath> {
        const std::uint64_t now = nowMilliseconds();
        CoreConnectionPath path;
        path.kind = lastKind_.value_or(CoreConnectionPath::Kind::none);
        if (directKey_)
            path.endpoint = endpoint(*directKey_);
        path.connectMilliseconds = connectMilliseconds_;
        path.relayAvailable = relayLive_ != 0;
        for (const auto& planned : choice_.candidates()) {
            auto found = known_.find(planned.key);
            if (found == known_.end())
                continue;
            const auto& known = found->second;
            CoreConnectionPath::Candidate candidate{known.endpoint,
                                                    known.source,
                                                    known.interface,
                                                    known.interfaceName,
                                                    CorePathCandidateState::ready,
                                                    std::nullopt};
            if (directKey_ == planned.key) {
                candidate.state = CorePathCandidateState::inUse;
            } else if (planned.retryAt > now) {
                candidate.state = planned.failedIdentity ? CorePathCandidateState::wrongKey
                                                         : CorePathCandidateState::waiting;
                candidate.retryInMilliseconds = planned.retryAt - now;
            }
            path.candidates.push_back(std::move(candidate));
        }
        // The planner's hold is measured against its last time; the snapshot against the clock.
        if (auto held = choice_.holdUntil(); held && *held > now)
            path.directHeldMilliseconds = *held - now;
        co_return path;
    };
    co_return co_await hop(body);
}

Awaitable<bool> CoreBestPath::refreshCandidates() {
    auto body = [this]() -> Awaitable<bool> {
        ++refreshes_;
        std::vector<CoreBestPathCandidate> gathered;
        try {
            gathered = co_await source_();
        } catch (...) {
            // A gathering that fails keeps the candidates; a cancelled caller is told so.
            if (async::isCancellation(std::current_exception()))
                throw Cancelled();
            co_return false;
        }
        // The planner keeps at most its capacity, each address once, in the order offered.
        std::map<std::uint64_t, CoreBestPathCandidate> known;
        std::vector<CorePathChoice::Seen> seen;
        for (auto& candidate : gathered) {
            if (seen.size() == CorePathChoice::capacity)
                break;
            const auto source = plannerSource(candidate.source);
            if (!source)
                continue; // a relay entry is no direct address
            std::uint64_t key = 0;
            try {
                key = candidate.key();
            } catch (const NoiseError&) {
                continue; // an address the planner cannot key is never dialled
            }
            const auto interface = plannerInterface(candidate.interface);
            if (known.emplace(key, std::move(candidate)).second)
                seen.push_back(CorePathChoice::Seen{key, *source, interface});
        }
        bool changed = false;
        try {
            // This path dials no relay of its own, so the planner is told there is none.
            changed = choice_.observe(seen, false, nowMilliseconds());
        } catch (const NoiseError&) {
            co_return false;
        }
        known_ = std::move(known);
        if (changed)
            signalWatchers();
        co_return changed;
    };
    co_return co_await hop(body);
}

Awaitable<void> CoreBestPath::restartProbe(bool cancelRunning) {
    auto body = [this, cancelRunning]() -> Awaitable<void> {
        if (cancelRunning && probe_)
            probe_->cancel();
        probe_.reset();
        ++probeRestarts_;
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::addWatcher(Uuid id, Watcher watcher) {
    auto body = [this, id, watcher = std::move(watcher)]() -> Awaitable<void> {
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

void CoreBestPath::startSettle() {
    if (settle_)
        settle_->cancel();
    std::weak_ptr<CoreBestPath> weak = weak_from_this();
    async::Clock* clock = &clock_;
    auto settle = [weak, clock]() -> Awaitable<void> {
        co_await clock->sleep(std::chrono::milliseconds(CorePathChoice::refreshMilliseconds()));
        auto path = weak.lock();
        if (!path)
            co_return;
        const bool changed = co_await path->refreshCandidates();
        if (changed)
            co_await path->restartProbe(true);
    };
    settle_ = async::spawnTask(strand(), async::emptyContext(), settle);
}

Awaitable<void> CoreBestPath::networkChanged() {
    auto body = [this]() -> Awaitable<void> {
        try {
            choice_.networkChanged(nowMilliseconds());
        } catch (const NoiseError&) {
            // The planner's refusal leaves the candidates as they were.
        }
        co_await refreshCandidates();
        co_await restartProbe(true);
        startSettle();
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::directEstablished(std::uint64_t key,
                                                std::uint64_t connectMilliseconds) {
    auto body = [this, key, connectMilliseconds]() -> Awaitable<void> {
        directKey_ = key;
        connectMilliseconds_ = connectMilliseconds;
        lastKind_ = CoreConnectionPath::Kind::direct;
        signalWatchers();
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::directClosed() {
    auto body = [this]() -> Awaitable<void> {
        directKey_.reset();
        lastKind_.reset();
        signalWatchers();
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::setRelayLive(std::uint32_t count) {
    auto body = [this, count]() -> Awaitable<void> {
        relayLive_ = count;
        signalWatchers();
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> CoreBestPath::setChoice(CorePathChoice choice) {
    auto body = [this, choice = std::move(choice)]() -> Awaitable<void> {
        choice_ = choice;
        co_return;
    };
    co_await hop(body);
}

Awaitable<CoreBestPath::Counters> CoreBestPath::counters() {
    auto body = [this]() -> Awaitable<Counters> {
        co_return Counters{refreshes_, probeRestarts_, watchers_.size(),
                           settle_.has_value() && !settle_->isDone()};
    };
    co_return co_await hop(body);
}

} // namespace pelko
