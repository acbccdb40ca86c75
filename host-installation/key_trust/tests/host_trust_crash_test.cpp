// A process carrying out a key action is killed with SIGKILL once the attempt is saved, and once
// the daemon has answered. Afterwards the review is listed with its attempt and an uncertain
// outcome, a status readout settles it, and the action is not run again.

#include "core/base/testing/killed_child.h"
#include "core/base/testing/temp_dir.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/service_manager/testing/manager_fixture.h"
#include "host-installation/service_manager/testing/scripted_host_service_runner.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;
using test_support::ManagerFixture;
using test_support::ScriptedHostServiceRunner;

// One stopped installation and a trust service over it with its own engine. The test creates
// and destroys these around the fork, so the forking process has no other threads.
class TrustInstallation {
  public:
    // Every instance scripts the systemd query as not found, since each has its own runner and the
    // service checks that the host is stopped. The state directory is built from the resolved
    // root, because a temporary directory may be reached through a symbolic link and the scripted
    // command lines must spell the path as the service does. `canonical` throws if the root does
    // not exist; the state directory itself need not exist yet.
    explicit TrustInstallation(const fs::path& root)
        : config_(test_support::configurationUnder(root, HostServicePlatform::linux)), root_(root) {
        runner_->answer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
        rotation_.stateDirectory = (fs::canonical(root) / "state").string();
    }

    // Blocks the calling thread until the engine has run the operation, and rethrows what it
    // threw. Call it from the test's thread, not from a coroutine on the engine, which could end
    // up waiting for itself.
    template <class T> T await(async::Awaitable<T> operation) {
        return boost::asio::co_spawn(engine_.executor(), std::move(operation),
                                     boost::asio::use_future)
            .get();
    }

    HostTrustService& service() { return *service_; }
    ScriptedHostServiceRunner& runner() { return *runner_; }
    test_support::HostTrustFixture& rotation() { return rotation_; }

    // Expects the payload binary to be in place already. The host is installed without being
    // started, because the trust service works only on a stopped one.
    void install() {
        auto manager = HostServiceManager::make(config_, runner_, engine_.executor(),
                                                engine_.blockingExecutor());
        await(manager->install({.binary = root_ / "payload" / "pelko-host",
                                .stateDirectory = root_ / "state",
                                .relay = "https://relay.example",
                                .start = false}));
    }

    // A review prepared from the inspected host, its status read: ready for its prepare step.
    HostTrustIntent prepared() {
        const boost::json::object inspection{{"version", 1},
                                             {"state_directory", rotation_.stateDirectory},
                                             {"host", rotation_.host()},
                                             {"public_key", rotation_.publicKey()},
                                             {"clean", true},
                                             {"counts", rotation_.inspection().counts.toJSON()}};
        // Each answer is scripted before the call that needs it. The inspection is keyed by the
        // path as given, while the trust commands use the resolved one.
        runner_->answer({config_.executableURL().string(), "state-data", "inspect", "--state-dir",
                         (root_ / "state").string()},
                        answer(inspection));
        HostTrustIntent review = await(service_->prepare(HostTrustReason::proactive));
        // The id is made by `prepare`, so the fixture can take it only now, and must do so before
        // it builds a status readout for this review.
        rotation_.reviewId = review.id;
        runner_->answer(line("status", review), answer(rotation_.daemonStatus("key_pending")));
        return await(service_->status(review));
    }

    // The full command line of one verb, under which the runner's answer is filed and with which
    // recorded calls are compared. The order of arguments matters: `extra` follows the operation
    // id.
    std::vector<std::string> line(const std::string& verb, const HostTrustIntent& review,
                                  std::vector<std::string> extra = {}) const {
        std::vector<std::string> l{config_.executableURL().string(),
                                   "trust-generation",
                                   verb,
                                   "--state-dir",
                                   rotation_.stateDirectory,
                                   "--operation-id",
                                   operationIdText(review.id)};
        l.insert(l.end(), extra.begin(), extra.end());
        return l;
    }
    // The reason is fixed to the one `prepared` uses; a review made for another reason would need
    // a different line.
    std::vector<std::string> prepareLine(const HostTrustIntent& review) const {
        return line("prepare", review,
                    {"--host", rotation_.host(), "--public-key", rotation_.publicKey(), "--reason",
                     "proactive"});
    }
    // Leaves out the systemd and inspection calls, so a comparison sees the key commands alone.
    // The size check guards the look at the second argument.
    std::vector<std::vector<std::string>> trustCalls() const {
        std::vector<std::vector<std::string>> found;
        for (auto& call : runner_->calls())
            if (call.size() > 1 && call[1] == "trust-generation")
                found.push_back(call);
        return found;
    }

    static HostServiceCommandResult answer(const boost::json::value& value) {
        return {0, json::write(value) + "\n"};
    }

  private:
    HostServiceConfiguration config_;
    fs::path root_;
    test_support::HostTrustFixture rotation_;
    async::Engine engine_;
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
    // Declared last because it is built from the configuration, runner and engine above, and so it
    // is also released before them.
    std::shared_ptr<HostTrustService> service_ =
        HostTrustService::make(config_, runner_, engine_.executor(), engine_.blockingExecutor());
};

TEST(TrustCrashSafetyTest, KilledDuringAnActionLeavesAnUncertainReviewThatStatusSettles) {
    for (const std::string step : {"perform.attempt-saved", "perform.daemon-ran"}) {
        SCOPED_TRACE(step);
        test_support::TempDir root("pelko-trust-crash");
        fs::create_directories(root.path() / "payload");
        fs::permissions(root.path() / "payload", fs::perms(0700));
        fs::copy_file(PELKO_TEST_NOTIFY_DAEMON, root.path() / "payload" / "pelko-host");

        HostTrustIntent before;
        {
            // The inner scope ends the engine and its threads before the fork below. What carries
            // over is the files under the root and the copied review.
            TrustInstallation installation(root.path());
            installation.install();
            before = installation.prepared();
        }

        // The child builds its own installation over the same files. Its runner and engine die
        // with it, so the parent can learn what happened only from the saved journal.
        ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
            TrustInstallation installation(root.path());
            installation.rotation().reviewId = before.id;
            // Used only when the kill comes after the daemon's answer; at "perform.attempt-saved"
            // the process is gone before the command runs.
            installation.runner().answer(
                installation.prepareLine(before),
                TrustInstallation::answer(installation.rotation().daemonStatus("claimed")));
            installation.service().setStepHookForTesting(test_support::killAt(step));
            installation.await(installation.service().perform(before, HostTrustAction::prepare));
        }));

        // A new service over the same root, with no memory of the action, stands for the program
        // started again after the crash.
        TrustInstallation after(root.path());
        after.rotation().reviewId = before.id;
        const auto listed = after.await(after.service().records());
        ASSERT_EQ(listed.size(), 1u);
        const HostTrustIntent& uncertain = listed[0];
        EXPECT_TRUE(uncertain.outcomeUncertain);
        // One save happened in both cases: the attempt. The second step lies after the daemon's
        // answer but before that answer is saved, so the revision is not two higher.
        EXPECT_EQ(uncertain.revision, before.revision + 1);
        ASSERT_EQ(uncertain.attempts.size(), 1u);
        EXPECT_EQ(uncertain.attempts[0].action, HostTrustAction::prepare);
        EXPECT_EQ(uncertain.status, before.status) << "the daemon's answer was never saved";

        // Only a status answer is scripted here, and the fixture reports the phase "claimed", as
        // if the interrupted action had reached the daemon.
        after.runner().answer(after.line("status", uncertain),
                              TrustInstallation::answer(after.rotation().daemonStatus("claimed")));
        const HostTrustIntent settled = after.await(after.service().status(uncertain));
        EXPECT_FALSE(settled.outcomeUncertain);
        EXPECT_EQ(settled.status->record.phase, "claimed");
        // Settling the outcome keeps the attempt in the review's history, neither removed nor
        // repeated.
        EXPECT_EQ(settled.attempts, uncertain.attempts);
        // Only the status was asked for: the action did not run again.
        EXPECT_EQ(after.trustCalls(),
                  std::vector<std::vector<std::string>>{after.line("status", uncertain)});
    }
}

} // namespace
} // namespace pelko
