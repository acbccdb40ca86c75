#include "host-standin/daemon/standin_subcommands.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/files/file_lock.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_state.h"

#include <boost/json/object.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::standin {
namespace {

constexpr int kRefused = 1;

// A refusal with the daemon's code; the code alone is what the installer's runner reads.
struct Refusal {
    std::string code;
};

bool present(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The state folder, private and ours, or a refusal naming it unsafe.
void checkStateDirectory(const std::filesystem::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        throw Refusal{"UnsafeStateDirectory"};
}

// The folder's parent resolved through every link, then its own name unchanged.
std::string canonicalText(const std::filesystem::path& directory) {
    const std::filesystem::path parent = directory.parent_path();
    char resolved[PATH_MAX];
    if (::realpath(parent.c_str(), resolved) == nullptr)
        throw Refusal{"UnsafeStateDirectory"};
    std::string text(resolved);
    if (!text.ends_with('/'))
        text += '/';
    return text + directory.filename().string();
}

// Held for the whole subcommand, so a server cannot start on D meanwhile.
files::FileLock holdStateDirectory(const std::filesystem::path& directory) {
    try {
        return files::FileLock::tryExclusive(directory / "host.lock");
    } catch (const files::FileError& e) {
        if (e.errorCase() == files::FileErrorCase::locked)
            throw Refusal{"HostAlreadyRunning"};
        throw Refusal{"UnsafeStateDirectory"};
    }
}

StandinState readState(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / "state.json";
    if (!present(file))
        throw Refusal{"UnrecognizedHostState"};
    try {
        // The file exists, so this reads it and never writes a fresh one.
        return StandinStateFile(file).loadOrCreate();
    } catch (const std::exception&) {
        throw Refusal{"UnsafeStateFile"};
    }
}

std::string answer(const boost::json::value& value) {
    return json::write(value) + "\n";
}

// The stand-in runs no agent sessions, so none outlive a stopped server: ending them finds none.
std::string endSessions(const std::filesystem::path& directory) {
    if (!present(directory))
        return answer(boost::json::object{{"ended", 0}});
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    return answer(boost::json::object{{"ended", 0}});
}

std::string inspect(const std::filesystem::path& directory) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    const StandinState state = readState(directory);
    const boost::json::object counts{{"sessions", 0},
                                     {"receipts", state.receipts.size()},
                                     {"unresolved_receipts", 0},
                                     {"paired_devices", state.devices.size()},
                                     {"attachments", 0}};
    return answer(boost::json::object{{"version", 1},
                                      {"state_directory", canonicalText(directory)},
                                      {"host", coreHexString(state.host.data(), state.host.size())},
                                      {"public_key", coreHexString(state.publicKey)},
                                      {"clean", !present(directory / kRunningMarker)},
                                      {"counts", counts}});
}

// A host whose server did not end cleanly is declared clean again, but only for the identity
// the caller inspected.
std::string recover(const std::filesystem::path& directory, const DaemonOptions& options) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    const StandinState state = readState(directory);
    const std::string host = coreHexString(state.host.data(), state.host.size());
    if (options.subcommandFlags.at("--confirm-host") != host ||
        options.subcommandFlags.at("--public-key") != coreHexString(state.publicKey))
        throw Refusal{"StateIdentityChanged"};
    std::filesystem::remove(directory / kRunningMarker);
    return answer(boost::json::object{{"recovered", true}, {"host", host}});
}

// The command line was checked against the subcommand's grammar when it was parsed.
std::string run(const DaemonOptions& options) {
    const std::string& name = *options.subcommand;
    const std::filesystem::path directory = options.stateDirectory;
    if (name == "end-sessions")
        return endSessions(directory);
    if (name == "state-data" && options.verb == "inspect")
        return inspect(directory);
    if (name == "state-data" && options.verb == "recover")
        return recover(directory, options);
    throw UsageError("unknown subcommand " + name);
}

} // namespace

SubcommandOutcome runSubcommand(const DaemonOptions& options) {
    try {
        return {0, run(options), {}};
    } catch (const UsageError& e) {
        return {UsageError::kStatus, std::string(kInvalidArguments) + "\n", e.what()};
    } catch (const Refusal& refusal) {
        return {kRefused, refusal.code + "\n", {}};
    } catch (const std::exception& e) {
        return {kRefused, "UnrecognizedHostState\n", e.what()};
    }
}

} // namespace pelko::standin
