/*
 * Connects to one installed host daemon, reads from it and maintains it. Operations wrap their
 * steps in a body that hop runs on the actor's strand, and reads of the host first get the kept
 * client from openClient, which joins an open in progress or starts openOnce. Maintenance pairs
 * service manager calls with that client: it is dropped before the daemon is stopped or replaced,
 * and waitUntilReady polls the host before an update is completed. Operations can interleave at a
 * co_await, so client_ and opening_ may have changed by the time a wait ends.
 */
#include "host-installation/setup/host_setup_service.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/host_facade/core_host.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-client/local_client/local_core_host_controls.h"
#include "core-client/local_client/local_core_owner_trust.h"
#include "core-client/local_client/local_core_relay.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/base/error.h"
#include "core/platform/user_directories.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup/host_setup_receipts.h"

#include <chrono>
#include <system_error>

namespace pelko {

namespace fs = std::filesystem;
using async::Awaitable;

std::shared_ptr<HostSetupService>
HostSetupService::make(Setup setup, const async::asio::any_io_executor& executor,
                       async::asio::any_io_executor blocking, async::Clock& clock,
                       LocalCoreSocketOptions socketOptions) {
    // The constructor is private, so std::make_shared could not call it. The service has to live
    // in a shared_ptr because openClient calls shared_from_this().
    return std::shared_ptr<HostSetupService>(new HostSetupService(
        std::move(setup), executor, std::move(blocking), clock, socketOptions));
}

// Members are initialised in the order the header declares them. setup.configuration is copied,
// not moved, because manager_ and journal_ still read it after configuration_ is set, and manager_
// must stay declared before blocking_, which moves the executor away.
HostSetupService::HostSetupService(Setup setup, const async::asio::any_io_executor& executor,
                                   async::asio::any_io_executor blocking, async::Clock& clock,
                                   LocalCoreSocketOptions socketOptions)
    // The setup application signs accounts in with the device code: the person finishes the
    // sign-in in a browser anywhere, and nothing is typed back into this computer unless the
    // host asks for it.
    : Actor(executor), LocalClientAccountsService(Login::deviceCode),
      configuration_(setup.configuration), binary_(std::move(setup.binary)),
      binarySHA256_(std::move(setup.binarySHA256)),
      stateDirectory_(std::move(setup.stateDirectory)),
      trustContext_(std::move(setup.trustContext)), ownerPrompt_(std::move(setup.ownerPrompt)),
      manager_(HostServiceManager::make(setup.configuration, std::move(setup.runner), executor,
                                        blocking)),
      journal_(std::make_shared<HostAdministrationJournal>(setup.configuration.installDirectory() /
                                                           HostAdministrationJournal::kFolderName)),
      executor_(executor), blocking_(std::move(blocking)), clock_(clock),
      socketOptions_(socketOptions) {}

// Reads client_ through turn instead of touching it from the caller's thread. The result may be
// null, and a later dropClient disconnects the same client the caller still holds.
Awaitable<std::shared_ptr<LocalCoreClient>> HostSetupService::client() {
    return turn([](HostSetupService& service) { return service.client_; });
}

// Built from the installed record's state directory, not from stateDirectory_, which is only what
// an install would use. openOnce compares this string with the client's endpoint and
// administrationStep looks up the host binding by it, so its spelling must not vary between calls.
std::string HostSetupService::socketPath(const HostServiceRecord& record) const {
    return (fs::path(record.stateDirectory) / platform::kHostSocketName).string();
}

void HostSetupService::step(std::string_view name) const {
    // Calling an empty std::function throws, and no hook is set outside tests.
    if (stepHook_)
        stepHook_(name);
}

// ---- Host connection ------------------------------------------------------------------------

Awaitable<std::shared_ptr<LocalCoreClient>> HostSetupService::openClient() {
    auto body = [this]() -> Awaitable<std::shared_ptr<LocalCoreClient>> {
        // A caller arriving while an open waits joins it: two opens side by side would each
        // find no client and the later one would replace the earlier, leaving it connected.
        if (!opening_ || opening_->isDone()) {
            // The task holds its own reference to the service, so the open does not depend on the
            // caller that started it. A finished open is never handed out again: the next call
            // runs openOnce anew, which reconnects the kept client or retries after a failure.
            auto open = [self = shared_from_this()] { return self->openOnce(); };
            opening_ = co_await async::spawnTask(strand(), open);
        }
        // Copied, because another caller may put a newer open into opening_ while this one waits.
        const auto opening = *opening_;
        co_return co_await opening.result();
    };
    return hop(body);
}

Awaitable<std::shared_ptr<LocalCoreClient>> HostSetupService::openOnce() {
    // The manager takes the installation lock for just the snapshot, never across the connect.
    const HostServiceSnapshot snapshot = co_await manager_->status();
    const std::string path = socketPath(snapshot.installation);
    if (client_) {
        // The local reference keeps the client alive if dropClient clears client_ during the
        // connect.
        auto kept = client_;
        // If the client was opened on one state directory's socket and the record now names
        // another directory, the open fails here. It keeps failing while the record names that
        // other socket, until dropClient clears the old client.
        if (kept->endpoint() != path)
            throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
        co_await kept->connect();
        co_return kept;
    }
    auto database = co_await openDatabase();
    auto fresh = LocalCoreClient::forSocketPath(executor_, path, database, socketOptions_);
    // The prompt is set before connecting, so the client never connects without it.
    if (ownerPrompt_)
        co_await fresh->setOwnerPrompt(ownerPrompt_);
    co_await fresh->connect();
    // Stored only once connected: a throw above leaves client_ empty, and the next open starts
    // from the beginning.
    client_ = fresh;
    co_return fresh;
}

// Goes to the database's own open on each call; the service keeps no handle of its own.
Awaitable<std::shared_ptr<storage::CoreConversationDatabase>> HostSetupService::openDatabase() {
    co_return co_await storage::CoreConversationDatabase::open(
        blocking_, configuration_.installDirectory() / kDatabaseName);
}

Awaitable<void> HostSetupService::dropClient() {
    // Cleared before the wait, so a caller arriving during the disconnect does not pick up a
    // client that is closing, and a second drop finds nothing to do.
    auto kept = std::exchange(client_, nullptr);
    if (kept)
        co_await kept->disconnect();
}

Awaitable<CoreHostIdentity> HostSetupService::waitUntilReady(double timeout) {
    auto body = [this, timeout]() -> Awaitable<CoreHostIdentity> {
        // The deadline is tested only after an attempt and its pause, so even a timeout of zero
        // gets one attempt. The wait can also overrun: with 5 seconds, an attempt that fails at
        // 4.97 is followed by the 100 ms pause, and the error leaves at about 5.07.
        const auto deadline =
            clock_.wallNow() + std::chrono::duration_cast<async::Clock::WallTime::duration>(
                                   std::chrono::duration<double>(timeout));
        // std::rethrow_exception needs a non-null pointer, so last starts with an error, which
        // each failed attempt replaces.
        std::exception_ptr last = std::make_exception_ptr(LocalCoreError::unavailable());
        for (;;) {
            try {
                auto opened = co_await openClient();
                // This plain request is the readiness probe with or without a trust context, so
                // the identities that an update compares come from the same call.
                co_return co_await local_client::devices::hostIdentity(*opened);
            } catch (const Cancelled&) {
                // Cancellation ends the wait at once instead of counting as a failed attempt.
                throw;
            } catch (...) {
                // C++ does not allow co_await inside a handler, so the error is stored and the
                // drop and the pause follow after it.
                last = std::current_exception();
            }
            // Without the drop, a client kept on a former socket would fail each round with
            // hostIdentityChanged.
            co_await dropClient();
            co_await clock_.sleep(kReadyPause);
            if (clock_.wallNow() >= deadline)
                std::rethrow_exception(last);
        }
    };
    return hop(body);
}

// ---- Inspection, install, readout and reads -------------------------------------------------

Awaitable<HostServiceInspection> HostSetupService::inspect() {
    // Runs without hop: manager_ is set in the constructor and not reassigned, and the local copy
    // keeps the manager alive through the wait.
    auto manager = manager_;
    co_return co_await manager->inspect();
}

Awaitable<void> HostSetupService::install(std::string relay, std::optional<std::string> pushURL) {
    auto body = [this, relay = std::move(relay),
                 pushURL = std::move(pushURL)]() -> Awaitable<void> {
        HostServiceInstallRequest request{.binary = binary_,
                                          .stateDirectory = stateDirectory_,
                                          .relay = relay,
                                          .pushURL = pushURL,
                                          .start = true,
                                          .binarySHA256 = binarySHA256_};
        co_await manager_->install(std::move(request));
        // A failure here comes after the manager's install has returned, so an error from this
        // method does not mean that nothing was installed.
        co_await waitUntilReady(kReadyTimeout);
    };
    return hop(body);
}

Awaitable<CoreHostIdentity> HostSetupService::identity(LocalCoreClient& client) {
    if (trustContext_)
        co_return co_await local_client::owner_trust::hostIdentity(client, *trustContext_);
    co_return co_await local_client::devices::hostIdentity(client);
}

Awaitable<CoreDeviceInventory> HostSetupService::devices(LocalCoreClient& client) {
    if (trustContext_)
        co_return co_await local_client::owner_trust::deviceList(client, *trustContext_);
    co_return co_await local_client::devices::deviceList(client);
}

Awaitable<HostSetupReadout> HostSetupService::readout() {
    auto body = [this]() -> Awaitable<HostSetupReadout> {
        // The requests below run one after another over this client, so the host may change
        // between two of them. If one throws, the whole readout is lost.
        auto opened = co_await openClient();
        HostSetupReadout result;
        result.identity = co_await identity(*opened);
        result.inventory = co_await devices(*opened);
        result.administration = co_await administrationStep(std::nullopt, std::nullopt);
        const auto facade = CoreHost::make(executor_, opened);
        result.catalog = co_await facade->catalog();
        // With a trust context the field keeps its default value, which then means that the status
        // was not asked for.
        if (!trustContext_)
            result.relayStatus = co_await local_client::relay::relayStatus(*opened);
        result.trustContext = trustContext_;
        result.status = co_await local_client::host_controls::hostStatus(*opened);
        result.sessions = co_await local_client::saved_sessions::listSessions(*opened);
        co_return result;
    };
    return hop(body);
}

Awaitable<HostSetupAdministration>
HostSetupService::administration(std::optional<std::uint64_t> olderThan,
                                 std::optional<std::uint64_t> newerThan) {
    auto body = [this, olderThan, newerThan] { return administrationStep(olderThan, newerThan); };
    return hop(body);
}

// Needs no connection to the host. The host starts as that of the first journal intent and is
// replaced by the identity the database has bound to the installed socket: with A in the journal
// and B bound, B is used; with no binding, A stays; with neither, it is empty.
Awaitable<HostSetupAdministration>
HostSetupService::administrationStep(std::optional<std::uint64_t> olderThan,
                                     std::optional<std::uint64_t> newerThan) {
    auto read = [journal = journal_] { return journal->records(); };
    std::vector<HostAdministrationIntent> intents = co_await blocking(read);
    std::optional<CoreIdentity> host;
    if (!intents.empty())
        host = intents.front().host;
    // Reading never creates the database: without one nothing was ever reserved.
    auto present = [path = configuration_.installDirectory() / kDatabaseName] {
        // symlink_status does not follow links, so a dangling link counts as present. With the
        // error_code overload a failed lookup does not throw and counts as absent.
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    };
    std::shared_ptr<storage::CoreConversationDatabase> database;
    if (co_await blocking(present)) {
        database = co_await openDatabase();
        const HostServiceInspection inspection = co_await manager_->inspect();
        // Any other inspection result has no socket path to look up, so the journal's host stands.
        if (const auto* installed =
                std::get_if<HostServiceInspection::Installed>(&inspection.value)) {
            const std::string path = socketPath(installed->snapshot.installation);
            auto binding = [&path](storage::CoreConversationDatabase& db) {
                return storage::commands::hostBinding(db, path);
            };
            auto bound = co_await database->run(binding);
            if (bound)
                host = bound;
        }
    }
    // The database is null here when its file does not exist.
    co_return co_await HostSetupReceipts::administration(database, host, std::move(intents),
                                                         olderThan, newerThan);
}

Awaitable<void> HostSetupService::check(CorePendingCommand command) {
    auto body = [this, command = std::move(command)]() -> Awaitable<void> {
        auto opened = co_await openClient();
        // The receipt is discarded; the caller only learns whether the request threw.
        co_await local_client::sessions::commandReceipt(*opened, command, kReceiptWaitMilliseconds);
    };
    return hop(body);
}

Awaitable<CoreProviderInstallation> HostSetupService::provider(std::string id) {
    auto body = [this, id = std::move(id)]() -> Awaitable<CoreProviderInstallation> {
        auto opened = co_await openClient();
        const auto facade = CoreHost::make(executor_, opened);
        co_return co_await facade->provider(id);
    };
    return hop(body);
}

Awaitable<void> HostSetupService::disconnect() {
    // No service manager call is made, so the daemon itself is left as it is.
    auto body = [this] { return dropClient(); };
    return hop(body);
}

Awaitable<void> HostSetupService::adoptReplacedHost(CoreIdentity identity) {
    auto body = [this, identity]() -> Awaitable<void> {
        // The kept client greeted the old identity; the next read opens a new one.
        co_await dropClient();
        const HostServiceSnapshot snapshot = co_await manager_->status();
        auto database = co_await openDatabase();
        // Made apart from openClient, which would connect before returning. This client is used
        // without a connect call here and is not stored in client_.
        auto client = LocalCoreClient::forSocketPath(executor_, socketPath(snapshot.installation),
                                                     database, socketOptions_);
        co_await client->adoptReplacedHost(identity);
    };
    return hop(body);
}

// ---- Maintenance ------------------------------------------------------------------------------

Awaitable<void> HostSetupService::maintain(HostSetupMaintenance action, bool confirmed) {
    auto body = [this, action, confirmed] { return maintainStep(action, confirmed); };
    return hop(body);
}

// Stop and uninstall check confirmed here, update and recover pass it to the manager, and start
// and completeUpdate do not look at it.
Awaitable<void> HostSetupService::maintainStep(HostSetupMaintenance action, bool confirmed) {
    using Action = HostSetupMaintenance;
    switch (action) {
    case Action::start:
        co_await manager_->start();
        co_await waitUntilReady(kReadyTimeout);
        break;
    case Action::stop:
        // Checked before the drop, so a refusal leaves both the connection and the daemon
        // untouched.
        if (!confirmed)
            throw HostServiceError::interruptionRequired();
        co_await dropClient();
        co_await manager_->stop();
        break;
    case Action::update: {
        // The identity has to be read before staging, since afterwards there is nothing to compare
        // with. An update therefore needs a host that answers now.
        auto opened = co_await openClient();
        const CoreHostIdentity before = co_await local_client::devices::hostIdentity(*opened);
        // Dropped before staging so that the wait below opens a new connection. If stageUpdate
        // throws, the next operation simply opens a client again.
        co_await dropClient();
        const HostServiceSnapshot staged = co_await manager_->stageUpdate(binary_, confirmed);
        const CoreHostIdentity after = co_await waitUntilReady(kReadyTimeout);
        // A host that came back as another one keeps the update pending for a person to settle.
        if (before.hostID != after.hostID || before.publicKey != after.publicKey)
            throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
        // Reached only when the host answered with the same ID and key; a throw before this line
        // leaves the update uncompleted.
        if (staged.updatePending)
            co_await manager_->completeUpdate();
        break;
    }
    case Action::completeUpdate:
        // Unlike update, this compares no identities itself; it only requires an answer before
        // completing.
        co_await waitUntilReady(kReadyTimeout);
        co_await manager_->completeUpdate();
        break;
    case Action::recover:
        // An interrupted install or uninstall is looked for first, and an update is recovered only
        // when there is none.
        co_await dropClient();
        // An interrupted install or uninstall is finished or undone; nothing waits to answer.
        if (co_await manager_->changeInterrupted()) {
            co_await manager_->recoverChange(confirmed);
            break;
        }
        // Staging files left without an update are only removed: nothing was stopped.
        if (!(co_await manager_->recoverUpdate(confirmed)).updatePending)
            break;
        // A recovered update is completed only after the host answers; on a timeout completeUpdate
        // is not called.
        co_await waitUntilReady(kReadyTimeout);
        co_await manager_->completeUpdate();
        break;
    case Action::uninstall:
        if (!confirmed)
            throw HostServiceError::interruptionRequired();
        co_await dropClient();
        co_await manager_->uninstall();
        break;
    }
}

} // namespace pelko
