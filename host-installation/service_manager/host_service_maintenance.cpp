// Inspection, start, stop, uninstall and the end of the daemon's sessions.

#include "core/base/failure_description.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/service_manager/host_service_manager_steps.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

namespace pelko {

namespace fs = std::filesystem;
using async::Awaitable;
using host_service_steps::present;

Awaitable<HostServiceInspection> HostServiceManager::inspect() {
    auto body = [this] { return inspectStep(); };
    return hop(body);
}

Awaitable<HostServiceSnapshot> HostServiceManager::status() {
    auto body = [this] { return lockedSnapshot(); };
    return hop(body);
}

// The lock is held until the snapshot is taken, so the answer describes the state this start left
// and not that of a later operation.
Awaitable<HostServiceSnapshot> HostServiceManager::start() {
    auto body = [this]() -> Awaitable<HostServiceSnapshot> {
        auto held = co_await lock();
        co_await maintainedRecord();
        co_await startServiceStep();
        co_return co_await snapshotStep(false);
    };
    return hop(body);
}

// The record is read before anything stops, because ending the sessions needs its state directory.
// Sessions are ended only after the service was told to stop.
Awaitable<HostServiceSnapshot> HostServiceManager::stop() {
    auto body = [this]() -> Awaitable<HostServiceSnapshot> {
        auto held = co_await lock();
        HostServiceRecord record = co_await maintainedRecord();
        co_await stopServiceStep();
        co_await endSessionsStep(record);
        co_return co_await snapshotStep(false);
    };
    return hop(body);
}

// Everything that can refuse comes early, while the installation is still whole. Then the service
// is stopped, its sessions ended and its start disabled, and only after that are files removed.
Awaitable<HostServiceRecord> HostServiceManager::uninstall() {
    auto body = [this]() -> Awaitable<HostServiceRecord> {
        auto held = co_await lock();
        HostServiceRecord record = co_await maintainedRecord();
        // Staging files of unknown origin are refused before the service is stopped.
        auto known = [this] { (void)readStaging(); };
        co_await blocking(known);
        co_await stopServiceStep();
        // Runs the installed executable, so it has to happen before that file is removed.
        co_await endSessionsStep(record);
        co_await disableStep();
        auto remove = [this, &record] {
            step("uninstall.change-record");
            const Change change{Change::Operation::uninstall, record};
            // Written before the first removal, so an interruption from here on leaves a record
            // that recovery can finish from. An interruption before this line leaves all three
            // files in place, with no change to recover.
            HostServiceFiles::write(change.encode(), installFile(kChangeRecord), 0600);
            removeChangedFiles(change, "uninstall");
            // Inside the change, so that an interrupted uninstall's recovery removes them too.
            removeStagingFiles("uninstall.staging");
        };
        co_await blocking(remove);
        co_await reloadStep();
        auto settle = [this] { settleChange("uninstall.settle"); };
        co_await blocking(settle);
        // The copy on disk is gone by now, so the record is returned from memory to tell the
        // caller what was removed.
        co_return record;
    };
    return hop(body);
}

// Runs only the stop step: unlike stop(), it takes no lock here and does not end the sessions.
Awaitable<void> HostServiceManager::stopService() {
    auto body = [this] { return stopServiceStep(); };
    return hop(body);
}

Awaitable<void> HostServiceManager::endSessions(HostServiceRecord record) {
    // The step takes the record by reference, so the closure keeps its own copy instead of
    // pointing at this function's parameter.
    auto body = [this, record = std::move(record)] { return endSessionsStep(record); };
    return hop(body);
}

// The common gate of start, stop and uninstall, which call it with the lock held. A pending update
// or an installation managed elsewhere is refused first; temporaries are swept last, so a refusal
// removes none. Under the lock, the sweep cannot take a temporary another operation is still
// writing.
Awaitable<HostServiceRecord> HostServiceManager::maintainedRecord() {
    auto check = [this] {
        noPendingUpdate();
        HostServiceRecord record = ownedNow();
        if (record.ownership == HostServiceOwnership::smAppService)
            throw HostServiceError::invalid(
                platform::localized(host_service_manager_texts::kManagedElsewhere));
        removeTemporaries();
        return record;
    };
    co_return co_await blocking(check);
}

// Reads the owned record again instead of trusting one passed in. A service that is not registered
// has nothing to stop, and that counts as success, so stop and uninstall also work on a service
// that is already down.
Awaitable<void> HostServiceManager::stopServiceStep() {
    HostServiceRecord record = co_await ownedStep();
    std::optional<HostServiceRegistration> registered = co_await registeredOwnerStep(record, false);
    if (!registered)
        co_return;
    const CommandLine stop =
        configuration_.platform() == HostServicePlatform::linux
            ? CommandLine{std::string(kSystemctl), "--user", "stop", configuration_.serviceTarget()}
            : CommandLine{std::string(kLaunchctl), "bootout", "--wait",
                          configuration_.serviceTarget()};
    co_await commandStep(stop);
}

Awaitable<void> HostServiceManager::endSessionsStep(const HostServiceRecord& record) {
    // The state directory comes from the record, which holds the one this installation was made
    // with, and not from the current configuration.
    const CommandLine end{configuration_.executableURL().string(), "end-sessions", "--state-dir",
                          record.stateDirectory};
    co_await commandStep(end);
}

// Looks at the files without the lock first, and takes it only if something is there. An
// interrupted change is considered before leftover staging files, and those before a normal
// snapshot. Except for cancellation, a failure on the way becomes a NeedsAttention finding instead
// of reaching the caller.
Awaitable<HostServiceInspection> HostServiceManager::inspectStep() {
    std::exception_ptr failure;
    try {
        struct Found {
            bool any = false;
            bool change = false;
            bool update = false;
        };
        auto look = [this] {
            Found found;
            // The folders are checked before the paths inside them, so a file in a folder's place
            // is reported as such and not as an absent installation.
            for (const auto& folder :
                 {configuration_.installDirectory(), configuration_.configurationDirectory()})
                HostServiceFiles::rejectOtherKind(folder, true);
            std::vector<fs::path> paths{
                configuration_.recordURL(),     configuration_.executableURL(),
                configuration_.definitionURL(), configuration_.updateRecordURL(),
                installFile(kChangeRecord),     installFile(kStagingRecord)};
            for (std::string_view name : kStagingFiles)
                paths.push_back(installFile(name));
            for (const auto& path : paths) {
                // Runs for every path, even after one was found; only the search for presence
                // stops early. Something of the wrong kind is thus reported wherever it stands in
                // the list.
                HostServiceFiles::rejectOtherKind(path, false);
                found.any = found.any || present(path);
            }
            found.change = present(installFile(kChangeRecord));
            found.update = present(configuration_.updateRecordURL());
            return found;
        };
        const Found found = co_await blocking(look);
        if (!found.any) {
            // With no files left, the service manager may still know the service. That is reported
            // as needing attention but not as recoverable, since there is no record to work from.
            std::optional<HostServiceRegistration> registered = co_await registrationStep(false);
            if (!registered)
                co_return HostServiceInspection{HostServiceInspection::Absent{}};
            co_return HostServiceInspection{HostServiceInspection::NeedsAttention{
                platform::localized(host_service_manager_texts::kExistingService), false}};
        }
        if (found.change) {
            // Read under the lock, like an installed snapshot, so that a change in progress
            // in another process is reported as busy rather than as interrupted.
            auto turn = co_await readQueue_.next();
            auto held = co_await lock();
            // Called only for its checks. A change that does not belong to this installation
            // throws here and ends in the general finding below, not in the recoverable one.
            auto check = [this] { (void)readChange(); };
            co_await blocking(check);
            co_return HostServiceInspection{HostServiceInspection::NeedsAttention{
                platform::localized(host_service_manager_texts::kChangeInterrupted), true}};
        }
        auto turn = co_await readQueue_.next();
        auto held = co_await lock();
        // Staging files left without a pending update are reported; recovery removes them.
        auto check = [this, update = found.update] { return !update && readStaging(); };
        if (co_await blocking(check))
            co_return HostServiceInspection{HostServiceInspection::NeedsAttention{
                platform::localized(host_service_manager_texts::kStagingLeftovers), true}};
        HostServiceSnapshot snapshot = co_await snapshotStep(false);
        co_return HostServiceInspection{HostServiceInspection::Installed{std::move(snapshot)}};
    } catch (const Cancelled&) {
        throw; // a cancelled caller is told so, never handed a finding
    } catch (...) {
        // A handler may not contain co_await, so the error is kept and the finding is built after
        // it. By then the turn and the lock taken in the try block have been released.
        failure = std::current_exception();
    }
    // Recovery is offered only if an update record exists. A lock held by another operation with
    // no update pending, for example, gives its message with canRecover false.
    auto pending = [path = configuration_.updateRecordURL()] { return present(path); };
    const bool canRecover = co_await blocking(pending);
    co_return HostServiceInspection{
        HostServiceInspection::NeedsAttention{describeFailure(failure), canRecover}};
}

} // namespace pelko
