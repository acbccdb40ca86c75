// Interrupted installs and uninstalls. While either changes the three files of an installation,
// "change.json" names the record it writes or removes; the digests in that record and the fixed
// order of the writes and removals tell this manager's files apart from any other, so recovery
// finishes or undoes only what the manager itself wrote.

#include "core/base/enum_names.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/service_manager/host_service_manager_steps.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

#include <string>

namespace pelko {

namespace fs = std::filesystem;
using async::Awaitable;
using host_service_steps::decoded;
using host_service_steps::hexDigest;
using host_service_steps::present;
using host_service_steps::refuse;
using Operation = HostServiceManager::Change::Operation;

namespace {

// Writing and reading share this table, so the two directions cannot drift apart. The texts are
// stored in change.json, and renaming one would make a change interrupted earlier unreadable.
constexpr EnumNames<Operation, 2> kOperationRaw{{
    {Operation::install, "install"},
    {Operation::uninstall, "uninstall"},
}};

// Install writes these in this order; uninstall removes the definition first.
enum File : std::size_t { kExecutable, kDefinition, kRecord };

} // namespace

boost::json::object HostServiceManager::Change::toJSON() const {
    boost::json::object o;
    o["operation"] = enumName(operation, kOperationRaw);
    o["record"] = record.toJSON();
    return o;
}

HostServiceManager::Change HostServiceManager::Change::fromJSON(const boost::json::value& value) {
    json::ObjectReader r(value);
    Change change;
    change.operation = r.raw("operation", kOperationRaw);
    change.record = HostServiceRecord::fromJSON(r.value("record"), r.pathOf("record"));
    return change;
}

Bytes HostServiceManager::Change::encode() const {
    return json::writeBytes(toJSON(), json::WriteOptions::prettySorted());
}

HostServiceManager::Change HostServiceManager::Change::decode(ByteView bytes) {
    return fromJSON(json::parse(bytes));
}

// Looks only for the file and takes no lock here, so a change still running in another process
// also answers true. Whether the change can be recovered is decided later by readChange.
Awaitable<bool> HostServiceManager::changeInterrupted() {
    auto body = [this]() -> Awaitable<bool> {
        auto look = [path = installFile(kChangeRecord)] { return present(path); };
        co_return co_await blocking(look);
    };
    return hop(body);
}

// Without confirmation it throws before the lock is taken or any file is read. An empty result
// means that nothing is installed any more; a snapshot means the install was complete.
Awaitable<std::optional<HostServiceSnapshot>> HostServiceManager::recoverChange(bool confirmed) {
    auto body = [this, confirmed]() -> Awaitable<std::optional<HostServiceSnapshot>> {
        if (!confirmed)
            throw HostServiceError::interruptionRequired();
        co_return co_await recoverChangeStep();
    };
    return hop(body);
}

// Tells which of the three files exist, indexed by File, and refuses if one that exists is not the
// file the change describes. All three are checked before it returns, so a caller never removes
// some files and then meets a stranger.
std::array<bool, 3> HostServiceManager::changedFiles(const Change& change) const {
    const HostServiceRecord& expected = change.record;
    std::array<bool, 3> found{};
    // The assignment inside the condition is intended: it stores the finding and tests it at once.
    // A missing file is no error here, since an interrupted change may not have written it yet or
    // may have removed it.
    if ((found[kExecutable] = present(configuration_.executableURL()))) {
        Bytes bytes = HostServiceFiles::regular(configuration_.executableURL(), true, std::nullopt);
        if (hexDigest(bytes) != expected.binarySHA256)
            refuse(host_service_manager_texts::kChangeUnrelated);
    }
    if ((found[kDefinition] = present(configuration_.definitionURL()))) {
        Bytes bytes =
            HostServiceFiles::regular(configuration_.definitionURL(), false, std::nullopt);
        if (hexDigest(bytes) != expected.unitSHA256)
            refuse(host_service_manager_texts::kChangeUnrelated);
    }
    if ((found[kRecord] = present(configuration_.recordURL()))) {
        Bytes bytes = HostServiceFiles::regular(configuration_.recordURL(), false, std::nullopt);
        // A record this manager wrote is the encoding of the expected one, byte for byte.
        if (bytes != expected.encode())
            refuse(host_service_manager_texts::kChangeUnrelated);
    }
    return found;
}

// Accepts a change only if it belongs to this installation and the files on disk fit a point its
// operation can stop at. It modifies nothing, so inspection can use it as well as recovery.
HostServiceManager::Change HostServiceManager::readChange() const {
    const fs::path path = installFile(kChangeRecord);
    if (!present(path))
        refuse(host_service_manager_texts::kNoChange);
    HostServiceFiles::rejectOtherKind(path, false);
    Bytes bytes = HostServiceFiles::regular(path, false, std::nullopt);
    const Change change = decoded<Change>(bytes);
    const HostServiceRecord& record = change.record;
    // The record must match this configuration in name, platform and definition path. Otherwise
    // recovery would compare and remove files on the word of a record made for another
    // installation.
    if (record.schema != 1 || record.name != configuration_.name() ||
        record.platform != configuration_.platform() ||
        record.unit != configuration_.definitionURL().string() ||
        record.ownership == HostServiceOwnership::smAppService)
        refuse(host_service_manager_texts::kChangeUnrelated);
    HostServiceFiles::directory(configuration_.configurationDirectory(), false);
    const std::array<bool, 3> found = changedFiles(change);
    // What each order leaves: install a first part of executable, definition, record;
    // uninstall a last part of definition, executable, record.
    const bool known =
        change.operation == Operation::install
            ? (!found[kDefinition] || found[kExecutable]) && (!found[kRecord] || found[kDefinition])
            : (!found[kDefinition] || found[kExecutable]) &&
                  (!found[kExecutable] || found[kRecord]);
    // Take executable and record present, definition missing. An uninstall stopped after its first
    // removal leaves exactly that, so it is accepted. An install writes the definition before the
    // record and cannot leave it, so there it is refused.
    if (!known)
        refuse(host_service_manager_texts::kChangeUnrelated);
    return change;
}

// Checks the files again and then removes those that exist, in the uninstall order. Files already
// gone are skipped, so it can be repeated after another interruption. The record goes last,
// because an uninstall that still finds the executable without its record would be refused by
// readChange.
void HostServiceManager::removeChangedFiles(const Change& change,
                                            std::string_view stepPrefix) const {
    const std::array<bool, 3> found = changedFiles(change);
    const struct {
        File file;
        fs::path path;
        std::string_view name;
    } removals[] = {{kDefinition, configuration_.definitionURL(), "definition"},
                    {kExecutable, configuration_.executableURL(), "executable"},
                    {kRecord, configuration_.recordURL(), "record"}};
    for (const auto& each : removals) {
        // Announced even when the file is already gone, so the sequence of step names, such as
        // undo.definition, does not depend on what was left.
        step(std::string(stepPrefix) + "." + std::string(each.name));
        if (!found[each.file])
            continue;
        fs::remove(each.path);
        // Synced one by one, so that a power loss too leaves them in this order.
        files::syncDirectory(each.path.parent_path());
    }
}

// Ends the change and must come last. Once change.json is gone, nothing tells recovery that work
// was left over, so all other removals have to be done by then.
void HostServiceManager::settleChange(std::string_view stepName) const {
    step(stepName);
    fs::remove(installFile(kChangeRecord));
    files::syncDirectory(configuration_.installDirectory());
}

Awaitable<std::optional<HostServiceSnapshot>> HostServiceManager::recoverChangeStep() {
    // Held until the coroutine ends, so no other operation on this installation can come between
    // the check and the last removal.
    auto held = co_await lock();
    auto check = [this] {
        // An update has its own record and its own recovery, which has to run before this one.
        if (present(configuration_.updateRecordURL()))
            refuse(host_service_manager_texts::kReconcile);
        const Change change = readChange();
        // Temporaries are swept only after the change was accepted, so a refused recovery leaves
        // the folder as it found it.
        removeTemporaries();
        const std::array<bool, 3> found = changedFiles(change);
        return std::pair{change, found[kExecutable] && found[kDefinition] && found[kRecord]};
    };
    const auto [change, whole] = co_await blocking(check);
    if (change.operation == Operation::install) {
        if (whole) {
            // Everything was written: the install is finished as it stands, not started.
            auto settle = [this] { settleChange("recover-change.settle"); };
            co_await blocking(settle);
            co_return co_await snapshotStep(true);
        }
        // Undoing an install needs no systemctl call here: the files are removed and the change is
        // settled.
        auto undo = [this, &change] {
            removeChangedFiles(change, "undo");
            settleChange("undo.settle");
        };
        co_await blocking(undo);
        co_return std::nullopt;
    }
    // Uninstall stops and disables the service before it writes change.json, so recovery does not
    // stop it again. Disabling is repeated, and does nothing if the service is no longer enabled.
    co_await disableStep();
    auto remove = [this, &change] {
        removeChangedFiles(change, "uninstall");
        removeStagingFiles("uninstall.staging");
    };
    co_await blocking(remove);
    // The reload follows the removal of the definition and precedes the settling. If it is
    // interrupted, change.json is still there, and the next recovery goes through the removals and
    // the reload again.
    co_await reloadStep();
    auto settle = [this] { settleChange("uninstall.settle"); };
    co_await blocking(settle);
    co_return std::nullopt;
}

Awaitable<void> HostServiceManager::disableStep() {
    if (configuration_.platform() != HostServicePlatform::linux)
        co_return;
    const CommandLine isEnabled{std::string(kSystemctl), "--user", "is-enabled",
                                configuration_.serviceTarget()};
    // A non-zero status is an answer here, not a failure: there is nothing to disable, so the step
    // ends quietly.
    HostServiceCommandResult enabled = co_await runCommand(isEnabled);
    if (enabled.status == 0) {
        const CommandLine disable{std::string(kSystemctl), "--user", "disable",
                                  configuration_.serviceTarget()};
        co_await commandStep(disable);
    }
}

// systemd keeps using the unit it has loaded until it is told to read the files again, so a
// removed definition would otherwise stay known to it.
Awaitable<void> HostServiceManager::reloadStep() {
    if (configuration_.platform() != HostServicePlatform::linux)
        co_return;
    const CommandLine reload{std::string(kSystemctl), "--user", "daemon-reload"};
    co_await commandStep(reload);
}

} // namespace pelko
