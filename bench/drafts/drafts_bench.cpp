// Saving an edit of a 1 KiB and of a 100 KiB draft through the client database actor on a real
// file, an accepted save and one that loses to a newer revision and is kept in Draft History.
// Beside each, in the same run, a plain SQLite loop on a copy of the same file with the same
// pragmas runs the same statements (the read of the current draft and of its retired mark, then
// the upsert of the draft or the version statement) in one BEGIN IMMEDIATE transaction with a
// durable commit, and checks what it read and wrote. Its commit does what every durable commit
// of the client database must: the durability marker's claim before COMMIT and its publication
// after it (checked against the commits made), and its statements are done before COMMIT so
// that SQLite checkpoints the log as it fills (checked by the log's size), as in the actor. The
// goal: the actor within 1.3 times its plain loop.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/sqlite/core_durability_mark.h"
#include "core/base/utf8.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace pelko;
using namespace pelko::storage;
namespace fs = std::filesystem;
using V = CoreSQLiteValue;

constexpr const char* kSelectDraft = "SELECT text,revision FROM logical_drafts WHERE target=?";
constexpr const char* kSelectRetired = "SELECT 1 FROM retired_drafts WHERE target=? AND revision=?";
constexpr const char* kUpsertDraft =
    "INSERT INTO logical_drafts(target,revision,text) VALUES(?,?,?) ON CONFLICT(target) DO "
    "UPDATE SET text=excluded.text,revision=excluded.revision";
constexpr const char* kAddVersion =
    "INSERT OR IGNORE INTO draft_versions(target,revision,text) VALUES(?,?,?)";

CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

// Each size has a session of its own, so a run always finds a draft of its size stored.
CoreSessionTarget targetFor(std::size_t size) {
    return CoreSessionTarget(identity(1), identity(size < 4'096 ? 2 : 4), identity(3));
}
constexpr std::size_t kSizes[] = {1'024, 102'400};

template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// The text of edit `n` of a draft of `size` bytes: every edit changes one byte.
std::string edit(std::size_t size, std::uint64_t n) {
    std::string text(size, 'd');
    text[n % size] = static_cast<char>('a' + n % 26);
    return text;
}

// A client database holding a draft of each size, made once and copied for the plain loop.
struct Prepared {
    fs::path folder;
    fs::path actorFile;
    fs::path plainFile;
};

Prepared& prepared() {
    static Prepared p = [] {
        char pattern[] = "/tmp/pelko-bench-drafts-XXXXXX";
        Prepared made{mkdtemp(pattern), {}, {}};
        made.actorFile = made.folder / "actor.sqlite";
        made.plainFile = made.folder / "plain.sqlite";
        {
            boost::asio::thread_pool pool(1);
            auto db =
                await(pool, CoreConversationDatabase::open(pool.get_executor(), made.actorFile));
            await(pool, db->run([&](CoreConversationDatabase& d) {
                for (std::size_t size : kSizes)
                    pelko::storage::drafts::saveDraft(d, CoreDraftSnapshot::fresh(edit(size, 0)),
                                                      targetFor(size));
            }));
            db.reset();
            pool.join();
        }
        sqlite3* plain = nullptr;
        sqlite3_open_v2(made.actorFile.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(plain, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(plain);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path from = made.actorFile.string() + suffix;
            if (fs::exists(from))
                fs::copy_file(from, made.plainFile.string() + suffix);
        }
        return made;
    }();
    return p;
}

// Arguments: the draft's size, and 1 for an accepted save or 0 for one kept in Draft History.
void BM_SaveDraft(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool accepted = state.range(1) == 1;
    const CoreSessionTarget target = targetFor(size);
    boost::asio::thread_pool pool(1);
    auto db =
        await(pool, CoreConversationDatabase::open(pool.get_executor(), prepared().actorFile));
    static std::uint64_t n = 0;
    await(pool, db->run([&](CoreConversationDatabase& d) {
        Bytes stored = pelko::storage::drafts::draft(d, target).revision;
        for (auto _ : state) {
            // An accepted edit continues the stored revision, a losing one a revision that was
            // never stored.
            const CoreDraftSnapshot next{edit(size, ++n), CoreDraftSnapshot::newRevision(),
                                         accepted ? stored : CoreDraftSnapshot::newRevision()};
            if (pelko::storage::drafts::saveDraft(d, next, target) != accepted)
                state.SkipWithError("the save went the other way");
            if (accepted)
                stored = next.revision;
        }
    }));
    db.reset();
    pool.join();
}

// The durability marker's work of one durable commit, by hand, as every writer of a client
// database must do it: a claim raised under "writers" shared and the record exclusive before the
// COMMIT, published with the boot session and the files' identities after it.
class BareMarker {
  public:
    explicit BareMarker(const fs::path& database)
        : database_(database.string()), log_(database_ + "-wal") {
        const fs::path folder = database_ + ".marker";
        fs::create_directories(folder);
        record_ = ::open((folder / "durability").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        writers_ = ::open((folder / "writers").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (record_ < 0 || writers_ < 0)
            throw std::runtime_error("the marker's files cannot be opened");
        write({});
    }
    ~BareMarker() {
        ::close(record_);
        ::close(writers_);
    }
    BareMarker(const BareMarker&) = delete;
    BareMarker& operator=(const BareMarker&) = delete;

    void claim() {
        ::flock(writers_, LOCK_SH);
        ::flock(record_, LOCK_EX);
        CoreDurabilityRecord record = read().value_or(CoreDurabilityRecord{});
        claim_ = ++record.claim;
        write(record);
        ::flock(record_, LOCK_UN);
    }
    void publish() {
        ::flock(record_, LOCK_EX);
        const auto record = read();
        const auto boot = CoreDurabilityMark::bootTime();
        const CoreFileIdentityResult database = coreFileIdentity(database_);
        const CoreFileIdentityResult log = coreFileIdentity(log_);
        if (record && record->claim == claim_ && boot &&
            database.kind == CoreFileIdentityResult::Kind::present) {
            CoreFileObservation observation{};
            std::copy(database.words.begin(), database.words.end(), observation.begin());
            if (log.kind == CoreFileIdentityResult::Kind::present)
                std::copy(log.words.begin(), log.words.end(), observation.begin() + 7);
            write({*boot, claim_, claim_, observation});
        }
        ::flock(record_, LOCK_UN);
        ::flock(writers_, LOCK_UN);
    }
    // The published counter: the number of commits made durable since the marker was made.
    std::uint64_t published() const {
        const auto record = read();
        return record && record->claim == record->published ? record->published : 0;
    }

  private:
    std::optional<CoreDurabilityRecord> read() const {
        std::array<std::uint8_t, kCoreDurabilityRecordSize> bytes{};
        if (::pread(record_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            return std::nullopt;
        return decodeDurabilityRecord(bytes);
    }
    void write(const CoreDurabilityRecord& record) {
        const auto bytes = encodeDurabilityRecord(record);
        if (::pwrite(record_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("the marker's record cannot be written");
    }
    std::string database_;
    std::string log_;
    int record_ = -1;
    int writers_ = -1;
    std::uint64_t claim_ = 0;
};

// Runs on a thread of a pool as the actor's turns do, so both sides allocate their 100 KiB
// buffers from the same kind of arena.
void BM_PlainSaveDraft(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool accepted = state.range(1) == 1;
    boost::asio::thread_pool pool(1);
    boost::asio::post(pool, [&] {
        bench::PlainSQLite plain(prepared().plainFile);
        BareMarker marker(prepared().plainFile);
        std::uint64_t commits = 0;
        const Bytes session = keys::session(targetFor(size));
        static std::uint64_t n = 0;
        for (auto _ : state) {
            const Bytes revision = CoreDraftSnapshot::newRevision();
            const std::string text = edit(size, ++n);
            plain.run("BEGIN IMMEDIATE");
            auto* row = plain.step(kSelectDraft, {V::bytes(session)});
            const Bytes stored = bench::PlainSQLite::blob(row, 1);
            // The actor checks the stored text where SQLite holds it; so does the loop.
            const ByteView storedText = bench::PlainSQLite::view(row, 0);
            if (!plain.hasRow() || stored.size() != 36 || storedText.size() != size ||
                !isValidUTF8(storedText))
                state.SkipWithError("the stored draft is not one this loop wrote");
            // Done with its row, as the actor's statements are when given back: a statement left
            // on its row keeps a read transaction open past COMMIT, and SQLite then refuses the
            // log's automatic checkpoint, which the actor pays for as the log fills.
            sqlite3_reset(row);
            auto* retired = plain.step(kSelectRetired, {V::bytes(session), V::bytes(revision)});
            if (plain.hasRow())
                state.SkipWithError("a fresh revision is retired");
            sqlite3_reset(retired);
            // The text is bound where the loop holds it, as the actor binds it.
            plain.stepWithText(accepted ? kUpsertDraft : kAddVersion,
                               {V::bytes(session), V::bytes(revision)}, text);
            marker.claim();
            plain.commitDurably();
            marker.publish();
            ++commits;
        }
        if (marker.published() != commits)
            state.SkipWithError("a commit was not published in the marker");
        // The log was checkpointed as it filled: it holds no more than the automatic
        // checkpoint's pages and one save's frames.
        const auto pageSize = sqlite3_column_int64(plain.step("PRAGMA page_size", {}), 0);
        const auto checkpointPages =
            sqlite3_column_int64(plain.step("PRAGMA wal_autocheckpoint", {}), 0);
        const auto savePages = static_cast<std::int64_t>(size) / pageSize + 8;
        const auto logBytes = fs::file_size(prepared().plainFile.string() + "-wal");
        if (checkpointPages <= 0 ||
            logBytes >
                static_cast<std::uintmax_t>((checkpointPages + savePages) * (pageSize + 24) + 32))
            state.SkipWithError("the log was never checkpointed");
    });
    pool.join();
}

} // namespace

BENCHMARK(BM_SaveDraft)->Args({1'024, 1})->Args({102'400, 1})->Args({102'400, 0})->UseRealTime();
BENCHMARK(BM_PlainSaveDraft)
    ->Args({1'024, 1})
    ->Args({102'400, 1})
    ->Args({102'400, 0})
    ->UseRealTime();

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    const int result = pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_SaveDraft/1024/1", "BM_PlainSaveDraft/1024/1", 1.3),
         Goal::within("BM_SaveDraft/102400/1", "BM_PlainSaveDraft/102400/1", 1.3),
         Goal::within("BM_SaveDraft/102400/0", "BM_PlainSaveDraft/102400/0", 1.3)});
    fs::remove_all(prepared().folder);
    return result;
}
