/*
 * Tests the durability record's byte format and the claim and publish protocol that decides
 * whether a database counts as clean. A writer claims a counter value, changes files, then
 * publishes that value with the boot identity and an observation of the files; the record is clean
 * while the counters agree and boot and files still match. The fixture gives each test a fresh
 * temporary database, and several marks opened on it stand for separate writers, with one test
 * using a real child process.
 */
#include "core-storage/sqlite/core_database_error.h"
#include "core-storage/sqlite/core_durability_mark.h"
#include "core-storage/sqlite/testing/storage_test_support.h"
#include "core/base/testing/quiet_fork.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::storage {
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::TempDir;
using testing::writeAll;

class DurabilityMarkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Publishing stores the boot time and a clean record is compared with it, so on a machine
        // without one the tests stop here.
        ASSERT_TRUE(CoreDurabilityMark::bootTime().has_value());
        writeAll(database(), std::string(4096, 'd'));
    }
    std::string database() const { return (temp.path() / "client.sqlite").string(); }
    CorePrivacyGate gate() const { return CorePrivacyGate::forStore(database()); }
    fs::path file(const char* name) const { return temp.path() / "client.sqlite.privacy" / name; }
    std::unique_ptr<CoreDurabilityMark> open() const {
        return CoreDurabilityMark::open(database(), gate());
    }
    // Publishes a first claim, leaving a clean record.
    void publishOnce(CoreDurabilityMark& mark) {
        mark.claim();
        mark.publishAndRelease();
        ASSERT_TRUE(mark.isClean());
    }

    TempDir temp;
};

TEST(DurabilityRecordTest, ChecksumIsFnv1a64) {
    EXPECT_EQ(coreFnv1a64({}), 0xcbf29ce484222325ull);
    EXPECT_EQ(coreFnv1a64(asBytes("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(coreFnv1a64(asBytes("foobar")), 0x85944171f73967e8ull);
}

TEST(DurabilityRecordTest, LayoutIsTwentyLittleEndianWords) {
    CoreDurabilityRecord record;
    record.boot = {0x1111, 0x2222};
    record.claim = 0x0102030405060708ull;
    record.published = 9;
    for (std::size_t i = 0; i < record.observation.size(); ++i)
        record.observation[i] = 100 + i;
    const auto bytes = encodeDurabilityRecord(record);
    // Twenty words of 8 bytes: word 3, the claim, starts at byte 24 and the checksum is word 19,
    // at byte 152.
    ASSERT_EQ(bytes.size(), 160u);
    const std::array<std::uint8_t, 8> magic{0x02, 0x00, 0x52, 0x55, 0x44, 0x4B, 0x4C, 0x50};
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), bytes.begin()));
    const std::array<std::uint8_t, 8> claim{8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_TRUE(std::equal(claim.begin(), claim.end(), bytes.begin() + 24));
    EXPECT_EQ(bytes[40], 100); // observation starts at word 5
    // Word 12 is `observation[7]`, since the observation begins at word 5: 12 * 8 = 96 and 100 + 7
    // = 107.
    EXPECT_EQ(bytes[96], 107); // the log's identity at word 12
    std::uint64_t checksum = 0;
    for (int i = 7; i >= 0; --i)
        checksum = (checksum << 8) | bytes[152 + i];
    EXPECT_EQ(checksum, coreFnv1a64(ByteView(bytes.data(), 152)));
    EXPECT_EQ(decodeDurabilityRecord(bytes), record);
}

TEST(DurabilityRecordTest, DamagedRecordsAreNoRecord) {
    const auto good = encodeDurabilityRecord({{1, 2}, 3, 3, {}});
    struct Row {
        const char* name;
        std::size_t index; // byte to flip, or the length to keep when `truncate`
        bool truncate;
    };
    for (const Row& row :
         {Row{"magic", 0, false}, Row{"claim", 24, false}, Row{"checksum", 159, false},
          Row{"short", 159, true}, Row{"empty", 0, true}}) {
        SCOPED_TRACE(row.name);
        auto bytes = good;
        if (row.truncate) {
            EXPECT_FALSE(decodeDurabilityRecord(ByteView(bytes.data(), row.index)));
        } else {
            // One flipped bit keeps the length right, so the refusal must come from the content;
            // 159 as an index is the last checksum byte, as a length one byte short.
            bytes[row.index] ^= 0x01;
            EXPECT_FALSE(decodeDurabilityRecord(bytes));
        }
    }
}

TEST_F(DurabilityMarkTest, FirstClaimStartsFromARandomBaseAndPublishes) {
    auto mark = open();
    EXPECT_TRUE(fs::is_regular_file(file("durability")));
    EXPECT_TRUE(fs::is_regular_file(file("writers")));
    EXPECT_FALSE(mark->readRecord());
    EXPECT_FALSE(mark->isClean());

    mark->claim();
    const auto claimed = mark->readRecord();
    ASSERT_TRUE(claimed);
    // Starting at 2 or more, a claim cannot equal the zero `published` of a new record, and a base
    // of at most 2^63 leaves at least 2^63 - 1 further claims before the counter wraps.
    EXPECT_GE(claimed->claim, 2u);
    EXPECT_LE(claimed->claim, (1ull << 63));
    EXPECT_EQ(claimed->published, 0u);
    EXPECT_EQ(claimed->boot, CoreBootTime{});
    EXPECT_EQ(mark->heldClaim(), claimed->claim);
    EXPECT_FALSE(mark->isClean());

    mark->publishAndRelease();
    EXPECT_FALSE(mark->heldClaim());
    const auto published = mark->readRecord();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->claim, claimed->claim);
    EXPECT_EQ(published->published, claimed->claim);
    EXPECT_EQ(published->boot, *CoreDurabilityMark::bootTime());
    EXPECT_EQ(published->observation, *mark->observeFiles());
    EXPECT_TRUE(mark->isClean());
    EXPECT_EQ(readAll(file("durability")).size(), 160u);
}

TEST_F(DurabilityMarkTest, NextClaimNeverRepeatsThePublishedCounter) {
    struct Row {
        std::uint64_t claim, published, next;
    };
    // The next claim is the larger counter plus one: 7 and 8 give 9, 7 and 3 give 8. Going by the
    // claim alone would give 8 in the first row, a value already published.
    for (const Row& row : {Row{7, 8, 9}, Row{7, 7, 8}, Row{7, 3, 8}, Row{0, 1, 2}}) {
        SCOPED_TRACE(row.claim);
        auto mark = open();
        mark->writeRecord({{5, 6}, row.claim, row.published, {}});
        mark->claim();
        const auto record = mark->readRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->claim, row.next);
        EXPECT_EQ(record->published, row.published);
        EXPECT_EQ(record->boot, (CoreBootTime{5, 6})); // kept until published
        mark->releaseClaim();
    }
}

TEST_F(DurabilityMarkTest, InterleavedWritersBecomeCleanOnlyWithTheLastPublication) {
    auto a = open();
    auto b = open();
    a->claim();
    b->claim();
    // If `a` claimed 100, `b` got 101, so this publishes 100 against a claim of 101 and the record
    // stays unclean until `b` publishes 101.
    a->publishAndRelease();
    EXPECT_FALSE(a->isClean());
    b->publishAndRelease();
    EXPECT_TRUE(a->isClean());
    EXPECT_TRUE(b->isClean());
}

TEST_F(DurabilityMarkTest, CleanRecordGoesStaleWhenTheWorldChanges) {
    auto mark = open();
    publishOnce(*mark);
    const auto record = *mark->readRecord();

    // Another boot: the same record under a different boot identity.
    auto rebooted = record;
    // Only the boot identity differs, so it alone must make the record stale; writing the old
    // record back shows that nothing else changed.
    rebooted.boot.first ^= 1;
    mark->writeRecord(rebooted);
    EXPECT_FALSE(mark->isClean());
    mark->writeRecord(record);
    EXPECT_TRUE(mark->isClean());

    // A database file replaced by a copy has another inode.
    fs::copy_file(database(), database() + ".copy");
    // The copy has the same bytes and size, so a check of those would miss the swap.
    fs::rename(database() + ".copy", database());
    EXPECT_FALSE(mark->isClean());
}

TEST_F(DurabilityMarkTest, LogShorterThanAHeaderObservesLikeNoLog) {
    auto mark = open();
    publishOnce(*mark);
    // A WAL header is 32 bytes, so 31 bytes hold no usable log while 32 are observed as one.
    writeAll(database() + "-wal", std::string(31, 'w'));
    EXPECT_TRUE(mark->isClean());
    writeAll(database() + "-wal", std::string(32, 'w'));
    EXPECT_FALSE(mark->isClean());
    fs::remove(database() + "-wal");
    fs::create_directory(database() + "-wal"); // unusable: no observation at all
    EXPECT_FALSE(mark->observeFiles());
    EXPECT_FALSE(mark->isClean());
}

TEST_F(DurabilityMarkTest, RefreshKeepsACleanRecordCleanAcrossAnOwnChange) {
    auto mark = open();
    publishOnce(*mark);
    const auto snapshot = *mark->readRecord();
    // Growing the file from 4096 to 8192 bytes makes the stored observation wrong, though both
    // counters still agree.
    writeAll(database(), std::string(8192, 'e'));
    EXPECT_FALSE(mark->isClean());
    ASSERT_TRUE(mark->lockRecord(true));
    mark->refreshObservation(snapshot);
    mark->unlockRecord();
    EXPECT_TRUE(mark->isClean());

    // A snapshot that no longer matches the counters changes nothing.
    auto stale = snapshot;
    stale.claim += 1;
    writeAll(database(), std::string(100, 'f'));
    mark->refreshObservation(stale);
    EXPECT_FALSE(mark->isClean());
}

TEST_F(DurabilityMarkTest, IdleClaimIsAdoptedOnlyWhenNoWriterHoldsOne) {
    auto reader = open();
    // Both marks live in one process, so a held claim has to be visible between two marks and not
    // just between processes.
    auto writer = open();
    writer->claim();
    const auto value = *writer->heldClaim();
    EXPECT_FALSE(reader->adoptIdleClaim());
    writer->releaseClaim(); // gave up without publishing, as a dead writer would
    EXPECT_EQ(reader->adoptIdleClaim(), value);
    EXPECT_FALSE(reader->isClean());
    reader->publishClaim(value);
    EXPECT_TRUE(reader->isClean());

    // A damaged record is replaced by a fresh one whose claim is the answer.
    writeAll(file("durability").string(), "garbage");
    const auto fresh = reader->adoptIdleClaim();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(reader->readRecord()->claim, *fresh);
    EXPECT_EQ(reader->readRecord()->published, 0u);
}

TEST_F(DurabilityMarkTest, ClaimOfAKilledProcessIsAdoptedOnceItsLocksVanish) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = test_support::forkWhenQuiet();
    // The child holds a claim and waits to be killed, so its mark's destructor never runs and the
    // claim is never released in order.
    if (child == 0) {
        auto mark = open();
        mark->claim();
        const std::uint64_t value = *mark->heldClaim();
        (void)!::write(ready[1], &value, sizeof value);
        ::pause();
        ::_exit(0);
    }
    std::uint64_t value = 0;
    // Blocks until the child has claimed, since it writes the value only afterwards; the check
    // below then meets a live claim.
    ASSERT_EQ(::read(ready[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
    auto reader = open();
    EXPECT_FALSE(reader->adoptIdleClaim());
    ::kill(child, SIGKILL);
    // Waiting for the child's end matters: `kill` can return before the process is gone, and its
    // locks may still be held until then.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(reader->adoptIdleClaim(), value);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(DurabilityMarkTest, MarkerFilesMustBePrivateRegularFiles) {
    // The planted files need the privacy directory to exist, and `open`, which would otherwise
    // make it, comes after the planting.
    gate().openDirectory();
    writeAll((temp.path() / "target").string(), "");
    struct Row {
        const char* name;
        std::function<void()> plant;
        bool needsRoot = false;
    };
    const std::vector<Row> rows = {
        {"symbolic link", [&] { fs::create_symlink(temp.path() / "target", file("durability")); }},
        {"folder", [&] { fs::create_directory(file("durability")); }},
        {"two links", [&] { fs::create_hard_link(temp.path() / "target", file("durability")); }},
        {"writers as a link", [&] { fs::create_symlink(temp.path() / "target", file("writers")); }},
        {"another user's record",
         [&] {
             writeAll(file("durability").string(), "");
             EXPECT_EQ(::chown(file("durability").c_str(), 4242, 4242), 0);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::getuid() != 0)
            continue; // changing a file's owner needs root
        // Clears what the row before planted or `open` made; for a symbolic link this removes the
        // link and leaves its target.
        fs::remove_all(file("durability"));
        fs::remove_all(file("writers"));
        row.plant();
        // `symlink_status` looks at the link itself. Each row plants one name, so the other is
        // `not_found` and `open` is free to create it, which is why the checks below skip it.
        const auto recordType = fs::symlink_status(file("durability")).type();
        const auto writersType = fs::symlink_status(file("writers")).type();
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const CoreDatabaseError& error) {
            EXPECT_EQ(error.errorCase(), CoreDatabaseErrorCase::storage);
        }
        // Refused as found: nothing written through a link, nothing replaced.
        if (recordType != fs::file_type::not_found) {
            EXPECT_EQ(fs::symlink_status(file("durability")).type(), recordType);
        }
        if (writersType != fs::file_type::not_found) {
            EXPECT_EQ(fs::symlink_status(file("writers")).type(), writersType);
        }
        EXPECT_EQ(readAll(temp.path() / "target"), "");
    }
}

} // namespace
} // namespace pelko::storage
