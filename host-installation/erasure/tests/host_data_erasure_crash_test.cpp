// A process running `review` or `confirm` is killed with SIGKILL just before the daemon runs and
// just after it ran, against a daemon kept in files and against the stand-in daemon. After a
// restart the operation is found again: an unfinished deletion is listed first, blocks new reviews
// and is settled by reading its status or by an explicit resume, and no erase runs twice without
// one.

#include "core/base/testing/killed_child.h"
#include "core/base/testing/temp_dir.h"
#include "core/json/json_reader.h"
#include "host-installation/erasure/host_data_erasure_controller.h"
#include "host-installation/erasure/testing/erasure_service_fixture.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <fstream>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::ManagerFixture;
namespace fs = std::filesystem;

// With `beforeDaemon` the command has no effect at all; with `afterDaemon` its effect is on disk
// but the caller dies without the answer.
enum class Kill { never, beforeDaemon, afterDaemon };

// A daemon kept in files, so that what it did survives the process that asked it: the phase of
// each operation it reviewed, and a log of every state-data verb it ran. It can kill the calling
// process around one verb.
class FileDaemon final : public HostServiceCommandRunning {
  public:
    FileDaemon(fs::path folder, std::string stateDirectory, std::string killVerb = {},
               Kill kill = Kill::never)
        : folder_(std::move(folder)), stateDirectory_(std::move(stateDirectory)),
          killVerb_(std::move(killVerb)), kill_(kill) {}

    // Expects the form {program, "state-data", verb, "--state-dir", folder, "--operation-id", id,
    // ...}, with the verb at index 2 and the id at 6. That fits review, status and erase; an
    // inspect line is too short, and `at(6)` would throw.
    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> line) override {
        if (line.at(0) == HostServiceManager::kSystemctl)
            co_return ManagerFixture::notFound();
        const std::string verb = line.at(2);
        // Comes before the log entry, so a command killed here leaves no trace and counts as never
        // run.
        if (verb == killVerb_ && kill_ == Kill::beforeDaemon)
            ::raise(SIGKILL);
        // The temporary stream is closed at the end of this statement. That matters because
        // SIGKILL runs no destructors, and a line still in a buffer would be lost. The phase file
        // below is written in the same way.
        std::ofstream(folder_ / "log", std::ios::app) << verb << "\n";
        const std::string operation = line.at(6);
        const fs::path phaseFile = folder_ / operation;
        std::string phase = fs::exists(phaseFile) ? test_support::readText(phaseFile) : "";
        // Erase moves only a reviewed operation to complete. Status falls through and leaves the
        // phase as it was, and a repeated erase changes no phase but is still logged, which is how
        // the tests would notice it.
        if (verb == "review")
            phase = "reviewed";
        else if (verb == "erase" && phase == "reviewed")
            phase = "complete";
        if (!phase.empty())
            std::ofstream(phaseFile, std::ios::trunc) << phase;
        if (verb == killVerb_ && kill_ == Kill::afterDaemon)
            ::raise(SIGKILL);
        // Puts the dashes back into the id's 32 digits, because the parser is given the dashed
        // form: 00112233445566778899aabbccddeeff becomes 00112233-4455-6677-8899-aabbccddeeff.
        const auto id = Uuid::parse(operation.substr(0, 8) + "-" + operation.substr(8, 4) + "-" +
                                    operation.substr(12, 4) + "-" + operation.substr(16, 4) + "-" +
                                    operation.substr(20));
        // An operation this daemon never reviewed has no phase file and is answered with null, as
        // after a kill just before the review.
        if (phase.empty())
            co_return HostServiceCommandResult{0, "null\n"};
        co_return HostServiceCommandResult{
            0, json::write(test_support::daemonRecord(*id, phase, stateDirectory_)) + "\n"};
    }

    // Gives the verbs in the order they ran, across all processes that used the folder. Without a
    // log file the list is empty.
    static std::vector<std::string> log(const fs::path& folder) {
        std::vector<std::string> verbs;
        std::ifstream file(folder / "log");
        for (std::string verb; std::getline(file, verb);)
            verbs.push_back(verb);
        return verbs;
    }

  private:
    fs::path folder_;
    std::string stateDirectory_;
    std::string killVerb_;
    Kill kill_;
};

// One process's view of the installation: an engine, the service and a controller on a strand
// of that engine. Parents build and drop these around each fork, so the forking process runs no
// other thread.
class Site {
  public:
    // The runner may run on the engine's blocking pool.
    using MakeRunner = std::function<std::shared_ptr<HostServiceCommandRunning>(async::Engine&)>;

    // For a runner that needs nothing from the engine; the factory just hands it back.
    Site(const fs::path& root, std::shared_ptr<HostServiceCommandRunning> runner)
        : Site(root, [runner](async::Engine&) { return runner; }) {}
    // The runner is made here and not by the caller because it may need this Site's engine, which
    // exists only once construction has begun.
    Site(const fs::path& root, const MakeRunner& makeRunner)
        : config_(test_support::configurationUnder(root, HostServicePlatform::linux)),
          runner_(makeRunner(engine_)),
          service_(HostDataErasureService::make(config_, runner_, engine_.executor(),
                                                engine_.blockingExecutor())),
          controller_(service_) {}

    HostDataErasureService& service() { return *service_; }
    HostDataErasureController& controller() { return controller_; }

    // Runs on the controller's strand, as the main thread would.
    template <class T> T await(async::Awaitable<T> operation) {
        // Blocks the calling thread until the operation is done, and `get` rethrows what it threw.
        // It must be called from outside the strand, which would otherwise wait for itself.
        return boost::asio::co_spawn(main_, std::move(operation), boost::asio::use_future).get();
    }
    // Turns the outcome into text, so that one comparison covers both an unexpected success
    // ("passed") and a wrong message. Exceptions of other types go through to the test.
    template <class T> std::string failure(async::Awaitable<T> operation) {
        try {
            await(std::move(operation));
        } catch (const HostServiceError& error) {
            return error.message();
        }
        return "passed";
    }
    std::shared_ptr<HostServiceManager> manager() {
        return HostServiceManager::make(config_, runner_, engine_.executor(),
                                        engine_.blockingExecutor());
    }
    void install(const fs::path& payload, const fs::path& state, bool start = false) {
        await(manager()->install({.binary = payload,
                                  .stateDirectory = state,
                                  .relay = "https://relay.example",
                                  .start = start}));
    }

  private:
    HostServiceConfiguration config_;
    // Declared before the strand, the runner, the service and the controller, which are built from
    // it, and therefore destroyed after them. Moving it down would break construction.
    async::Engine engine_;
    async::Strand main_ = engine_.makeStrand();
    std::shared_ptr<HostServiceCommandRunning> runner_;
    std::shared_ptr<HostDataErasureService> service_;
    HostDataErasureController controller_;
};

// One kill to try. `name` becomes part of the test's name, so it has to consist of letters, digits
// or underscores.
struct Case {
    const char* name;
    const char* verb;
    Kill kill;
};

// Keeps everything that has to outlive a killed process in one temporary folder: the installation,
// the state path and the daemon's files. Sites come and go over it.
class ErasureCrash : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        fs::create_directories(daemonFolder());
        fs::create_directories(root() / "payload");
        fs::permissions(root() / "payload", fs::perms(0700));
        test_support::writeText(root() / "payload" / "pelko-host", "#!/bin/sh\n", fs::perms(0700));
        // The root is resolved and the name appended, so the daemon's records carry a path without
        // links.
        state_ = (fs::canonical(root()) / "state").string();
        // A local, so its engine's threads are gone when SetUp returns and the test can fork. The
        // installed program is a mere stub, as `FileDaemon` answers in its place.
        Site site(root(), daemon());
        site.install(root() / "payload" / "pelko-host", root() / "state");
    }

    const fs::path& root() const { return root_.path(); }
    fs::path daemonFolder() const { return root() / "daemon"; }
    // Each call makes a new object over the same folder. What an earlier one did is known to the
    // next through the files alone, even if it ran in the child.
    std::shared_ptr<FileDaemon> daemon(std::string verb = {}, Kill kill = Kill::never) const {
        return std::make_shared<FileDaemon>(daemonFolder(), state_, std::move(verb), kill);
    }
    long count(std::string_view verb) const {
        const auto log = FileDaemon::log(daemonFolder());
        return std::count(log.begin(), log.end(), verb);
    }

    // Runs `step` in a child process that is killed around the daemon's verb.
    template <class Step> void killedWhile(const Case& c, Step step) {
        // The Site is made inside the child because only the forking thread exists there; an
        // engine taken over from the parent would have no threads to run on.
        test_support::expectKilledInChild([&] {
            Site site(root(), daemon(c.verb, c.kill));
            step(site);
        });
    }

    test_support::TempDir root_{"pelko-erasure-crash"};
    std::string state_;
};

TEST_P(ErasureCrash, InterruptedOperationIsFoundAndSettledAfterARestart) {
    const Case c = GetParam();
    const Uuid id = Uuid::random();
    const Uuid newer = Uuid::random();
    const bool confirming = std::string_view(c.verb) == "erase";
    // The block ends this Site before the fork below.
    if (confirming) {
        Site site(root(), daemon());
        site.await(site.service().review(id));
        // A newer reviewed operation, listed after the unfinished one.
        site.await(site.service().review(newer));
    }

    killedWhile(c, [&](Site& site) {
        if (!confirming) {
            site.await(site.service().review(id));
            return;
        }
        // The child looks up the saved intent as a new process would, and confirms with the record
        // found there.
        auto saved = site.await(site.service().intents());
        auto found = std::find_if(saved.begin(), saved.end(), [&](auto& i) { return i.id == id; });
        site.await(site.service().confirm(id, *found->record, false));
    });
    // A kill before the daemon comes ahead of its log entry and gives 0; a kill after it gives 1.
    EXPECT_EQ(count(c.verb), c.kill == Kill::afterDaemon ? 1 : 0);

    // This is the restart: a new engine, service and controller, and a daemon that doesn't kill.
    // They share only files with the dead process.
    Site site(root(), daemon());
    auto& controller = site.controller();
    site.await(controller.reload());
    const auto& listed = controller.state().intents;
    ASSERT_FALSE(listed.empty());
    // A copy, because `listed` refers to the controller's own list, which later refreshes replace.
    const HostDataErasureIntent interrupted = listed.front();
    EXPECT_EQ(interrupted.id, id) << "the interrupted operation is listed first";
    EXPECT_FALSE(controller.state().error);

    if (!confirming) {
        // Prepared, never recorded and never attempted: it blocks nothing.
        EXPECT_FALSE(interrupted.record);
        EXPECT_FALSE(interrupted.attempted);
        EXPECT_FALSE(HostDataErasureController::isUnfinished(interrupted));
        // Status reads what the daemon has: a record only if it reviewed before the kill.
        site.await(controller.checkStatus(id));
        EXPECT_FALSE(controller.state().error);
        // After a finished review the phase file says "reviewed" and status brings a record. With
        // the kill before it there is no phase file, the answer is null and the intent stays
        // without one.
        EXPECT_EQ(controller.state().intents.front().record.has_value(),
                  c.kill == Kill::afterDaemon);
        EXPECT_EQ(count("erase"), 0);
        return;
    }

    // An attempted deletion with its reviewed record: unfinished, first, blocking new reviews.
    ASSERT_TRUE(interrupted.record);
    EXPECT_TRUE(interrupted.attempted);
    EXPECT_TRUE(HostDataErasureController::isUnfinished(interrupted));
    // The newer operation comes second, although the list is otherwise sorted newest first.
    EXPECT_EQ(listed.at(1).id, newer);
    // The whole log is compared, not just the reviews, so any command sent to the daemon would
    // show. The service is then asked directly, as it has to refuse by itself and not rely on the
    // controller.
    const auto before = FileDaemon::log(daemonFolder());
    site.await(controller.prepareReview());
    EXPECT_EQ(FileDaemon::log(daemonFolder()), before) << "the controller asked for a review";
    EXPECT_EQ(site.failure(site.service().review(Uuid::random())),
              "Check the existing deletion before preparing another review.");
    EXPECT_EQ(site.failure(site.service().confirm(id, *interrupted.record, false)),
              "Check the original deletion, then explicitly resume it.");
    EXPECT_EQ(count("erase"), c.kill == Kill::afterDaemon ? 1 : 0) << "erased again unasked";

    // Status settles what the daemon finished; what it never began stays open until resumed.
    site.await(controller.checkStatus(id));
    const HostDataErasureIntent read = controller.state().intents.front();
    // With the kill before the daemon the phase is still "reviewed" and the deletion stays open;
    // with the kill after it the phase is "complete" and reading it closes the operation.
    EXPECT_EQ(HostDataErasureController::isUnfinished(read), c.kill == Kill::beforeDaemon);
    if (c.kill == Kill::beforeDaemon) {
        // The intent is marked as attempted, so the controller confirms it with resume true, which
        // the service accepts where it refused false above.
        controller.requestConfirmation(read);
        ASSERT_TRUE(controller.state().confirmation);
        site.await(controller.confirm());
        EXPECT_FALSE(controller.state().error);
        EXPECT_EQ(count("erase"), 1);
    }
    // Read through the service again, so the result is checked in what was saved and not only in
    // the controller's state.
    const auto settled = site.await(site.service().intents());
    auto found = std::find_if(settled.begin(), settled.end(), [&](auto& i) { return i.id == id; });
    ASSERT_NE(found, settled.end());
    EXPECT_EQ(found->record->phase, HostDataErasureRecord::Phase::complete);
    EXPECT_FALSE(HostDataErasureController::isUnfinished(*found));
}

// Both verbs with both kills; the case's name replaces the index in the test's name.
INSTANTIATE_TEST_SUITE_P(Kills, ErasureCrash,
                         ::testing::Values(Case{"reviewBeforeDaemon", "review", Kill::beforeDaemon},
                                           Case{"reviewAfterDaemon", "review", Kill::afterDaemon},
                                           Case{"eraseBeforeDaemon", "erase", Kill::beforeDaemon},
                                           Case{"eraseAfterDaemon", "erase", Kill::afterDaemon}),
                         [](const auto& info) { return std::string(info.param.name); });

// Passes every command on, and kills the calling process just before or just after the daemon
// runs one verb; each state-data verb sent is logged to a file.
class KillingRunner final : public HostServiceCommandRunning {
  public:
    // The log is a file because counts kept in memory would die with the killed child.
    KillingRunner(std::shared_ptr<HostServiceCommandRunning> runner, std::string verb, Kill kill,
                  fs::path log)
        : runner_(std::move(runner)), verb_(std::move(verb)), kill_(kill), log_(std::move(log)) {}

    // The size check comes first, as service manager commands pass through here too and may be
    // shorter.
    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> line) override {
        const bool daemon = line.size() > 2 && line[1] == "state-data";
        const bool chosen = daemon && line[2] == verb_;
        // As in `FileDaemon`, this kill precedes the log entry, so a command that was never sent
        // isn't counted.
        if (chosen && kill_ == Kill::beforeDaemon)
            ::raise(SIGKILL);
        if (daemon)
            std::ofstream(log_, std::ios::app) << line[2] << "\n";
        // `line` is moved from here on, which is why `daemon` and `chosen` were worked out
        // beforehand.
        auto running = runner_->run(std::move(line));
        HostServiceCommandResult result = co_await std::move(running);
        // Reached only when the inner command has returned, so the daemon's work is done while its
        // answer is lost to the service.
        if (chosen && kill_ == Kill::afterDaemon)
            ::raise(SIGKILL);
        co_return result;
    }

  private:
    std::shared_ptr<HostServiceCommandRunning> runner_;
    std::string verb_;
    Kill kill_;
    fs::path log_;
};

// The same kills around the stand-in daemon's own erase, installed under the fake systemctl.
class ErasureCrashStandin : public ::testing::TestWithParam<Kill> {
  protected:
    // The host is started once and stopped again before the review, so that there is a state file
    // for the erase to remove and no running host in its way. The review is done here, outside the
    // child, so that the confirmation is the only step interrupted.
    void SetUp() override {
        fakes_.setSystemdSettings(R"({"start_timeout_ms": 10000, "stop_timeout_ms": 20000})");
        Site site(root(), runner(Kill::never));
        site.install(PELKO_STANDIN_PROGRAM, root() / "state", /*start=*/true);
        ASSERT_FALSE(site.await(site.manager()->stop()).active);
        reviewed_ = site.await(site.service().review(id_));
        ASSERT_TRUE(reviewed_.record);
    }

    const fs::path& root() const { return root_.path(); }
    // Returns a factory because the native runner needs the engine of the Site being built.
    // Commands pass from the killing runner through the remapping one, which swaps in the fake
    // service managers, to the native one. The killing runner is outermost and so sees the lines
    // as the service wrote them. The factory captures the fixture and must not outlive it.
    Site::MakeRunner runner(Kill kill) {
        return [this, kill](async::Engine& engine) -> std::shared_ptr<HostServiceCommandRunning> {
            using namespace std::chrono_literals;
            auto native = std::make_shared<NativeHostServiceRunner>(
                engine.blockingExecutor(), NativeHostServiceRunner::OutputLimit::standard,
                NativeHostServiceRunner::Options{
                    .deadline = 10'000ms, .grace = 200ms, .environment = fakes_.environment()});
            auto remapped = std::make_shared<RemappingHostServiceRunner>(
                native, RemappingHostServiceRunner::serviceManagers(
                            test_support::FakeServiceManagers::systemctlProgram(),
                            test_support::FakeServiceManagers::launchctlProgram()));
            return std::make_shared<KillingRunner>(remapped, "erase", kill, root() / "log");
        };
    }
    long erases() const {
        std::ifstream file(root() / "log");
        long count = 0;
        for (std::string verb; std::getline(file, verb);)
            count += verb == "erase";
        return count;
    }
    bool stateFilePresent() const { return fs::exists(root() / "state" / "state.json"); }

    test_support::TempDir root_{"pelko-erasure-standin-crash"};
    test_support::FakeServiceManagers fakes_;
    Uuid id_ = Uuid::random();
    HostDataErasureIntent reviewed_;
};

TEST_P(ErasureCrashStandin, KilledConfirmationIsSettledWithoutASecondErase) {
    const Kill kill = GetParam();
    // If the child isn't killed the test stops here, since the checks below presume an interrupted
    // confirmation.
    ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
        Site site(root(), runner(kill));
        site.await(site.service().confirm(id_, *reviewed_.record, false));
    }));
    const bool erased = kill == Kill::afterDaemon;
    EXPECT_EQ(erases(), erased ? 1 : 0);
    // The log and the disk have to agree: one erase and no state file, or no erase and the file
    // still there.
    EXPECT_EQ(stateFilePresent(), !erased);

    Site site(root(), runner(Kill::never));
    auto& controller = site.controller();
    site.await(controller.reload());
    const HostDataErasureIntent interrupted = controller.state().intents.at(0);
    EXPECT_EQ(interrupted.id, id_);
    // Before status is read both cases look alike: attempted, with the outcome unknown. So both
    // refusals below are expected whether or not the erase ran.
    EXPECT_TRUE(HostDataErasureController::isUnfinished(interrupted));
    EXPECT_EQ(site.failure(site.service().confirm(id_, *interrupted.record, false)),
              "Check the original deletion, then explicitly resume it.");
    EXPECT_EQ(site.failure(site.service().review(Uuid::random())),
              "Check the existing deletion before preparing another review.");

    // The stand-in's status settles a finished erase; one never begun is resumed explicitly.
    site.await(controller.checkStatus(id_));
    // The message is evaluated only if the expectation fails, that is, when there is an error to
    // dereference.
    EXPECT_FALSE(controller.state().error) << *controller.state().error;
    const HostDataErasureIntent read = controller.state().intents.at(0);
    EXPECT_EQ(HostDataErasureController::isUnfinished(read), !erased);
    if (!erased) {
        EXPECT_EQ(read.record->phase, HostDataErasureRecord::Phase::reviewed);
        controller.requestConfirmation(read);
        site.await(controller.confirm());
        EXPECT_FALSE(controller.state().error) << *controller.state().error;
    }
    const HostDataErasureIntent settled = controller.state().intents.at(0);
    ASSERT_TRUE(settled.record);
    EXPECT_EQ(settled.record->phase, HostDataErasureRecord::Phase::complete);
    // One erase in total either way: 1 before the kill and none after it, or 0 before it and 1
    // from the explicit resume.
    EXPECT_EQ(erases(), 1);
    EXPECT_FALSE(stateFilePresent());
}

// `Kill::never` is left out because the test requires the child to die.
INSTANTIATE_TEST_SUITE_P(Kills, ErasureCrashStandin,
                         ::testing::Values(Kill::beforeDaemon, Kill::afterDaemon),
                         [](const auto& info) {
                             return std::string(info.param == Kill::beforeDaemon ? "beforeDaemon"
                                                                                 : "afterDaemon");
                         });

} // namespace
} // namespace pelko
