/*
 * Serves one host over its client, mostly by passing calls on to the local_client functions. The
 * methods that touch opened_, generation_ or closing_ hop to the actor's strand first. Even there
 * a co_await lets other work in, so openSession() compares the generation from before its wait
 * with the one after, and close() renews it before waiting for anything. The callers own the
 * sessions; opened_ merely lets a close find those still alive.
 */
#include "core-client/host_facade/core_host.h"

#include "core-client/local_client/local_core_host_setup.h"
#include "core-client/local_client/local_core_path.h"
#include "core-client/local_client/local_core_saved_sessions.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

// The constructor is private, so std::make_shared cannot reach it and the object is created with
// new here.
std::shared_ptr<CoreHost> CoreHost::make(const async::asio::any_io_executor& executor,
                                         std::shared_ptr<LocalCoreClient> client) {
    return std::shared_ptr<CoreHost>(new CoreHost(executor, std::move(client)));
}

// Needs no hop: client_ is const and none of the fields guarded by the strand is touched.
Awaitable<CoreIdentity> CoreHost::connect() {
    co_return co_await client_->connect();
}

Awaitable<void> CoreHost::close() {
    // The body is a named local because a coroutine lambda reads its captures from the lambda
    // object, which has to outlive every suspension. Awaiting the hop below keeps it in this frame
    // until the body is done.
    auto body = [this]() -> Awaitable<void> {
        if (closing_) {
            // A second close waits for the first one and changes nothing.
            auto running = *closing_;
            // Waits on a copy of the handle, since the first close resets closing_ when it
            // finishes, perhaps before this one resumes.
            co_await running.result();
            co_return;
        }
        // Renewed before the first wait, so that an openSession() suspended in sibling() finds a
        // different value when it resumes, even if this close has ended by then and closing_ is
        // empty again.
        generation_ = Uuid::random();
        // Strong references keep these sessions alive until their clients are disconnected;
        // sessions already released by their callers are skipped.
        std::vector<std::shared_ptr<CoreSession>> alive;
        for (const auto& reference : opened_) {
            if (auto session = reference.lock())
                alive.push_back(std::move(session));
        }
        opened_.clear();
        // Captures the client and the sessions by value and not this, so the task works without
        // the actor's fields. The host's own client goes first, then the sessions one after
        // another.
        auto teardown = [client = client_, alive = std::move(alive)]() -> Awaitable<void> {
            co_await client->disconnect();
            for (const auto& session : alive)
                co_await session->client()->disconnect();
        };
        closing_ = co_await async::spawnTask(strand(), teardown);
        auto running = *closing_;
        // Disconnects report nothing.
        co_await running.ended();
        // Once this is empty, openSession() is let through again and a later close() runs a
        // teardown of its own.
        closing_.reset();
    };
    co_await hop(body);
}

Awaitable<CoreConnectionPath> CoreHost::connectionPath() {
    co_return co_await local_client::path::path(*client_);
}

Awaitable<CoreHostCatalog> CoreHost::catalog() {
    co_return co_await local_client::host_setup::hostCatalog(*client_);
}

Awaitable<CoreProviderInstallation> CoreHost::provider(std::string id) {
    co_return co_await local_client::host_setup::providerInstallation(*client_, std::move(id));
}

Awaitable<CoreHostDirectoryPage> CoreHost::directories(std::string path, std::uint64_t after,
                                                       std::optional<std::string> revision) {
    co_return co_await local_client::host_setup::hostDirectories(*client_, std::move(path), after,
                                                                 std::move(revision));
}

Awaitable<CorePermissionChallenge> CoreHost::permissionChallenge(CorePermissionMoment moment) {
    co_return co_await local_client::host_setup::permissionChallenge(*client_, std::move(moment));
}

Awaitable<std::vector<CoreProviderModel>> CoreHost::models(std::string name, std::string path) {
    co_return co_await local_client::host_setup::readProviderModels(*client_, std::move(name),
                                                                    std::move(path));
}

// Passes the selection on to the host, where the interface's default would refuse one.
Awaitable<std::vector<CoreProviderModel>>
CoreHost::models(std::string name, std::string path,
                 std::optional<CoreAccountLaunchSelection> selection) {
    co_return co_await local_client::host_setup::readProviderModels(
        *client_, std::move(name), std::move(path), std::move(selection));
}

Awaitable<std::vector<LocalCoreSession>> CoreHost::sessions() {
    co_return co_await local_client::saved_sessions::listSessions(*client_);
}

Awaitable<std::vector<LocalCoreSession>> CoreHost::savedSessions(CoreIdentity host) {
    std::vector<LocalCoreSession> saved =
        co_await local_client::saved_sessions::sessionRecords(*client_);
    // Removes the records of other hosts; std::erase_if leaves the rest in their order.
    std::erase_if(saved, [&](const LocalCoreSession& s) { return s.target.host != host; });
    co_return saved;
}

Awaitable<std::shared_ptr<CoreSession>> CoreHost::openSession(CoreSessionTarget target) {
    auto body = [this, &target]() -> Awaitable<std::shared_ptr<CoreSession>> {
        // Refuses before a client is made, so there is nothing to undo.
        if (closing_)
            throw LocalCoreError::disconnected();
        // Remembered across the wait: if it has changed afterwards, a close began in between.
        const Uuid generation = generation_;
        std::shared_ptr<LocalCoreClient> fresh = co_await client_->sibling();
        // The generation alone reveals a close that both began and ended during the wait, when
        // closing_ is empty again.
        if (generation_ != generation || closing_) {
            // This client is not in opened_ yet, so the close could not reach it and it has to be
            // disconnected here.
            co_await fresh->disconnect();
            throw LocalCoreError::disconnected();
        }
        auto session = std::make_shared<CoreSession>(target, std::move(fresh));
        // Dropping expired references at each opening keeps the list from growing with every
        // session ever opened.
        std::erase_if(opened_, [](const std::weak_ptr<CoreSession>& r) { return r.expired(); });
        opened_.push_back(session);
        co_return session;
    };
    co_return co_await hop(body);
}

// Copies the launch field by field and touches no host state, which is why it can be static. The
// launch's prompt becomes the start's data, and its requested target the start's target.
local_client::sessions::SessionStart CoreHost::sessionStart(const CoreSessionLaunch& launch,
                                                            Uuid commandID) {
    local_client::sessions::SessionStart start;
    start.commandID = commandID;
    start.provider = std::string(CoreSessionLaunch::rawValue(launch.provider));
    start.executable = launch.executable;
    start.project = launch.project;
    start.arguments = launch.arguments;
    start.target = launch.requestedTarget;
    start.data = launch.prompt;
    start.settings = launch.settings;
    // Without a selection the account stays unset, which differs from a choice with empty parts.
    // The challenge below follows the same rule.
    if (launch.accountSelection) {
        const auto& selection = *launch.accountSelection;
        start.account = local_client::sessions::SessionStart::AccountChoice{
            selection.accountID, selection.poolID, selection.revision};
    }
    start.practice = launch.practice;
    if (launch.confirmed) {
        start.challenge = local_client::sessions::SessionStart::ChallengeAnswer{
            launch.confirmed->challenge, launch.confirmed->phrase};
    }
    start.startDefaults = launch.startDefaults;
    return start;
}

// The launch is taken by value, so it lives in the coroutine's frame however long the send takes.
Awaitable<CorePendingCommand> CoreHost::startSession(CoreSessionLaunch launch, Uuid commandID) {
    co_return co_await local_client::sessions::startSession(*client_,
                                                            sessionStart(launch, commandID));
}

Awaitable<std::vector<CorePendingCommand>>
CoreHost::pendingCommands(std::optional<CoreIdentity> host) {
    // Without a host the whole list is returned; otherwise the same list is read and then filtered
    // here.
    if (!host)
        co_return co_await local_client::saved_sessions::allPendingCommands(*client_);
    auto all = co_await local_client::saved_sessions::allPendingCommands(*client_);
    std::erase_if(all, [&](const CorePendingCommand& c) { return c.host != *host; });
    co_return all;
}

Awaitable<std::pair<CorePendingCommand, bool>> CoreHost::receipt(CorePendingCommand command,
                                                                 std::uint32_t waitMilliseconds) {
    auto lookup = co_await local_client::sessions::commandReceipt(*client_, std::move(command),
                                                                  waitMilliseconds);
    // The command is handed back even when it was not found, so the caller, who moved it in, does
    // not lose it.
    co_return std::make_pair(std::move(lookup.command), lookup.found);
}

Awaitable<CoreHost::Bookkeeping> CoreHost::bookkeeping() {
    auto body = [this]() -> Awaitable<Bookkeeping> {
        // Taken on the strand with no wait in between, so the numbers belong to the same moment.
        Bookkeeping out{generation_, opened_.size(), 0, closing_.has_value()};
        // Expired references stay in opened_ until the next opening or close. With two sessions
        // opened and one released, references is 2 and alive is 1.
        for (const auto& reference : opened_)
            out.alive += reference.expired() ? 0 : 1;
        co_return out;
    };
    co_return co_await hop(body);
}

} // namespace pelko
