// Staged update, completion and recovery. Before anything of the live installation changes, the
// executable and definition in force and both records are kept in the install directory and
// "update.json" is written; from then on only completion or recovery proceeds, and either can
// always finish after an interruption at any point.

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"
#include "core/platform/strings_table.h"
#include "host-installation/service/host_service_definition.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/service_manager/host_service_manager_steps.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

// g++ 12 at -O2 takes the deallocation of Asio's coroutine frame in recoverUpdateStep for a
// mismatched delete; the frame is allocated and freed by the same class.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace pelko {

namespace fs = std::filesystem;
using async::Awaitable;
using host_service_steps::decoded;
using host_service_steps::hexDigest;
using host_service_steps::present;
using host_service_steps::refuse;

boost::json::object HostServiceManager::Update::toJSON() const {
    boost::json::object o;
    o["previous"] = previous.toJSON();
    o["recovering"] = recovering;
    o["replacement"] = replacement.toJSON();
    return o;
}

// The reader is strict about neither side being left out by design of the format: both records and
// the recovering flag are read under the names toJSON writes, so a renamed key has to change in
// both places or an update.json already on disk stops matching.
HostServiceManager::Update HostServiceManager::Update::fromJSON(const boost::json::value& value) {
    json::ObjectReader r(value);
    Update update;
    update.previous = HostServiceRecord::fromJSON(r.value("previous"), r.pathOf("previous"));
    update.recovering = r.boolean("recovering");
    update.replacement =
        HostServiceRecord::fromJSON(r.value("replacement"), r.pathOf("replacement"));
    return update;
}

Bytes HostServiceManager::Update::encode() const {
    return json::writeBytes(toJSON(), json::WriteOptions::prettySorted());
}

HostServiceManager::Update HostServiceManager::Update::decode(ByteView bytes) {
    return fromJSON(json::parse(bytes));
}

boost::json::object HostServiceManager::Staging::toJSON() const {
    boost::json::object o;
    for (const auto& [name, digest] : digests)
        o[name] = digest;
    return o;
}

// Picks up just the names in kStagingFiles and lets a digest be absent, so other keys in the file
// are dropped. An absent digest is caught later, in readStaging, if its file turns out to exist.
HostServiceManager::Staging HostServiceManager::Staging::fromJSON(const boost::json::value& value) {
    json::ObjectReader r(value);
    Staging staging;
    for (std::string_view name : kStagingFiles)
        if (auto digest = r.optionalString(name))
            staging.digests.emplace(std::string(name), std::move(*digest));
    return staging;
}

Bytes HostServiceManager::Staging::encode() const {
    return json::writeBytes(toJSON(), json::WriteOptions::prettySorted());
}

HostServiceManager::Staging HostServiceManager::Staging::decode(ByteView bytes) {
    return fromJSON(json::parse(bytes));
}

Awaitable<HostServiceSnapshot> HostServiceManager::stageUpdate(fs::path candidate, bool confirmed) {
    // The path is moved into the closure because stageUpdateStep takes it by reference and
    // suspends several times; the closure has to live until that coroutine ends.
    auto body = [this, candidate = std::move(candidate),
                 confirmed]() -> Awaitable<HostServiceSnapshot> {
        // Staging stops the running service, so a call without confirmation fails before the lock
        // is taken or a file is read.
        if (!confirmed)
            throw HostServiceError::interruptionRequired();
        co_return co_await stageUpdateStep(candidate);
    };
    return hop(body);
}

Awaitable<HostServiceSnapshot> HostServiceManager::completeUpdate() {
    // Completion issues no stop and replaces no live file, which is why it asks for no
    // confirmation.
    auto body = [this] { return completeUpdateStep(); };
    return hop(body);
}

Awaitable<HostServiceSnapshot> HostServiceManager::recoverUpdate(bool confirmed) {
    auto body = [this, confirmed]() -> Awaitable<HostServiceSnapshot> {
        if (!confirmed)
            throw HostServiceError::interruptionRequired();
        co_return co_await recoverUpdateStep();
    };
    return hop(body);
}

// Reads update.json and checks that both records describe this very service before a caller acts
// on them. The digests are not compared with each other, as they are what an update is expected to
// change.
HostServiceManager::Update HostServiceManager::readUpdate() const {
    HostServiceFiles::rejectOtherKind(configuration_.updateRecordURL(), false);
    Bytes bytes = HostServiceFiles::regular(configuration_.updateRecordURL(), false, std::nullopt);
    Update update = decoded<Update>(bytes);
    const HostServiceRecord& previous = update.previous;
    // The previous record is compared with itself on the last three conditions, so those can fail
    // just for the replacement: an update may not move the state directory, relay or push URL.
    for (const HostServiceRecord* record : {&update.previous, &update.replacement}) {
        if (record->schema != 1 || record->name != configuration_.name() ||
            record->platform != configuration_.platform() ||
            record->unit != configuration_.definitionURL().string() ||
            record->stateDirectory != previous.stateDirectory || record->relay != previous.relay ||
            record->pushURL != previous.pushURL)
            refuse(host_service_manager_texts::kUpdateOwnership);
    }
    return update;
}

// Judges the record, executable and definition separately, because an interrupted replacement
// leaves a mix. If staging ends after the definition is written, the executable and definition
// match the replacement while the record still matches the previous one, and all three tests pass.
// A file that matches neither side is refused.
void HostServiceManager::validateInterruptedFiles(const Update& update) const {
    Bytes recordBytes = HostServiceFiles::regular(configuration_.recordURL(), false, std::nullopt);
    HostServiceRecord inForce = decoded<HostServiceRecord>(recordBytes);
    const std::string binary =
        hexDigest(HostServiceFiles::regular(configuration_.executableURL(), true, std::nullopt));
    const std::string definition =
        hexDigest(HostServiceFiles::regular(configuration_.definitionURL(), false, std::nullopt));
    const auto& [previous, replacement, recovering] = update;
    const bool known = (inForce == previous || inForce == replacement) &&
                       (binary == previous.binarySHA256 || binary == replacement.binarySHA256) &&
                       (definition == previous.unitSHA256 || definition == replacement.unitSHA256);
    if (!known)
        refuse(host_service_manager_texts::kUnrelatedChanges);
}

// Drops update.json first, so an interruption after that leaves plain staging leftovers, which
// recoverUpdateStep can clear without touching the live installation. Names already gone are
// skipped, so a repeated run carries on where the last one ended.
void HostServiceManager::removeUpdateFiles() const {
    // "staging.json" goes last, so whatever an interruption leaves is still known by it.
    for (std::string_view name : {std::string_view("update.json"), kCandidateExecutable,
                                  kPreviousExecutable, kPreviousDefinition, kStagingRecord}) {
        step("complete.remove." + std::string(name));
        const fs::path path = installFile(name);
        if (!present(path))
            continue;
        HostServiceFiles::rejectLink(path);
        // Flushes the earlier removals before the record goes; otherwise a crash could keep a
        // staging file on disk but lose the record that identifies it.
        if (name == kStagingRecord)
            files::syncDirectory(configuration_.installDirectory());
        fs::remove(path);
    }
    files::syncDirectory(configuration_.installDirectory());
}

// Returns the record of staged files after proving that each staging file present is one it lists
// with the same digest. The result is empty when neither the record nor a staging file exists. A
// record without files is accepted, since an interruption can fall right after it is written or
// right after the files are removed.
std::optional<HostServiceManager::Staging> HostServiceManager::readStaging() const {
    const fs::path record = installFile(kStagingRecord);
    std::vector<std::string_view> left;
    for (std::string_view name : kStagingFiles) {
        HostServiceFiles::rejectOtherKind(installFile(name), false);
        if (present(installFile(name)))
            left.push_back(name);
    }
    HostServiceFiles::rejectOtherKind(record, false);
    if (!present(record)) {
        // Staging files no record names may be anyone's: they are left for a person.
        if (!left.empty())
            refuse(host_service_manager_texts::kChangeUnrelated);
        return std::nullopt;
    }
    Staging staging = decoded<Staging>(HostServiceFiles::regular(record, false, std::nullopt));
    // Walks the files found, not the record's entries: a listed file that is missing is normal
    // after an interruption, whereas a present file has to be listed.
    for (std::string_view name : left) {
        const auto digest = staging.digests.find(std::string(name));
        // The kept definition is the one staging file read as a plain file; the other names are
        // read as executables.
        const bool executable = name != kPreviousDefinition;
        if (digest == staging.digests.end() ||
            hexDigest(HostServiceFiles::regular(installFile(name), executable, std::nullopt)) !=
                digest->second)
            refuse(host_service_manager_texts::kChangeUnrelated);
    }
    return staging;
}

// Goes through readStaging first, so an unknown or altered file is refused before the first
// removal. With nothing staged it does nothing. The prefix tells the callers' step names apart, as
// in "stage.leftover.staging.json" and "recover.leftover.staging.json".
void HostServiceManager::removeStagingFiles(std::string_view stepPrefix) const {
    if (!readStaging())
        return;
    for (std::string_view name : kStagingFiles) {
        step(std::string(stepPrefix) + "." + std::string(name));
        const fs::path path = installFile(name);
        if (present(path))
            fs::remove(path);
    }
    // The record goes only once the removals it covers are on disk.
    files::syncDirectory(configuration_.installDirectory());
    step(std::string(stepPrefix) + "." + std::string(kStagingRecord));
    fs::remove(installFile(kStagingRecord));
    files::syncDirectory(configuration_.installDirectory());
}

// Works in phases under one lock: check the installation, build the replacement in memory, clear
// old leftovers, keep the files in force, stop the service, replace the live files and start it
// again. The lock object lives in the coroutine frame, so it is held across every suspension until
// the final snapshot. The lambdas share the staged value by reference, which works because each is
// awaited before the frame ends.
Awaitable<HostServiceSnapshot> HostServiceManager::stageUpdateStep(const fs::path& candidate) {
    auto held = co_await lock();
    struct Staged {
        HostServiceRecord current;
        Bytes executable;
        Bytes candidate;
        Bytes definition;
        HostServiceRecord replacement;
    };
    auto prepare = [this] {
        noPendingUpdate();
        HostServiceRecord current = ownedNow();
        // An installation owned through smAppService is managed by the application, so replacing
        // its files from here would bypass its owner.
        if (current.ownership == HostServiceOwnership::smAppService)
            refuse(host_service_manager_texts::kManagedElsewhere);
        (void)readStaging(); // staging files of unknown origin are refused before anything
        removeTemporaries();
        return current;
    };
    Staged staged;
    staged.current = co_await blocking(prepare);
    co_await registeredOwnerStep(staged.current, false);

    auto build = [this, &staged, &candidate] {
        const HostServiceRecord& current = staged.current;
        staged.executable =
            HostServiceFiles::regular(configuration_.executableURL(), true, std::nullopt);
        // The candidate is read once, and these same bytes are hashed, kept and later installed. A
        // change to the file at that path after this read therefore cannot separate the digest
        // from what gets written.
        staged.candidate = HostServiceFiles::carried(candidate, true);
        // The policy in effect is carried into the new definition, so an update does not switch
        // where an existing service looks for its store key.
        const HostStoreKeyPolicy storeKey = current.effectiveStoreKey();
        staged.definition =
            serviceDefinition(configuration_, {.stateDirectory = current.stateDirectory,
                                               .relay = current.relay,
                                               .pushURL = current.pushURL,
                                               .security = current.security,
                                               .storeKey = storeKey});
        HostServiceRecord& replacement = staged.replacement;
        replacement.schema = 1;
        replacement.name = configuration_.name();
        replacement.platform = configuration_.platform();
        replacement.binarySHA256 = hexDigest(staged.candidate);
        replacement.unit = configuration_.definitionURL().string();
        replacement.stateDirectory = current.stateDirectory;
        replacement.unitSHA256 = hexDigest(staged.definition);
        replacement.relay = current.relay;
        replacement.pushURL = current.pushURL;
        replacement.security = current.security;
        // On Linux the default policy is system whatever the name; on another platform it is
        // system for the default name and file for other names.
        const bool systemDefault = configuration_.platform() == HostServicePlatform::linux ||
                                   configuration_.name() == HostServiceConfiguration::kDefaultName;
        const HostStoreKeyPolicy defaultKey =
            systemDefault ? HostStoreKeyPolicy::system : HostStoreKeyPolicy::file;
        // Records an override just when the policy departs from that default. A Linux service that
        // uses file, with no security set, gets the override file; one that uses system gets none.
        // With security set, no override is written here.
        if (!current.security && storeKey != defaultKey)
            replacement.storeKeyOverride = storeKey;
        // Only the executable decides whether there is something to update; a definition that
        // differs on its own does not count.
        return replacement.binarySHA256 == current.binarySHA256;
    };
    const bool alreadyInstalled = co_await blocking(build);
    // Clearing waits until the candidate has been read, so an unreadable one leaves the leftovers
    // alone. It has to come before the new staging.json, whose digests would not match files from
    // an earlier attempt and would make readStaging refuse them.
    auto clear = [this] { removeStagingFiles("stage.leftover"); };
    co_await blocking(clear);
    // With the same executable already in force, the service is neither stopped nor restarted.
    if (alreadyInstalled)
        co_return co_await snapshotStep(false);

    // Writes staging.json first, so each file that follows is already covered by a digest, and
    // update.json last, so its presence means that the copies needed for recovery were written
    // before it. An interruption before update.json leaves removable leftovers; one after it calls
    // for completion or recovery.
    auto keep = [this, &staged] {
        Bytes definition =
            HostServiceFiles::regular(configuration_.definitionURL(), false, std::nullopt);
        Staging staging;
        staging.digests = {{std::string(kPreviousExecutable), hexDigest(staged.executable)},
                           {std::string(kPreviousDefinition), hexDigest(definition)},
                           {std::string(kCandidateExecutable), staged.replacement.binarySHA256}};
        step("stage.staging-record");
        HostServiceFiles::write(staging.encode(), installFile(kStagingRecord), 0600);
        step("stage.previous-executable");
        HostServiceFiles::write(staged.executable, installFile(kPreviousExecutable), 0700);
        step("stage.previous-definition");
        HostServiceFiles::write(definition, installFile(kPreviousDefinition), 0600);
        step("stage.candidate");
        HostServiceFiles::write(staged.candidate, installFile(kCandidateExecutable), 0700);
        step("stage.update-record");
        // With recovering false, completion will expect the replacement to be the record in force.
        const Update update{staged.current, staged.replacement, false};
        HostServiceFiles::write(update.encode(), configuration_.updateRecordURL(), 0600);
        step("stage.stop");
    };
    co_await blocking(keep);
    // The stop comes after update.json is written and before the first live file changes, so a
    // failure here already has a way back.
    co_await stopServiceStep();
    // The record goes last, so it names the replacement just after the executable and definition
    // it describes have been written.
    auto replace = [this, &staged] {
        step("stage.executable");
        HostServiceFiles::write(staged.candidate, configuration_.executableURL(), 0700);
        step("stage.definition");
        HostServiceFiles::write(staged.definition, configuration_.definitionURL(), 0600);
        step("stage.record");
        HostServiceFiles::write(staged.replacement.encode(), configuration_.recordURL(), 0600);
        step("stage.start");
    };
    co_await blocking(replace);
    co_await startServiceStep();
    co_return co_await snapshotStep(false);
}

// Accepts the installation in force as final and drops the kept copies. This gives up the way
// back, so the update record and the ownership check both have to pass first.
Awaitable<HostServiceSnapshot> HostServiceManager::completeUpdateStep() {
    auto held = co_await lock();
    auto complete = [this] {
        const Update update = readUpdate();
        const HostServiceRecord inForce = ownedNow();
        // After a normal staging the replacement has to be in force; once recovery has set the
        // flag, the previous record has to be. Completing halfway through a recovery, while the
        // record still names the replacement, is therefore refused.
        if (inForce != (update.recovering ? update.previous : update.replacement))
            refuse(host_service_manager_texts::kNotSelected);
        removeTemporaries();
        step("complete.remove");
        removeUpdateFiles();
    };
    co_await blocking(complete);
    co_return co_await snapshotStep(false);
}

// Either clears the remains of a staging or completion that has no update.json, or puts the
// previous installation back. The second path verifies the kept copies, marks the update as
// recovering, stops the service, restores the files and starts it. It leaves update.json and the
// kept copies in place, so completeUpdate is still needed to remove them.
Awaitable<HostServiceSnapshot> HostServiceManager::recoverUpdateStep() {
    auto held = co_await lock();
    // No update to undo: what an interrupted staging or completion left is removed, and the
    // installation in force, which it never touched, stays as it is.
    auto leftover = [this] {
        // A pending update or an interrupted install or uninstall rules out the simple cleanup,
        // because the live files may then be only partly changed.
        if (present(configuration_.updateRecordURL()) || present(installFile(kChangeRecord)))
            return false;
        if (!readStaging())
            return false;
        removeTemporaries();
        removeStagingFiles("recover.leftover");
        return true;
    };
    if (co_await blocking(leftover))
        co_return co_await snapshotStep(false);
    // Holds the verified bytes in memory from the check to the restore, so what is written back is
    // what was hashed.
    struct Kept {
        Update update;
        Bytes executable;
        Bytes definition;
    };
    auto check = [this] {
        Kept kept;
        kept.update = readUpdate();
        removeTemporaries();
        kept.executable =
            HostServiceFiles::regular(installFile(kPreviousExecutable), true, std::nullopt);
        if (hexDigest(kept.executable) != kept.update.previous.binarySHA256)
            refuse(host_service_manager_texts::kPreviousExecutable);
        // Runs before the flag is written and the service stopped, so files unrelated to the
        // update end the recovery with the live installation unchanged.
        validateInterruptedFiles(kept.update);
        kept.definition =
            HostServiceFiles::regular(installFile(kPreviousDefinition), false, std::nullopt);
        if (hexDigest(kept.definition) != kept.update.previous.unitSHA256)
            refuse(host_service_manager_texts::kPreviousDefinition);
        step("recover.update-record");
        // The flag is stored before the service stops. If recovery is then interrupted, completion
        // no longer accepts the replacement, and another recovery can run because the files are
        // still from one side or the other.
        kept.update.recovering = true;
        HostServiceFiles::write(kept.update.encode(), configuration_.updateRecordURL(), 0600);
        step("recover.stop");
        return kept;
    };
    Kept kept = co_await blocking(check);

    std::optional<HostServiceRegistration> registered = co_await registrationStep(false);
    // An unregistered service has nothing to stop, which is the case when an earlier attempt ended
    // between stop and start on launchd.
    if (registered) {
        if (!sameFile(registered->path, configuration_.definitionURL()))
            refuse(host_service_manager_texts::kOccupied);
        // On launchd, bootout unloads the service and --wait holds until that is done, so the
        // files are restored after the old process has gone. On systemd a stop is enough, as the
        // unit stays known.
        const CommandLine stop = configuration_.platform() == HostServicePlatform::linux
                                     ? CommandLine{std::string(kSystemctl), "--user", "stop",
                                                   configuration_.serviceTarget()}
                                     : CommandLine{std::string(kLaunchctl), "bootout", "--wait",
                                                   configuration_.serviceTarget()};
        co_await commandStep(stop);
    }
    // Repeats the order used by staging, with the record last, so an interruption in between again
    // leaves a mix that validateInterruptedFiles recognizes.
    auto restore = [this, &kept] {
        step("recover.executable");
        HostServiceFiles::write(kept.executable, configuration_.executableURL(), 0700);
        step("recover.definition");
        HostServiceFiles::write(kept.definition, configuration_.definitionURL(), 0600);
        step("recover.record");
        HostServiceFiles::write(kept.update.previous.encode(), configuration_.recordURL(), 0600);
        step("recover.start");
    };
    co_await blocking(restore);
    co_await startServiceStep();
    co_return co_await snapshotStep(false);
}

} // namespace pelko
