/*
 * Installs a daemon as a per-user service, verifies what is installed, and starts it through
 * systemctl or launchctl. The public coroutines only wrap a private step in hop(), while the steps
 * await one another directly and send file work and digests to the blocking executor. Trust is
 * built in a fixed order: the install record and the files it names are verified first, then the
 * service manager's registration is matched against that record, and only then is a start command
 * issued. Installing holds the installation lock from its first check to its final snapshot. A
 * change record brackets the file writes, so an interruption can be recognised later.
 */
#include "host-installation/service_manager/host_service_manager.h"

#include "core/base/enum_names.h"
#include "core/base/error.h"
#include "core/bytes/byte_helpers.h"
#include "core/diagnostics/pelko_log.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "host-installation/service/host_service_definition.h"
#include "host-installation/service/validated_relay.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_manager/host_service_manager_steps.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

#include <system_error>

namespace pelko {

namespace fs = std::filesystem;
using async::Awaitable;
using host_service_steps::decoded;
using host_service_steps::hexDigest;
using host_service_steps::present;
using host_service_steps::refuse;

// The constructor is private, so std::make_shared could not reach it; a plain new inside this
// member can.
std::shared_ptr<HostServiceManager> HostServiceManager::make(
    HostServiceConfiguration configuration, std::shared_ptr<HostServiceCommandRunning> runner,
    const boost::asio::any_io_executor& executor, boost::asio::any_io_executor blocking) {
    return std::shared_ptr<HostServiceManager>(new HostServiceManager(
        std::move(configuration), std::move(runner), executor, std::move(blocking)));
}

HostServiceManager::HostServiceManager(HostServiceConfiguration configuration,
                                       std::shared_ptr<HostServiceCommandRunning> runner,
                                       const boost::asio::any_io_executor& executor,
                                       boost::asio::any_io_executor blocking)
    : Actor(executor), configuration_(std::move(configuration)), runner_(std::move(runner)),
      blocking_(std::move(blocking)), readQueue_(executor) {}

// Entry points: each runs its step on the manager's strand.

Awaitable<HostServiceSnapshot> HostServiceManager::install(HostServiceInstallRequest request) {
    // installStep takes the request by reference and suspends, so the closure owns the request.
    // The closure has to stay alive until the step has finished, not just until it has been
    // called.
    auto body = [this, request = std::move(request)] { return installStep(request); };
    return hop(body);
}

Awaitable<HostServiceRecord> HostServiceManager::owned() {
    auto body = [this] { return ownedStep(); };
    return hop(body);
}

Awaitable<HostServiceSnapshot> HostServiceManager::snapshot(bool allowUnsupportedDomain) {
    auto body = [this, allowUnsupportedDomain] { return snapshotStep(allowUnsupportedDomain); };
    return hop(body);
}

Awaitable<void> HostServiceManager::command(CommandLine commandLine) {
    auto body = [this, commandLine = std::move(commandLine)] { return commandStep(commandLine); };
    return hop(body);
}

Awaitable<std::optional<HostServiceRegistration>>
HostServiceManager::registration(bool allowUnsupportedDomain) {
    auto body = [this, allowUnsupportedDomain] { return registrationStep(allowUnsupportedDomain); };
    return hop(body);
}

Awaitable<std::optional<HostServiceRegistration>>
HostServiceManager::registeredOwner(bool allowUnsupportedDomain) {
    // This lambda is itself a coroutine, so its captures are read through the closure after each
    // suspension. The record is a local of the coroutine frame, which keeps the reference passed
    // to registeredOwnerStep valid while that step is awaited.
    auto body = [this,
                 allowUnsupportedDomain]() -> Awaitable<std::optional<HostServiceRegistration>> {
        HostServiceRecord record = co_await ownedStep();
        co_return co_await registeredOwnerStep(record, allowUnsupportedDomain);
    };
    return hop(body);
}

Awaitable<void> HostServiceManager::startService() {
    auto body = [this] { return startServiceStep(); };
    return hop(body);
}

// Steps.

Awaitable<std::optional<HostServiceLock>> HostServiceManager::lock() {
    // The directory is copied into the closure, so the pool thread works on its own value and not
    // on the manager's members.
    auto acquire = [directory = configuration_.installDirectory()] {
        return std::optional<HostServiceLock>(HostServiceLock::acquire(directory));
    };
    co_return co_await blocking(acquire);
}

Awaitable<HostServiceSnapshot> HostServiceManager::lockedSnapshot() {
    // The turn is taken before the lock because the lock refuses instead of waiting: two reads
    // going straight to it could refuse each other. Locals are destroyed in reverse order, so the
    // lock is released before the turn passes to the next reader.
    auto turn = co_await readQueue_.next();
    auto held = co_await lock();
    co_return co_await snapshotStep(false);
}

Awaitable<HostServiceCommandResult> HostServiceManager::runCommand(const CommandLine& commandLine) {
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto operation = runner_->run(commandLine);
    co_return co_await std::move(operation);
}

// Turns a non-zero exit status into an exception, for commands whose failure must stop the caller.
// Queries use runCommand instead, because their parser needs the whole result, failures included.
Awaitable<void> HostServiceManager::commandStep(const CommandLine& commandLine) {
    HostServiceCommandResult result = co_await runCommand(commandLine);
    if (result.status != 0)
        throw HostServiceError::unavailable(
            platform::localized(host_service_manager_texts::kActionFailed));
}

Awaitable<std::optional<HostServiceRegistration>>
HostServiceManager::registrationStep(bool allowUnsupportedDomain) {
    // The domain flag matters only on macOS; the systemd branch does not use it.
    if (configuration_.platform() == HostServicePlatform::macOS) {
        const CommandLine print{std::string(kLaunchctl), "print", configuration_.serviceTarget()};
        HostServiceCommandResult printed = co_await runCommand(print);
        co_return launchdRegistration(printed, allowUnsupportedDomain);
    }
    // systemctl show exits with 0 even for a unit that does not exist, so LoadState is requested
    // to tell a missing unit from a loaded one.
    const CommandLine show{std::string(kSystemctl), "--user", "show",
                           "--property=LoadState,FragmentPath,ActiveState",
                           configuration_.serviceTarget()};
    HostServiceCommandResult shown = co_await runCommand(show);
    co_return systemdRegistration(shown);
}

// Resolves symbolic links in the part of each path that exists and normalises the rest, so a file
// that is not there can still be compared. On macOS /tmp/a.plist and /private/tmp/a.plist match.
// An error on either side counts as different, so a path that cannot be resolved never proves
// ownership.
bool HostServiceManager::sameFile(const fs::path& a, const fs::path& b) const {
    std::error_code errorA, errorB;
    auto resolvedA = fs::weakly_canonical(a, errorA);
    auto resolvedB = fs::weakly_canonical(b, errorB);
    return !errorA && !errorB && resolvedA == resolvedB;
}

// Has three outcomes: nothing registered gives an empty result, a registration that does not match
// the record is refused, and a returned value has therefore passed the ownership test. The record
// should come from ownedStep, since its ownership and unit decide which test applies.
Awaitable<std::optional<HostServiceRegistration>>
HostServiceManager::registeredOwnerStep(const HostServiceRecord& record,
                                        bool allowUnsupportedDomain) {
    std::optional<HostServiceRegistration> registered =
        co_await registrationStep(allowUnsupportedDomain);
    if (!registered)
        co_return std::nullopt;
    const std::string& path = registered->path;
    bool belongs = false;
    if (record.ownership == HostServiceOwnership::smAppService) {
        // On failure weakly_canonical returns an empty path, which cannot end with the bundled
        // suffix, so the error itself needs no check. For a service named "demo" the suffix is
        // "/Contents/Library/LaunchAgents/demo.plist", wherever the application bundle lies.
        std::error_code ignored;
        const std::string bundled =
            "/Contents/Library/LaunchAgents/" + configuration_.name() + ".plist";
        belongs = path.starts_with("(submitted by smd.") || sameFile(path, record.unit) ||
                  fs::weakly_canonical(path, ignored).string().ends_with(bundled);
    } else {
        belongs = sameFile(path, configuration_.definitionURL());
    }
    if (!belongs)
        refuse(host_service_manager_texts::kUnrelatedRegistered);
    co_return registered;
}

// Reads the record and proves it against the disk, throwing at the first mismatch, so a caller
// never gets a partly verified record. It takes no lock itself; a caller that needs the files to
// hold still must hold one.
HostServiceRecord HostServiceManager::ownedNow() const {
    HostServiceFiles::directory(configuration_.configurationDirectory(), false);
    const fs::path recordPath = configuration_.recordURL();
    const std::string missing = configuration_.name() + ": " +
                                platform::localized(host_service_manager_texts::kNotInstalled) +
                                " (" + recordPath.string() + ")";
    // Something other than a file at one of the three paths is named before a missing record.
    for (const auto& path :
         {configuration_.executableURL(), configuration_.definitionURL(), recordPath})
        HostServiceFiles::rejectOtherKind(path, false);
    Bytes bytes = HostServiceFiles::regular(recordPath, false, missing);
    HostServiceRecord record = decoded<HostServiceRecord>(bytes);
    // A record with another schema, or one written for another service name or platform, is
    // refused before any of its other fields are used.
    if (record.schema != 1 || record.name != configuration_.name() ||
        record.platform != configuration_.platform())
        refuse(host_service_manager_texts::kIntegrity);
    // The unit path and both digests are compared only for installations whose files this manager
    // writes itself; a record with smAppService ownership skips to the checks below.
    if (record.ownership != HostServiceOwnership::smAppService) {
        if (record.unit != configuration_.definitionURL().string())
            refuse(host_service_manager_texts::kIntegrity);
        // A file the record names but that is not there is named, not the reading rule.
        Bytes definition = HostServiceFiles::regular(
            configuration_.definitionURL(), false,
            platform::localized(host_service_manager_texts::kDefinitionMissing));
        // The digest covers the whole file, so even a one-byte edit of the definition makes the
        // installation count as damaged.
        if (hexDigest(definition) != record.unitSHA256)
            refuse(host_service_manager_texts::kIntegrity);
        Bytes executable = HostServiceFiles::regular(
            configuration_.executableURL(), true,
            platform::localized(host_service_manager_texts::kExecutableMissing));
        if (hexDigest(executable) != record.binarySHA256)
            refuse(host_service_manager_texts::kIntegrity);
    }
    // These calls serve only as checks on values read back from disk; their results are dropped
    // and the record is returned as it was read.
    HostServiceFiles::path(record.stateDirectory);
    if (record.relay)
        validatedRelay(*record.relay);
    if (record.pushURL)
        validatedRelay(*record.pushURL);
    return record;
}

Awaitable<HostServiceRecord> HostServiceManager::ownedStep() {
    auto read = [this] { return ownedNow(); };
    co_return co_await blocking(read);
}

// Requires a verified record, so a missing or damaged installation throws instead of reporting as
// inactive. A registration belonging to something else throws too.
Awaitable<HostServiceSnapshot> HostServiceManager::snapshotStep(bool allowUnsupportedDomain) {
    HostServiceSnapshot result;
    result.installation = co_await ownedStep();
    std::optional<HostServiceRegistration> registered =
        co_await registeredOwnerStep(result.installation, allowUnsupportedDomain);
    // An installed service that is not registered is reported as inactive, not as an error.
    result.active = registered && registered->running;
    // Only the presence of the update record is tested; its content is not read here, so a damaged
    // one still reports as pending.
    auto pending = [path = configuration_.updateRecordURL()] { return present(path); };
    result.updatePending = co_await blocking(pending);
    co_return result;
}

// Both ownership checks come before any command, so a service of the same name that belongs to
// something else is never started or reloaded.
Awaitable<void> HostServiceManager::startServiceStep() {
    HostServiceRecord record = co_await ownedStep();
    std::optional<HostServiceRegistration> registered = co_await registeredOwnerStep(record, false);
    if (configuration_.platform() == HostServicePlatform::linux) {
        // systemd keeps unit files in memory, so the reload must come before enable or a changed
        // definition could be started in its old form.
        const CommandLine reload{std::string(kSystemctl), "--user", "daemon-reload"};
        co_await commandStep(reload);
        // Enabling arranges later automatic starts, and --now starts the unit in the same command.
        const CommandLine enable{std::string(kSystemctl), "--user", "enable", "--now",
                                 configuration_.definitionURL().string()};
        co_await commandStep(enable);
    } else if (registered) {
        // A job already loaded in launchd cannot be bootstrapped again, so it is kicked instead.
        // Without -k, an instance that is already running is left running.
        const CommandLine kickstart{std::string(kLaunchctl), "kickstart",
                                    configuration_.serviceTarget()};
        co_await commandStep(kickstart);
    } else {
        const CommandLine bootstrap{std::string(kLaunchctl), "bootstrap",
                                    configuration_.launchdDomain(),
                                    configuration_.definitionURL().string()};
        co_await commandStep(bootstrap);
    }
}

void HostServiceManager::noPendingUpdate() const {
    if (present(configuration_.updateRecordURL()))
        refuse(host_service_manager_texts::kReconcile);
    // An interrupted change that recovery could not read is refused for what is wrong with it,
    // so the words never send a person to a recovery that is not offered.
    if (present(installFile(kChangeRecord))) {
        (void)readChange();
        // Reached only when readChange returned normally, so the leftover change is one that
        // recovery can read.
        refuse(host_service_manager_texts::kChangeInterrupted);
    }
}

// Works in three phases: check and prepare everything in memory, then write a new installation or
// compare with the existing one, then optionally start. Repeating an identical install is accepted
// and still starts the service.
Awaitable<HostServiceSnapshot>
HostServiceManager::installStep(const HostServiceInstallRequest& request) {
    // Held until the coroutine ends, through the start and the final snapshot. The steps below
    // must therefore not call lockedSnapshot, which would ask for the same lock again and be
    // refused.
    auto held = co_await lock();
    struct Prepared {
        Bytes executable;
        Bytes definition;
        HostServiceRecord record;
        bool anyFile = false;
    };
    // Captures the request by reference, which holds because this coroutine stays suspended until
    // the pool has run the closure.
    auto prepare = [this, &request] {
        // Comes first so that an unfinished update or change is refused before temporaries are
        // removed or any folder is touched.
        noPendingUpdate();
        const fs::path state = HostServiceFiles::path(request.stateDirectory);
        const std::string relay = validatedRelay(request.relay);
        std::optional<std::string> push;
        if (request.pushURL)
            push = validatedRelay(*request.pushURL);
        HostServiceFiles::directory(state, true);
        HostServiceFiles::directory(configuration_.configurationDirectory(), false);
        removeTemporaries();
        Prepared prepared;
        // Read once: the digest checked is the digest of exactly the bytes installed.
        prepared.executable = HostServiceFiles::carried(request.binary, true);
        // Built from the checked state path, relay and push values, not from the raw request, and
        // the record below stores the same values. The comparison with an existing record depends
        // on that agreement.
        prepared.definition =
            serviceDefinition(configuration_, {.stateDirectory = state,
                                               .relay = relay,
                                               .pushURL = push,
                                               .security = configuration_.security(),
                                               .storeKey = configuration_.security().storeKey});
        HostServiceRecord& record = prepared.record;
        record.schema = 1;
        record.name = configuration_.name();
        record.platform = configuration_.platform();
        record.binarySHA256 = hexDigest(prepared.executable);
        if (request.binarySHA256 && *request.binarySHA256 != record.binarySHA256)
            refuse(host_service_manager_texts::kPayloadChanged);
        record.unit = configuration_.definitionURL().string();
        record.stateDirectory = state.string();
        record.unitSHA256 = hexDigest(prepared.definition);
        record.relay = relay;
        record.pushURL = push;
        record.security = configuration_.security();
        // One file is enough to count as an existing installation. If only the definition is
        // there, the install goes to ownedStep, which refuses for the missing record instead of
        // writing over the file.
        prepared.anyFile = present(configuration_.recordURL()) ||
                           present(configuration_.definitionURL()) ||
                           present(configuration_.executableURL());
        return prepared;
    };
    Prepared prepared = co_await blocking(prepare);
    if (!prepared.anyFile) {
        // An install that will not start the service tolerates an unsupported domain, matching the
        // final snapshot of that path.
        std::optional<HostServiceRegistration> registered =
            co_await registrationStep(!request.start);
        // None of this installation's files exist, so a registration under the name must come from
        // elsewhere. It is refused before anything is written.
        if (registered)
            refuse(host_service_manager_texts::kNameInUse);
        auto write = [this, &prepared] {
            logWeakenedSecurity(prepared.record);
            writeInstallation(prepared.executable, prepared.definition, prepared.record);
        };
        co_await blocking(write);
    } else {
        // Nothing is overwritten here: the existing installation must verify and its record must
        // equal the prepared one. A new executable gives a different digest and is refused, since
        // replacing it is the staged update's work.
        HostServiceRecord existing = co_await ownedStep();
        if (existing != prepared.record)
            refuse(host_service_manager_texts::kDiffers);
    }
    if (request.start) {
        co_await startServiceStep();
        co_return co_await snapshotStep(false);
    }
    co_return co_await snapshotStep(true);
}

// Writes the change record first and the install record last, so a process killed in between
// leaves a note of what was being installed. An exception is undone at once; a kill skips that and
// leaves the change record for recovery. The caller must hold the lock and have found none of the
// three files present.
void HostServiceManager::writeInstallation(ByteView executable, ByteView definition,
                                           const HostServiceRecord& record) const {
    const Bytes change = Change{Change::Operation::install, record}.encode();
    const Bytes encoded = record.encode();
    // The entries only view the buffers, so the two encoded locals above must outlive the loop.
    // The modes give access to the owner alone, with execute permission just for the executable.
    const struct {
        ByteView bytes;
        fs::path target;
        mode_t mode;
        std::string_view step;
    } writes[] = {{change, installFile(kChangeRecord), 0600, "install.change-record"},
                  {executable, configuration_.executableURL(), 0700, "install.executable"},
                  {definition, configuration_.definitionURL(), 0600, "install.definition"},
                  {encoded, configuration_.recordURL(), 0600, "install.record"}};
    // Counts finished writes, so a target whose write threw is not removed. If the definition
    // fails, the count is 2: the executable is removed first, then the change record, which thus
    // outlasts the files it describes.
    std::size_t written = 0;
    try {
        for (const auto& each : writes) {
            step(each.step);
            HostServiceFiles::write(each.bytes, each.target, each.mode);
            ++written;
        }
    } catch (...) {
        while (written > 0) {
            // A failed removal is ignored so that the original exception is the one rethrown.
            std::error_code ignored;
            fs::remove(writes[--written].target, ignored);
        }
        throw;
    }
    // Stands outside the try block: by now all three files are in place, and a failure here must
    // not roll them back. The change record then stays, and further installs are refused until
    // recovery finishes the change.
    settleChange("install.settle");
}

void HostServiceManager::logWeakenedSecurity(const HostServiceRecord& record) const {
    const HostServiceSecurityReport report = record.securityReport();
    if (!report.weakened)
        return;
    // Joins the flags with single spaces and no leading one, so "a" and "b" become "a b".
    std::string flags;
    for (const auto& flag : report.weakenedFlags)
        flags += (flags.empty() ? "" : " ") + flag;
    pelko_log::host().error(
        "%{public}s security_mode=%{public}s %{public}s",
        {configuration_.name(), enumName(report.mode, kHostServiceSecurityModeRaw), flags});
}

// The definition's folder gets the 600-second limit so that a file another manager is still
// writing there survives: one that is 9 minutes old stays.
void HostServiceManager::removeTemporaries() const {
    HostServiceFiles::removeTemporaries(configuration_.installDirectory());
    HostServiceFiles::removeTemporaries(configuration_.definitionURL().parent_path(),
                                        kSharedTemporaryAge);
}

fs::path HostServiceManager::installFile(std::string_view name) const {
    return configuration_.installDirectory() / name;
}

// Does nothing without a hook. During an install the hook runs on the blocking executor, and an
// exception it throws counts as a failure of the step it announces, so the earlier writes are
// rolled back.
void HostServiceManager::step(std::string_view name) const {
    if (stepHook_)
        stepHook_(name);
}

} // namespace pelko
