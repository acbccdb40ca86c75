/*
 * Creates a host identity in a folder of its own, in steps that a later run can pick up.
 * runFreshHost checks the arguments, holds the folder and loads the operation's record; prepare
 * writes that record first if there is none. complete() then writes the identity and only
 * afterwards marks the record complete, so a run that stops in between leaves a record the next
 * prepare or status can finish. The reply is built from the record and the saved state while the
 * folder is still held.
 */
#include "host-standin/daemon/standin_fresh_host.h"

#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_subcommand_support.h"

#include <boost/json/object.hpp>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace pelko::standin {
namespace {

constexpr std::size_t kLongestFile = 64u * 1024u;

// The operation's record as kept on disk. Once it is written, only the phase changes; a repeated
// prepare must bring the same original host, public key and store key.
struct FreshHost {
    std::string operation;
    std::string originalHost;
    std::string originalPublicKey;
    std::string storeKey;
    bool complete = false;
};

// Empty means there is no record. One that fails to read is refused instead, because prepare would
// take an empty result for a new operation and write its own record.
std::optional<FreshHost> loadFreshHost(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / kFreshHostFile;
    if (!present(path))
        return std::nullopt;
    try {
        files::ReadCheck check;
        check.limit = kLongestFile;
        check.exactMode = 0600;
        const boost::json::value value = json::parse(ByteView(files::readChecked(path, check)));
        const json::ObjectReader r(value);
        // A phase other than "complete" counts as preparing, which lets complete() run again.
        return FreshHost{r.string("operation_id"), r.string("original_host"),
                         r.string("original_public_key"), r.string("store_key"),
                         r.string("phase") == "complete"};
    } catch (const std::exception&) {
        throw SubcommandRefusal{"UnsafeStateFile"};
    }
}

void saveFreshHost(const std::filesystem::path& directory, const FreshHost& fresh) {
    const boost::json::object o{{"operation_id", fresh.operation},
                                {"original_host", fresh.originalHost},
                                {"original_public_key", fresh.originalPublicKey},
                                {"store_key", fresh.storeKey},
                                {"phase", fresh.complete ? "complete" : "preparing"}};
    files::writeAtomically(directory / kFreshHostFile,
                           json::writeBytes(o, json::WriteOptions::sorted()), 0600);
}

// The new identity is written when the creation completes, never before.
void complete(const std::filesystem::path& directory, FreshHost& fresh) {
    StandinStateFile file(directory / "state.json");
    // A state file is already here when an earlier run stopped before marking the record. It is
    // read as a check and kept, since a second fresh state would replace the identity already
    // made.
    if (present(file.path()))
        (void)readState(directory);
    else
        file.save(StandinState::fresh());
    // Marked after the state is saved: in the other order an interrupted run would leave a
    // complete record with no identity for answerFor to read.
    fresh.complete = true;
    saveFreshHost(directory, fresh);
}

std::string answerFor(const std::filesystem::path& directory, const FreshHost& fresh) {
    boost::json::object o{{"version", 1},
                          {"operation_id", fresh.operation},
                          {"state_directory", canonicalText(directory)},
                          {"original_host", fresh.originalHost},
                          {"original_public_key", fresh.originalPublicKey},
                          {"phase", fresh.complete ? "complete" : "preparing"}};
    // While preparing there may be no state file, so the identity and folder fields are left out.
    if (fresh.complete) {
        const StandinState state = readState(directory);
        const FolderIdentity folder = folderIdentity(directory);
        o["directory_device"] = folder.device;
        o["directory_inode"] = folder.inode;
        o["host"] = hostText(state);
        o["public_key"] = publicKeyText(state);
    }
    return answer(o);
}

} // namespace

std::string runFreshHost(const DaemonOptions& options, bool hold) {
    const auto& flags = options.subcommandFlags;
    const std::filesystem::path directory = options.stateDirectory;
    const std::string operation = hexArgument(flags, "--operation-id", 16);
    // The folder is named after its operation, so two replacements never share one.
    if (directory.filename() != "r-" + operation)
        throw UsageError("--state-dir must end in r-" + operation);
    (void)canonicalText(directory);

    if (options.verb == "status") {
        checkStateDirectory(directory);
        // A named local, so that it lives until the reply is built.
        auto held = holdStateDirectory(directory);
        std::optional<FreshHost> fresh = loadFreshHost(directory);
        if (!fresh || fresh->operation != operation)
            throw SubcommandRefusal{"UnrecognizedHostState"};
        // Status also finishes a creation left in preparing, unless the hook holds it.
        if (!fresh->complete && !hold)
            complete(directory, *fresh);
        return answerFor(directory, *fresh);
    }

    const std::string storeKey = flags.at("--store-key");
    if (storeKey != "file" && storeKey != "os")
        throw UsageError("--store-key must be file or os");
    // Built before mkdir, so a bad argument ends the run without creating a folder.
    FreshHost asked{operation, hexArgument(flags, "--original-host", 16),
                    hexArgument(flags, "--original-public-key", 32), storeKey, false};
    // An existing folder is expected on a repeated prepare. mkdir leaves its mode as it was, so
    // the check that follows has to judge it.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw SubcommandRefusal{"UnsafeStateDirectory"};
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    std::optional<FreshHost> fresh = loadFreshHost(directory);
    if (!fresh) {
        // A folder of that name that holds a host already is not ours to take over.
        if (present(directory / "state.json"))
            throw SubcommandRefusal{"UnrecognizedHostState"};
        fresh = asked;
        saveFreshHost(directory, *fresh);
    } else if (fresh->originalHost != asked.originalHost ||
               fresh->originalPublicKey != asked.originalPublicKey ||
               fresh->storeKey != asked.storeKey) {
        // For example, a repeat with "os" after a first run with "file" ends here, and the record
        // stays as it was.
        throw SubcommandRefusal{"StateIdentityChanged"};
    }
    if (!fresh->complete && !hold)
        complete(directory, *fresh);
    return answerFor(directory, *fresh);
}

} // namespace pelko::standin
