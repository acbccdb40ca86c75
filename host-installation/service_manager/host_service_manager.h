#pragma once

// The one component that changes the host daemon's installation and talks to the service
// manager: it installs the executable, its service definition and its install record as one
// unit, starts, stops, uninstalls and inspects it, and moves it to a new executable through a
// staged update that can always be completed or recovered. It never writes over an installation
// it cannot verify: missing, foreign, damaged and interrupted installations are told apart and
// refused.
//
//   auto manager = HostServiceManager::make(config, runner, engine.executor(),
//                                           engine.blockingExecutor());
//   HostServiceSnapshot installed = co_await manager->install(
//       {.binary = payload, .stateDirectory = state, .relay = "https://relay.example"});
//   HostServiceInspection found = co_await manager->inspect();
//
// An actor: each operation runs on its strand; file work and digests run on the blocking pool.
// Changing operations hold the installation lock, which is never waited for, so managers of other
// services and other processes are refused at once rather than interleaved. The reads that take
// the lock (an installed inspection, `status`) wait for each other within one manager instead,
// so two reads of one installation never refuse each other.

#include "core/async/actor.h"
#include "core/async/turn_queue.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/host_service_record.h"
#include "host-installation/service_files/host_service_lock.h"
#include "host-installation/service_manager/host_service_command_running.h"
#include "host-installation/service_manager/host_service_inspection.h"
#include "host-installation/service_manager/host_service_registration.h"

#include <array>
#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct HostServiceInstallRequest {
    std::filesystem::path binary = {};
    std::filesystem::path stateDirectory = {};
    std::string relay = {};
    std::optional<std::string> pushURL = std::nullopt;
    bool start = true;
    // The digest `binary` had when it was checked (a carried payload): the bytes read for the
    // install must have it, so a file swapped after the check is never installed.
    std::optional<std::string> binarySHA256 = std::nullopt;
};

class HostServiceManager : public async::Actor<HostServiceManager> {
  public:
    using CommandLine = std::vector<std::string>;

    static constexpr std::string_view kSystemctl = "/usr/bin/systemctl";
    static constexpr std::string_view kLaunchctl = "/bin/launchctl";
    static constexpr std::string_view kPreviousExecutable = "previous-pelko-host";
    static constexpr std::string_view kPreviousDefinition = "previous-unit";
    static constexpr std::string_view kCandidateExecutable = "candidate-pelko-host";
    static constexpr std::string_view kChangeRecord = "change.json";
    static constexpr std::string_view kStagingRecord = "staging.json";
    // The files a staging writes beside the installation, in the order it writes them.
    static constexpr std::array<std::string_view, 3> kStagingFiles{
        kPreviousExecutable, kPreviousDefinition, kCandidateExecutable};
    // A temporary in the definition's folder, which other services' managers share, is left
    // alone until it is this old.
    static constexpr std::chrono::seconds kSharedTemporaryAge{600};

    // The content of "update.json": the record in force when the update was staged, the one
    // describing the staged files, and whether a recovery has begun.
    struct Update {
        HostServiceRecord previous;
        HostServiceRecord replacement;
        bool recovering = false;

        boost::json::object toJSON() const;
        static Update fromJSON(const boost::json::value& value);
        // Pretty-printed with sorted keys.
        Bytes encode() const;
        static Update decode(ByteView bytes);

        friend bool operator==(const Update&, const Update&) = default;
    };

    // The content of "staging.json", written before the first staging file and removed after
    // the last: each staging file's name with the digest of what the staging writes there. It
    // outlives "update.json" (which completion removes first), so files that an interrupted
    // staging or completion leaves are still known as this manager's by name and digest.
    struct Staging {
        std::map<std::string, std::string> digests;

        boost::json::object toJSON() const;
        static Staging fromJSON(const boost::json::value& value);
        // Pretty-printed with sorted keys.
        Bytes encode() const;
        static Staging decode(ByteView bytes);

        friend bool operator==(const Staging&, const Staging&) = default;
    };

    // The content of "change.json", kept while an install or uninstall changes the three files:
    // the record written or removed, whose digests name the files. An install writes the
    // executable, the definition and the record in that order, and an uninstall removes the
    // definition, the executable and the record in that order, so an interruption leaves a
    // known part of them in place and recovery can tell this manager's files from any other.
    struct Change {
        enum class Operation { install, uninstall };
        Operation operation = Operation::install;
        HostServiceRecord record;

        boost::json::object toJSON() const;
        static Change fromJSON(const boost::json::value& value);
        // Pretty-printed with sorted keys.
        Bytes encode() const;
        static Change decode(ByteView bytes);

        friend bool operator==(const Change&, const Change&) = default;
    };

    static std::shared_ptr<HostServiceManager>
    make(HostServiceConfiguration configuration, std::shared_ptr<HostServiceCommandRunning> runner,
         const boost::asio::any_io_executor& executor, boost::asio::any_io_executor blocking);

    const HostServiceConfiguration& configuration() const { return configuration_; }

    // Installing.
    async::Awaitable<HostServiceSnapshot> install(HostServiceInstallRequest request);
    async::Awaitable<HostServiceRecord> owned();
    async::Awaitable<HostServiceSnapshot> snapshot(bool allowUnsupportedDomain);
    async::Awaitable<void> command(CommandLine commandLine);
    async::Awaitable<std::optional<HostServiceRegistration>>
    registration(bool allowUnsupportedDomain);
    async::Awaitable<std::optional<HostServiceRegistration>>
    registeredOwner(bool allowUnsupportedDomain);
    async::Awaitable<void> startService();

    // Inspection and maintenance.
    async::Awaitable<HostServiceInspection> inspect();
    async::Awaitable<HostServiceSnapshot> status();
    async::Awaitable<HostServiceSnapshot> start();
    async::Awaitable<HostServiceSnapshot> stop();
    async::Awaitable<HostServiceRecord> uninstall();
    async::Awaitable<void> stopService();
    async::Awaitable<void> endSessions(HostServiceRecord record);

    // Staged update. Without "update.json", recovery removes the staging files an interrupted
    // staging or completion left (once they are known as this manager's) and changes nothing
    // else; the next staging and uninstall remove them too.
    async::Awaitable<HostServiceSnapshot> stageUpdate(std::filesystem::path candidate,
                                                      bool confirmed);
    async::Awaitable<HostServiceSnapshot> completeUpdate();
    async::Awaitable<HostServiceSnapshot> recoverUpdate(bool confirmed);

    // Interrupted install and uninstall. Whether "change.json" is present; and its recovery,
    // which finishes an install that wrote all three files, undoes one that did not, and
    // finishes an uninstall. The installation it leaves, or none when it leaves nothing.
    async::Awaitable<bool> changeInterrupted();
    async::Awaitable<std::optional<HostServiceSnapshot>> recoverChange(bool confirmed);

    // Test seam: called with a step's name before the install, uninstall and staged-update
    // operations perform it ("install.executable", ..., "stage.previous-executable", ...,
    // "recover.start"); a crash test kills the process there.
    void setStepHookForTesting(std::function<void(std::string_view)> hook) {
        stepHook_ = std::move(hook);
    }

  private:
    HostServiceManager(HostServiceConfiguration configuration,
                       std::shared_ptr<HostServiceCommandRunning> runner,
                       const boost::asio::any_io_executor& executor,
                       boost::asio::any_io_executor blocking);

    // Runs `fn` on the blocking pool; `fn` is copied there, so the caller's may be a named local.
    template <class Fn> auto blocking(const Fn& fn) { return async::runBlocking(blocking_, fn); }
    // Optional only because a coroutine result must be default-constructible; always engaged.
    async::Awaitable<std::optional<HostServiceLock>> lock();
    // The verified snapshot read under the lock, after this manager's earlier such reads.
    async::Awaitable<HostServiceSnapshot> lockedSnapshot();

    async::Awaitable<HostServiceCommandResult> runCommand(const CommandLine& commandLine);
    async::Awaitable<void> commandStep(const CommandLine& commandLine);
    async::Awaitable<std::optional<HostServiceRegistration>> registrationStep(bool allow);
    async::Awaitable<std::optional<HostServiceRegistration>>
    registeredOwnerStep(const HostServiceRecord& record, bool allow);
    async::Awaitable<HostServiceRecord> ownedStep();
    async::Awaitable<HostServiceSnapshot> snapshotStep(bool allow);
    async::Awaitable<void> startServiceStep();
    async::Awaitable<void> stopServiceStep();
    async::Awaitable<void> endSessionsStep(const HostServiceRecord& record);
    async::Awaitable<HostServiceSnapshot> installStep(const HostServiceInstallRequest& request);
    // No pending update, and a verified record not owned by another application.
    async::Awaitable<HostServiceRecord> maintainedRecord();
    async::Awaitable<HostServiceInspection> inspectStep();
    async::Awaitable<HostServiceSnapshot> stageUpdateStep(const std::filesystem::path& candidate);
    async::Awaitable<HostServiceSnapshot> completeUpdateStep();
    async::Awaitable<HostServiceSnapshot> recoverUpdateStep();
    async::Awaitable<std::optional<HostServiceSnapshot>> recoverChangeStep();
    async::Awaitable<void> disableStep();
    async::Awaitable<void> reloadStep();

    // Blocking steps, run on the pool.
    HostServiceRecord ownedNow() const;
    void noPendingUpdate() const;
    Update readUpdate() const;
    void validateInterruptedFiles(const Update& update) const;
    void removeUpdateFiles() const;
    // The staging record when staging files or the record are left, once each file present is
    // the one it names; none when nothing is left; `unrelated` otherwise.
    std::optional<Staging> readStaging() const;
    // Removes the staging files that `readStaging` knows, then "staging.json"; `stepPrefix`
    // names the steps.
    void removeStagingFiles(std::string_view stepPrefix) const;
    void writeInstallation(ByteView executable, ByteView definition,
                           const HostServiceRecord& record) const;
    // The interrupted change, once every one of the three files present is the one it names
    // and they are the part its order leaves; `unrelated` otherwise.
    Change readChange() const;
    // Whether each of the three files is present, in the order install writes them.
    std::array<bool, 3> changedFiles(const Change& change) const;
    // Removes those of the change's files that are present, in the uninstall's order, and
    // then "change.json"; `stepPrefix` names the steps.
    void removeChangedFiles(const Change& change, std::string_view stepPrefix) const;
    // Removes "change.json" after the step `stepName`: the change is over.
    void settleChange(std::string_view stepName) const;
    void logWeakenedSecurity(const HostServiceRecord& record) const;
    // Removes what interrupted writes of this manager left in its folders.
    void removeTemporaries() const;
    bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) const;
    std::filesystem::path installFile(std::string_view name) const;
    void step(std::string_view name) const;

    HostServiceConfiguration configuration_;
    std::shared_ptr<HostServiceCommandRunning> runner_;
    boost::asio::any_io_executor blocking_;
    std::function<void(std::string_view)> stepHook_;
    // Locked reads take turns, in the order they asked.
    async::TurnQueue readQueue_;
};

} // namespace pelko
