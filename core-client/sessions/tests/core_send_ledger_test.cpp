#include "core-client/sessions/core_send_ledger.h"
#include "core/base/testing/temp_dir.h"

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
    std::filesystem::path file() const { return folder_.path() / "Pelko" / "defaults.json"; }
    platform::UserDefaults defaults() const { return platform::UserDefaults(file()); }
    // The counter of the day all these counts fall on.
    std::int64_t written(Route route) const {
        return defaults().integer(CoreSendLedger::dayKey(route, json::Date{100})).value_or(0);
    }
    std::optional<double> since() const {
        auto value = defaults().value(CoreSendLedger::kSince);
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
    EXPECT_FALSE(batch.add(Route::relay, json::Date{300}));
    EXPECT_EQ(batch.waiting(Route::direct), 2u);
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing is written while counts wait";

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
        batch.add(Route::relay, json::Date{7});
    }
    EXPECT_EQ(written(Route::relay), 1);
    EXPECT_EQ(written(Route::direct), 0);
}

TEST_F(CoreSendLedgerBatchTest, CountsFromManyThreadsAreAllWritten) {
    CoreSendLedgerBatch batch(defaults());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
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
    batch.write();
    EXPECT_EQ(written(Route::direct), 1000);
}

TEST_F(CoreSendLedgerBatchTest, ACountThatCannotBeWrittenIsDropped) {
    // The defaults' folder is a file: no write can succeed.
    std::filesystem::create_directories(folder_.path());
    {
        std::FILE* blocker = std::fopen((folder_.path() / "Pelko").c_str(), "w");
        ASSERT_NE(blocker, nullptr);
        std::fclose(blocker);
    }
    CoreSendLedgerBatch batch(defaults());
    batch.add(Route::direct, json::Date{1});
    batch.write(); // does not throw
    EXPECT_EQ(batch.waiting(Route::direct), 0u);
}

} // namespace
} // namespace pelko
