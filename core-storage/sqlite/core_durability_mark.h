#pragma once

// The durability marker of one database: a 160-byte record ("durability") in the privacy folder
// that says whether the database files, as they are now, are known to be on stable storage, and
// an empty lock file ("writers") that every claimant holds shared. A writer claims inside
// SQLite's COMMIT and publishes only after the commit reached stable storage; a reader that finds
// the record not clean forces the files to disk itself and publishes for the dead writer.
//
// Record layout: twenty little-endian 64-bit words: magic, boot identity (two words), claim
// counter, published counter, database file identity (7), log identity (7), FNV-1a 64 checksum
// of bytes 0..151. The boot identity is the kernel's boot_id, which a clock step cannot move.

#include "core-storage/privacy/core_privacy_gate.h"
#include "core/files/file_descriptor.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pelko::storage {

inline constexpr std::uint64_t kCoreDurabilityMagic = 0x504C4B4455520002ull;
inline constexpr std::size_t kCoreDurabilityRecordSize = 160;

using CoreFileIdentity = std::array<std::uint64_t, 7>;
using CoreFileObservation = std::array<std::uint64_t, 14>;

struct CoreBootTime {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const CoreBootTime&, const CoreBootTime&) = default;
};

struct CoreDurabilityRecord {
    CoreBootTime boot;
    std::uint64_t claim = 0;
    std::uint64_t published = 0;
    CoreFileObservation observation{};
    friend bool operator==(const CoreDurabilityRecord&, const CoreDurabilityRecord&) = default;
};

// What `lstat` says of one path: absent, unusable (not regular, or any failure but ENOENT), or
// its seven identity words (device, inode, size, mtime s/ns, ctime s/ns).
struct CoreFileIdentityResult {
    enum class Kind { absent, unusable, present };
    Kind kind = Kind::absent;
    CoreFileIdentity words{};
    friend bool operator==(const CoreFileIdentityResult&, const CoreFileIdentityResult&) = default;
};

std::uint64_t coreFnv1a64(ByteView bytes);
std::array<std::uint8_t, kCoreDurabilityRecordSize>
encodeDurabilityRecord(const CoreDurabilityRecord& record);
std::optional<CoreDurabilityRecord> decodeDurabilityRecord(ByteView bytes);

CoreFileIdentityResult coreFileIdentity(const std::string& path);

class CoreDurabilityMark {
  public:
    // Opens (creating, 0600) "durability" and "writers" in the gate folder; each must be a
    // regular file of this user with one link. Throws `storage` (or the gate's error).
    static std::unique_ptr<CoreDurabilityMark> open(const std::string& databasePath,
                                                    const CorePrivacyGate& gate);
    ~CoreDurabilityMark();
    CoreDurabilityMark(const CoreDurabilityMark&) = delete;
    CoreDurabilityMark& operator=(const CoreDurabilityMark&) = delete;

    const std::string& databasePath() const { return databasePath_; }
    const std::string& walPath() const { return walPath_; }
    int recordDescriptor() const { return record_.get(); }
    std::optional<std::uint64_t> heldClaim() const { return claim_; }

    std::optional<CoreDurabilityRecord> readRecord() const;
    void writeRecord(const CoreDurabilityRecord& record);

    // Fourteen words: database identity then log identity (zeros for a log that is absent or
    // shorter than 32 bytes); none when either is unusable or the database is absent.
    std::optional<CoreFileObservation> observeFiles() const;
    // The machine's boot identity, read once per process; none when it cannot be read.
    static std::optional<CoreBootTime> bootTime();

    // Called inside COMMIT: takes "writers" shared (once) and advances the claim counter.
    void claim();
    // Publishes `value`; the caller holds "durability" exclusively. Throws only on a write error.
    void publish(std::uint64_t value);
    void publishClaim(std::uint64_t value);
    void publishAndRelease();
    std::optional<std::uint64_t> adoptIdleClaim();
    bool isClean() const { return cleanRecord().has_value(); }
    // The record when it is clean: one read of it serves both the check and the snapshot.
    std::optional<CoreDurabilityRecord> cleanRecord() const;
    // The caller holds "durability" exclusively.
    void refreshObservation(const CoreDurabilityRecord& snapshot);
    // Forgets the held claim and unlocks "writers".
    void releaseClaim();

    // `flock` on the record file; false when refused.
    bool lockRecord(bool exclusive, bool wait = true);
    void unlockRecord();

  private:
    CoreDurabilityMark(files::FileDescriptor record, files::FileDescriptor writers,
                       std::string databasePath, std::string walPath);

    files::FileDescriptor record_;
    files::FileDescriptor writers_;
    std::string databasePath_;
    std::string walPath_;
    std::optional<std::uint64_t> claim_;
};

} // namespace pelko::storage
