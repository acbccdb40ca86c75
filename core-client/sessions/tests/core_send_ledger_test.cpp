/*
 * Exercises the counters of sends that are kept per route and per local day in a JSON defaults
 * file. Counts reach the file in two ways: a batch holds them in memory until a write, and the
 * static record() stores each one at once. The batch tests look at waiting() and at what add()
 * returns, then read the file through a new UserDefaults handle. The day tests fix TZ first,
 * because a counter's key is built from the local calendar day. Both fixtures own a temporary
 * folder, so no count carries over between tests.
 */
#include "core-client/sessions/core_send_ledger.h"
#include "core/base/testing/temp_dir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelko {
namespace {

using Route = CoreSendLedger::Route;

class CoreSendLedgerBatchTest : public ::testing::Test {
  protected:
    // The Pelko folder is not created here, so the file's existence shows that a write took place,
    // and a test can put a plain file where the folder would be.
    std::filesystem::path file() const { return folder_.path() / "Pelko" / "defaults.json"; }
    platform::UserDefaults defaults() const { return platform::UserDefaults(file()); }
    // The counter of the day all these counts fall on.
    std::int64_t written(Route route) const {
        // Dates in this fixture's tests run from 1 to 500 seconds after the reference date, so one
        // key serves them all. A missing counter reads as 0.
        return defaults().integer(CoreSendLedger::dayKey(route, json::Date{100})).value_or(0);
    }
    std::optional<double> since() const {
        auto value = defaults().value(CoreSendLedger::kSince);
        // A start of another type reads as none, so a comparison fails instead of to_number()
        // throwing.
        if (!value || !value->is_number())
            return std::nullopt;
        return value->to_number<double>();
    }

    test_support::TempDir folder_{"pelko-ledger"};
};

TEST_F(CoreSendLedgerBatchTest, CountsWaitAndOneWriteAddsThemAll) {
    CoreSendLedgerBatch batch(defaults());
    EXPECT_TRUE(batch.add(Route::direct, json::Date{100}));
    // Until the scheduled write runs, later counts schedule nothing more.
    EXPECT_FALSE(batch.add(Route::direct, json::Date{200}));
    // The schedule is shared by the routes although waiting() counts them apart: a first relay
    // count asks for no second write.
    EXPECT_FALSE(batch.add(Route::relay, json::Date{300}));
    EXPECT_EQ(batch.waiting(Route::direct), 2u);
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing is written while counts wait";

    // Besides writing, this ends the schedule, so the add at 400 returns true again. The plain
    // write() after that add does not, so the add at 500 returns false.
    batch.writeScheduled();
    EXPECT_EQ(written(Route::direct), 2);
    EXPECT_EQ(written(Route::relay), 1);
    EXPECT_EQ(since(), 100.0) << "the first waiting count's time";
    EXPECT_EQ(batch.waiting(Route::direct), 0u);

    // The next count schedules again and adds to what the file holds; the start stays.
    EXPECT_TRUE(batch.add(Route::direct, json::Date{400}));
    batch.write();
    EXPECT_EQ(written(Route::direct), 3);
    EXPECT_EQ(since(), 100.0);
    // An unscheduled write leaves the schedule as it was.
    EXPECT_FALSE(batch.add(Route::direct, json::Date{500}));
}

TEST_F(CoreSendLedgerBatchTest, NothingWaitingWritesNothingAndTheEndWritesWhatWaits) {
    {
        CoreSendLedgerBatch batch(defaults());
        batch.write();
        EXPECT_FALSE(std::filesystem::exists(file()));
        // Still waiting when the block closes, so only the batch's destructor can bring it into
        // the file before the reads below.
        batch.add(Route::relay, json::Date{7});
    }
    EXPECT_EQ(written(Route::relay), 1);
    EXPECT_EQ(written(Route::direct), 0);
}

TEST_F(CoreSendLedgerBatchTest, CountsFromManyThreadsAreAllWritten) {
    CoreSendLedgerBatch batch(defaults());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread writes at i = 0, 50, 100, 150 and 200, so counts are added while other
        // threads move theirs to the file. One lost or written twice would change the total of 4 *
        // 250 = 1000.
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                batch.add(Route::direct, json::Date{1});
                if (i % 50 == 0)
                    batch.write();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Needed for the counts added after a thread's last own write, up to 49 each for i = 201 to
    // 249.
    batch.write();
    EXPECT_EQ(written(Route::direct), 1000);
}

TEST_F(CoreSendLedgerBatchTest, ACountThatCannotBeWrittenIsDropped) {
    // The defaults' folder is a file: no write can succeed.
    std::filesystem::create_directories(folder_.path());
    {
        std::FILE* blocker = std::fopen((folder_.path() / "Pelko").c_str(), "w");
        // waiting() is 0 after a successful write too, so the test proves something only if the
        // blocking file exists.
        ASSERT_NE(blocker, nullptr);
        std::fclose(blocker);
    }
    CoreSendLedgerBatch batch(defaults());
    batch.add(Route::direct, json::Date{1});
    batch.write(); // does not throw
    // The failed count is given up, not kept for another try.
    EXPECT_EQ(batch.waiting(Route::direct), 0u);
}

} // namespace
} // namespace pelko

namespace pelko {
namespace {

// The local calendar is that of TZ: a fixed zone makes the days of these tests known.
class CoreSendLedgerDayTest : public ::testing::Test {
  protected:
    // The old zone is copied into a string because setenv() may invalidate what getenv() returned.
    // tzset() makes the C library take up the new value.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ"))
            savedZone_ = zone;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        // An unset TZ has to be unset again, since an empty TZ is not the same as none.
        if (savedZone_)
            ::setenv("TZ", savedZone_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    platform::UserDefaults defaults() const {
        return platform::UserDefaults(folder_.path() / "defaults.json");
    }
    // Seconds since 2001-01-01 UTC of a moment given in UTC.
    static json::Date utc(int year, int month, int day, int hour) {
        // tm counts years from 1900 and months from 0, so 2026-3-7 becomes 126, 2, 7. timegm()
        // reads the fields as UTC whatever TZ says, which mktime() would not.
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        return json::Date{static_cast<double>(::timegm(&t)) - json::Date::kReferenceUnixSeconds};
    }

    test_support::TempDir folder_{"pelko-ledger-days"};
    std::optional<std::string> savedZone_;
};

TEST_F(CoreSendLedgerDayTest, KeysNameTheLocalDayWithoutLeadingZeros) {
    EXPECT_EQ(CoreSendLedger::dayKey(Route::relay, utc(2026, 3, 7, 12)),
              "pelko.sendLedger.2026-3-7.relay");
    // 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(CoreSendLedger::dayKey(Route::direct, utc(2026, 3, 7, 23)),
              "pelko.sendLedger.2026-3-8.direct");
}

TEST_F(CoreSendLedgerDayTest, EachDayCountsFromOneAndTheFirstDateStays) {
    auto store = defaults();
    EXPECT_FALSE(CoreSendLedger::since(store));
    const json::Date first = utc(2026, 3, 7, 9);
    CoreSendLedger::record(Route::relay, store, first);
    CoreSendLedger::record(Route::relay, store, utc(2026, 3, 7, 15));
    // Any moment of a day finds its counter: 9:00 and 15:00 UTC share one key.
    EXPECT_EQ(CoreSendLedger::count(Route::relay, store, first), 2);
    EXPECT_EQ(CoreSendLedger::count(Route::direct, store, first), 0);
    EXPECT_EQ(CoreSendLedger::since(store), first);

    const json::Date next = utc(2026, 3, 8, 9);
    CoreSendLedger::record(Route::relay, store, next);
    EXPECT_EQ(CoreSendLedger::count(Route::relay, store, next), 1);
    EXPECT_EQ(CoreSendLedger::count(Route::relay, store, first), 2);
    EXPECT_EQ(CoreSendLedger::since(store), first);
    EXPECT_EQ(store.integer("pelko.sendLedger.2026-3-8.relay"), 1);

    // A stored start that is no number reads as no start at all.
    store.set(CoreSendLedger::kSince, "not a date");
    EXPECT_FALSE(CoreSendLedger::since(store));
}

TEST_F(CoreSendLedgerDayTest, EightThreadsLoseNoCount) {
    const json::Date day = utc(2026, 3, 7, 12);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. Even threads count direct
        // and odd ones relay, so each route gets 4 * 25 = 100, provided that adding to a counter
        // is one step across handles.
        threads.emplace_back([&, t] {
            // Each thread its own handle on the one file, as separate clients have.
            auto store = defaults();
            for (int i = 0; i < 25; ++i)
                CoreSendLedger::record(t % 2 ? Route::relay : Route::direct, store, day);
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto store = defaults();
    EXPECT_EQ(CoreSendLedger::count(Route::direct, store, day), 100);
    EXPECT_EQ(CoreSendLedger::count(Route::relay, store, day), 100);
}

TEST_F(CoreSendLedgerDayTest, ABatchCountsEachReplyOnItsOwnDay) {
    CoreSendLedgerBatch batch(defaults());
    batch.add(Route::direct, utc(2026, 3, 7, 12));
    batch.add(Route::direct, utc(2026, 3, 8, 12));
    batch.add(Route::direct, utc(2026, 3, 8, 13));
    // waiting() adds up all days of a route; the split into 1 and 2 appears only in the file.
    EXPECT_EQ(batch.waiting(Route::direct), 3u);
    batch.write();
    auto store = defaults();
    EXPECT_EQ(CoreSendLedger::count(Route::direct, store, utc(2026, 3, 7, 12)), 1);
    EXPECT_EQ(CoreSendLedger::count(Route::direct, store, utc(2026, 3, 8, 12)), 2);
    EXPECT_EQ(CoreSendLedger::since(store), utc(2026, 3, 7, 12));
}

} // namespace
} // namespace pelko
