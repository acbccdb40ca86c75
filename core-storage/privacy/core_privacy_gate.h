#pragma once

// The privacy gate of one store of local data: a private folder beside the store holding the
// gate's state ("state.json"), an optional "authority" and lock files. Owners hold shared leases
// on "owners" while they use the data; erasure needs it exclusively, so erasure never races an
// owner. Leases are `flock` locks on their own open file descriptions: two leases in one process
// conflict exactly as two processes would.
//
//   auto gate = CorePrivacyGate::forStore("/home/u/state/client.sqlite");
//   auto lease = gate.acquire(std::nullopt, /*followAuthority=*/true);  // busy/deleting/...
//   ... use the store ...
//   lease->release();                                                 // or let it go

#include "core-storage/privacy/core_privacy_error.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/files/file_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelko::storage {

// Revision of one database connection: "PRAGMA data_version" and the connection's total change
// count. Equal revisions mean nothing was written since.
struct CorePrivacyRevision {
    std::uint64_t dataVersion = 0;
    std::uint64_t localChanges = 0;
    friend bool operator==(const CorePrivacyRevision&, const CorePrivacyRevision&) = default;
};

// A cache of one decoded gate file, keyed by the file's stamp (device, inode, size, ctime), so an
// unchanged file is never read twice. Shared between copies of a gate.
struct CorePrivacyStamp {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
    friend bool operator==(const CorePrivacyStamp&, const CorePrivacyStamp&) = default;
};

class CorePrivacyLease;

class CorePrivacyGate {
  public:
    struct State {
        std::int64_t version = 1;
        Uuid generation;
        std::optional<Uuid> deletion;
        std::optional<std::string> scope;
        std::optional<bool> preserveAnalyticsOptOut;

        static State initial() { return {}; }
        friend bool operator==(const State&, const State&) = default;
    };

    // The gate of a store file: its name with ".privacy" appended, beside it.
    static CorePrivacyGate forStore(const std::filesystem::path& storeFile);
    static CorePrivacyGate fromDirectory(const std::filesystem::path& directory);

    const std::filesystem::path& directory() const { return directory_; }

    // Opens (creating when missing, mode 0700) the gate folder; the folder must be ours with no
    // group or other bits. Throws `unavailable`, or FileError when parent folders can't be made.
    files::FileDescriptor openDirectory() const;

    State readState() const;
    State readState(int directoryDescriptor) const;

    // Atomic replacement of `name` inside the gate folder (temporary ".state-<UUID>", fsync,
    // renameat, folder fsync).
    void writeFile(std::string_view name, ByteView bytes) const;

    // The authority gate this gate defers to, when it has one (one level only).
    std::optional<CorePrivacyGate> authority() const;
    // Makes `target` this gate's authority; idempotent for the same target, `unavailable` for
    // another, `busy` while an owner holds this gate.
    void adoptAuthority(const CorePrivacyGate& target) const;

    // Opens (creating, 0600) and `flock`s one lock file of the gate folder.
    std::unique_ptr<CorePrivacyLease> takeLock(int directoryDescriptor, std::string_view name,
                                               bool exclusive, bool wait) const;

    // A shared owner lease on "owners"; never waits.
    std::unique_ptr<CorePrivacyLease> acquire(std::optional<Uuid> expected,
                                              bool followAuthority) const;

    template <class Body> auto withOwnerLease(std::optional<Uuid> expected, Body&& body) const {
        auto lease = acquire(expected, true);
        return body(*lease);
    }

    // A lease on "asset-cache" whose authority is an owner lease taken with it.
    std::unique_ptr<CorePrivacyLease> assetCacheLease(bool exclusive, Uuid expected) const;

    // The gate's state as it is written to "state.json".
    static Bytes encodeState(const State& state);
    // Strict decoding of "state.json"; throws `unavailable`.
    static State decodeState(ByteView bytes);

    struct Caches;

  private:
    explicit CorePrivacyGate(std::filesystem::path directory);
    std::optional<CorePrivacyGate> readAuthority(int directoryDescriptor) const;

    std::shared_ptr<Caches> caches_;
    std::filesystem::path directory_;
};

// One held lock of a gate. Not copyable or movable: its mutex guards the descriptor.
class CorePrivacyLease {
  public:
    CorePrivacyLease(CorePrivacyGate gate, int descriptor);
    ~CorePrivacyLease();
    CorePrivacyLease(const CorePrivacyLease&) = delete;
    CorePrivacyLease& operator=(const CorePrivacyLease&) = delete;

    const CorePrivacyGate& gate() const { return gate_; }
    Uuid generation() const { return generation_; }
    CorePrivacyLease* authority() const { return authority_.get(); }
    std::mutex& mutex() const { return mutex_; }
    // -1 once released. Read under `mutex()`.
    int descriptor() const { return descriptor_; }

    // Idempotent; never fails. Releases the authority lease too.
    void release();
    // The body of `release`; the caller holds `mutex()`.
    void closeDescriptor();
    // Throws `closed` when released, when an erasure is pending or when the generation was
    // replaced; the caller holds `mutex()`.
    void validate() const;

    // Exclusive lock for an erasure, authority chain first.
    void upgradeForErasure();
    void downgrade();

  private:
    friend class CorePrivacyGate;

    CorePrivacyGate gate_;
    Uuid generation_;
    std::unique_ptr<CorePrivacyLease> authority_;
    mutable std::mutex mutex_;
    int descriptor_;
};

} // namespace pelko::storage
