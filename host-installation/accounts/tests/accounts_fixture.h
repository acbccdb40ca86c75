/*
 * Runs a real accounts controller against a scripted service, both on one virtual clock, so that
 * tests pass through long waits without real time. The free functions build snapshots and their
 * parts; a test hands one to start, which serves it from the service and loads it with a refresh.
 * The recorded calls are then cleared, so what a test finds in them comes from its own actions.
 * Further actions go through run, which drives the coroutine on the fixture's io context and
 * clock.
 */
#pragma once

// The setup application's accounts controller over a scripted host on a virtual clock, and the
// small snapshots its tests start from.

#include "core-client/account_controllers/testing/scripted_accounts_service.h"
#include "core/async/testing/run_coroutine.h"
#include "host-installation/accounts/host_accounts_controller.h"

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelko::test_support {

inline CoreProviderAccountReference accountOf(std::string id, std::string adapter,
                                              std::string label = "Personal") {
    return {std::move(id), std::move(adapter), std::move(label), true, false};
}

inline CoreProviderAccountPool poolOf(std::string id, std::vector<std::string> members,
                                      bool defaultForHost = true, bool allowUnknown = false) {
    CoreProviderAccountPool pool;
    pool.id = std::move(id);
    pool.label = "Pool";
    pool.members = std::move(members);
    pool.defaultForHost = defaultForHost;
    pool.allowUnknownCapacity = allowUnknown;
    return pool;
}

inline CoreProviderAccountsSnapshot snapshotOf(std::vector<CoreProviderAccountReference> accounts,
                                               std::vector<CoreProviderAccountPool> pools = {}) {
    CoreProviderAccountsSnapshot s;
    // A fixed, nonzero revision lets the edit tests check that a save carries the revision of the
    // snapshot it was based on.
    s.configuration.revision = 7;
    s.configuration.accounts = std::move(accounts);
    s.configuration.pools = std::move(pools);
    return s;
}

inline CoreProviderAccountStatus
statusOf(std::string id, CoreProviderAccountStatus::Authentication authentication) {
    CoreProviderAccountStatus status;
    status.id = std::move(id);
    status.authentication = authentication;
    return status;
}

struct AccountsFixture {
    using State = CoreCommand::State;

    // Members are built in this order: the service needs the clock, and the controller needs both.
    // Moving the controller up would hand it members not yet constructed.
    boost::asio::io_context io;
    async::VirtualClock clock;
    std::shared_ptr<ScriptedAccountsService> service =
        std::make_shared<ScriptedAccountsService>(clock);
    HostAccountsController controller{service, HostAccountsTiming::on(clock)};

    void run(std::function<async::Awaitable<void>()> action) { runOnClock(io, clock, action); }
    // Reads `snapshot` into the controller, then forgets the calls that took.
    void start(CoreProviderAccountsSnapshot snapshot) {
        // The inner lambda holds its own copy, since the service goes on using it after start has
        // returned.
        service->snapshot = [snapshot](int) { return snapshot; };
        run([&] { return controller.refresh(); });
        service->calls.clear();
        // The read count starts over too, so scripts that depend on the read's number count from
        // the test's own first read.
        service->reads = 0;
    }
    static CorePendingCommand command(std::string operation, State state) {
        return ScriptedAccountsService::command(std::move(operation), Uuid::random(), state);
    }
};

} // namespace pelko::test_support
