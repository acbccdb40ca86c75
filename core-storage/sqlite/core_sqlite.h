#pragma once

// The one connection through which the engine reads and writes a client database file. It opens
// the file under its privacy gate with an owner lease, puts the connection into the durable
// configuration (WAL, synchronous=FULL, full file syncs), prepares and steps statements with
// timing, and commits so that the durability marker is claimed inside COMMIT and published only
// after the commit reached stable storage (file sync when needed, then a directory barrier
// whenever the folder gained a log this connection has not yet covered).
//
// A CoreSQLite is used from one serial executor only; nothing here is safe to call from two
// threads at once.
//
//   auto db = CoreSQLite::openDatabase("/home/u/state/client.sqlite", std::nullopt,
//                                      [](CoreSQLite& c) { c.applyDurableConfiguration(); });
//   auto begin = db->prepare("BEGIN IMMEDIATE");
//   db->step(begin);
//   auto insert = db->prepare("INSERT INTO t(k,v) VALUES(?,?)",
//                             {CoreSQLiteValue::bytes(key), CoreSQLiteValue::integer(7)});
//   db->step(insert);
//   db->commit();                                   // durable: marker published
//
//   auto select = db->prepare("SELECT v FROM t WHERE k=?", {CoreSQLiteValue::bytes(key)});
//   while (db->step(select)) total += db->columnUInt64(select, 0);
//   db->releaseSharedLock();
//
// Errors: CoreDatabaseError (`storage`, `invalidValue`, `incompatible`), CoreSyncError
// (`storageUncertain` when a commit fails after SQLite committed), CorePrivacyError
// (`closed` without a connection, `busy`, and the gate's errors at open), files::FileError when
// the file's permissions cannot be read or set.

#include "core-storage/privacy/core_privacy_gate.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core-storage/sqlite/core_durability_mark.h"
#include "core/base/bytes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pelko::async {
struct TaskContext;
} // namespace pelko::async

namespace pelko::storage {

// A value bound to a statement parameter: a BLOB or an unsigned integer (at most 2^63 - 1 binds;
// larger is `invalidValue`).
class CoreSQLiteValue {
  public:
    static CoreSQLiteValue bytes(ByteView data) {
        return CoreSQLiteValue(Bytes(data.begin(), data.end()));
    }
    static CoreSQLiteValue bytes(Bytes data) { return CoreSQLiteValue(std::move(data)); }
    // UTF-8 text stored as a BLOB, as every text of the client database is.
    static CoreSQLiteValue text(std::string_view text) { return bytes(asBytes(text)); }
    static CoreSQLiteValue integer(std::uint64_t value) { return CoreSQLiteValue(value); }

    bool isBytes() const { return std::holds_alternative<Bytes>(value_); }
    bool isInteger() const { return std::holds_alternative<std::uint64_t>(value_); }
    const Bytes& byteValue() const { return std::get<Bytes>(value_); }
    std::uint64_t integerValue() const { return std::get<std::uint64_t>(value_); }

    friend bool operator==(const CoreSQLiteValue&, const CoreSQLiteValue&) = default;

  private:
    explicit CoreSQLiteValue(Bytes data) : value_(std::move(data)) {}
    explicit CoreSQLiteValue(std::uint64_t value) : value_(value) {}
    std::variant<Bytes, std::uint64_t> value_;
};

using CoreSQLiteValues = std::vector<CoreSQLiteValue>;

struct CoreSQLiteStatementTiming;
class CoreSQLiteStatementCache;
struct CoreSQLiteStatementSlot;

// One prepared statement; given back to its connection's statement cache when destroyed (reset,
// bindings cleared) or finalised when the cache cannot keep it. Movable, not copyable. Its step,
// reset and hand-back are timed against the timing context current when it was prepared.
class CoreSQLiteStatement {
  public:
    CoreSQLiteStatement(CoreSQLiteStatement&& other) noexcept;
    CoreSQLiteStatement& operator=(CoreSQLiteStatement&& other) noexcept;
    CoreSQLiteStatement(const CoreSQLiteStatement&) = delete;
    CoreSQLiteStatement& operator=(const CoreSQLiteStatement&) = delete;
    ~CoreSQLiteStatement();

    sqlite3_stmt* handle() const { return pointer_; }

  private:
    friend class CoreSQLite;
    CoreSQLiteStatement(sqlite3_stmt* pointer, std::unique_ptr<CoreSQLiteStatementTiming> timing,
                        std::shared_ptr<CoreSQLiteStatementCache> cache,
                        CoreSQLiteStatementSlot* slot);
    void finalize() noexcept;

    sqlite3_stmt* pointer_ = nullptr;
    std::unique_ptr<CoreSQLiteStatementTiming> timing_;
    std::shared_ptr<CoreSQLiteStatementCache> cache_;
    CoreSQLiteStatementSlot* slot_ = nullptr;
};

class CoreSQLite {
  public:
    using Value = CoreSQLiteValue;
    using Configure = std::function<void(CoreSQLite&)>;

    // Opens `location` (an absolute path whose folder exists) under its privacy gate; see the
    // file comment. `authority`, when given, becomes the gate's authority first. `configure`
    // runs while the gate's "database-open" lock is held.
    static std::unique_ptr<CoreSQLite> openDatabase(const std::filesystem::path& location,
                                                    const std::optional<CorePrivacyGate>& authority,
                                                    const Configure& configure);

    ~CoreSQLite();
    CoreSQLite(const CoreSQLite&) = delete;
    CoreSQLite& operator=(const CoreSQLite&) = delete;

    void applyDurableConfiguration();

    // A statement of `sql` with `values` bound: one of this connection that ran the same text
    // before and was given back, or a newly parsed one (timed as the prepare stage either way).
    CoreSQLiteStatement prepare(std::string_view sql, std::span<const Value> values = {});
    CoreSQLiteStatement prepare(std::string_view sql, std::initializer_list<Value> values) {
        return prepare(sql, std::span<const Value>(values.begin(), values.size()));
    }
    // What the named triggers do to the named tables, left out of a statement: their inserts
    // into those tables are skipped and their reads of them see NULL, so a trigger's
    // "DELETE FROM t WHERE c=NEW.x" removes nothing. For a writer that does that work itself in
    // the same transaction, to spare the pages of queueing what it then cleans at once.
    struct TriggerEffects {
        std::span<const std::string_view> triggers;
        std::span<const std::string_view> tables;
    };
    // As `prepare`, with `leftOut` left out of the statement's triggers. It is cached apart from
    // the same text prepared in full. A statement SQLite prepares again (after a schema change)
    // runs its triggers in full, so the writer must not rely on their work being left out.
    CoreSQLiteStatement prepareLeavingOut(const TriggerEffects& leftOut, std::string_view sql,
                                          std::span<const Value> values = {});
    // The rows the last finished INSERT, UPDATE or DELETE of this connection changed.
    std::uint64_t changes() const;
    // True when a row is ready, false when done; any other result is `storage`.
    bool step(CoreSQLiteStatement& statement);
    void reset(CoreSQLiteStatement& statement, std::span<const Value> values = {});
    // Binds parameter `index` (from 1) to `data` without copying it, for a large value the
    // caller holds anyway: the bytes must stay as they are until the statement is given back,
    // reset with other values or bound again. An empty view is a zero-length BLOB.
    void bindBorrowed(CoreSQLiteStatement& statement, int index, ByteView data);
    void reset(CoreSQLiteStatement& statement, std::initializer_list<Value> values) {
        reset(statement, std::span<const Value>(values.begin(), values.size()));
    }

    // The column must hold a non-negative INTEGER; anything else is `storage`.
    std::uint64_t columnUInt64(CoreSQLiteStatement& statement, int column);
    // The column's bytes; empty when the value has no bytes (including NULL).
    Bytes columnBytes(CoreSQLiteStatement& statement, int column);
    // The same bytes in place, valid until the statement steps, resets or is given back.
    ByteView columnView(CoreSQLiteStatement& statement, int column);
    // The same bytes as a string, copied once (texts are stored as their UTF-8 bytes; the
    // caller checks them).
    std::string columnText(CoreSQLiteStatement& statement, int column);
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int columnType(CoreSQLiteStatement& statement, int column);
    // Reads `into.size()` bytes from `offset` of the value in `column` of row `rowid` of `table`
    // straight into `into`, so a large value costs no copy of its own; a missing row, a value
    // shorter than the range or one that is not a BLOB or text is `storage`.
    void readBlob(std::string_view table, std::string_view column, std::int64_t rowid,
                  std::uint64_t offset, std::span<std::uint8_t> into);

    // Steps an SQL text without parameters once; requires a row and returns column 0's bytes.
    Bytes queryBytes(std::string_view sql);

    // Runs `sql` once per element, prepared once; each step must end the statement.
    template <class Element, class ValuesOf>
    void executeEach(std::string_view sql, const std::vector<Element>& elements,
                     ValuesOf&& valuesOf) {
        if (elements.empty())
            return;
        std::optional<CoreSQLiteStatement> statement;
        for (const Element& element : elements) {
            const CoreSQLiteValues values = valuesOf(element);
            if (!statement)
                statement.emplace(prepare(sql, values));
            else
                reset(*statement, values);
            stepToDone(*statement);
        }
    }
    // Steps once and requires SQLITE_DONE (a row is `storage`).
    void stepToDone(CoreSQLiteStatement& statement);

    CorePrivacyRevision dataVersion();

    // Ends the open write transaction (begun with "BEGIN IMMEDIATE") durably. A failure of the
    // COMMIT itself leaves the transaction to the caller to roll back; a later failure comes
    // after SQLite committed and throws CoreSyncError `storageUncertain`: the rows may be there.
    void commit(const std::function<void()>& afterSync = {});

    // The relaxed commit path of the advisory write transaction.
    void enterNormalSynchronous();
    void relaxedCommit();
    void restoreFullSynchronous() noexcept;

    // Forces everything committed so far onto stable storage, records the revision as certified
    // and publishes the marker (for a dead writer's claim too).
    void certifyDurable();

    void syncFiles();
    void directoryBarrier();
    // Checks a file of the database (regular, ours, one name) and sets it to 0600, on one
    // handle that follows no link: a link swapped in meanwhile is never followed.
    static void ensurePrivatePermissions(const std::filesystem::path& path);
    // Runs with a file's path once opening has a handle on it, before the handle is checked
    // and changed (tests swap the path there). Empty: nothing runs.
    static void setFileFoundHookForTesting(std::function<void(const std::string&)> hook);

    // Called after every statement that may have ended a transaction: once the connection is
    // back in autocommit (and no commit awaits its barrier), a held claim is dropped unpublished.
    void releaseSharedLock();

    // Closes an idle connection: `busy` inside a transaction or when SQLite refuses.
    void close();

    // --- state read by transactions and certified reads ---
    bool isOpen() const { return pointer_ != nullptr; }
    sqlite3* handle() const { return pointer_; }
    const std::string& directory() const { return directory_; }
    const std::string& path() const { return path_; }
    bool durableConfiguration() const { return durableConfiguration_; }
    std::optional<CorePrivacyRevision> certifiedRevision() const { return certifiedRevision_; }
    void setCertifiedRevision(std::optional<CorePrivacyRevision> revision) {
        certifiedRevision_ = revision;
    }
    CoreDurabilityMark& mark() { return *mark_; }
    CorePrivacyLease& privacyLease() { return *privacyLease_; }
    // sqlite3_get_autocommit: true when no transaction is open. `closed` without a connection.
    bool autocommit() const;
    // sqlite3_txn_state of "main": SQLITE_TXN_NONE, _READ or _WRITE. `closed` without one.
    int transactionState() const;
    // Checks the marker under a shared lock on its record: nullopt when the lock was refused.
    std::optional<bool> markerIsClean();

    bool leaveOpenAtExit = false;

    // The task context (timing collector, operation, correlation) of the operation the owner is
    // running; statements capture it when prepared. Synchronous code cannot ask its executor, so
    // the owner binds it around each operation, e.g. with CoreSQLiteTimingScope. None: untimed.
    void setTimingContext(std::shared_ptr<const async::TaskContext> context) {
        timingContext_ = std::move(context);
    }
    const std::shared_ptr<const async::TaskContext>& timingContext() const {
        return timingContext_;
    }

    // How often syncFiles ran on this connection (diagnostics and tests).
    std::uint64_t fileSyncCount() const { return fileSyncCount_; }
    // How often a durable commit synced the database's folder (diagnostics and tests).
    std::uint64_t directoryBarrierCount() const { return directoryBarrierCount_; }
    // How many prepared statements wait in the statement cache (diagnostics and tests).
    std::size_t cachedStatementCount() const;
    // Replaces the reader of the log's identity that `commit` uses (tests only).
    void setLogIdentityReaderForTesting(
        std::function<CoreFileIdentityResult(const std::string&)> reader) {
        logIdentityReader_ = std::move(reader);
    }

  private:
    CoreSQLite() = default;
    static int commitHook(void* context);
    void bind(CoreSQLiteStatement& statement, std::span<const Value> values);
    std::uint64_t queryUInt64(std::string_view sql);
    void runSetting(std::string_view sql);
    void requireOpen() const;
    // `prepare` keeping the statement under `key`, with `leftOut` left out when given.
    CoreSQLiteStatement prepareCached(std::string_view sql, std::string_view key,
                                      const TriggerEffects* leftOut, std::span<const Value> values);
    void closeConnection(bool checked);
    CoreFileIdentityResult logIdentity() const;
    // The log's device and inode, which name one file while this connection is open.
    using LogFile = std::array<std::uint64_t, 2>;
    static std::optional<LogFile> logFileOf(const CoreFileIdentityResult& identity);

    sqlite3* pointer_ = nullptr;
    std::unique_ptr<CorePrivacyLease> privacyLease_;
    std::string directory_;
    std::string path_;
    bool durableConfiguration_ = false;
    std::optional<CorePrivacyRevision> certifiedRevision_;
    std::unique_ptr<CoreDurabilityMark> mark_;
    bool advisoryCommit_ = false;
    bool awaitingBarrier_ = false;
    std::uint64_t fileSyncCount_ = 0;
    // The log the last directory barrier of a commit covered; none before the first one.
    std::optional<LogFile> barrierLog_;
    std::uint64_t directoryBarrierCount_ = 0;
    std::function<CoreFileIdentityResult(const std::string&)> logIdentityReader_;
    std::shared_ptr<const async::TaskContext> timingContext_;
    std::shared_ptr<CoreSQLiteStatementCache> statements_;
};

// Binds a timing context to a connection for one scope and restores the previous one.
class CoreSQLiteTimingScope {
  public:
    CoreSQLiteTimingScope(CoreSQLite& connection, std::shared_ptr<const async::TaskContext> context)
        : connection_(connection), previous_(connection.timingContext()) {
        connection_.setTimingContext(std::move(context));
    }
    ~CoreSQLiteTimingScope() { connection_.setTimingContext(std::move(previous_)); }
    CoreSQLiteTimingScope(const CoreSQLiteTimingScope&) = delete;
    CoreSQLiteTimingScope& operator=(const CoreSQLiteTimingScope&) = delete;

  private:
    CoreSQLite& connection_;
    std::shared_ptr<const async::TaskContext> previous_;
};

} // namespace pelko::storage
