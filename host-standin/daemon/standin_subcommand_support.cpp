/*
 * Gives the stopped-host subcommands their common ground: checks of the state folder, the lock on
 * it, loading of the state, and the text forms used in answers. A caller checks the folder first,
 * then takes the lock and keeps the returned object while it works, and only then reads the state.
 * Failures of these steps become a SubcommandRefusal carrying a code, while a malformed argument
 * becomes a UsageError. The launch and temporary-file helpers at the end work on the same folder.
 */
#include "host-standin/daemon/standin_subcommand_support.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_fresh_host.h"
#include "host-standin/daemon/standin_options.h"
#include "host-standin/daemon/standin_state.h"
#include "host-standin/daemon/standin_subcommands.h"
#include "host-standin/daemon/standin_trust_file.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <climits>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::standin {
namespace {

constexpr const char* kLaunchFile = "launch.generation";

} // namespace

bool present(const std::filesystem::path& path) {
    // lstat looks at the name itself, so a dangling link counts as present. A path that cannot be
    // examined for whatever reason counts as absent.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void checkStateDirectory(const std::filesystem::path& directory) {
    struct stat info {};
    // A link to a folder is refused too, since lstat does not follow it. Mode 0700 passes; 0750
    // leaves 050 under the mask and is refused.
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        throw SubcommandRefusal{"UnsafeStateDirectory"};
}

std::string canonicalText(const std::filesystem::path& directory) {
    // Only the parent is resolved: if /a is a link to /b, then /a/state becomes /b/state, even
    // when "state" is itself a link. A bare relative name has an empty parent, which realpath
    // rejects.
    const std::filesystem::path parent = directory.parent_path();
    char resolved[PATH_MAX];
    if (::realpath(parent.c_str(), resolved) == nullptr)
        throw SubcommandRefusal{"UnsafeStateDirectory"};
    std::string text(resolved);
    // A parent of "/" already ends in a slash and must not get a second one.
    if (!text.ends_with('/'))
        text += '/';
    return text + directory.filename().string();
}

files::FileLock holdStateDirectory(const std::filesystem::path& directory) {
    try {
        return files::FileLock::tryExclusive(directory / "host.lock");
    } catch (const files::FileError& e) {
        // The holder may be a server or another subcommand, as both get the same code here.
        if (e.errorCase() == files::FileErrorCase::locked)
            throw SubcommandRefusal{"HostAlreadyRunning"};
        throw SubcommandRefusal{"UnsafeStateDirectory"};
    }
}

StandinState readState(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / "state.json";
    // Checked first because loadOrCreate would otherwise make a new host where there was none.
    if (!present(file))
        throw SubcommandRefusal{"UnrecognizedHostState"};
    try {
        // The file exists, so this reads it and never writes a fresh one.
        return StandinStateFile(file).loadOrCreate();
    } catch (const files::FileError& e) {
        if (e.errorCase() == files::FileErrorCase::tooLarge)
            throw SubcommandRefusal{"StateFileTooLarge"};
        throw SubcommandRefusal{"UnsafeStateFile"};
    } catch (const std::exception&) {
        throw SubcommandRefusal{"UnsafeStateFile"};
    }
}

FolderIdentity folderIdentity(const std::filesystem::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0)
        throw SubcommandRefusal{"UnsafeStateDirectory"};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string hostText(const StandinState& state) {
    return coreHexString(state.host.data(), state.host.size());
}

std::string publicKeyText(const StandinState& state) {
    return coreHexString(state.publicKey);
}

boost::json::object countsJSON(const StandinState& state) {
    // Devices are counted whatever their state. Two devices and one enrolled for the candidate
    // give 3, and still 3 after a retirement has moved the candidate's device into the main list.
    return {{"sessions", 0},
            {"receipts", state.receipts.size()},
            {"unresolved_receipts", 0},
            // Devices enrolled for a published candidate key are paired too.
            {"paired_devices",
             state.devices.size() + (state.candidate ? state.candidate->devices.size() : 0)},
            {"attachments", 0}};
}

std::string answer(const boost::json::value& value) {
    return json::write(value, json::WriteOptions::compact().withoutEscapingSlashes()) + "\n";
}

bool lowerHex(const std::string& text, std::size_t bytes) {
    return text.size() == 2 * bytes &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string hexArgument(const std::map<std::string, std::string>& flags, const std::string& flag,
                        std::size_t bytes) {
    const std::string& value = flags.at(flag);
    if (!lowerHex(value, bytes))
        throw UsageError(flag + " needs " + std::to_string(2 * bytes) +
                         " lower-case hexadecimal digits");
    return value;
}

std::string launchGeneration(const std::filesystem::path& directory) {
    try {
        // The limit leaves room above the 32 digits expected, so a slightly longer file is still
        // read and then refused by the digit check.
        files::ReadCheck check;
        check.limit = 64;
        check.refuseGroupOtherAccess = true;
        const Bytes bytes = files::readChecked(directory / kLaunchFile, check);
        const std::string text(bytes.begin(), bytes.end());
        if (lowerHex(text, 16))
            return text;
    } catch (const files::FileError& e) {
        // A missing file is the one failure with an answer; the others fall through to the refusal
        // below.
        if (e.errorCase() == files::FileErrorCase::io && e.errnoValue() == ENOENT)
            return std::string(32, '0');
    }
    throw SubcommandRefusal{"UnsafeStateFile"};
}

std::size_t removeStaleTemporaries(const std::filesystem::path& directory) {
    // The files of the folder this program replaces atomically: a temporary of theirs is "."
    // and the name, "." and 16 hexadecimal digits, and ".tmp".
    static constexpr std::string_view kWritten[] = {
        kStateFileName, kStateJournalName, kTrustGenerationFile, kFreshHostFile,
        kLaunchFile,    kRunningMarker,    kDirectPortFile};
    return files::removeTemporaries(directory, [](std::string_view name) {
        constexpr std::string_view kSuffix = ".tmp";
        constexpr std::size_t kDigits = 16;
        if (!name.starts_with('.') || !name.ends_with(kSuffix))
            return false;
        name.remove_prefix(1);
        name.remove_suffix(kSuffix.size());
        if (name.size() < kDigits + 2 || name[name.size() - kDigits - 1] != '.' ||
            !lowerHex(std::string(name.substr(name.size() - kDigits)), kDigits / 2))
            return false;
        // For ".launch.generation.0123456789abcdef.tmp" the stripped name has 34 characters: 17 of
        // target, a dot and 16 digits. The first 17, "launch.generation", are then looked up in
        // the list, so temporaries of other programs stay.
        const std::string_view target = name.substr(0, name.size() - kDigits - 1);
        return std::find(std::begin(kWritten), std::end(kWritten), target) != std::end(kWritten);
    });
}

void markLaunched(const std::filesystem::path& directory) {
    const std::string generation = coreHexString(coreRandomBytes(16));
    // 16 random bytes give the 32 digits launchGeneration accepts. The marker written next is
    // empty, since its presence alone is tested.
    files::writeAtomically(directory / kLaunchFile, asBytes(generation), 0600);
    files::writeAtomically(directory / kRunningMarker, ByteView(), 0600);
}

} // namespace pelko::standin
