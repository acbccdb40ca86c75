#pragma once

// The best path of one host (an actor): how its next connection is made. connect() gathers the
// host's direct candidates, asks the planner which to dial and when the relay joins, dials the
// candidates at the planner's stagger against the relay, keeps the first connection that
// completes and closes every later one, reports each outcome to the planner and the path
// memory, and hands the winner out in a CorePathConnection. While the relay carries the
// traffic a probe looks for a direct path and tells the watchers when one answers.
//
// The actor is re-entrant at every suspension: two races of one host may interleave, and they
// share only the planner's state, the known candidates, the last adopted connection and the
// count of live relay connections. The synchronous members are for its own turns (and for
// tests that own a path alone).

#include "core-client/addressing/connection_path.h"
#include "core-client/addressing/network_endpoint.h"
#include "core-client/best_path/core_best_path_attempts.h"
#include "core-client/direct/core_candidate_provider.h"
#include "core-client/direct/core_path_memory.h"
#include "core/async/actor.h"
#include "core/async/async_stream.h"
#include "core/async/task_group.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/reachability/core_path_choice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace pelko {

class CoreCredentialStore;
class CoreDirectHost;
class CorePathConnection;
class CoreRelayConnector;
class CoreRelayHost;

// The relay's part in one race.
struct CoreRelayAttempt {
    bool wanted = false; // the plan asked for the relay and the best path has one
    bool started = false;
    bool finished = false; // the relay attempt delivered its result
    std::exception_ptr error;
};

// One race of a best path, alive inside one connect().
struct CoreRace {
    CoreRelayAttempt relay;
    // The keys of the direct attempts started and not yet delivered.
    std::set<std::uint64_t> pending;
    // Every task the race started, in start order.
    async::TaskGroup tasks;
    // The failed direct attempts, in arrival order.
    std::vector<std::pair<std::uint64_t, std::exception_ptr>> failures;
    std::shared_ptr<CoreFrameConnection> winner;
    std::optional<std::uint64_t> winnerKey; // none for the relay
    bool decided() const { return winner != nullptr; }
    // The attempts still to arrive: every pending direct one and a relay one on its way.
    std::size_t owed() const { return pending.size() + (relay.started && !relay.finished ? 1 : 0); }
};

// The replaceable candidate provider of one best path; the lock is held only to copy or swap
// the provider, never across its call.
class CoreCandidateSource {
  public:
    explicit CoreCandidateSource(std::shared_ptr<CoreCandidateProvider> provider)
        : provider_(std::move(provider)) {}

    std::shared_ptr<CoreCandidateProvider> provider() const {
        std::lock_guard guard(lock_);
        return provider_;
    }
    void replace(std::shared_ptr<CoreCandidateProvider> provider) {
        std::lock_guard guard(lock_);
        provider_ = std::move(provider);
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<CoreCandidateProvider> provider_;
};

class CoreBestPath : public async::Actor<CoreBestPath> {
  public:
    using Clock = CoreBestPathClock;
    using Dials = CoreBestPathDials;
    using Attempt = CoreBestPathAttempt;
    using Notice = std::monostate;
    using Watcher = std::shared_ptr<async::AsyncStream<Notice>>;

    // The outcome of the last adopted connection.
    struct Last {
        CoreConnectionPath::Kind kind = CoreConnectionPath::Kind::none;
        std::optional<std::uint64_t> key; // absent for the relay
        // From the start of the race (before the candidates were gathered) to the adoption.
        std::uint64_t milliseconds = 0;
        friend bool operator==(const Last&, const Last&) = default;
    };

    // What a best path is made of.
    struct Parts {
        CoreIdentity hostID;
        Bytes hostPublicKey;
        // The profile's own direct address, offered before every discovered one.
        std::optional<CoreNetworkEndpoint> saved;
        std::shared_ptr<CoreCandidateSource> source;
        Dials dials;
        Clock clock;
        std::shared_ptr<CorePathMemory> memory;
    };

    static std::shared_ptr<CoreBestPath> make(const async::asio::any_io_executor& executor,
                                              Parts parts);
    // A direct host's best path: its endpoint saved, dialled directly, no relay; live clock.
    static std::shared_ptr<CoreBestPath>
    makeDirect(const async::asio::any_io_executor& executor,
               std::shared_ptr<CoreCandidateSource> source, const CoreDirectHost& host,
               std::shared_ptr<CoreCredentialStore> credentials,
               std::shared_ptr<CorePathMemory> memory);
    // A relay host's: its direct endpoint (if any) saved, direct dials over `directTemplate`,
    // the relay through `relay`; live clock.
    static std::shared_ptr<CoreBestPath>
    makeRelayed(const async::asio::any_io_executor& executor,
                std::shared_ptr<CoreCandidateSource> source, const CoreRelayHost& host,
                const CoreDirectHost& directTemplate,
                std::shared_ptr<CoreCredentialStore> credentials,
                std::shared_ptr<CoreRelayConnector> relay, std::shared_ptr<CorePathMemory> memory);
    // Opens an authenticated direct connection to the template's host at the given endpoint.
    static Dials::Direct dialDirect(const CoreDirectHost& directTemplate,
                                    std::shared_ptr<CoreCredentialStore> credentials);
    static Dials::Relay dialRelay(std::shared_ptr<CoreRelayConnector> relay);

    ~CoreBestPath();

    const CoreIdentity& hostID() const { return hostID_; }
    const std::optional<CoreNetworkEndpoint>& saved() const { return saved_; }
    const std::shared_ptr<CoreCandidateSource>& source() const { return source_; }
    const Clock& clock() const { return clock_; }
    const std::shared_ptr<CorePathMemory>& memory() const { return memory_; }
    bool hasRelay() const { return static_cast<bool>(dials_.relay); }
    // The executor the best path's tasks run on (each on a strand of its own).
    async::asio::any_io_executor executor() const { return strand().get_inner_executor(); }

    // ---- Operations ----------------------------------------------------------------------
    // Runs one race and hands out its winner. Without a winner: the relay's error, else the
    // saved endpoint's own error, else pairingNotRecognized when the planner holds the saved
    // endpoint's identity as failed, else networkUnavailable; Cancelled for a cancelled caller.
    async::Awaitable<std::shared_ptr<CorePathConnection>> connect();
    // The snapshot a reader of the path gets; never fails.
    async::Awaitable<CoreConnectionPath> pathReport();
    // Gathers the candidates and hands them to the planner: true when the planner got a key it
    // did not have; false also when the planner refused them (the previous ones stay then). A
    // change is announced to every watcher.
    async::Awaitable<bool> refreshCandidates();
    // Starts the probe when a relay connection is live and none runs; `cancelRunning` first
    // stops a running one.
    async::Awaitable<void> restartProbe(bool cancelRunning);
    async::Awaitable<void> addWatcher(Uuid id, Watcher watcher);
    async::Awaitable<void> removeWatcher(Uuid id);
    // A change of the network: every candidate may be dialled again, the candidates are
    // gathered and probed afresh, and one settle task (replacing an earlier one) gathers them
    // once more after the planner's refresh delay, probing again when that changed them.
    async::Awaitable<void> networkChanged();

    // What a handed-out connection reports: a direct one lost at its first failure (with when
    // it was adopted), a relay one closed or released.
    async::Awaitable<void> directLost(std::uint64_t key, std::uint64_t established);
    async::Awaitable<void> relayEnded();
    // Replaces the planner's state, for tests that need a planner in a given state.
    async::Awaitable<void> setChoice(CorePathChoice choice);

    struct Counters {
        std::uint64_t refreshes = 0;
        std::uint64_t probeRestarts = 0;
        std::size_t watchers = 0;
        bool settling = false;
        std::optional<Uuid> probe; // the running probe's id
        std::uint32_t relayLive = 0;
        std::uint64_t directLosses = 0;
        std::optional<Last> last;
        CorePathChoice choice;
    };
    async::Awaitable<Counters> counters();

    // ---- On the best path's strand -------------------------------------------------------
    void learn(std::uint64_t key, CoreNetworkEndpoint endpoint);
    std::optional<CoreNetworkEndpoint> endpoint(std::uint64_t key) const;
    // A failed attempt (no answer, or another identity) is remembered against its address at
    // the clock's wall time; without a memory, for an unknown key, or for a connected or lost
    // one nothing happens.
    void rememberFailure(std::uint64_t key, CorePathChoice::Outcome outcome);

  private:
    struct Probe {
        Uuid id;
        async::TaskHandle<void> task;
    };

    explicit CoreBestPath(const async::asio::any_io_executor& executor, Parts parts);

    // Each of these runs on the strand.
    async::Awaitable<bool> refreshOnStrand();
    async::Awaitable<std::shared_ptr<CorePathConnection>> race();
    void startRelay(CoreRace& race, const std::shared_ptr<CoreBestPathAttempts>& stream);
    void handleAttempt(CoreRace& race, Attempt attempt,
                       const std::shared_ptr<CoreBestPathAttempts>& stream);
    std::shared_ptr<CorePathConnection> adopt(CoreRace& race, std::uint64_t started);
    std::exception_ptr raceError(const CoreRace& race) const;
    void report(std::uint64_t key, CorePathChoice::Path path, CorePathChoice::Outcome outcome,
                std::uint64_t started, std::uint32_t entropy);
    bool heldBack(const CoreNetworkEndpoint& endpoint) const;
    void forgetEndpoint(std::uint64_t key);
    void restartProbeOnStrand(bool cancelRunning);
    void clearProbe(const Uuid& id);
    // The probe's steps, each a turn of its own.
    static async::Awaitable<void> probeLoop(std::weak_ptr<CoreBestPath> weak, Uuid id, Clock clock);
    async::Awaitable<std::optional<CorePathChoice::Plan>> probePlan();
    enum class ProbeResult { answered, unanswered, nothingDialled };
    async::Awaitable<ProbeResult> probeKeys(const std::vector<std::uint64_t>& keys);
    async::Awaitable<void> clearProbeTurn(Uuid id);
    async::Awaitable<void> announce();
    void signalWatchers();
    void startSettle();
    // The settle task's body: waits the planner's refresh delay, gathers the candidates once
    // more and, when that changed them, probes afresh.
    static async::Awaitable<void> settleAfterChange(std::weak_ptr<CoreBestPath> weak, Clock clock);

    const CoreIdentity hostID_;
    const Bytes hostPublicKey_;
    const std::optional<CoreNetworkEndpoint> saved_;
    const std::shared_ptr<CoreCandidateSource> source_;
    const Dials dials_;
    const Clock clock_;
    const std::shared_ptr<CorePathMemory> memory_;

    CorePathChoice choice_;
    // The candidates of the last refresh, in the order offered, at most the planner's capacity.
    std::vector<std::pair<std::uint64_t, CoreDirectCandidate>> known_;
    std::optional<Last> last_;
    std::uint32_t relayLive_ = 0;
    std::optional<Probe> probe_;
    std::optional<async::TaskHandle<void>> settle_;
    // Held weakly: a stream its reader dropped leaves nothing behind.
    std::map<Uuid, std::weak_ptr<async::AsyncStream<Notice>>> watchers_;
    std::uint64_t refreshes_ = 0;
    std::uint64_t probeRestarts_ = 0;
    std::uint64_t directLosses_ = 0;
};

} // namespace pelko
