#include "core-storage/sqlite/core_sqlite.h"

#include "core-storage/sqlite/core_sqlite_statement_cache.h"
#include "core-storage/sqlite/sqlite_timing.h"
#include "core-storage/sqlite/storage_log.h"
#include "core/errors/sync_error.h"
#include "core/files/atomic_file.h"
#include "core/files/found_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::storage {

namespace {

constexpr std::uint64_t kMaxInteger = static_cast<std::uint64_t>(INT64_MAX);
constexpr std::size_t kMaxBlobBytes = static_cast<std::size_t>(INT32_MAX);
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
static_assert(kOpenFlags == 0x1010006);
constexpr std::string_view kDatabaseOpenLock = "database-open";

[[noreturn]] void failStorage(int detail = 0) {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage, detail);
}
[[noreturn]] void failInvalid() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}
[[noreturn]] void failPrivacy(CorePrivacyErrorCase c) {
    throw CorePrivacyError(c);
}

// Runs `action` when leaving the scope, however it is left.
template <class Action> class ScopeExit {
  public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    Action action_;
};

// The checks a file of the database must pass, made on the handle through which it is then
// changed. A link or a file of another kind is `storage`, as SQLite's own refusal of a link is;
// so is a file with a second name, since the log's frames would then land in a file that may lie
// outside the folder. Another user's file is the file helper's error: its permissions could not
// be set.
void checkDatabaseFile(const files::FoundFile& file) {
    try {
        file.checkPrivate();
    } catch (const files::FileError& error) {
        if (error.errorCase() == files::FileErrorCase::notRegular ||
            error.errorCase() == files::FileErrorCase::extraLinks)
            failStorage();
        throw;
    }
}

std::function<void(const std::string&)>& fileFoundHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// The file at `path` when there is one, checked on the handle that will change it.
std::optional<files::FoundFile> findChecked(const std::string& path) {
    auto found = files::FoundFile::find(path, [&] {
        if (fileFoundHook())
            fileFoundHook()(path);
    });
    if (found)
        checkDatabaseFile(*found);
    return found;
}

// The same, then made private (0600) on that handle.
std::optional<files::FoundFile> makePrivate(const std::string& path) {
    auto found = findChecked(path);
    if (found)
        found->setMode(0600);
    return found;
}

// A file that is there but does not start like an SQLite database is refused before anything is
// created: SQLite would report it only at the first statement, after the gate folder was made and
// the file's permissions tightened, and it takes a file shorter than one page for an empty
// database and overwrites it. An empty file is a new database.
void checkExistingHeader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        throw files::FileError(files::FileErrorCase::io, path, errno);
    }
    static constexpr char kMagic[] = "SQLite format 3"; // with its NUL: the first 16 bytes
    char header[sizeof kMagic] = {};
    std::size_t filled = 0;
    while (filled < sizeof header) {
        const ssize_t got = ::read(fd, header + filled, sizeof header - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (filled != 0 && (filled != sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0))
        failStorage();
}

// Connections left open at exit stay reachable for the rest of the process.
void keepOpenUntilExit(sqlite3* connection) {
    static std::mutex lock;
    static auto* connections = new std::vector<sqlite3*>(); // never destroyed
    std::lock_guard guard(lock);
    connections->push_back(connection);
}

bool named(std::span<const std::string_view> names, const char* name) {
    return name != nullptr && std::find(names.begin(), names.end(), name) != names.end();
}

// The effects left out of the statement this thread is preparing, if any.
thread_local const CoreSQLite::TriggerEffects* preparingLeftOut = nullptr;

// Every connection's authorizer, installed once when it opens: installing one expires every
// prepared statement of the connection, so installing it around each preparation had SQLite
// prepare the cached statements again at their next step, with their triggers in full.
int leaveOutTriggerEffects(void*, int action, const char* table, const char*, const char*,
                           const char* trigger) {
    const auto* leftOut = preparingLeftOut;
    if (leftOut && (action == SQLITE_INSERT || action == SQLITE_READ) &&
        named(leftOut->triggers, trigger) && named(leftOut->tables, table))
        return SQLITE_IGNORE;
    return SQLITE_OK;
}

} // namespace

// --- statements ---

CoreSQLiteStatement::CoreSQLiteStatement(sqlite3_stmt* pointer,
                                         std::unique_ptr<CoreSQLiteStatementTiming> timing,
                                         std::shared_ptr<CoreSQLiteStatementCache> cache,
                                         CoreSQLiteStatementSlot* slot)
    : pointer_(pointer), timing_(std::move(timing)), cache_(std::move(cache)), slot_(slot) {}

CoreSQLiteStatement::CoreSQLiteStatement(CoreSQLiteStatement&& other) noexcept
    : pointer_(std::exchange(other.pointer_, nullptr)), timing_(std::move(other.timing_)),
      cache_(std::move(other.cache_)), slot_(std::exchange(other.slot_, nullptr)) {}

CoreSQLiteStatement& CoreSQLiteStatement::operator=(CoreSQLiteStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        pointer_ = std::exchange(other.pointer_, nullptr);
        timing_ = std::move(other.timing_);
        cache_ = std::move(other.cache_);
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

CoreSQLiteStatement::~CoreSQLiteStatement() {
    finalize();
}

void CoreSQLiteStatement::finalize() noexcept {
    if (!pointer_)
        return;
    try {
        detail::SQLiteSpan span(CoreSQLiteStage::sqlFinalize, timing_.get(), nullptr);
        sqlite3_stmt* pointer = std::exchange(pointer_, nullptr);
        const int code =
            cache_ && slot_ ? cache_->give(*slot_, pointer) : sqlite3_finalize(pointer);
        span.record(detail::sqliteSuccess(code));
    } catch (...) {
        // Finalisation's result is ignored; timing never fails its caller.
    }
}

// --- opening ---

std::unique_ptr<CoreSQLite>
CoreSQLite::openDatabase(const std::filesystem::path& location,
                         const std::optional<CorePrivacyGate>& authority,
                         const Configure& configure) {
    std::unique_ptr<CoreSQLite> db(new CoreSQLite());

    const std::string text = location.string();
    if (text.empty() || text.find('\0') != std::string::npos || !location.is_absolute() ||
        !location.has_filename())
        failInvalid();
    char resolved[PATH_MAX];
    if (::realpath(location.parent_path().c_str(), resolved) == nullptr)
        failInvalid();
    db->directory_ = resolved;
    db->path_ = (db->directory_ == "/" ? "" : db->directory_) + "/" + location.filename().string();

    // Files that are there must be usable before anything is created, so a refused file leaves
    // the disk as it was.
    bool existed = false;
    for (const std::string& path : {db->path_, db->path_ + "-wal", db->path_ + "-shm"}) {
        if (auto found = files::FoundFile::find(path)) {
            checkDatabaseFile(*found);
            existed = existed || path == db->path_;
        }
    }
    checkExistingHeader(db->path_);

    const CorePrivacyGate gate = CorePrivacyGate::forStore(db->path_);
    if (authority)
        gate.adoptAuthority(*authority);
    db->privacyLease_ = gate.acquire(std::nullopt, true);
    db->mark_ = CoreDurabilityMark::open(db->path_, gate);

    // Serialises opens of one database across processes while the file is checked and set up.
    std::unique_ptr<CorePrivacyLease> opening;
    {
        auto directory = gate.openDirectory();
        opening = gate.takeLock(directory.get(), kDatabaseOpenLock, true, true);
    }
    ScopeExit unlock([&] {
        std::lock_guard guard(opening->mutex());
        opening->closeDescriptor();
    });

    db->statements_ = std::make_shared<CoreSQLiteStatementCache>();
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(db->path_.c_str(), &handle, kOpenFlags, nullptr);
    if (code != SQLITE_OK || handle == nullptr) {
        if (handle)
            sqlite3_close_v2(handle);
        failStorage(code);
    }
    db->pointer_ = handle;
    sqlite3_set_authorizer(handle, leaveOutTriggerEffects, nullptr);
    sqlite3_busy_timeout(handle, 1000);
    sqlite3_commit_hook(handle, &CoreSQLite::commitHook, db.get());

    // A file the configure step refuses keeps the permissions it came with, restored on the
    // same handle.
    std::optional<files::FoundFile> file = findChecked(db->path_);
    if (!file)
        throw files::FileError(files::FileErrorCase::io, db->path_, ENOENT);
    const mode_t original = file->mode();
    file->setMode(0600);
    try {
        if (configure)
            configure(*db);
    } catch (...) {
        // A refused file is never changed: closing must not copy its log into it (and then
        // remove the log and its index), as the last connection's close otherwise does.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (existed) {
            try {
                file->setMode(original);
            } catch (...) {
                // The open fails with the configure step's error either way.
            }
        }
        throw;
    }
    // The log and the shared-memory index hold the same data; ones left readable by others
    // (SQLite gives new ones the database's permissions, so only older files) are made private
    // too, once the file is known to be ours.
    makePrivate(db->path_ + "-wal");
    makePrivate(db->path_ + "-shm");
    return db;
}

CoreSQLite::~CoreSQLite() {
    if (pointer_) {
        if (leaveOpenAtExit) {
            sqlite3_commit_hook(pointer_, nullptr, nullptr);
            statements_->close();
            keepOpenUntilExit(std::exchange(pointer_, nullptr));
        } else {
            closeConnection(false);
        }
    }
    privacyLease_.reset();
    directory_.clear();
    mark_.reset();
}

void CoreSQLite::ensurePrivatePermissions(const std::filesystem::path& path) {
    if (!makePrivate(path.string()))
        throw files::FileError(files::FileErrorCase::io, path, ENOENT);
}

void CoreSQLite::setFileFoundHookForTesting(std::function<void(const std::string&)> hook) {
    fileFoundHook() = std::move(hook);
}

void CoreSQLite::requireOpen() const {
    if (!pointer_)
        failPrivacy(CorePrivacyErrorCase::closed);
}

// --- configuration ---

void CoreSQLite::runSetting(std::string_view sql) {
    auto statement = prepare(sql);
    stepToDone(statement);
    releaseSharedLock();
}

std::uint64_t CoreSQLite::queryUInt64(std::string_view sql) {
    auto statement = prepare(sql);
    if (!step(statement))
        failStorage();
    return columnUInt64(statement, 0);
}

void CoreSQLite::applyDurableConfiguration() {
    if (toString(queryBytes("PRAGMA journal_mode=WAL")) != "wal")
        failStorage();
    releaseSharedLock();
    runSetting("PRAGMA synchronous=FULL");
    runSetting("PRAGMA fullfsync=ON");
    runSetting("PRAGMA checkpoint_fullfsync=ON");
    if (queryUInt64("PRAGMA synchronous") != 2 || queryUInt64("PRAGMA fullfsync") != 1 ||
        queryUInt64("PRAGMA checkpoint_fullfsync") != 1)
        failStorage();
    durableConfiguration_ = true;
}

// --- statements ---

CoreSQLiteStatement CoreSQLite::prepare(std::string_view sql, std::span<const Value> values) {
    return prepareCached(sql, sql, nullptr, values);
}

CoreSQLiteStatement CoreSQLite::prepareLeavingOut(const TriggerEffects& leftOut,
                                                  std::string_view sql,
                                                  std::span<const Value> values) {
    // A cache key no statement text can have (texts hold no NUL).
    std::string key(1, '\0');
    key += sql;
    return prepareCached(sql, key, &leftOut, values);
}

std::uint64_t CoreSQLite::changes() const {
    requireOpen();
    return static_cast<std::uint64_t>(sqlite3_changes64(pointer_));
}

CoreSQLiteStatement CoreSQLite::prepareCached(std::string_view sql, std::string_view key,
                                              const TriggerEffects* leftOut,
                                              std::span<const Value> values) {
    requireOpen();
    detail::recordSQLiteVersion(timingContext_.get());
    detail::SQLiteSpan span(CoreSQLiteStage::sqlPrepare, timingContext_.get());
    CoreSQLiteStatementSlot* slot = statements_ ? statements_->slotFor(key) : nullptr;
    sqlite3_stmt* handle = slot ? CoreSQLiteStatementCache::take(*slot) : nullptr;
    if (handle == nullptr) {
        preparingLeftOut = leftOut;
        const int code = sqlite3_prepare_v3(pointer_, sql.data(), static_cast<int>(sql.size()),
                                            slot ? SQLITE_PREPARE_PERSISTENT : 0, &handle, nullptr);
        preparingLeftOut = nullptr;
        span.record(detail::sqliteSuccess(code));
        if (code != SQLITE_OK || handle == nullptr) {
            if (handle)
                sqlite3_finalize(handle);
            certifiedRevision_.reset();
            failStorage(code);
        }
        if (slot)
            CoreSQLiteStatementCache::lend(*slot);
    } else {
        span.record(true);
    }
    if (!sqlite3_stmt_readonly(handle))
        certifiedRevision_.reset();
    CoreSQLiteStatement statement(handle, detail::captureStatementTiming(timingContext_),
                                  slot ? statements_ : nullptr, slot);
    bind(statement, values);
    return statement;
}

void CoreSQLite::bind(CoreSQLiteStatement& statement, std::span<const Value> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        const Value& value = values[i];
        int code;
        if (value.isInteger()) {
            if (value.integerValue() > kMaxInteger)
                failInvalid();
            code = sqlite3_bind_int64(statement.pointer_, index,
                                      static_cast<sqlite3_int64>(value.integerValue()));
        } else {
            const Bytes& data = value.byteValue();
            if (data.size() > kMaxBlobBytes)
                failInvalid();
            // An empty byte string is a zero-length BLOB, never NULL.
            code = data.empty()
                       ? sqlite3_bind_zeroblob(statement.pointer_, index, 0)
                       : sqlite3_bind_blob(statement.pointer_, index, data.data(),
                                           static_cast<int>(data.size()), SQLITE_TRANSIENT);
        }
        if (code != SQLITE_OK)
            failStorage(code);
    }
}

void CoreSQLite::bindBorrowed(CoreSQLiteStatement& statement, int index, ByteView data) {
    if (data.size() > kMaxBlobBytes)
        failInvalid();
    const int code = data.empty() ? sqlite3_bind_zeroblob(statement.pointer_, index, 0)
                                  : sqlite3_bind_blob(statement.pointer_, index, data.data(),
                                                      static_cast<int>(data.size()), SQLITE_STATIC);
    if (code != SQLITE_OK)
        failStorage(code);
}

bool CoreSQLite::step(CoreSQLiteStatement& statement) {
    detail::SQLiteSpan span(CoreSQLiteStage::sqlStep, statement.timing_.get(),
                            timingContext_.get());
    const int code = sqlite3_step(statement.pointer_);
    span.record(detail::sqliteSuccess(code));
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    failStorage(code);
}

void CoreSQLite::stepToDone(CoreSQLiteStatement& statement) {
    if (step(statement))
        failStorage();
}

void CoreSQLite::reset(CoreSQLiteStatement& statement, std::span<const Value> values) {
    {
        detail::SQLiteSpan span(CoreSQLiteStage::sqlReset, statement.timing_.get(),
                                timingContext_.get());
        const int code = sqlite3_reset(statement.pointer_);
        span.record(detail::sqliteSuccess(code));
        if (code != SQLITE_OK)
            failStorage(code);
    }
    {
        detail::SQLiteSpan span(CoreSQLiteStage::sqlClearBindings, statement.timing_.get(),
                                timingContext_.get());
        const int code = sqlite3_clear_bindings(statement.pointer_);
        span.record(detail::sqliteSuccess(code));
        if (code != SQLITE_OK)
            failStorage(code);
    }
    bind(statement, values);
}

std::uint64_t CoreSQLite::columnUInt64(CoreSQLiteStatement& statement, int column) {
    if (sqlite3_column_type(statement.pointer_, column) != SQLITE_INTEGER)
        failStorage();
    const sqlite3_int64 value = sqlite3_column_int64(statement.pointer_, column);
    if (value < 0)
        failStorage();
    return static_cast<std::uint64_t>(value);
}

Bytes CoreSQLite::columnBytes(CoreSQLiteStatement& statement, int column) {
    const ByteView view = columnView(statement, column);
    return Bytes(view.begin(), view.end());
}

ByteView CoreSQLite::columnView(CoreSQLiteStatement& statement, int column) {
    const auto* data =
        static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.pointer_, column));
    const int length = sqlite3_column_bytes(statement.pointer_, column);
    if (data == nullptr || length <= 0)
        return {};
    return ByteView(data, static_cast<std::size_t>(length));
}

std::string CoreSQLite::columnText(CoreSQLiteStatement& statement, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.pointer_, column));
    const int length = sqlite3_column_bytes(statement.pointer_, column);
    if (data == nullptr || length <= 0)
        return {};
    return std::string(data, static_cast<std::size_t>(length));
}

int CoreSQLite::columnType(CoreSQLiteStatement& statement, int column) {
    return sqlite3_column_type(statement.pointer_, column);
}

void CoreSQLite::readBlob(std::string_view table, std::string_view column, std::int64_t rowid,
                          std::uint64_t offset, std::span<std::uint8_t> into) {
    requireOpen();
    sqlite3_blob* blob = nullptr;
    const int opened = sqlite3_blob_open(pointer_, "main", std::string(table).c_str(),
                                         std::string(column).c_str(), rowid, 0, &blob);
    struct Closing {
        sqlite3_blob* blob;
        ~Closing() { sqlite3_blob_close(blob); }
    } closing{blob};
    if (opened != SQLITE_OK)
        failStorage(opened);
    // A value's length fits an int, so the range checked against it does too.
    const auto length = static_cast<std::uint64_t>(sqlite3_blob_bytes(blob));
    if (offset > length || into.size() > length - offset)
        failStorage();
    if (into.empty())
        return;
    const int read = sqlite3_blob_read(blob, into.data(), static_cast<int>(into.size()),
                                       static_cast<int>(offset));
    if (read != SQLITE_OK)
        failStorage(read);
}

Bytes CoreSQLite::queryBytes(std::string_view sql) {
    auto statement = prepare(sql);
    if (!step(statement))
        failStorage();
    return columnBytes(statement, 0);
}

CorePrivacyRevision CoreSQLite::dataVersion() {
    requireOpen();
    const std::uint64_t version = queryUInt64("PRAGMA data_version");
    return {version, static_cast<std::uint64_t>(sqlite3_total_changes64(pointer_))};
}

std::size_t CoreSQLite::cachedStatementCount() const {
    return statements_ ? statements_->idleCount() : 0;
}

bool CoreSQLite::autocommit() const {
    requireOpen();
    return sqlite3_get_autocommit(pointer_) != 0;
}

int CoreSQLite::transactionState() const {
    requireOpen();
    return sqlite3_txn_state(pointer_, "main");
}

// --- the durability protocol ---

void CoreSQLite::releaseSharedLock() {
    if (awaitingBarrier_ || !mark_ || !mark_->heldClaim())
        return;
    if (pointer_ && sqlite3_get_autocommit(pointer_))
        mark_->releaseClaim();
}

int CoreSQLite::commitHook(void* context) {
    if (context == nullptr)
        return 1;
    auto* self = static_cast<CoreSQLite*>(context);
    if (self->advisoryCommit_)
        return 0;
    try {
        self->mark_->claim();
    } catch (...) {
        logStorageFailure("Claim core store commit", std::current_exception());
        return 1; // the commit becomes a rollback
    }
    return 0;
}

std::optional<CoreSQLite::LogFile> CoreSQLite::logFileOf(const CoreFileIdentityResult& identity) {
    if (identity.kind != CoreFileIdentityResult::Kind::present)
        return std::nullopt;
    return LogFile{identity.words[0], identity.words[1]};
}

CoreFileIdentityResult CoreSQLite::logIdentity() const {
    const std::string wal = path_ + "-wal";
    return logIdentityReader_ ? logIdentityReader_(wal) : coreFileIdentity(wal);
}

void CoreSQLite::commit(const std::function<void()>& afterSync) {
    if (!durableConfiguration_)
        failStorage();
    certifiedRevision_.reset();
    const CorePrivacyRevision revision = dataVersion();

    awaitingBarrier_ = true;
    ScopeExit settle([this] {
        awaitingBarrier_ = false;
        if (mark_->heldClaim())
            mark_->releaseClaim();
    });

    using Kind = CoreFileIdentityResult::Kind;
    const CoreFileIdentityResult before = logIdentity();

    detail::measureSQLite(CoreSQLiteStage::sqlCommit, timingContext_.get(), [&] {
        auto statement = prepare("COMMIT");
        stepToDone(statement);
        releaseSharedLock();
    });

    // SQLite has committed: a failure from here on cannot say that nothing changed. Whether
    // the data is durable is unknown, so the caller gets the uncertain outcome (and a retry
    // finds the rows stored); the cause goes to the storage log.
    try {
        // With synchronous=FULL SQLite syncs the log itself whenever a commit writes to it,
        // which shows as a changed log identity. Whenever that cannot be seen, sync here: before
        // the marker says "durable" the files must be on stable storage.
        std::optional<CoreFileIdentityResult> after;
        if (before.kind == Kind::unusable) {
            syncFiles();
        } else {
            after = logIdentity();
            if (after->kind == Kind::unusable || *after == before)
                syncFiles();
        }

        if (afterSync)
            afterSync();
        // The file syncs above (SQLite's or ours) already flush the device's write cache; the
        // folder's own sync adds only its entries, which change when the log is created or
        // replaced. It runs for the first commit of this connection and again whenever the log
        // is not the file it last covered (or cannot be looked at). SQLite never removes the
        // log while a connection is open, so the same device and inode is the same file.
        const std::optional<LogFile> log = after ? logFileOf(*after) : std::nullopt;
        if (!log || log != barrierLog_) {
            detail::measureSQLite(CoreSQLiteStage::directoryBarrier, timingContext_.get(),
                                  [&] { directoryBarrier(); });
            barrierLog_ = log;
            ++directoryBarrierCount_;
        }
        mark_->publishAndRelease();
    } catch (...) {
        logStorageFailure("Finish core store commit", std::current_exception());
        throw CoreSyncError(CoreSyncErrorCase::storageUncertain);
    }
    certifiedRevision_ = revision;
}

void CoreSQLite::syncFiles() {
    requireOpen();
    sqlite3_file* journal = nullptr;
    int code = sqlite3_file_control(pointer_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal);
    if (code != SQLITE_OK)
        failStorage(code);
    if (journal != nullptr && journal->pMethods != nullptr) {
        if (journal->pMethods->xSync == nullptr)
            failStorage();
        code = journal->pMethods->xSync(journal, SQLITE_SYNC_FULL);
        if (code != SQLITE_OK)
            failStorage(code);
    }
    sqlite3_file* main = nullptr;
    code = sqlite3_file_control(pointer_, "main", SQLITE_FCNTL_FILE_POINTER, &main);
    if (code != SQLITE_OK || main == nullptr || main->pMethods == nullptr ||
        main->pMethods->xSync == nullptr)
        failStorage(code);
    code = main->pMethods->xSync(main, SQLITE_SYNC_FULL);
    if (code != SQLITE_OK)
        failStorage(code);
    ++fileSyncCount_;
}

void CoreSQLite::directoryBarrier() {
    try {
        files::syncDirectory(directory_);
    } catch (const files::FileError& error) {
        failStorage(error.errnoValue());
    }
}

void CoreSQLite::certifyDurable() {
    certifiedRevision_.reset();
    requireOpen();
    const CorePrivacyRevision revision = dataVersion();
    const bool writing = sqlite3_txn_state(pointer_, "main") == SQLITE_TXN_WRITE;
    std::optional<std::uint64_t> adopted;
    if (!writing)
        adopted = mark_->adoptIdleClaim();
    syncFiles();
    detail::measureSQLite(CoreSQLiteStage::directoryBarrier, timingContext_.get(),
                          [&] { directoryBarrier(); });
    if (writing)
        return; // uncommitted changes are never certified
    certifiedRevision_ = revision;
    if (adopted)
        mark_->publishClaim(*adopted);
    else
        mark_->publishAndRelease();
}

std::optional<bool> CoreSQLite::markerIsClean() {
    if (!mark_->lockRecord(false))
        return std::nullopt;
    const bool clean = mark_->isClean();
    mark_->unlockRecord();
    return clean;
}

// --- relaxed commits ---

void CoreSQLite::enterNormalSynchronous() {
    if (!durableConfiguration_ || !pointer_ || !sqlite3_get_autocommit(pointer_))
        failStorage();
    runSetting("PRAGMA synchronous=NORMAL");
}

void CoreSQLite::relaxedCommit() {
    if (!durableConfiguration_)
        failStorage();
    if (queryUInt64("PRAGMA synchronous") != 1)
        failStorage();
    certifiedRevision_.reset();
    std::optional<CoreDurabilityRecord> snapshot;
    if (mark_->lockRecord(false)) {
        snapshot = mark_->cleanRecord();
        mark_->unlockRecord();
    }
    {
        advisoryCommit_ = true;
        ScopeExit restore([this] { advisoryCommit_ = false; });
        detail::measureSQLite(CoreSQLiteStage::sqlCommit, timingContext_.get(), [&] {
            auto statement = prepare("COMMIT");
            stepToDone(statement);
        });
    }
    releaseSharedLock();
    if (snapshot && mark_->lockRecord(true)) {
        mark_->refreshObservation(*snapshot);
        mark_->unlockRecord();
    }
}

void CoreSQLite::restoreFullSynchronous() noexcept {
    try {
        requireOpen();
        if (!sqlite3_get_autocommit(pointer_)) {
            auto rollback = prepare("ROLLBACK");
            stepToDone(rollback);
            releaseSharedLock();
        }
        runSetting("PRAGMA synchronous=FULL");
        if (queryUInt64("PRAGMA synchronous") != 2)
            failStorage();
    } catch (...) {
        durableConfiguration_ = false;
        logStorageFailure("Restore full synchronization", std::current_exception());
    }
}

// --- closing ---

void CoreSQLite::close() {
    requireOpen();
    if (!sqlite3_get_autocommit(pointer_))
        failPrivacy(CorePrivacyErrorCase::busy);
    closeConnection(true);
}

void CoreSQLite::closeConnection(bool checked) {
    // SQLite refuses to close while statements exist; the cache's waiting ones go first.
    if (statements_)
        statements_->finalizeIdle();
    std::optional<CoreDurabilityRecord> snapshot;
    if (mark_->lockRecord(false)) {
        snapshot = mark_->cleanRecord();
        mark_->unlockRecord();
    }
    // Closing the last connection checkpoints the log into the database and removes it, which
    // changes what the marker observes; a clean marker is refreshed so it stays clean.
    const int code = checked ? sqlite3_close(pointer_) : sqlite3_close_v2(pointer_);
    if (snapshot && mark_->lockRecord(true)) {
        mark_->refreshObservation(*snapshot);
        mark_->unlockRecord();
    }
    if (code != SQLITE_OK) {
        if (checked)
            failPrivacy(CorePrivacyErrorCase::busy);
    }
    pointer_ = nullptr;
    if (statements_)
        statements_->close();
    if (mark_->heldClaim())
        mark_->releaseClaim();
}

} // namespace pelko::storage
