/*
 * Controls access to a local store through a private folder that holds a state file, lock files
 * and, optionally, a reference to another gate that acts as its authority. An owner takes a shared
 * lock first and reads the state second, and is turned away while a deletion is recorded or when
 * the generation is not the expected one. The resulting lease remembers its generation, so later
 * checks notice when the state on disk has moved on. To erase, a lease trades its shared lock for
 * an exclusive one. Decoded files are cached by file stamp and shared between copies of a gate.
 */
#include "core-storage/privacy/core_privacy_gate.h"

#include "core-storage/privacy/core_privacy_layout.h"
#include "core/base/utf8.h"
#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/files/file_lock.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelko::storage {

namespace {

using namespace privacy_layout;

// Declared noreturn so that value-returning functions can end in a failure without a dummy return.
[[noreturn]] void fail(CorePrivacyErrorCase c) {
    throw CorePrivacyError(c);
}

// System calls stop at the first NUL, so a path that contains one would open something other than
// the path that was checked.
bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Replacing the file changes its inode, and writing to it in place changes its ctime, so either
// one makes the cached value stale. The size also serves as the length to read.
CorePrivacyStamp stampOf(const struct stat& info) {
    return {static_cast<std::int32_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

// A gate file must be a regular file of this user with exactly one link.
bool privateRegular(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::getuid() && info.st_nlink == 1;
}

} // namespace

// --- stamp-keyed caches ---

template <class Value> class CorePrivacyMetadata {
  public:
    // Returns the cached value when the stamp is unchanged; otherwise reads the whole file with
    // one read and decodes it. A failure leaves the cache as it was.
    template <class Decode> Value load(int fd, const CorePrivacyStamp& stamp, Decode&& decode) {
        // Held during the read and decode as well, so threads that share the cache wait for one
        // decode and do not each do their own.
        std::lock_guard guard(lock_);
        if (saved_ && saved_->first == stamp)
            return saved_->second;
        // Callers have already limited the size to between 1 and the file's maximum, which bounds
        // this allocation.
        Bytes bytes(static_cast<std::size_t>(stamp.size));
        ssize_t got;
        do {
            got = ::read(fd, bytes.data(), bytes.size());
        } while (got < 0 && errno == EINTR);
        // A short read means that the file no longer has the size in its stamp. The partial bytes
        // are never decoded.
        if (got < 0 || static_cast<std::size_t>(got) != bytes.size())
            fail(CorePrivacyErrorCase::unavailable);
        Value value = decode(ByteView(bytes));
        saved_.emplace(stamp, value);
        return value;
    }

  private:
    std::mutex lock_;
    std::optional<std::pair<CorePrivacyStamp, Value>> saved_;
};

// Held through a shared pointer, so a lease's copy of a gate reuses what the original has decoded.
struct CorePrivacyGate::Caches {
    CorePrivacyMetadata<State> states;
    CorePrivacyMetadata<std::filesystem::path> authorityReferences;
};

// --- the gate ---

CorePrivacyGate::CorePrivacyGate(std::filesystem::path directory)
    : caches_(std::make_shared<Caches>()), directory_(std::move(directory)) {}

// The gate folder sits next to the store: for /data/a.db it is /data/a.db followed by the folder
// suffix.
CorePrivacyGate CorePrivacyGate::forStore(const std::filesystem::path& storeFile) {
    auto name = storeFile.filename();
    name += std::string(kFolderSuffix);
    return CorePrivacyGate(storeFile.parent_path() / name);
}

CorePrivacyGate CorePrivacyGate::fromDirectory(const std::filesystem::path& directory) {
    return CorePrivacyGate(directory);
}

// Opens the gate folder and creates it when it is missing, so even a plain read can create it. The
// folder must belong to this user and grant nothing to group or others: mode 0750 fails because
// 0750 & 0077 is 0050.
files::FileDescriptor CorePrivacyGate::openDirectory() const {
    const std::string path = directory_.string();
    if (path.empty() || hasNul(path) || !directory_.is_absolute())
        fail(CorePrivacyErrorCase::unavailable);
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    files::FileDescriptor fd = files::openAt(AT_FDCWD, path.c_str(), flags);
    if (!fd.valid()) {
        // Only a missing folder is created. A symbolic link or a plain file at this path fails the
        // open with another error and is left alone.
        if (errno != ENOENT)
            fail(CorePrivacyErrorCase::unavailable);
        files::createDirectories(directory_.parent_path(), 0700);
        // EEXIST is accepted because another process may create the folder at the same moment. The
        // second open uses the same flags, and the checks below apply whoever made it.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            fail(CorePrivacyErrorCase::unavailable);
        fd = files::openAt(AT_FDCWD, path.c_str(), flags);
        if (!fd.valid())
            fail(CorePrivacyErrorCase::unavailable);
    }
    struct stat info {};
    // Examines the open descriptor and not the path, so the folder that was checked is the one
    // later opens are relative to.
    if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        fail(CorePrivacyErrorCase::unavailable);
    return fd;
}

CorePrivacyGate::State CorePrivacyGate::readState() const {
    auto directory = openDirectory();
    return readState(directory.get());
}

// A missing file means the initial state, but an unreadable or malformed one is an error. Treating
// damage as a fresh start could hide a recorded deletion.
CorePrivacyGate::State CorePrivacyGate::readState(int directoryDescriptor) const {
    // O_NONBLOCK keeps the open from hanging if the name turns out to be a pipe; the regular-file
    // check then rejects it.
    files::FileDescriptor fd = files::openAt(directoryDescriptor, kStateFile,
                                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (!fd.valid()) {
        if (errno == ENOENT)
            return State::initial();
        fail(CorePrivacyErrorCase::unavailable);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !privateRegular(info) || info.st_size < 1 ||
        static_cast<std::size_t>(info.st_size) > kMaxStateBytes)
        fail(CorePrivacyErrorCase::unavailable);
    return caches_->states.load(fd.get(), stampOf(info), decodeState);
}

// The key names must match those read in decodeState. Sorted keys give equal states equal bytes.
Bytes CorePrivacyGate::encodeState(const State& state) {
    boost::json::object o;
    o["version"] = state.version;
    o["generation"] = json::fromUuid(state.generation);
    json::setIfPresent(o, "deletion", state.deletion, json::fromUuid);
    json::setIfPresent(o, "scope", state.scope);
    json::setIfPresent(o, "preserveAnalyticsOptOut", state.preserveAnalyticsOptOut);
    return json::writeBytes(o, json::WriteOptions::sorted());
}

CorePrivacyGate::State CorePrivacyGate::decodeState(ByteView bytes) {
    try {
        const auto root = json::parse(bytes);
        json::ObjectReader reader(root, "state");
        State state;
        state.version = reader.integer<std::int64_t>("version");
        state.generation = reader.uuid("generation");
        state.deletion = reader.optionalUuid("deletion");
        state.scope = reader.optionalString("scope");
        state.preserveAnalyticsOptOut = reader.optionalBoolean("preserveAnalyticsOptOut");
        // Only version 1 is accepted, and the scope is measured in bytes, not characters.
        if (state.version != 1 || (state.scope && state.scope->size() > kMaxScopeBytes))
            fail(CorePrivacyErrorCase::unavailable);
        return state;
    } catch (const json::JsonError&) {
        fail(CorePrivacyErrorCase::unavailable);
    }
}

// The random suffix gives each write its own temporary name, so two writers do not collide on it.
void CorePrivacyGate::writeFile(std::string_view name, ByteView bytes) const {
    auto directory = openDirectory();
    const std::string temporary = std::string(kTemporaryPrefix) + Uuid::random().string();
    try {
        files::writeAtomicallyAt(directory.get(), name, bytes,
                                 files::AtomicWrite{.mode = 0600, .temporaryName = temporary});
    } catch (const files::FileError&) {
        fail(CorePrivacyErrorCase::unavailable);
    }
}

// Returns nullopt when no reference file exists. The path is parsed and checked once per file
// stamp; a failed check is not cached, so the next call tries again.
std::optional<CorePrivacyGate> CorePrivacyGate::readAuthority(int directoryDescriptor) const {
    files::FileDescriptor fd = files::openAt(directoryDescriptor, kAuthorityFile,
                                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (!fd.valid()) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(CorePrivacyErrorCase::unavailable);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !privateRegular(info) || info.st_size < 1 ||
        static_cast<std::size_t>(info.st_size) > kMaxAuthorityBytes)
        fail(CorePrivacyErrorCase::unavailable);
    const std::string own = standardized(directory_);
    auto path = caches_->authorityReferences.load(fd.get(), stampOf(info), [&](ByteView bytes) {
        const std::string text = toString(bytes);
        // The reference must be an absolute path, since a relative one would depend on the working
        // directory.
        if (!isValidUTF8(bytes) || text.empty() || text.front() != '/' || hasNul(text))
            fail(CorePrivacyErrorCase::unavailable);
        std::filesystem::path target(text);
        // Compares standardized paths, so a reference that merely spells this folder differently
        // is still recognized as pointing to itself.
        if (standardized(target) == own)
            fail(CorePrivacyErrorCase::unavailable);
        return target;
    });
    return fromDirectory(path);
}

// Follows the reference one step and fails if the gate it reaches has a reference of its own.
std::optional<CorePrivacyGate> CorePrivacyGate::authority() const {
    std::optional<CorePrivacyGate> found;
    {
        auto directory = openDirectory();
        found = readAuthority(directory.get());
    }
    if (!found)
        return std::nullopt;
    auto directory = found->openDirectory();
    if (found->readAuthority(directory.get()))
        fail(CorePrivacyErrorCase::unavailable); // an authority may not delegate further
    return found;
}

// Makes the target this gate's authority. Adopting the same target again does nothing, while a
// different one is refused, so a reference is never replaced here.
void CorePrivacyGate::adoptAuthority(const CorePrivacyGate& target) const {
    const std::string targetPath = standardized(target.directory_);
    if (standardized(directory_) == targetPath)
        fail(CorePrivacyErrorCase::unavailable);
    if (target.authority())
        fail(CorePrivacyErrorCase::unavailable);
    auto sameAs = [&](const CorePrivacyGate& existing) {
        if (standardized(existing.directory_) != targetPath)
            fail(CorePrivacyErrorCase::unavailable);
    };
    // Checked before locking so that a repeated call succeeds even while owners hold their shared
    // locks.
    if (auto existing = authority()) {
        sameAs(*existing);
        return;
    }
    auto directory = openDirectory();
    // Neither lock waits, so an owner that still holds a lease makes this fail with busy. No owner
    // can acquire this gate while its authority is being written.
    auto eraser = takeLock(directory.get(), kEraserLock, true, false);
    auto owners = takeLock(directory.get(), kOwnersLock, true, false);
    // Another process may have adopted an authority between the first check and the locks.
    if (auto existing = authority()) {
        sameAs(*existing);
    } else {
        // readAuthority rejects a longer file, so writing one would leave the gate unusable.
        if (targetPath.size() > kMaxAuthorityBytes)
            fail(CorePrivacyErrorCase::unavailable);
        writeFile(kAuthorityFile, asBytes(targetPath));
    }
    owners->release();
    eraser->release();
}

// Opens or creates the lock file, applies the same ownership checks as for the other gate files,
// then locks it. A lock that cannot be had is reported as busy.
std::unique_ptr<CorePrivacyLease> CorePrivacyGate::takeLock(int directoryDescriptor,
                                                            std::string_view name, bool exclusive,
                                                            bool wait) const {
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    files::FileDescriptor fd = files::openOrCreateAt(directoryDescriptor, name, flags, 0600);
    if (!fd.valid())
        fail(CorePrivacyErrorCase::unavailable);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !privateRegular(info))
        fail(CorePrivacyErrorCase::unavailable);
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    if (!files::lockFile(fd.get(), operation))
        fail(CorePrivacyErrorCase::busy);
    // The descriptor now belongs to the lease, which unlocks and closes it.
    return std::make_unique<CorePrivacyLease>(*this, fd.release());
}

// Takes the shared lock before reading any state, so an eraser holding the exclusive lock keeps
// new owners out. If a later check fails, the lease's destructor gives the lock back.
std::unique_ptr<CorePrivacyLease> CorePrivacyGate::acquire(std::optional<Uuid> expected,
                                                           bool followAuthority) const {
    auto directory = openDirectory();
    auto lease = takeLock(directory.get(), kOwnersLock, false, false);
    if (auto root = readAuthority(directory.get())) {
        if (!followAuthority)
            fail(CorePrivacyErrorCase::unavailable);
        // Passing false makes the authority refuse a reference of its own, which limits the chain
        // to one step.
        lease->authority_ = root->acquire(expected, false);
    }
    const State state = readState(directory.get());
    // Looks at this gate's own state even when an authority exists; the authority's state was
    // checked by its own acquire.
    if (state.deletion)
        fail(CorePrivacyErrorCase::deleting);
    // The authority's generation takes precedence. If this gate records A and its authority B, a
    // caller that expects A gets changed, and the lease carries B.
    const Uuid current = lease->authority_ ? lease->authority_->generation_ : state.generation;
    if (expected && *expected != current)
        fail(CorePrivacyErrorCase::changed);
    lease->generation_ = current;
    return lease;
}

std::unique_ptr<CorePrivacyLease> CorePrivacyGate::assetCacheLease(bool exclusive,
                                                                   Uuid expected) const {
    auto owner = acquire(expected, true);
    auto directory = openDirectory();
    auto lease = takeLock(directory.get(), kAssetCacheLock, exclusive, false);
    lease->generation_ = owner->generation_;
    // The cache lease keeps the owner lease alive, and releasing the cache lease releases the
    // owner too.
    lease->authority_ = std::move(owner);
    return lease;
}

// --- leases ---

CorePrivacyLease::CorePrivacyLease(CorePrivacyGate gate, int descriptor)
    : gate_(std::move(gate)), descriptor_(descriptor) {}

CorePrivacyLease::~CorePrivacyLease() {
    release();
}

void CorePrivacyLease::release() {
    std::lock_guard guard(mutex_);
    closeDescriptor();
}

// The caller must hold mutex_. A negative descriptor marks a released lease, so a second release
// does nothing.
void CorePrivacyLease::closeDescriptor() {
    if (descriptor_ < 0)
        return;
    // Unlocks explicitly because a duplicate of the descriptor, such as one inherited by a child
    // process, would otherwise keep the lock after the close.
    files::lockFile(descriptor_, LOCK_UN);
    ::close(std::exchange(descriptor_, -1));
    if (authority_)
        authority_->release();
}

// Reads the state again on each call. A recorded deletion or a new generation gives closed, the
// same answer as for a released lease.
void CorePrivacyLease::validate() const {
    if (descriptor_ < 0)
        fail(CorePrivacyErrorCase::closed);
    const auto state = authority_ ? authority_->gate_.readState() : gate_.readState();
    if (state.deletion || state.generation != generation_)
        fail(CorePrivacyErrorCase::closed);
}

// Upgrades the authority before this lease, and does not wait at either step.
void CorePrivacyLease::upgradeForErasure() {
    if (authority_)
        authority_->upgradeForErasure();
    std::lock_guard guard(mutex_);
    if (descriptor_ < 0)
        fail(CorePrivacyErrorCase::closed);
    if (!files::lockFile(descriptor_, LOCK_EX | LOCK_NB)) {
        // Converting a lock is not atomic: the shared lock can be gone once the exclusive attempt
        // fails. It is taken again so that the caller still holds its lease after busy; if that
        // fails too, the result is unavailable.
        if (!files::lockFile(descriptor_, LOCK_SH | LOCK_NB))
            fail(CorePrivacyErrorCase::unavailable);
        fail(CorePrivacyErrorCase::busy);
    }
    // The lock may have been dropped for a moment during the conversion, so the state is read
    // again under the exclusive lock.
    const auto state = authority_ ? authority_->gate_.readState() : gate_.readState();
    if (state.deletion || state.generation != generation_)
        fail(CorePrivacyErrorCase::changed);
}

// Returns to shared locks, the authority first, so that other owners can acquire again. A lease
// that was already released gives unavailable here, not closed.
void CorePrivacyLease::downgrade() {
    if (authority_)
        authority_->downgrade();
    std::lock_guard guard(mutex_);
    if (descriptor_ < 0 || !files::lockFile(descriptor_, LOCK_SH | LOCK_NB))
        fail(CorePrivacyErrorCase::unavailable);
}

} // namespace pelko::storage
