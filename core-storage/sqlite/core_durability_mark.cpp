/*
 * Keeps a checksummed record that tells whether the database and its log, as they stand on disk,
 * were synced. A commit raises the claim counter, and once the files are synced, publishing copies
 * that number to the published counter together with the boot identity and what lstat says of both
 * files. The record counts as clean while the counters, the boot and the files all still match.
 * Claimants hold "writers" shared, and changes to the record need its own exclusive lock, taken
 * after "writers" where both are needed.
 */
#include "core-storage/sqlite/core_durability_mark.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core-storage/sqlite/storage_log.h"
#include "core/files/file_descriptor.h"
#include "core/files/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::storage {

namespace {

// 160 / 8 = 20 words; the last one, at byte 152, is the checksum of the rest.
constexpr std::size_t kWordCount = kCoreDurabilityRecordSize / 8;
constexpr std::size_t kChecksummedBytes = kCoreDurabilityRecordSize - 8;
// Leaves room for the + 1 and + 2 that callers add: the largest start is 2^63, well inside 64
// bits.
constexpr std::uint64_t kMaxBase = (1ull << 63) - 2;
// A log shorter than a WAL header holds no frames; it observes like no log at all.
constexpr std::uint64_t kMinimumLogBytes = 32;

// The detail is an errno, or 0 when a check failed without one.
[[noreturn]] void failMark(int detail = 0) {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage, detail);
}

// Shifts fix the byte order whatever the host's: 0x0102 is stored as 02 01 followed by six zeros.
void putWord(std::uint8_t* out, std::uint64_t word) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::uint64_t getWord(const std::uint8_t* in) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | in[i];
    return word;
}

// Uniform over 0 ... 2^63 - 2 from the system random source.
std::uint64_t randomBase() {
    for (;;) {
        std::uint64_t value = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        std::size_t filled = 0;
        // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on
        // until all eight are filled.
        while (filled < sizeof value) {
            const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                failMark(errno);
            }
            filled += static_cast<std::size_t>(got);
        }
        value &= ~(1ull << 63);
        // With the top bit cleared, just 2^63 - 1 is out of range; drawing again instead of
        // folding it keeps the values uniform.
        if (value <= kMaxBase)
            return value;
    }
}

// The kernel's boot_id changes with every boot and never with the wall clock.
std::optional<CoreBootTime> readBootIdentity() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text;
    if (!std::getline(in, text))
        return std::nullopt;
    // A nil id would equal the zero boot identity that claim() and adoptIdleClaim() write into a
    // new record, so it counts as unreadable.
    const auto id = Uuid::parse(text);
    if (!id || id->isNil())
        return std::nullopt;
    CoreBootTime boot;
    for (int i = 0; i < 8; ++i) {
        boot.first = (boot.first << 8) | id->octets()[i];
        boot.second = (boot.second << 8) | id->octets()[8 + i];
    }
    return boot;
}

files::FileDescriptor openMarkerFile(int directory, const char* name) {
    files::FileDescriptor fd =
        files::openOrCreateAt(directory, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!fd.valid())
        failMark(errno);
    struct stat info {};
    // Checked on the open descriptor, so the answer is about the very file that is locked and
    // written later.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        info.st_nlink != 1)
        failMark();
    return fd;
}

} // namespace

// Xor comes before the multiplication, which wraps modulo 2^64 by design. Changing either makes
// existing records fail their checksum.
std::uint64_t coreFnv1a64(ByteView bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::array<std::uint8_t, kCoreDurabilityRecordSize>
encodeDurabilityRecord(const CoreDurabilityRecord& record) {
    std::array<std::uint8_t, kCoreDurabilityRecordSize> out{};
    std::array<std::uint64_t, kWordCount> words{};
    words[0] = kCoreDurabilityMagic;
    words[1] = record.boot.first;
    words[2] = record.boot.second;
    words[3] = record.claim;
    words[4] = record.published;
    // Fourteen observation words fill words 5 to 18, leaving word 19 for the checksum.
    for (std::size_t i = 0; i < record.observation.size(); ++i)
        words[5 + i] = record.observation[i];
    for (std::size_t i = 0; i + 1 < kWordCount; ++i)
        putWord(out.data() + 8 * i, words[i]);
    putWord(out.data() + kChecksummedBytes, coreFnv1a64(ByteView(out.data(), kChecksummedBytes)));
    return out;
}

// A wrong size, magic or checksum gives no record at all, so a torn write reads like a missing one
// and claim() starts afresh.
std::optional<CoreDurabilityRecord> decodeDurabilityRecord(ByteView bytes) {
    if (bytes.size() != kCoreDurabilityRecordSize)
        return std::nullopt;
    if (getWord(bytes.data()) != kCoreDurabilityMagic)
        return std::nullopt;
    if (getWord(bytes.data() + kChecksummedBytes) != coreFnv1a64(bytes.first(kChecksummedBytes)))
        return std::nullopt;
    CoreDurabilityRecord record;
    record.boot = {getWord(bytes.data() + 8), getWord(bytes.data() + 16)};
    record.claim = getWord(bytes.data() + 24);
    record.published = getWord(bytes.data() + 32);
    // Word 5 starts at byte 40; the last observation word starts at 40 + 8 * 13 = 144 and ends
    // where the checksum begins.
    for (std::size_t i = 0; i < record.observation.size(); ++i)
        record.observation[i] = getWord(bytes.data() + 40 + 8 * i);
    return record;
}

CoreFileIdentityResult coreFileIdentity(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path ends up unusable below.
    if (::lstat(path.c_str(), &info) != 0)
        return {errno == ENOENT ? CoreFileIdentityResult::Kind::absent
                                : CoreFileIdentityResult::Kind::unusable,
                {}};
    if (!S_ISREG(info.st_mode))
        return {CoreFileIdentityResult::Kind::unusable, {}};
    // The device number is cut to 32 bits and sign-extended: 0x80000001 becomes
    // 0xFFFFFFFF80000001. Another conversion could make stored observations stop matching.
    const auto device = static_cast<std::int64_t>(static_cast<std::int32_t>(info.st_dev));
    return {CoreFileIdentityResult::Kind::present,
            {static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(info.st_ino),
             static_cast<std::uint64_t>(info.st_size),
             static_cast<std::uint64_t>(info.st_mtim.tv_sec),
             static_cast<std::uint64_t>(info.st_mtim.tv_nsec),
             static_cast<std::uint64_t>(info.st_ctim.tv_sec),
             static_cast<std::uint64_t>(info.st_ctim.tv_nsec)}};
}

// --- the marker ---

CoreDurabilityMark::CoreDurabilityMark(files::FileDescriptor record, files::FileDescriptor writers,
                                       std::string databasePath, std::string walPath)
    : record_(std::move(record)), writers_(std::move(writers)),
      databasePath_(std::move(databasePath)), walPath_(std::move(walPath)) {}

std::unique_ptr<CoreDurabilityMark> CoreDurabilityMark::open(const std::string& databasePath,
                                                             const CorePrivacyGate& gate) {
    std::string walPath = databasePath + "-wal";
    auto directory = gate.openDirectory();
    auto record = openMarkerFile(directory.get(), "durability");
    auto writers = openMarkerFile(directory.get(), "writers");
    return std::unique_ptr<CoreDurabilityMark>(new CoreDurabilityMark(
        std::move(record), std::move(writers), databasePath, std::move(walPath)));
}

// Releases without publishing, so a commit that was claimed but not finished leaves the record
// unclean.
CoreDurabilityMark::~CoreDurabilityMark() {
    releaseClaim();
}

std::optional<CoreBootTime> CoreDurabilityMark::bootTime() {
    // A failed read is kept for the life of the process too; from then on it neither publishes nor
    // finds a record clean.
    static const std::optional<CoreBootTime> boot = readBootIdentity();
    return boot;
}

std::optional<CoreDurabilityRecord> CoreDurabilityMark::readRecord() const {
    std::array<std::uint8_t, kCoreDurabilityRecordSize> bytes{};
    ssize_t got;
    do {
        got = ::pread(record_.get(), bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    // A newly created marker is empty and reads as no record; so does a read error.
    if (got != static_cast<ssize_t>(bytes.size()))
        return std::nullopt;
    return decodeDurabilityRecord(bytes);
}

// Overwrites in place, so the file that other processes have locked stays the same one. The caller
// holds the record lock exclusively.
void CoreDurabilityMark::writeRecord(const CoreDurabilityRecord& record) {
    const auto bytes = encodeDurabilityRecord(record);
    ssize_t written;
    do {
        written = ::pwrite(record_.get(), bytes.data(), bytes.size(), 0);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(bytes.size()))
        failMark(written < 0 ? errno : 0);
}

std::optional<CoreFileObservation> CoreDurabilityMark::observeFiles() const {
    const auto database = coreFileIdentity(databasePath_);
    if (database.kind != CoreFileIdentityResult::Kind::present)
        return std::nullopt;
    const auto log = coreFileIdentity(walPath_);
    if (log.kind == CoreFileIdentityResult::Kind::unusable)
        return std::nullopt;
    CoreFileObservation observation{};
    std::copy(database.words.begin(), database.words.end(), observation.begin());
    // Word 2 is the size. A log of 0 bytes leaves words 7 to 13 zero, just as an absent log does.
    if (log.kind == CoreFileIdentityResult::Kind::present && log.words[2] >= kMinimumLogBytes)
        std::copy(log.words.begin(), log.words.end(), observation.begin() + 7);
    return observation;
}

void CoreDurabilityMark::claim() {
    if (!claim_ && !files::lockFile(writers_.get(), LOCK_SH))
        failMark(errno);
    // From here a failure leaves no claim and no lock on "writers", also when this call took
    // the lock itself and no claim was held before.
    auto dropClaim = [this] {
        claim_.reset();
        files::lockFile(writers_.get(), LOCK_UN);
    };
    if (!files::lockFile(record_.get(), LOCK_EX)) {
        // Unlocking in dropClaim() may overwrite errno, so it is saved first.
        const int error = errno;
        dropClaim();
        failMark(error);
    }
    std::uint64_t next = 0;
    try {
        if (const auto record = readRecord()) {
            // The new number must differ from the published one, or the record could look clean
            // before the sync. With claim 7 and published 7 the next is 8; with claim 6 and
            // published 7 it skips to 8.
            next = record->claim + 1;
            if (next == record->published)
                next = record->published + 1;
            writeRecord({record->boot, next, record->published, record->observation});
        } else {
            // At least 2, so it differs from the published 0. The random start makes it unlikely
            // that a number claimed under a lost record matches the new counter.
            next = randomBase() + 2;
            writeRecord({{}, next, 0, {}});
        }
    } catch (...) {
        files::lockFile(record_.get(), LOCK_UN);
        dropClaim();
        throw;
    }
    files::lockFile(record_.get(), LOCK_UN);
    // Set last, once the record carries the number, so heldClaim() does not report a claim that
    // failed.
    claim_ = next;
}

void CoreDurabilityMark::publish(std::uint64_t value) {
    const auto record = readRecord();
    // Another writer has claimed since: if this commit took 8 and the counter is now 9, publishing
    // 8 would vouch for changes that may not be synced yet.
    if (!record || record->claim != value)
        return;
    const auto boot = bootTime();
    // Taken after the caller's sync, so it describes the files as they were made durable.
    const auto observation = observeFiles();
    if (!boot || !observation)
        return;
    writeRecord({*boot, value, value, *observation});
}

// Waits for the record lock. Failure is not reported to the caller, since the data is already
// synced and the record merely stays unclean.
void CoreDurabilityMark::publishClaim(std::uint64_t value) {
    if (!files::lockFile(record_.get(), LOCK_EX))
        return;
    try {
        publish(value);
    } catch (...) {
        // An unpublished claim leaves the store unclean, so the next reader certifies it.
        logStorageFailure("Publish durability claim", std::current_exception());
    }
    files::lockFile(record_.get(), LOCK_UN);
}

void CoreDurabilityMark::publishAndRelease() {
    if (!claim_)
        return;
    // Publishing comes before the release: while "writers" is held shared, adoptIdleClaim()
    // elsewhere cannot take over this number.
    publishClaim(*claim_);
    releaseClaim();
}

std::optional<std::uint64_t> CoreDurabilityMark::adoptIdleClaim() {
    // flock on the same descriptor would convert this mark's own shared lock, and a refused
    // conversion can lose it.
    if (claim_)
        return std::nullopt;
    // An exclusive lock on "writers" proves that no connection anywhere holds a claim.
    if (!files::lockFile(writers_.get(), LOCK_EX | LOCK_NB))
        return std::nullopt;
    std::optional<std::uint64_t> answer;
    if (files::lockFile(record_.get(), LOCK_EX | LOCK_NB)) {
        if (const auto record = readRecord()) {
            answer = record->claim;
        } else {
            try {
                // At least 1, so it differs from the published 0 and the new record stays unclean
                // until the caller publishes it.
                const std::uint64_t fresh = randomBase() + 1;
                writeRecord({{}, fresh, 0, {}});
                answer = fresh;
            } catch (...) {
                // Adopting nothing is the answer when the lock is busy too.
                logStorageFailure("Adopt durability claim", std::current_exception());
            }
        }
        files::lockFile(record_.get(), LOCK_UN);
    }
    // Both locks are gone before the caller syncs. A commit that claims meanwhile raises the
    // counter, and publish() then ignores the adopted number.
    files::lockFile(writers_.get(), LOCK_UN);
    return answer;
}

// The caller holds the record lock, shared or exclusive. Claim 8 with published 7 is refused at
// once; equal counters still need the same boot and unchanged files.
std::optional<CoreDurabilityRecord> CoreDurabilityMark::cleanRecord() const {
    auto record = readRecord();
    if (!record || record->claim != record->published)
        return std::nullopt;
    const auto boot = bootTime();
    if (!boot || *boot != record->boot)
        return std::nullopt;
    const auto observation = observeFiles();
    if (!observation || *observation != record->observation)
        return std::nullopt;
    return record;
}

// Carries a clean record across a change the caller made to the files itself, such as the
// checkpoint on close. Matching counters and boot show that no claim came in between; the
// observation is expected to differ.
void CoreDurabilityMark::refreshObservation(const CoreDurabilityRecord& snapshot) {
    const auto record = readRecord();
    if (!record || record->claim != snapshot.claim || record->published != snapshot.published ||
        record->boot != snapshot.boot)
        return;
    const auto observation = observeFiles();
    if (!observation || *observation == record->observation)
        return;
    try {
        writeRecord({record->boot, record->claim, record->published, *observation});
    } catch (...) {
        // A stale observation only makes the next reader certify the store again.
        logStorageFailure("Refresh durability observation", std::current_exception());
    }
}

void CoreDurabilityMark::releaseClaim() {
    if (!claim_)
        return;
    claim_.reset();
    files::lockFile(writers_.get(), LOCK_UN);
}

// Calling this again on a held lock converts it instead of nesting, and one unlock drops it.
// claim() locks and unlocks the same descriptor, so do not hold this lock across a COMMIT.
bool CoreDurabilityMark::lockRecord(bool exclusive, bool wait) {
    return files::lockFile(record_.get(), (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB));
}

void CoreDurabilityMark::unlockRecord() {
    files::lockFile(record_.get(), LOCK_UN);
}

} // namespace pelko::storage
