// Inspection, start, stop, uninstall and the end of the daemon's sessions.

#include "core/base/failure_description.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/service_manager/host_service_manager_steps.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

namespace pelko {

namespace texts = host_service_manager_texts;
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

Awaitable<HostServiceSnapshot> HostServiceManager::start() {
    auto body = [this]() -> Awaitable<HostServiceSnapshot> {
        auto held = co_await lock();
        co_await maintainedRecord();
        co_await startServiceStep();
        co_return co_await snapshotStep(false);
    };
    return hop(body);
}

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

Awaitable<HostServiceRecord> HostServiceManager::uninstall() {
    auto body = [this]() -> Awaitable<HostServiceRecord> {
        auto held = co_await lock();
        HostServiceRecord record = co_await maintainedRecord();
        co_await stopServiceStep();
        co_await endSessionsStep(record);
        const bool linux = configuration_.platform() == HostServicePlatform::linux;
        if (linux) {
            const CommandLine isEnabled{std::string(kSystemctl), "--user", "is-enabled",
                                        configuration_.serviceTarget()};
            HostServiceCommandResult enabled = co_await runCommand(isEnabled);
            if (enabled.status == 0) {
                const CommandLine disable{std::string(kSystemctl), "--user", "disable",
                                          configuration_.serviceTarget()};
                co_await commandStep(disable);
            }
        }
        auto remove = [this] {
            for (const auto& path : {configuration_.definitionURL(), configuration_.executableURL(),
                                     configuration_.recordURL()})
                fs::remove(path);
        };
        co_await blocking(remove);
        if (linux) {
            const CommandLine reload{std::string(kSystemctl), "--user", "daemon-reload"};
            co_await commandStep(reload);
        }
        co_return record;
    };
    return hop(body);
}

Awaitable<void> HostServiceManager::stopService() {
    auto body = [this] { return stopServiceStep(); };
    return hop(body);
}

Awaitable<void> HostServiceManager::endSessions(HostServiceRecord record) {
    auto body = [this, record = std::move(record)] { return endSessionsStep(record); };
    return hop(body);
}

Awaitable<HostServiceRecord> HostServiceManager::maintainedRecord() {
    auto check = [this] {
        noPendingUpdate();
        HostServiceRecord record = ownedNow();
        if (record.ownership == HostServiceOwnership::smAppService)
            throw HostServiceError::invalid(platform::localized(texts::kManagedElsewhere));
        return record;
    };
    co_return co_await blocking(check);
}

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
    const CommandLine end{configuration_.executableURL().string(), "end-sessions", "--state-dir",
                          record.stateDirectory};
    co_await commandStep(end);
}

Awaitable<HostServiceInspection> HostServiceManager::inspectStep() {
    std::exception_ptr failure;
    try {
        auto look = [this] {
            bool any = false;
            for (const auto& path :
                 {configuration_.recordURL(), configuration_.executableURL(),
                  configuration_.definitionURL(), configuration_.updateRecordURL()}) {
                HostServiceFiles::rejectLink(path);
                any = any || present(path);
            }
            return any;
        };
        const bool any = co_await blocking(look);
        if (!any) {
            std::optional<HostServiceRegistration> registered = co_await registrationStep(false);
            if (!registered)
                co_return HostServiceInspection{HostServiceInspection::Absent{}};
            co_return HostServiceInspection{HostServiceInspection::NeedsAttention{
                platform::localized(texts::kExistingService), false}};
        }
        HostServiceSnapshot found = co_await lockedSnapshot();
        co_return HostServiceInspection{HostServiceInspection::Installed{std::move(found)}};
    } catch (const Cancelled&) {
        throw; // a cancelled caller is told so, never handed a finding
    } catch (...) {
        failure = std::current_exception();
    }
    auto pending = [path = configuration_.updateRecordURL()] { return present(path); };
    const bool canRecover = co_await blocking(pending);
    co_return HostServiceInspection{
        HostServiceInspection::NeedsAttention{describeFailure(failure), canRecover}};
}

} // namespace pelko
