#pragma once

// The best path of one host (an actor): the direct candidates gathered for it under their
// planner keys, the planner's state of each, the last established connection, the live relay
// connections, the optional memory of direct addresses that failed, and the receivers of its
// change notices. The race over the candidates runs on its strand; the synchronous members
// below are for that race (and for tests that own the path alone).

#include "core-client/addressing/connection_path.h"
#include "core-client/addressing/network_endpoint.h"
#include "core-client/direct/core_path_memory.h"
#include "core/async/actor.h"
#include "core/async/async_stream.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/base/uuid.h"
#include "core/reachability/core_candidate_endpoint.h"
#include "core/reachability/core_path_choice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelko {

// A direct candidate as its source reports it.
struct CoreBestPathCandidate {
    CoreNetworkEndpoint endpoint;
    CoreCandidateEndpoint::Source source = CoreCandidateEndpoint::Source::discovered;
    CoreCandidateEndpoint::Interface interface = CoreCandidateEndpoint::Interface::other;
    std::string interfaceName;

    // The planner's key of its address and port.
    std::uint64_t key() const { return CorePathChoice::key(endpoint.address(), endpoint.port()); }
    friend bool operator==(const CoreBestPathCandidate&, const CoreBestPathCandidate&) = default;
};

class CoreBestPath : public async::Actor<CoreBestPath> {
  public:
    using Notice = std::monostate;
    using Watcher = std::shared_ptr<async::AsyncStream<Notice>>;
    // Gathers the host's candidate endpoints.
    using CandidateSource = std::function<async::Awaitable<std::vector<CoreBestPathCandidate>>()>;

    static std::shared_ptr<CoreBestPath> make(const async::asio::any_io_executor& executor,
                                              async::Clock& clock, CandidateSource source,
                                              std::shared_ptr<CorePathMemory> memory = nullptr);
    ~CoreBestPath();

    async::Clock& clock() const { return clock_; }
    const std::shared_ptr<CorePathMemory>& memory() const { return memory_; }

    // ---- On the best path's strand, for its race -----------------------------------------
    void learn(std::uint64_t key, CoreNetworkEndpoint endpoint);
    std::optional<CoreNetworkEndpoint> endpoint(std::uint64_t key) const;
    // A failed attempt (no answer, or another identity) is remembered against its address at
    // the clock's wall time; without a memory, for an unknown key, or for a connected or lost
    // one nothing happens.
    void recordDirectFailure(std::uint64_t key, CorePathChoice::Outcome outcome);

    // ---- Operations ----------------------------------------------------------------------
    // The snapshot a reader of the path gets.
    async::Awaitable<CoreConnectionPath> currentPath();
    // Gathers the candidates again and hands them to the planner: true when the planner got a
    // key it did not have, false also when gathering or the planner failed (the previous
    // candidates stay then). A change is announced to every watcher.
    async::Awaitable<bool> refreshCandidates();
    // Starts the next probe; with `cancelRunning` a running one is cancelled first.
    async::Awaitable<void> restartProbe(bool cancelRunning);
    async::Awaitable<void> addWatcher(Uuid id, Watcher watcher);
    async::Awaitable<void> removeWatcher(Uuid id);
    // A change of the network: every candidate may be dialled again, the candidates are
    // gathered and probed afresh, and one settle task (replacing an earlier one) gathers them
    // once more after the planner's refresh delay, probing again when that changed them.
    async::Awaitable<void> networkChanged();

    // What the race reports, and what tests set up.
    async::Awaitable<void> directEstablished(std::uint64_t key, std::uint64_t connectMilliseconds);
    async::Awaitable<void> directClosed();
    async::Awaitable<void> setRelayLive(std::uint32_t count);
    async::Awaitable<void> setChoice(CorePathChoice choice);

    struct Counters {
        std::uint64_t refreshes = 0;
        std::uint64_t probeRestarts = 0;
        std::size_t watchers = 0;
        bool settling = false;
    };
    async::Awaitable<Counters> counters();

  private:
    CoreBestPath(const async::asio::any_io_executor& executor, async::Clock& clock,
                 CandidateSource source, std::shared_ptr<CorePathMemory> memory)
        : Actor(executor), clock_(clock), source_(std::move(source)), memory_(std::move(memory)) {}

    std::uint64_t nowMilliseconds() const;
    void signalWatchers();
    void startSettle();

    async::Clock& clock_;
    CandidateSource source_;
    std::shared_ptr<CorePathMemory> memory_;
    CorePathChoice choice_;
    std::map<std::uint64_t, CoreBestPathCandidate> known_;
    std::uint32_t relayLive_ = 0;
    std::optional<async::TaskHandle<void>> settle_;
    // Held weakly: a stream its reader dropped leaves nothing behind.
    std::map<Uuid, std::weak_ptr<async::AsyncStream<Notice>>> watchers_;
    std::optional<std::uint64_t> directKey_;
    std::optional<std::uint64_t> connectMilliseconds_;
    std::optional<CoreConnectionPath::Kind> lastKind_;
    std::optional<async::TaskHandle<void>> probe_;
    std::uint64_t refreshes_ = 0;
    std::uint64_t probeRestarts_ = 0;
};

} // namespace pelko
