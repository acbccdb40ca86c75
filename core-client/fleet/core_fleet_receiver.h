#pragma once

// The actor that keeps the local history of many hosts current. Each host is handed in with a
// connected (or connectable) client and its session list; the receiver offers each session's
// missing range to its schedule, reads the issued works through a page client of its own per
// host, and follows the host's head stream when the host offers "fleet_heads_v1". Failures are
// kept per host, pause that host until resume(), and are reported through `onFailure`.
//
//   auto receiver = CoreFleetReceiver::make(executor, std::chrono::milliseconds(250), onFailure);
//   co_await receiver->offer(sessions, client);
//   co_await receiver->waitUntilIdle();
//   co_await receiver->stop();
//
// Page tasks, head streams and the gather timer hold the receiver weakly; every result of a task
// started before stop() is dropped.

#include "core-client/fleet/core_fleet_head.h"
#include "core-client/fleet/core_fleet_page.h"
#include "core-client/fleet/core_fleet_schedule.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/local_core_session.h"
#include "core/async/actor.h"
#include "core/async/clock.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/async/task_group.h"
#include "core/json/json_exact_value.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pelko {

// The network path as the receiver sees it: whether it is available, and two properties that
// each mark it as limited (a metered path, or one the system asks to spare).
struct CoreNetworkPath {
    bool available = true;
    bool expensive = false;
    bool constrained = false;

    bool limited() const { return expensive || constrained; }
};

class CoreFleetReceiver final : public async::Actor<CoreFleetReceiver> {
  public:
    using OnFailure = std::function<async::Awaitable<void>(CoreIdentity, std::exception_ptr)>;
    using PageResult = std::variant<CoreFleetPage, std::exception_ptr>;

    struct Counters {
        std::uint64_t retentionGaps = 0;       // pruned pages seen
        std::uint64_t retiredIncarnations = 0; // retired pages seen
        std::uint64_t committedPages = 0;      // pages completed without retirement
    };

    // `gather`: how long completed small pages and new offers gather before the next pump (zero
    // pumps at once), slept on `clock`, which must outlive the receiver. Throws when the
    // schedule cannot be created.
    static std::shared_ptr<CoreFleetReceiver>
    make(const async::asio::any_io_executor& executor, async::Clock::Duration gather,
         OnFailure onFailure = {}, async::Clock& clock = async::SystemClock::shared());
    ~CoreFleetReceiver();

    // Adds one host: its session list and a client of it. `disconnected` once stopped;
    // CoreSyncError wrongTarget, before anything is offered, for a session of another host.
    async::Awaitable<void> offer(std::vector<LocalCoreSession> sessions,
                                 std::shared_ptr<LocalCoreClient> client);
    // The receiver's own client of `host`, made like `like` the first time. CoreSyncError limit
    // for a 129th host; a cancellation when the receiver stopped meanwhile.
    async::Awaitable<std::shared_ptr<LocalCoreClient>>
    pageClient(CoreIdentity host, std::shared_ptr<LocalCoreClient> like);
    // Offers heads of one host, read through `client` (the receiver's client of that host): each
    // from the cursor stored for its target up to its own. A full schedule is waited out.
    async::Awaitable<void> offer(std::vector<CoreFleetHead> heads,
                                 std::shared_ptr<LocalCoreClient> client);
    // The end of a head stream started in `generation`: recorded and reported while current.
    async::Awaitable<void> headStreamEnded(CoreIdentity host, std::exception_ptr error,
                                           Uuid generation);
    // Lifts the pause a failure put on `host` and forgets its failure; `disconnected` once
    // stopped.
    async::Awaitable<void> resume(CoreIdentity host);
    // Not available: nothing is issued; limited: one read at a time; else four. Quiet once
    // stopped.
    async::Awaitable<void> path(CoreNetworkPath path);
    // Stops for good: tasks cancelled and awaited, page clients disconnected, waiters resumed.
    async::Awaitable<void> stop();
    // Returns once no page task runs and no gather timer is pending.
    async::Awaitable<void> waitUntilIdle();
    // Returns after the next finished page (read or failed), or at stop(); Cancelled, leaving no
    // waiter behind, when the caller is cancelled.
    async::Awaitable<void> waitForProgress();
    // The schedule's statistics.
    async::Awaitable<json::ExactValue> observation();

    // The ends of the receiver's own tasks.
    async::Awaitable<void> finish(CoreFleetSchedule::Work work, PageResult result, Uuid generation);
    async::Awaitable<void> gatherFired(Uuid generation);

    // What can be read from outside.
    async::Awaitable<std::map<CoreIdentity, std::exception_ptr>> failures();
    async::Awaitable<Counters> counters();
    struct Tables {
        std::size_t clients = 0;
        std::size_t tasks = 0;
        std::size_t headTasks = 0;
        std::size_t progressWaiters = 0;
        bool gathering = false;
    };
    async::Awaitable<Tables> tables();

  private:
    using Signal = async::OneShot<std::monostate>;

    CoreFleetReceiver(const async::asio::any_io_executor& executor, async::Clock::Duration gather,
                      OnFailure onFailure, async::Clock& clock);

    async::Awaitable<void> addHost(std::vector<LocalCoreSession> sessions,
                                   std::shared_ptr<LocalCoreClient> client);
    async::Awaitable<std::shared_ptr<LocalCoreClient>>
    pageClientOnStrand(CoreIdentity host, std::shared_ptr<LocalCoreClient> like);
    async::Awaitable<void> offerHeadsOnStrand(std::vector<CoreFleetHead> heads,
                                              std::shared_ptr<LocalCoreClient> client);
    async::Awaitable<void> startHeadStream(CoreIdentity host,
                                           std::shared_ptr<LocalCoreClient> client,
                                           std::shared_ptr<LocalCoreClient> pageClient);
    async::Awaitable<void> finishOnStrand(CoreFleetSchedule::Work work, PageResult result,
                                          Uuid generation);
    async::Awaitable<void> stopOnStrand();
    async::Awaitable<void> waitForProgressOnStrand();
    async::Awaitable<void> report(const CoreIdentity& host, std::exception_ptr error);

    // In a turn of the strand.
    void schedulePump(const async::TaskContextPtr& context);
    void startGatherTimer(const async::TaskContextPtr& context);
    void pump(const async::TaskContextPtr& context);
    void resumeProgressWaiters();
    void resumeIdleWaiters();
    // Logs what a read or a stream ended with that nobody awaited.
    void logTaskFailures();

    CoreFleetSchedule schedule_;
    const OnFailure onFailure_;
    std::map<CoreIdentity, std::shared_ptr<LocalCoreClient>> clients_;
    // Every page read and head stream still running, cancelled and awaited together; the
    // serials of the reads and the hosts of the streams say which are.
    async::TaskGroup tasks_;
    std::set<std::uint64_t> reading_;
    std::set<CoreIdentity> streaming_;
    std::map<Uuid, std::shared_ptr<Signal>> progressWaiters_;
    bool stopped_ = false;
    Uuid generation_ = Uuid::random();
    std::map<CoreIdentity, std::exception_ptr> failures_;
    Counters counters_;
    std::vector<std::shared_ptr<Signal>> idleWaiters_;
    const async::Clock::Duration gather_;
    std::optional<async::TaskHandle<void>> gathering_;
    async::Clock& clock_;
};

} // namespace pelko
