/*
 * Empties a state folder in two steps under one operation id: a review lists what is there and
 * stores the list with a fingerprint, and an erase deletes only what that list names, once the
 * host and the fingerprint are confirmed. The stored phase goes from "reviewed" to "erasing" to
 * "complete". Since "erasing" is saved before the first deletion, an interrupted erase goes on
 * when it is called again with the same arguments. Each of the three entry points checks and holds
 * the folder before it loads a record.
 */
#include "host-standin/daemon/standin_state_erasure.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_subcommand_support.h"
#include "host-standin/daemon/standin_subcommands.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelko::standin {
namespace {

// A review never covers more entries than the erasure service accepts.
constexpr std::size_t kMostFiles = 1'000'000;
// 268435456 bytes, which comes to about 268 for each entry of a full list of 1,000,000.
constexpr std::size_t kLongestRecordFile = 256u * 1024u * 1024u;

// One reviewed file or folder, relative to D.
struct Entry {
    std::string path;
    bool folder = false;
    // The length of a file. It stays 0 for a folder, so the size the file system reports for a
    // folder plays no part when lists are compared.
    std::uint64_t size = 0;

    // Lets checkUnchanged compare whole lists: one path, kind or size that differs makes the
    // review expire.
    friend bool operator==(const Entry&, const Entry&) = default;
};

// What is kept for an operation: the record the daemon answers and the list it is bound to.
struct StoredErasure {
    boost::json::object record;
    std::vector<Entry> entries;
};

std::filesystem::path recordFolder(const std::filesystem::path& directory) {
    return directory / kErasureRecordFolder;
}

std::filesystem::path recordPath(const std::filesystem::path& directory,
                                 const std::string& operation) {
    return recordFolder(directory) / (operation + ".json");
}

// Names directly in the folder that an erase leaves in place and a review does not list. The
// workspaces name is kept only while it is a real folder; a plain file of that name is listed like
// any other, and a link is refused by scan.
bool keptAtTop(const std::string& name, const std::filesystem::path& directory) {
    if (name == "host.lock" || name == kErasureRecordFolder)
        return true;
    struct stat info {};
    return name == kWorkspacesFolder && ::lstat((directory / name).c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

// Every file and folder below `relative`; links and special files are not ours to delete.
void scan(const std::filesystem::path& directory, const std::string& relative,
          std::vector<Entry>& entries) {
    const std::filesystem::path at = relative.empty() ? directory : directory / relative;
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(at, error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    // The loop also ends on an error, so this has to follow it: a partial list must not pass for
    // the whole folder.
    if (error)
        throw SubcommandRefusal{"UnsafeStateDirectory"};
    // Directory iteration has no fixed order, while two scans are compared entry by entry and the
    // manifest digest depends on the order too.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The exception holds at the top only: a "host.lock" inside a subfolder is listed and
        // deleted like any other file.
        if (relative.empty() && keptAtTop(name, directory))
            continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat info {};
        // lstat describes a link itself instead of what it points to, so a link reaches the last
        // branch below and is refused there. An entry that belongs to another user is refused
        // here.
        if (::lstat((directory / path).c_str(), &info) != 0 || info.st_uid != ::getuid())
            throw SubcommandRefusal{"UnsafeStateFile"};
        // Tested before an entry is added: the 1,000,000th is still taken, the next one is
        // refused.
        if (entries.size() == kMostFiles)
            throw SubcommandRefusal{"UnrecognizedHostState"};
        if (S_ISDIR(info.st_mode)) {
            // A folder is listed before what it holds, as in "a", "a/b", "a/b/c". eraseStateData
            // relies on this: walking the list backwards gives it the deepest folder first.
            entries.push_back({path, true, 0});
            scan(directory, path, entries);
        } else if (S_ISREG(info.st_mode)) {
            entries.push_back({path, false, static_cast<std::uint64_t>(info.st_size)});
        } else {
            throw SubcommandRefusal{"UnsafeStateFile"};
        }
    }
}

std::vector<Entry> scanState(const std::filesystem::path& directory) {
    std::vector<Entry> entries;
    scan(directory, "", entries);
    return entries;
}

// Builds one record for each entry and hashes them all. A file "a" of 5 bytes gives "f a", a zero
// byte, "5" and a line feed. A path cannot contain a zero byte, so it marks the end of the name
// even when the name holds spaces or line feeds.
std::string manifestDigest(const std::vector<Entry>& entries) {
    std::string manifest;
    for (const Entry& e : entries) {
        manifest += e.folder ? "d " : "f ";
        manifest += e.path;
        manifest += '\0';
        manifest += std::to_string(e.size);
        manifest += '\n';
    }
    return coreHexString(CoreDigest::sha256(asBytes(manifest)));
}

// Describes the workspaces folder that an erase leaves behind, or gives nullopt when there is no
// real folder of that name, which is the same test keptAtTop makes.
std::optional<boost::json::object> retainedWorkspaces(const std::filesystem::path& directory) {
    const std::filesystem::path folder = directory / kWorkspacesFolder;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    // Counts the direct subfolders only. A link to a folder is not counted, because symlink_status
    // does not follow it.
    std::uint64_t checkouts = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        checkouts += it->symlink_status().type() == std::filesystem::file_type::directory;
    return boost::json::object{{"device", static_cast<std::uint64_t>(info.st_dev)},
                               {"inode", static_cast<std::uint64_t>(info.st_ino)},
                               {"checkouts", checkouts}};
}

boost::json::array entriesJSON(const std::vector<Entry>& entries) {
    boost::json::array list;
    for (const Entry& e : entries)
        list.push_back(
            boost::json::object{{"path", e.path}, {"folder", e.folder}, {"size", e.size}});
    return list;
}

void save(const std::filesystem::path& directory, const std::string& operation,
          const StoredErasure& stored) {
    const std::filesystem::path folder = recordFolder(directory);
    // EEXIST is no failure, but it is also what mkdir reports for a file or a link of that name,
    // so whatever is there goes through checkStateDirectory before it is used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw SubcommandRefusal{"UnsafeStateDirectory"};
    checkStateDirectory(folder);
    const boost::json::object file{{"record", stored.record},
                                   {"entries", entriesJSON(stored.entries)}};
    // The mode has to stay the one load demands with exactMode, or a record could not be read
    // back.
    files::writeAtomically(recordPath(directory, operation),
                           json::writeBytes(file, json::WriteOptions::sorted()), 0600);
}

std::optional<StoredErasure> load(const std::filesystem::path& directory,
                                  const std::string& operation) {
    const std::filesystem::path path = recordPath(directory, operation);
    if (!present(path))
        return std::nullopt;
    checkStateDirectory(recordFolder(directory));
    // Whatever goes wrong while reading, from the file's mode to a member of the wrong type, ends
    // in one refusal, so a damaged record is not taken for a missing one.
    try {
        files::ReadCheck check;
        check.limit = kLongestRecordFile;
        check.exactMode = 0600;
        const boost::json::value value = json::parse(ByteView(files::readChecked(path, check)));
        json::ObjectReader r(value);
        StoredErasure stored{json::asObject(r.value("record"), r.pathOf("record")), {}};
        stored.entries = r.list("entries", [](const boost::json::value& v, const std::string& p) {
            json::ObjectReader e(v, p);
            return Entry{e.string("path"), e.boolean("folder"), e.integer<std::uint64_t>("size")};
        });
        return stored;
    } catch (const std::exception&) {
        throw SubcommandRefusal{"UnsafeStateFile"};
    }
}

std::string phaseOf(const StoredErasure& stored) {
    return std::string(stored.record.at("phase").as_string());
}

const boost::json::object& reviewOf(const StoredErasure& stored) {
    return stored.record.at("review").as_object();
}

std::string text(const boost::json::object& o, const char* key) {
    return std::string(o.at(key).as_string());
}

// "StateErasureBusy" while another operation's deletion has begun and not finished.
void refuseWhileAnotherErases(const std::filesystem::path& directory,
                              const std::string& operation) {
    const std::filesystem::path folder = recordFolder(directory);
    if (!present(folder))
        return;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".json") || name == operation + ".json")
            continue;
        // Cuts the five characters of ".json" off, so "abc.json" is loaded as operation "abc". A
        // record that load refuses stops this operation as well.
        const auto other = load(directory, name.substr(0, name.size() - 5));
        if (other && phaseOf(*other) == "erasing")
            throw SubcommandRefusal{"StateErasureBusy"};
    }
}

// The host as it stands must still be the reviewed one, with the same list of entries.
void checkUnchanged(const std::filesystem::path& directory, const StoredErasure& stored) {
    const boost::json::object& review = reviewOf(stored);
    if (present(directory / kRunningMarker))
        throw SubcommandRefusal{"HostRecoveryRequired"};
    const StandinState state = readState(directory);
    if (hostText(state) != text(review, "host") ||
        publicKeyText(state) != text(review, "public_key"))
        throw SubcommandRefusal{"StateIdentityChanged"};
    // Reached only when the identity still matches: this is the same host, but it was launched
    // again or its entries differ from the reviewed list.
    if (launchGeneration(directory) != text(review, "launch_generation") ||
        scanState(directory) != stored.entries)
        throw SubcommandRefusal{"StateReviewExpired"};
}

// How a reviewed name below D is reached. Through real folders only, so a folder swapped for a
// link never leads a deletion outside D; a missing folder on the way means an earlier, interrupted
// erase already removed it, and the name with it.
enum class Reach { folders, gone, changed };

// Looks at each folder on the way but not at the last name, which the caller examines itself: for
// "a/b/c" it checks "a" and "a/b". A name directly in the folder has nothing on the way and gives
// `folders` at once.
Reach reach(const std::filesystem::path& directory, const std::string& path) {
    std::filesystem::path at = directory;
    const std::filesystem::path relative(path);
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        if (std::next(part) == relative.end())
            break;
        at /= *part;
        struct stat info {};
        // Only a missing folder can be the work of an earlier erase. Another error, such as a lack
        // of permission, counts as a change and stops the deletion.
        if (::lstat(at.c_str(), &info) != 0)
            return errno == ENOENT ? Reach::gone : Reach::changed;
        if (!S_ISDIR(info.st_mode))
            return Reach::changed;
    }
    return Reach::folders;
}

} // namespace

std::string reviewStateData(const std::filesystem::path& directory, const std::string& operation) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    // A second call with the same operation answers from the stored record, whatever its phase,
    // and scans nothing. A review that has expired therefore needs a new operation id.
    if (auto stored = load(directory, operation))
        return answer(stored->record);
    const StandinState state = readState(directory);
    if (present(directory / kRunningMarker))
        throw SubcommandRefusal{"HostRecoveryRequired"};
    refuseWhileAnotherErases(directory, operation);

    StoredErasure stored;
    stored.entries = scanState(directory);
    std::uint64_t files = 0, bytes = 0;
    for (const Entry& e : stored.entries) {
        files += !e.folder;
        bytes += e.size;
    }
    // The device and inode let eraseStateData tell this folder from another one put at the same
    // path later.
    const FolderIdentity identity = folderIdentity(directory);
    boost::json::object review{{"operation_id", operation},
                               {"host", hostText(state)},
                               {"public_key", publicKeyText(state)},
                               {"state_directory", canonicalText(directory)},
                               {"directory_device", identity.device},
                               {"directory_inode", identity.inode},
                               {"launch_generation", launchGeneration(directory)},
                               {"counts", countsJSON(state)},
                               {"files", files},
                               {"bytes", bytes},
                               {"manifest_digest", manifestDigest(stored.entries)}};
    if (auto kept = retainedWorkspaces(directory))
        review["retained_workspaces"] = std::move(*kept);
    // Computed once the review is whole, retained workspaces included, and before it is moved into
    // the record. It covers the manifest digest, so confirming the fingerprint confirms the list
    // of entries as well. Sorted keys keep the hashed text independent of the order in which
    // members were added.
    const std::string fingerprint = coreHexString(
        CoreDigest::sha256(asBytes(json::write(review, json::WriteOptions::sorted()))));
    stored.record = boost::json::object{{"version", 1},
                                        {"phase", "reviewed"},
                                        {"fingerprint", fingerprint},
                                        {"review", std::move(review)}};
    save(directory, operation, stored);
    return answer(stored.record);
}

std::string stateDataStatus(const std::filesystem::path& directory, const std::string& operation) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    const auto stored = load(directory, operation);
    // An operation without a record is no refusal here: it is answered with null.
    return stored ? answer(stored->record) : answer(nullptr);
}

std::string eraseStateData(const std::filesystem::path& directory, const std::string& operation,
                           const std::string& confirmHost, const std::string& confirmReview,
                           std::optional<std::size_t> stopAfter) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    std::optional<StoredErasure> stored = load(directory, operation);
    if (!stored)
        throw SubcommandRefusal{"StateReviewMissing"};
    const boost::json::object& review = reviewOf(*stored);
    // Both confirmations come before the phase is looked at, so even a finished operation answers
    // only to the right host and fingerprint.
    if (confirmHost != text(review, "host"))
        throw SubcommandRefusal{"StateIdentityChanged"};
    if (confirmReview != text(stored->record, "fingerprint"))
        throw SubcommandRefusal{"StateReviewExpired"};
    const std::string phase = phaseOf(*stored);
    // Calling again after the end deletes nothing and repeats the stored answer.
    if (phase == "complete")
        return answer(stored->record);
    // Checked when an erase resumes as well, since checkUnchanged is skipped then and would not
    // notice another folder at this path.
    const FolderIdentity identity = folderIdentity(directory);
    if (identity.device != review.at("directory_device").to_number<std::uint64_t>() ||
        identity.inode != review.at("directory_inode").to_number<std::uint64_t>())
        throw SubcommandRefusal{"StateDirectoryChanged"};
    // Not repeated for an operation already in "erasing": some entries may be gone by then, the
    // state file among them, so the comparison with the review could no longer succeed.
    if (phase == "reviewed") {
        checkUnchanged(directory, *stored);
        refuseWhileAnotherErases(directory, operation);
        // Saved before the first deletion. From here on other operations are refused as busy, and
        // a later call resumes instead of comparing the folder with the review.
        stored->record["phase"] = "erasing";
        save(directory, operation, *stored);
    }

    // Files first, in list order, then the reviewed folders deepest first and only once empty:
    // anything that appeared since the review stays.
    std::size_t deleted = 0;
    auto deleteOne = [&](const Entry& e) {
        // Ends the process abruptly, with no cleanup, to leave an interrupted erase behind. With
        // `stopAfter` 2, two entries have been deleted and the kill comes when the next one is
        // due; entries that were already gone do not count.
        if (stopAfter && deleted == *stopAfter)
            ::kill(::getpid(), SIGKILL);
        const Reach reached = reach(directory, e.path);
        if (reached == Reach::changed)
            throw SubcommandRefusal{"StateDirectoryChanged"};
        const std::filesystem::path path = directory / e.path;
        struct stat info {};
        if (reached == Reach::gone || ::lstat(path.c_str(), &info) != 0)
            return; // already gone: an earlier, interrupted erase reached it
        // A name that now stands for another kind of thing is not what was reviewed. The erase
        // stops here with the phase still "erasing" and the earlier deletions made.
        if (e.folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
            throw SubcommandRefusal{"StateDirectoryChanged"};
        // rmdir removes only an empty folder, which is what enforces the rule above. A folder that
        // stays is not counted and does not stop the erase.
        if ((e.folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0)
            ++deleted;
    };
    for (const Entry& e : stored->entries)
        if (!e.folder)
            deleteOne(e);
    for (auto e = stored->entries.rbegin(); e != stored->entries.rend(); ++e)
        if (e->folder)
            deleteOne(*e);
    // Synced before "complete" is saved: in the other order, a power failure could leave a record
    // that says complete beside names that are still there.
    files::syncDirectory(directory);
    stored->record["phase"] = "complete";
    save(directory, operation, *stored);
    return answer(stored->record);
}

} // namespace pelko::standin
