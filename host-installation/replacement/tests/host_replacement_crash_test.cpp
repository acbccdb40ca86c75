// A process carrying a replacement on is killed with SIGKILL right after it saved each phase.
// The record is found in that phase, and the next `proceed` carries on from there: the creation
// is asked for again only while it was unconfirmed, and a finished install is not repeated.

#include "core/base/testing/killed_child.h"
#include "host-installation/replacement/tests/replacement_service_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <sys/stat.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;
using Phase = HostReplacementRecord::Phase;

class ReplacementCrashTest : public test_support::ReplacementServiceFixture {
  protected:
    // Runs `proceed` of `record` in a child process that kills itself at `step`.
    void proceedKilledAt(const HostReplacementRecord& record, const std::string& step) {
        test_support::expectKilledInChild([&] {
            async::Engine engine;
            auto service = HostReplacementService::make(
                config(), runner_, engine.executor(), engine.blockingExecutor(),
                {.defaultRelay = std::string(kDefaultRelay), .clock = &clock_});
            service->setStepHookForTesting(test_support::killAt(step));
            boost::asio::co_spawn(engine.executor(), service->proceed(record),
                                  boost::asio::use_future)
                .get();
        });
    }

    std::shared_ptr<HostReplacementService> service_ = replacementService();
};

TEST_F(ReplacementCrashTest, AKilledProceedCarriesOnFromTheSavedPhase) {
    struct Case {
        const char* step;
        Phase saved;
    };
    const Case cases[] = {
        {"creating.saved", Phase::creating},
        {"installing.saved", Phase::installing},
        {"starting.saved", Phase::starting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const HostReplacementRecord record = prepared(service_);
        runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
        replacementSystemd(record);
        proceedKilledAt(record, c.step);

        const HostReplacementRecord left = saved(record);
        EXPECT_EQ(left.phase, c.saved);
        const fs::path installRecord = fs::path(record.replacementInstallation) / "service.json";
        struct stat installed {};
        const bool wasInstalled = ::stat(installRecord.c_str(), &installed) == 0;
        EXPECT_EQ(wasInstalled, c.saved == Phase::starting);

        hostAnswers(record);
        runner_->clearCalls();
        EXPECT_EQ(await(service_->proceed(left)).phase, Phase::ready);
        EXPECT_EQ(freshCalls().size(), c.saved == Phase::creating ? 1u : 0u);
        if (wasInstalled) {
            struct stat after {};
            ASSERT_EQ(::stat(installRecord.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, installed.st_ino) << "installed again";
        }
    }
}

// Killed between the writes of the replacement's install, the next `proceed` finishes or undoes
// that install and carries on to a verified, ready replacement.
TEST_F(ReplacementCrashTest, AKilledInstallIsRecoveredByTheNextProceed) {
    for (const char* step : {"install.change-record", "install.executable", "install.definition",
                             "install.record", "install.settle"}) {
        SCOPED_TRACE(step);
        const HostReplacementRecord record = prepared(service_);
        runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
        replacementSystemd(record);
        proceedKilledAt(record, step);

        const HostReplacementRecord left = saved(record);
        EXPECT_EQ(left.phase, Phase::installing);
        hostAnswers(record);
        EXPECT_EQ(await(service_->proceed(left)).phase, Phase::ready);
        const fs::path installation(record.replacementInstallation);
        EXPECT_FALSE(fs::exists(installation / HostServiceManager::kChangeRecord));
        EXPECT_TRUE(fs::exists(installation / "service.json"));
    }
}

} // namespace
} // namespace pelko
