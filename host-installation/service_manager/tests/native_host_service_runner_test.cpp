/*
 * Runs real child processes through NativeHostServiceRunner and checks what comes back: exit
 * status, combined output and the error in each failing case. The first tests call the blocking
 * execute(); later ones await run() on an async::Engine, where deadlines, cancellation and engine
 * shutdown matter. Children write their pid or a marker into a work folder, which lets a test
 * prove that a process started, finished or is gone. A separate folder serves as TMPDIR and has to
 * be empty after every RunnerTest.
 */
#include "core/async/engine.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <system_error>
#include <thread>

namespace pelko {
namespace {

using namespace std::chrono_literals;
namespace texts = host_service_manager_texts;

// The two limits that outputLimit() recognises: 64 KiB for standard, and twice that for
// publicInventory.
constexpr std::size_t kStandard = 65'536;
constexpr std::size_t kPublic = 131'072;

// Output files live under TMPDIR, pointed at a folder of this test that must stay empty.
class RunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copies the text, because the pointer from getenv may no longer be valid once setenv
        // replaces the variable.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", temp_.path().c_str(), 1);
    }
    void TearDown() override {
        // Runs after every test of this fixture, so output files left behind by a failing or
        // timed-out command are noticed as well.
        EXPECT_TRUE(std::filesystem::is_empty(temp_.path())) << "a private folder was left";
        // A variable that was not set before is removed again, not left as an empty one.
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Blocks the test thread until the child has ended. The script goes to sh as one argument, so
    // redirections, traps and exit codes work as in a shell.
    static HostServiceCommandResult shell(const std::string& script, std::size_t limit = kStandard,
                                          NativeHostServiceRunner::Options options = {}) {
        return NativeHostServiceRunner::execute({"/bin/sh", "-c", script}, limit, options);
    }
    // Builds a command that prints exactly `count` letters: repeated(3) prints "aaa". The zero
    // bytes are turned into letters so that the output is valid text and only its length is under
    // test.
    static std::string repeated(std::size_t count) {
        return "head -c " + std::to_string(count) + " /dev/zero | tr '\\0' a";
    }
    // Returns the message of the expected error. Exceptions of another type pass through and fail
    // the test.
    static std::string unavailableMessage(const std::function<void()>& call) {
        try {
            call();
        } catch (const HostServiceError& error) {
            EXPECT_EQ(error.errorCase(), HostServiceErrorCase::unavailable);
            return error.message();
        }
        // ADD_FAILURE and not FAIL, because FAIL returns without a value and cannot be used in a
        // function that returns a string.
        ADD_FAILURE() << "no HostServiceError";
        return {};
    }

    test_support::TempDir temp_{"pelko-runner"};
    // Holds pid files and markers. They cannot go into temp_, since any file there fails the check
    // in TearDown.
    test_support::TempDir work_{"pelko-runner-work"};
    std::optional<std::string> saved_;
};

TEST_F(RunnerTest, RunsTheExecutableAloneAndPassesStatusAndStandardErrorThrough) {
    EXPECT_EQ(NativeHostServiceRunner::execute({"/bin/echo"}, kStandard, {}),
              (HostServiceCommandResult{0, "\n"}));
    // Standard output and standard error end up in one text in the order written, and a nonzero
    // exit status is a result, not an exception.
    EXPECT_EQ(shell("printf 'only errors' >&2"), (HostServiceCommandResult{0, "only errors"}));
    EXPECT_EQ(shell("printf 'out '; printf 'err' >&2; exit 3"),
              (HostServiceCommandResult{3, "out err"}));
    // Arguments arrive as they are: no shell, no expansion.
    EXPECT_EQ(NativeHostServiceRunner::execute({"/bin/echo", "$HOME", "a b", "*"}, kStandard, {}),
              (HostServiceCommandResult{0, "$HOME a b *\n"}));
}

TEST_F(RunnerTest, OutputLimitIsExactAndInvalidTextIsRefused) {
    // The limit is inclusive: 65,536 bytes pass and 65,537 fail. The same 65,537 bytes pass under
    // the larger limit.
    EXPECT_EQ(shell(repeated(kStandard)).output.size(), kStandard);
    EXPECT_EQ(unavailableMessage([] { shell(repeated(kStandard + 1)); }),
              texts::kOutputLimit.english);
    EXPECT_EQ(shell(repeated(kStandard + 1), kPublic).output.size(), kStandard + 1);
    EXPECT_EQ(unavailableMessage([] { shell(repeated(kPublic + 1), kPublic); }),
              texts::kOutputLimit.english);
    // Octal 377 is the byte 0xFF, which never occurs in UTF-8. The command succeeds and is short,
    // yet its output is refused with the same text as output that is too long.
    EXPECT_EQ(unavailableMessage([] { shell("printf 'ok \\377'"); }), texts::kOutputLimit.english);
}

// The two failures differ in type: an empty command line is refused as a HostServiceError, while a
// program that cannot be started surfaces as std::system_error with the errno value.
TEST_F(RunnerTest, EmptyCommandLineAndMissingExecutableFail) {
    try {
        NativeHostServiceRunner::execute({}, kStandard, {});
        FAIL();
    } catch (const HostServiceError& error) {
        EXPECT_EQ(error, HostServiceError::invalid(std::string(texts::kMissingManager.english)));
    }
    try {
        NativeHostServiceRunner::execute({(work_.path() / "missing").string()}, kStandard, {});
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST_F(RunnerTest, DeadlineEndsAndReapsTheChildEvenWhenItIgnoresTerminate) {
    // Long enough for a loaded machine to start the shell and set its trap before the deadline.
    NativeHostServiceRunner::Options options{.deadline = 1'000ms, .grace = 300ms};
    // The first round lets TERM end the child. In the second it is ignored, and an ignored signal
    // stays ignored across exec, so sleep does not react to it either and the child must be ended
    // by other means after the grace time.
    for (const std::string prelude : {"", "trap '' TERM; "}) {
        SCOPED_TRACE(prelude);
        const auto pidFile = work_.path() / "pid";
        // Without this the second round could read the pid of the first child, which is already
        // gone, and pass for the wrong reason.
        std::filesystem::remove(pidFile);
        // `exec` keeps one process, so the pid written is the one that must be gone.
        const std::string script =
            "echo $$ > '" + pidFile.string() + "'; " + prelude + "printf lost; exec sleep 30";
        const auto started = std::chrono::steady_clock::now();
        // The child printed "lost" before the deadline, but the caller gets only the unknown
        // outcome, not partial output.
        EXPECT_EQ(unavailableMessage([&] { shell(script, kStandard, options); }),
                  texts::kOutcomeUnknown.english);
        // Deadline and grace add up to 1.3 seconds. The bound of 5 leaves room for a slow machine
        // and is still far below the 30 seconds of the sleep.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        // Must stop the test here: kill with pid 0 addresses the test's own process group and
        // would succeed.
        ASSERT_GT(pid, 0);
        // Neither running nor a zombie: the pid no longer exists.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(RunnerTest, RunWaitsOnTheEngineAndEndsAChildThatOutlivesItsDeadline) {
    async::Engine engine({.ioThreads = 1, .blockingThreads = 1});
    NativeHostServiceRunner runner(engine.blockingExecutor(),
                                   NativeHostServiceRunner::OutputLimit::standard,
                                   {.deadline = 1'000ms, .grace = 300ms});
    // Blocks on the future, which is possible because the engine runs on its own threads. get()
    // also rethrows whatever the coroutine threw.
    auto run = [&](std::vector<std::string> commandLine) {
        return boost::asio::co_spawn(engine.executor(), runner.run(std::move(commandLine)),
                                     boost::asio::use_future)
            .get();
    };
    // With one pool thread, the first child waits for the second: only a wait that holds no
    // thread lets the second start before the first's deadline.
    const auto started = work_.path() / "started";
    const auto go = work_.path() / "go";
    // Announces itself through one file and then polls for the other, so the first child cannot
    // end before the second has run.
    const std::string waiter = "touch '" + started.string() + "'; while [ ! -e '" + go.string() +
                               "' ]; do sleep 0.02; done; printf one";
    auto first = boost::asio::co_spawn(engine.executor(), runner.run({"/bin/sh", "-c", waiter}),
                                       boost::asio::use_future);
    // Waits up to 5 seconds, 500 times 10 ms, so that the second command is sent only when the
    // first is really running.
    for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(run({"/bin/sh", "-c", "touch '" + go.string() + "'; printf two"}),
              (HostServiceCommandResult{0, "two"}));
    // If waiting held the pool thread, the second child could not create the file in time and this
    // get() would throw the deadline error.
    EXPECT_EQ(first.get(), (HostServiceCommandResult{0, "one"}));

    const auto pidFile = work_.path() / "pid";
    const std::string script = "echo $$ > '" + pidFile.string() + "'; trap '' TERM; exec sleep 30";
    EXPECT_EQ(unavailableMessage([&] {
                  // The same stubborn child as in the blocking test, now through run(): the
                  // deadline must also hold when no thread sits waiting for the child.
                  run({"/bin/sh", "-c", script});
              }),
              texts::kOutcomeUnknown.english);
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(RunnerTest, OutputHasNoNameAndOnlyThisUserMayReadIt) {
    // The child looks for a named file in the temp folder and at the mode of its own output.
    const std::string look = "ls -A \"$TMPDIR\"; stat -L -c %a /proc/self/fd/1";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        EXPECT_EQ(NativeHostServiceRunner::execute({"/bin/sh", "-c", look}, kStandard,
                                                   {.unnamedOutput = unnamed}),
                  (HostServiceCommandResult{0, "600\n"}));
    }
}

TEST_F(RunnerTest, ConcurrentCommandsNeverShareOutput) {
    async::Engine engine({.ioThreads = 1, .blockingThreads = 4});
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        NativeHostServiceRunner runner(engine.blockingExecutor(),
                                       NativeHostServiceRunner::OutputLimit::standard,
                                       {.unnamedOutput = unnamed});
        // Each child writes, waits while the others write, and writes again.
        std::vector<std::future<HostServiceCommandResult>> runs;
        // Eight children on four pool threads. Each pauses between its two writes, so the runs
        // overlap.
        for (int i = 0; i < 8; ++i) {
            const std::string word = "child-" + std::to_string(i);
            runs.push_back(boost::asio::co_spawn(
                engine.executor(),
                runner.run({"/bin/sh", "-c", "printf " + word + "; sleep 0.2; printf " + word}),
                boost::asio::use_future));
        }
        for (int i = 0; i < 8; ++i) {
            const std::string word = "child-" + std::to_string(i);
            // Child 3 must return exactly "child-3child-3". With a shared file, words of other
            // children would appear or one of its own would be missing.
            EXPECT_EQ(runs[i].get(), (HostServiceCommandResult{0, word + word}));
        }
    }
}

TEST_F(RunnerTest, ACancelledCallerLetsTheCommandFinishAndStillGetsItsOutcome) {
    // A service manager stopped half-way leaves the service in a state nobody reported, so the
    // caller's cancellation reaches neither the child nor the wait for its outcome.
    async::Engine engine({.ioThreads = 1, .blockingThreads = 1});
    NativeHostServiceRunner runner(engine.blockingExecutor());
    const auto pidFile = work_.path() / "pid";
    const auto marker = work_.path() / "finished";
    const std::string script = "echo $$ > '" + pidFile.string() + "'; sleep 0.3; echo yes > '" +
                               marker.string() + "'; printf 'ran to its end'; exit 4";
    // Declared before the operation starts and alive until its result is read, because the bound
    // slot refers to it.
    boost::asio::cancellation_signal stop;
    auto running = boost::asio::co_spawn(
        engine.executor(), runner.run({"/bin/sh", "-c", script}),
        boost::asio::bind_cancellation_slot(stop.slot(), boost::asio::use_future));
    pid_t pid = 0;
    // A readable pid shows that the child is running, so the cancellation arrives in the middle of
    // the command and not before its start.
    for (int i = 0; i < 500 && pid == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream(pidFile) >> pid;
    }
    ASSERT_GT(pid, 0);
    // A cancellation signal may not be emitted while the operation runs on another thread. Posting
    // it to the engine, which has a single I/O thread, puts both in sequence.
    boost::asio::post(engine.executor(), [&] { stop.emit(boost::asio::cancellation_type::all); });
    // Status 4 and the text both come from the end of the script, so this result is possible only
    // if the child was left to finish.
    EXPECT_EQ(running.get(), (HostServiceCommandResult{4, "ran to its end"}));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the child was stopped before its end";
    EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH) << "the child was not reaped";
}

TEST_F(RunnerTest, AnEngineStoppedWhileACommandRunsLetsGoOfItsCallerAndItsChild) {
    // An application that quits while a status check still runs: the caller's coroutine is
    // freed with the engine, not kept alive by the wait for an outcome that never comes.
    const auto pidFile = work_.path() / "pid";
    auto caller = std::make_shared<int>(0);
    // The shared pointer is moved into the coroutine, which then owns the only strong reference.
    // This weak one expires exactly when the coroutine's frame is destroyed.
    std::weak_ptr<int> callerGone = caller;
    {
        async::Engine engine({.ioThreads = 1, .blockingThreads = 1});
        NativeHostServiceRunner runner(engine.blockingExecutor());
        boost::asio::co_spawn(
            engine.executor(),
            [](NativeHostServiceRunner& runner, std::shared_ptr<int> held,
               std::vector<std::string> line)
                -> async::Awaitable<void> {
                co_await runner.run(std::move(line));
                ++*held;
            }(runner, std::move(caller),
                {"/bin/sh", "-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 30"}),
            boost::asio::detached);
        for (int i = 0; i < 500 && !std::filesystem::exists(pidFile); ++i)
            std::this_thread::sleep_for(10ms);
        // The shell creates the pid file before echo writes into it, so its existence alone does
        // not mean that the pid is there yet.
        std::this_thread::sleep_for(50ms);
        // Stops while the child still has most of its 30 seconds left. The engine is then
        // destroyed at the end of the block, before the checks below.
        engine.stop();
    }
    EXPECT_TRUE(callerGone.expired()) << "the caller's coroutine outlived its engine";
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH) << "the child outlived its engine";
}

TEST(OutputLimitTest, OnlyTheTwoByteCountsAreLimits) {
    EXPECT_EQ(NativeHostServiceRunner::outputLimit(65'536),
              NativeHostServiceRunner::OutputLimit::standard);
    EXPECT_EQ(NativeHostServiceRunner::outputLimit(131'072),
              NativeHostServiceRunner::OutputLimit::publicInventory);
    // The neighbours of both values give nothing: a byte count is neither rounded nor clamped to a
    // limit.
    for (std::size_t other : {0, 65'535, 65'537, 131'073})
        EXPECT_EQ(NativeHostServiceRunner::outputLimit(other), std::nullopt);
}

TEST(RunnerAsyncTest, RunsOnTheBlockingPoolAndRemapsOnlyTheNamedPrograms) {
    async::Engine engine;
    auto native = std::make_shared<NativeHostServiceRunner>(
        engine.blockingExecutor(), NativeHostServiceRunner::OutputLimit::standard,
        NativeHostServiceRunner::Options{.environment = {"PELKO_RUNNER_WORD=set"}});
    RemappingHostServiceRunner remapped(native, {{"/usr/bin/systemctl", "/bin/sh"}});
    auto run = [&](std::vector<std::string> commandLine) {
        return boost::asio::co_spawn(engine.executor(), remapped.run(std::move(commandLine)),
                                     boost::asio::use_future)
            .get();
    };
    // The first word is swapped for /bin/sh and the rest is kept, so this runs sh -c with the
    // script. The printed word comes from the environment given in the options.
    EXPECT_EQ(run({"/usr/bin/systemctl", "-c", "printf \"$PELKO_RUNNER_WORD\""}),
              (HostServiceCommandResult{0, "set"}));
    // Only the program position is looked up in the map; the same path as an argument arrives
    // unchanged.
    EXPECT_EQ(run({"/bin/echo", "/usr/bin/systemctl"}),
              (HostServiceCommandResult{0, "/usr/bin/systemctl\n"}));
    EXPECT_THROW(run({}), HostServiceError);
    // The first argument replaces systemctl and the second launchctl, although the map lists
    // launchctl first.
    EXPECT_EQ(RemappingHostServiceRunner::serviceManagers("/a", "/b"),
              (RemappingHostServiceRunner::Programs{{"/bin/launchctl", "/b"},
                                                    {"/usr/bin/systemctl", "/a"}}));
}

} // namespace
} // namespace pelko
