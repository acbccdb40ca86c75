#include "core-storage/privacy/core_privacy_gate.h"

#include "core/files/atomic_file.h"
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

constexpr std::size_t kMaxStateBytes = 1024;
constexpr std::size_t kMaxAuthorityBytes = 4096;
constexpr std::size_t kMaxScopeBytes = 256;
constexpr std::string_view kStateFile = "state.json";
constexpr std::string_view kAuthorityFile = "authority";
constexpr std::string_view kOwnersLock = "owners";
constexpr std::string_view kEraserLock = "eraser";
constexpr std::string_view kAssetCacheLock = "asset-cache";

[[noreturn]] void fail(CorePrivacyErrorCase c) {
    throw CorePrivacyError(c);
}

bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// The form two directory paths are compared in: lexically normal, without a trailing slash.
std::string standardized(const std::filesystem::path& directory) {
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool validUtf8(ByteView bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

CorePrivacyStamp stampOf(const struct stat& info) {
    return {static_cast<std::int32_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

// A gate file must be a regular file of this user with exactly one link.
bool privateRegular(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::getuid() && info.st_nlink == 1;
}

int openAt(int directory, std::string_view name, int flags, mode_t mode = 0) {
    const std::string text(name);
    int fd;
    do {
        fd = ::openat(directory, text.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Makes the missing folders above `directory`, each 0700.
void createParents(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> missing;
    for (auto parent = directory.parent_path(); !parent.empty() && parent != parent.parent_path();
         parent = parent.parent_path()) {
        struct stat info {};
        if (::lstat(parent.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            throw files::FileError(files::FileErrorCase::io, parent, errno);
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw files::FileError(files::FileErrorCase::io, *it, errno);
}

} // namespace

// --- descriptors ---

CoreFileDescriptor& CoreFileDescriptor::operator=(CoreFileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int CoreFileDescriptor::release() {
    return std::exchange(fd_, -1);
}

void CoreFileDescriptor::reset() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

// --- stamp-keyed caches ---

template <class Value> class CorePrivacyMetadata {
  public:
    // Returns the cached value when the stamp is unchanged; otherwise reads the whole file with
    // one read and decodes it. A failure leaves the cache as it was.
    template <class Decode> Value load(int fd, const CorePrivacyStamp& stamp, Decode&& decode) {
        std::lock_guard guard(lock_);
        if (saved_ && saved_->first == stamp)
            return saved_->second;
        Bytes bytes(static_cast<std::size_t>(stamp.size));
        ssize_t got;
        do {
            got = ::read(fd, bytes.data(), bytes.size());
        } while (got < 0 && errno == EINTR);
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

struct CorePrivacyGate::Caches {
    CorePrivacyMetadata<State> states;
    CorePrivacyMetadata<std::filesystem::path> authorityReferences;
};

// --- the gate ---

CorePrivacyGate::CorePrivacyGate(std::filesystem::path directory)
    : caches_(std::make_shared<Caches>()), directory_(std::move(directory)) {}

CorePrivacyGate CorePrivacyGate::forStore(const std::filesystem::path& storeFile) {
    auto name = storeFile.filename();
    name += ".privacy";
    return CorePrivacyGate(storeFile.parent_path() / name);
}

CorePrivacyGate CorePrivacyGate::fromDirectory(const std::filesystem::path& directory) {
    return CorePrivacyGate(directory);
}

CoreFileDescriptor CorePrivacyGate::openDirectory() const {
    const std::string path = directory_.string();
    if (path.empty() || hasNul(path) || !directory_.is_absolute())
        fail(CorePrivacyErrorCase::unavailable);
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    CoreFileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.valid()) {
        if (errno != ENOENT)
            fail(CorePrivacyErrorCase::unavailable);
        createParents(directory_);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            fail(CorePrivacyErrorCase::unavailable);
        fd = CoreFileDescriptor(::open(path.c_str(), flags));
        if (!fd.valid())
            fail(CorePrivacyErrorCase::unavailable);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        fail(CorePrivacyErrorCase::unavailable);
    return fd;
}

CorePrivacyGate::State CorePrivacyGate::readState() const {
    auto directory = openDirectory();
    return readState(directory.get());
}

CorePrivacyGate::State CorePrivacyGate::readState(int directoryDescriptor) const {
    CoreFileDescriptor fd(
        openAt(directoryDescriptor, kStateFile, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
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

Bytes CorePrivacyGate::encodeState(const State& state) {
    boost::json::object o;
    o["version"] = state.version;
    o["generation"] = json::fromUuid(state.generation);
    if (state.deletion)
        o["deletion"] = json::fromUuid(*state.deletion);
    if (state.scope)
        o["scope"] = *state.scope;
    if (state.preserveAnalyticsOptOut)
        o["preserveAnalyticsOptOut"] = *state.preserveAnalyticsOptOut;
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
        if (state.version != 1 || (state.scope && state.scope->size() > kMaxScopeBytes))
            fail(CorePrivacyErrorCase::unavailable);
        return state;
    } catch (const json::JsonError&) {
        fail(CorePrivacyErrorCase::unavailable);
    }
}

void CorePrivacyGate::writeFile(std::string_view name, ByteView bytes) const {
    auto directory = openDirectory();
    const std::string temporary = ".state-" + Uuid::random().string();
    CoreFileDescriptor file(openAt(directory.get(), temporary,
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        fail(CorePrivacyErrorCase::unavailable);
    bool ok = false;
    ssize_t written;
    do {
        written = ::write(file.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<std::size_t>(written) == bytes.size() &&
        ::fsync(file.get()) == 0 &&
        ::renameat(directory.get(), temporary.c_str(), directory.get(),
                   std::string(name).c_str()) == 0 &&
        ::fsync(directory.get()) == 0)
        ok = true;
    file.reset();
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    if (!ok)
        fail(CorePrivacyErrorCase::unavailable);
}

std::optional<CorePrivacyGate> CorePrivacyGate::readAuthority(int directoryDescriptor) const {
    CoreFileDescriptor fd(openAt(directoryDescriptor, kAuthorityFile,
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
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
        if (!validUtf8(bytes) || text.empty() || text.front() != '/' || hasNul(text))
            fail(CorePrivacyErrorCase::unavailable);
        std::filesystem::path target(text);
        if (standardized(target) == own)
            fail(CorePrivacyErrorCase::unavailable);
        return target;
    });
    return fromDirectory(path);
}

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
    if (auto existing = authority()) {
        sameAs(*existing);
        return;
    }
    auto directory = openDirectory();
    auto eraser = takeLock(directory.get(), kEraserLock, true, false);
    auto owners = takeLock(directory.get(), kOwnersLock, true, false);
    if (auto existing = authority()) {
        sameAs(*existing);
    } else {
        if (targetPath.size() > kMaxAuthorityBytes)
            fail(CorePrivacyErrorCase::unavailable);
        writeFile(kAuthorityFile, asBytes(targetPath));
    }
    owners->release();
    eraser->release();
}

std::unique_ptr<CorePrivacyLease> CorePrivacyGate::takeLock(int directoryDescriptor,
                                                            std::string_view name, bool exclusive,
                                                            bool wait) const {
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    CoreFileDescriptor fd(openAt(directoryDescriptor, name, flags));
    if (!fd.valid() && errno == ENOENT) {
        fd = CoreFileDescriptor(openAt(directoryDescriptor, name, flags | O_CREAT | O_EXCL, 0600));
        if (!fd.valid() && errno == EEXIST)
            fd = CoreFileDescriptor(openAt(directoryDescriptor, name, flags));
    }
    if (!fd.valid())
        fail(CorePrivacyErrorCase::unavailable);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !privateRegular(info))
        fail(CorePrivacyErrorCase::unavailable);
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    if (!files::lockFile(fd.get(), operation))
        fail(CorePrivacyErrorCase::busy);
    return std::make_unique<CorePrivacyLease>(*this, fd.release());
}

std::unique_ptr<CorePrivacyLease> CorePrivacyGate::acquire(std::optional<Uuid> expected,
                                                           bool followAuthority) const {
    auto directory = openDirectory();
    auto lease = takeLock(directory.get(), kOwnersLock, false, false);
    if (auto root = readAuthority(directory.get())) {
        if (!followAuthority)
            fail(CorePrivacyErrorCase::unavailable);
        lease->authority_ = root->acquire(expected, false);
    }
    const State state = readState(directory.get());
    if (state.deletion)
        fail(CorePrivacyErrorCase::deleting);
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

void CorePrivacyLease::closeDescriptor() {
    if (descriptor_ < 0)
        return;
    files::lockFile(descriptor_, LOCK_UN);
    ::close(std::exchange(descriptor_, -1));
    if (authority_)
        authority_->release();
}

void CorePrivacyLease::validate() const {
    if (descriptor_ < 0)
        fail(CorePrivacyErrorCase::closed);
    const auto state = authority_ ? authority_->gate_.readState() : gate_.readState();
    if (state.deletion || state.generation != generation_)
        fail(CorePrivacyErrorCase::closed);
}

void CorePrivacyLease::upgradeForErasure() {
    if (authority_)
        authority_->upgradeForErasure();
    std::lock_guard guard(mutex_);
    if (descriptor_ < 0)
        fail(CorePrivacyErrorCase::closed);
    if (!files::lockFile(descriptor_, LOCK_EX | LOCK_NB)) {
        if (!files::lockFile(descriptor_, LOCK_SH | LOCK_NB))
            fail(CorePrivacyErrorCase::unavailable);
        fail(CorePrivacyErrorCase::busy);
    }
    const auto state = authority_ ? authority_->gate_.readState() : gate_.readState();
    if (state.deletion || state.generation != generation_)
        fail(CorePrivacyErrorCase::changed);
}

void CorePrivacyLease::downgrade() {
    if (authority_)
        authority_->downgrade();
    std::lock_guard guard(mutex_);
    if (descriptor_ < 0 || !files::lockFile(descriptor_, LOCK_SH | LOCK_NB))
        fail(CorePrivacyErrorCase::unavailable);
}

} // namespace pelko::storage
