/*
 * Passes envelopes of text and files from a sender to a reader through a folder, one subfolder per
 * envelope, named by its UUID. Sending builds the subfolder under a staging name, syncs it and
 * renames it into place, so a listing sees a whole envelope or none. Reading attachments and
 * removing both start by listing again and go on only if the caller's envelope still equals one on
 * disk. Operations run under a privacy lease bound to the generation read at construction; they
 * call one another while holding it, so leases must be able to nest. Submitters also exclude each
 * other through a lock file beside the folder.
 */
#include "core-storage/share_inbox/core_share_inbox.h"

#include "core-storage/errors/core_database_error.h"
#include "core/attachments/asset_error.h"
#include "core/base/utf8.h"
#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/files/file_lock.h"
#include "core/platform/user_directories.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace pelko::storage {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(CoreDatabaseErrorCase c) {
    throw CoreDatabaseError(c);
}

// A symbolic link at `path` is `invalidValue`; an item that cannot be looked at passes.
void refuseSymbolicLink(const fs::path& path) {
    struct stat status {};
    // lstat describes the link itself; stat would follow it, and S_ISLNK could then never be true.
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        fail(CoreDatabaseErrorCase::invalidValue);
}

// A regular file of at most `limit` bytes, read whole through one handle that follows no link.
Bytes readBoundedFile(const fs::path& path, std::uint64_t limit) {
    refuseSymbolicLink(path);
    struct stat status {};
    // A missing file has to surface as FileError: envelopes() catches that type to recognise an
    // envelope removed during its listing.
    if (::lstat(path.c_str(), &status) != 0)
        throw files::FileError(files::FileErrorCase::io, path, errno);
    // A size equal to the limit passes. The file can still grow after this look, so the limit is
    // handed to the read as well.
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > limit)
        fail(CoreDatabaseErrorCase::invalidValue);
    return files::readChecked(path, static_cast<std::size_t>(limit));
}

void writeDurably(ByteView bytes, const fs::path& path) {
    files::writeAtomically(path, bytes);
}

void syncDirectory(const fs::path& folder) {
    try {
        // A failed directory sync reaches callers as a storage error, while failed writes and
        // renames stay FileError.
        files::syncDirectory(folder);
    } catch (const files::FileError&) {
        fail(CoreDatabaseErrorCase::storage);
    }
}

// Every entry of the folder, hidden names included.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A failed open or increment ends the loop with `error` set, and the check below then throws,
    // so a partial listing is never returned.
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        throw files::FileError(files::FileErrorCase::io, folder, error.value());
    return names;
}

fs::path withoutTrailingSeparators(fs::path path) {
    std::string text = path.string();
    // "/a/inbox/" becomes "/a/inbox", while "/" alone stays. With the slash kept, parent_path()
    // would give "/a/inbox" itself, putting the privacy folder, catalog and lock file inside the
    // inbox, and filename() would be empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// The gate's initialiser reads directory_, so directory_ must be declared before privacyGate_ in
// the class.
CoreShareInbox::CoreShareInbox(fs::path directory)
    : directory_(withoutTrailingSeparators(std::move(directory))),
      privacyGate_(CorePrivacyGate::fromDirectory(directory_.parent_path() / kPrivacyFolder)),
      stepHook_(std::make_shared<std::function<void(std::string_view)>>()) {
    // A failed lease does not make construction throw. The exception is kept, and acquireLease()
    // rethrows it on every later operation.
    try {
        auto lease = privacyGate_.acquire(std::nullopt, true);
        privacyEpoch_ = lease->generation();
        lease->release();
    } catch (...) {
        privacyFailure_ = std::current_exception();
    }
}

std::optional<fs::path> CoreShareInbox::defaultContainer() {
    // The data home is the parent of the application's own data folder.
    const fs::path data = platform::pelkoDataDirectory().parent_path();
    // A data folder such as "/x" has the parent "/", which is refused just like an empty or
    // relative path.
    if (data.empty() || !data.is_absolute() || data == "/")
        return std::nullopt;
    return data / kAppGroup;
}

CoreShareInbox CoreShareInbox::appGroup(const std::optional<fs::path>& container) {
    // A container given by the caller wins over the default; having neither, or an empty path, is
    // a storage error.
    const auto folder = container ? std::optional<fs::path>(*container) : defaultContainer();
    if (!folder || folder->empty())
        fail(CoreDatabaseErrorCase::storage);
    return CoreShareInbox(*folder / kInboxFolder);
}

void CoreShareInbox::setStepHookForTesting(std::function<void(std::string_view)> hook) {
    *stepHook_ = std::move(hook);
}

void CoreShareInbox::step(std::string_view name) const {
    // Without a hook the std::function is empty, and calling it would throw
    // std::bad_function_call.
    if (*stepHook_)
        (*stepHook_)(name);
}

std::unique_ptr<CorePrivacyLease> CoreShareInbox::acquireLease() const {
    if (privacyFailure_)
        std::rethrow_exception(privacyFailure_);
    return privacyGate_.acquire(privacyEpoch_, true);
}

void CoreShareInbox::prepareDirectory() const {
    refuseSymbolicLink(directory_);
    files::createDirectories(directory_, 0700);
}

std::vector<CoreShareDestination> CoreShareInbox::destinations() const {
    const auto lease = acquireLease();
    const fs::path catalog = directory_.parent_path() / kCatalogFile;
    struct stat status {};
    // No catalog means no destinations, so submit() then refuses every target. Other lstat
    // failures fall through to the read, which reports them.
    if (::lstat(catalog.c_str(), &status) != 0 && errno == ENOENT)
        return {};
    auto decoded = CoreShareCatalog::decode(readBoundedFile(catalog, kLongestCatalog));
    decoded.check();
    return std::move(decoded.sessions);
}

CoreShareEnvelope CoreShareInbox::submit(const CoreShareDestination& destination,
                                         std::string_view text,
                                         const std::vector<CoreShareFile>& files) const {
    const auto lease = acquireLease();
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += file.data.size();
    // Text or files may be missing, but not both. The byte limit applies to the sum of all files,
    // and everything is checked before the disk is changed.
    if (text.size() > kLongestText || !isValidUTF8(text) || files.size() > kMostFiles ||
        (text.empty() && files.empty()) || total > kMostFileBytes)
        fail(CoreDatabaseErrorCase::invalidValue);
    const auto known = destinations();
    // A destination is known when its target matches a catalog entry; its other fields are not
    // compared.
    if (std::none_of(known.begin(), known.end(),
                     [&](const auto& d) { return d.target == destination.target; }))
        fail(CoreDatabaseErrorCase::invalidValue);
    prepareDirectory();

    // Two senders that both counted before either published would leave more envelopes than a
    // listing accepts: the count and the rename that publishes happen under one lock.
    const auto lock = files::FileLock::exclusive(directory_.parent_path() /
                                                 (directory_.filename().string() + ".lock"));
    // Refusing at kMostEnvelopes, not above it, leaves room for the one about to be added: a
    // listing throws only beyond that number. The second count covers every entry, including
    // staging folders and half-removed ones. remove() does not take this lock, so the count may
    // fall meanwhile, but no other submitter can raise it.
    if (envelopes().size() >= kMostEnvelopes || entriesOf(directory_).size() > kMostEntries)
        fail(CoreDatabaseErrorCase::invalidValue);
    step("submit.counted");

    CoreShareEnvelope envelope;
    envelope.id = Uuid::random();
    envelope.destination = destination;
    envelope.text = std::string(text);
    envelope.createdAt = json::Date::now();
    // Staging lies inside the inbox, so the rename stays within one directory. The prefix must
    // keep the name from parsing as a UUID, or listings would read an unfinished envelope.
    const fs::path staging = directory_ / (std::string(kStagingPrefix) + envelope.id.string());
    if (::mkdir(staging.c_str(), 0700) != 0)
        throw files::FileError(files::FileErrorCase::io, staging, errno);
    const fs::path published = directory_ / envelope.id.string();
    bool moved = false;
    try {
        ::chmod(staging.c_str(), 0700);
        for (const auto& file : files) {
            envelope.attachments.push_back(CoreAssetDescriptor::hashing(
                file.data, destination.target, CoreIdentity::random(), file.name, file.mime));
            // The file is named after the asset id, not the sender's file name, which goes only
            // into the descriptor. attachmentData() rebuilds the same name, so both places must
            // change together.
            writeDurably(file.data,
                         staging / (envelope.attachments.back().assetID().text() + ".bin"));
        }
        // Written after the attachments, because the encoded envelope includes the descriptors
        // collected in the loop.
        writeDurably(envelope.encode(), staging / kEnvelopeFile);
        // The folder's entries are synced before the rename, so that a crash cannot leave a
        // published name whose files were never recorded.
        syncDirectory(staging);
        if (::rename(staging.c_str(), published.c_str()) != 0)
            throw files::FileError(files::FileErrorCase::io, published, errno);
        moved = true;
        // This makes the rename itself durable. If it fails the caller gets an error although the
        // envelope is already listed.
        syncDirectory(directory_);
    } catch (...) {
        // Once renamed the envelope is in place; the next listing finds it.
        if (!moved) {
            // A cleanup error is dropped so that the original exception is the one rethrown.
            std::error_code ignored;
            fs::remove_all(staging, ignored);
        }
        throw;
    }
    return envelope;
}

std::vector<CoreShareEnvelope> CoreShareInbox::envelopes() const {
    const auto lease = acquireLease();
    refuseSymbolicLink(directory_);
    struct stat status {};
    if (::lstat(directory_.c_str(), &status) != 0 && errno == ENOENT)
        return {};
    std::vector<std::string> kept;
    // Only UUID names count as envelopes, which skips staging folders and those being removed.
    for (auto& name : entriesOf(directory_))
        if (Uuid::parse(name))
            kept.push_back(std::move(name));
    // Too many envelopes fail the whole listing; it is not cut short.
    if (kept.size() > kMostEnvelopes)
        fail(CoreDatabaseErrorCase::invalidValue);
    std::vector<CoreShareEnvelope> found;
    found.reserve(kept.size());
    for (const auto& name : kept) {
        const fs::path folder = directory_ / name;
        try {
            found.push_back(readEnvelope(folder));
        } catch (const files::FileError&) {
            // Another process took it away between the listing and the read: it is no longer
            // waiting, and counting or listing goes on without it.
            struct stat gone {};
            // The folder itself is examined, not the file: remove() renames the folder away first,
            // so its absence means a removal. A folder still present without a readable envelope
            // is a real error and is rethrown.
            if (::lstat(folder.c_str(), &gone) != 0 && errno == ENOENT)
                continue;
            throw;
        }
    }
    // Newest first; envelopes with equal times keep the order in which the directory returned
    // them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    return found;
}

CoreShareEnvelope CoreShareInbox::readEnvelope(const fs::path& folder) const {
    // Checked separately because the file check below covers only the last path component, and a
    // linked folder would be followed.
    refuseSymbolicLink(folder);
    auto envelope =
        CoreShareEnvelope::decode(readBoundedFile(folder / kEnvelopeFile, kLongestEnvelope));
    // The envelope must agree with the name of the folder it was found in.
    envelope.check(folder.filename().string());
    return envelope;
}

std::vector<Bytes> CoreShareInbox::attachmentData(const CoreShareEnvelope& envelope) const {
    const auto lease = acquireLease();
    const auto listed = envelopes();
    if (std::find(listed.begin(), listed.end(), envelope) == listed.end())
        fail(CoreDatabaseErrorCase::draftConflict);
    const fs::path folder = directory_ / envelope.id.string();
    std::vector<Bytes> data;
    std::uint64_t total = 0;
    for (const auto& attachment : envelope.attachments) {
        Bytes bytes =
            readBoundedFile(folder / (attachment.assetID().text() + ".bin"), kMostFileBytes);
        total += bytes.size();
        // The cheap total and size comparisons run before the hash. One mismatch discards
        // everything read so far, so callers get all attachments, in envelope order, or none.
        if (total > kMostFileBytes || bytes.size() != attachment.size() ||
            CoreDigest::sha256(bytes) != attachment.sha256())
            throw CoreAssetError(CoreAssetErrorCase::changedAsset);
        data.push_back(std::move(bytes));
    }
    return data;
}

void CoreShareInbox::remove(const CoreShareEnvelope& envelope) const {
    const auto lease = acquireLease();
    const auto listed = envelopes();
    if (std::find(listed.begin(), listed.end(), envelope) == listed.end())
        fail(CoreDatabaseErrorCase::draftConflict);
    // Folders an interrupted removal left behind; another reader may be deleting one right now,
    // so what cannot be removed is left for a later turn.
    for (const auto& name : entriesOf(directory_))
        if (name.starts_with(kRemovingPrefix)) {
            std::error_code ignored;
            fs::remove_all(directory_ / name, ignored);
        }
    // Renamed away first: a recursive delete cut short must not leave a folder under the
    // envelope's name without its `candidate.json`, which every listing would refuse.
    const std::string name = envelope.id.string();
    const fs::path hidden = directory_ / (std::string(kRemovingPrefix) + name);
    std::error_code error;
    // From this rename on, listings no longer show the envelope. Of two readers removing it at
    // once, one succeeds here and the other gets draftConflict.
    fs::rename(directory_ / name, hidden, error);
    if (error == std::errc::no_such_file_or_directory)
        fail(CoreDatabaseErrorCase::draftConflict); // another reader removed it meanwhile
    if (error)
        throw files::FileError(files::FileErrorCase::io, directory_ / name, error.value());
    // The rename is made durable before deletion starts, so a crash cannot bring back the old name
    // with part of its contents gone.
    syncDirectory(directory_);
    step("remove.hidden");
    ::unlink((hidden / kEnvelopeFile).c_str());
    step("remove.deleting");
    fs::remove_all(hidden, error);
    // A later remove clearing leftovers may have deleted part of it first.
    if (error && fs::symlink_status(hidden).type() != fs::file_type::not_found)
        throw files::FileError(files::FileErrorCase::io, hidden, error.value());
    syncDirectory(directory_);
}

} // namespace pelko::storage
