#pragma once

// A pass-through SQLite VFS made the default for the whole program, counting what every
// connection asks of the disk: syncs of each file and the frames appended to write-ahead logs.
// SQLite writes each log frame as its 24-byte header and then the page, so a write of exactly
// 24 bytes to a "-wal" file is one frame. Install it before any connection opens:
//
//   pelko::bench::SQLiteCounts& counts = pelko::bench::countSQLiteWork();
//   const auto before = counts.snapshot();
//   ... commits ...
//   const auto done = counts.snapshot() - before;   // done.syncs, done.walFrames, ...

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace pelko::bench {

struct SQLiteCounts {
    struct Snapshot {
        long syncs = 0;
        long walFrames = 0;
        long syncNanoseconds = 0;
        Snapshot operator-(const Snapshot& other) const {
            return {syncs - other.syncs, walFrames - other.walFrames,
                    syncNanoseconds - other.syncNanoseconds};
        }
    };
    std::atomic<long> syncs{0};
    std::atomic<long> walFrames{0};
    // Time spent inside the syncs, so a benchmark can tell the disk's share of its time.
    std::atomic<long> syncNanoseconds{0};
    Snapshot snapshot() const { return {syncs.load(), walFrames.load(), syncNanoseconds.load()}; }
};

namespace counting_vfs {

constexpr int kWalFrameHeader = 24;

inline SQLiteCounts& counts() {
    static SQLiteCounts instance;
    return instance;
}

inline sqlite3_vfs*& base() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
}

// The counting file sits in front of the real one, which SQLite allocates right after it.
struct File {
    sqlite3_file header;
    bool wal;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline File* of(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

inline int close(sqlite3_file* f) {
    const int rc =
        of(f)->real()->pMethods ? of(f)->real()->pMethods->xClose(of(f)->real()) : SQLITE_OK;
    return rc;
}
inline int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), data, amount, offset);
}
inline int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (of(f)->wal && amount == kWalFrameHeader)
        counts().walFrames.fetch_add(1);
    return of(f)->real()->pMethods->xWrite(of(f)->real(), data, amount, offset);
}
inline int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
}
inline int sync(sqlite3_file* f, int flags) {
    counts().syncs.fetch_add(1);
    const auto started = std::chrono::steady_clock::now();
    const int rc = of(f)->real()->pMethods->xSync(of(f)->real(), flags);
    counts().syncNanoseconds.fetch_add(
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count()));
    return rc;
}
inline int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
}
inline int lock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xLock(of(f)->real(), level);
}
inline int unlock(sqlite3_file* f, int level) {
    return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
}
inline int checkReservedLock(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
}
inline int fileControl(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
}
inline int sectorSize(sqlite3_file* f) {
    return of(f)->real()->pMethods->xSectorSize(of(f)->real());
}
inline int deviceCharacteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
}
inline int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return of(f)->real()->pMethods->xShmMap(of(f)->real(), region, size, extend, out);
}
inline int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
}
inline void shmBarrier(sqlite3_file* f) {
    of(f)->real()->pMethods->xShmBarrier(of(f)->real());
}
inline int shmUnmap(sqlite3_file* f, int deleteFlag) {
    return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), deleteFlag);
}
inline int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return of(f)->real()->pMethods->xFetch(of(f)->real(), offset, amount, out);
}
inline int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return of(f)->real()->pMethods->xUnfetch(of(f)->real(), offset, page);
}

inline const sqlite3_io_methods kMethods = {
    3,
    close,
    read,
    write,
    truncate,
    sync,
    fileSize,
    lock,
    unlock,
    checkReservedLock,
    fileControl,
    sectorSize,
    deviceCharacteristics,
    shmMap,
    shmLock,
    shmBarrier,
    shmUnmap,
    fetch,
    unfetch,
};

inline int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    File* counting = of(file);
    counting->header.pMethods = nullptr;
    counting->wal = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = base()->xOpen(base(), name, counting->real(), flags, outFlags);
    if (rc == SQLITE_OK)
        counting->header.pMethods = &kMethods;
    return rc;
}

} // namespace counting_vfs

// Installs the counting VFS as the default once and returns the program's counts.
inline SQLiteCounts& countSQLiteWork() {
    static sqlite3_vfs vfs = [] {
        sqlite3_initialize();
        counting_vfs::base() = sqlite3_vfs_find(nullptr);
        sqlite3_vfs copy = *counting_vfs::base();
        copy.zName = "pelko-bench-counting";
        copy.szOsFile =
            static_cast<int>(sizeof(counting_vfs::File)) + counting_vfs::base()->szOsFile;
        copy.pNext = nullptr;
        copy.xOpen = counting_vfs::open;
        return copy;
    }();
    static const bool registered = [] {
        if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK)
            std::abort();
        return true;
    }();
    (void)registered;
    return counting_vfs::counts();
}

} // namespace pelko::bench
