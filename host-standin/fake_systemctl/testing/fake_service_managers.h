#pragma once

// A test's private pair of fake service managers: a temporary home and state folders for
// pelko-fake-systemctl and pelko-fake-launchctl, the programs' build paths, a way to run them
// as an installer would, and the answer fixtures shared with the installer's own tests.
// Destroying it ends the processes the fakes started for this test, and only those.
//
//   pelko::test_support::FakeServiceManagers fakes;
//   auto shown = fakes.systemctl({"--user", "show", "--property=LoadState", "x.service"});
//   EXPECT_EQ(shown.output, FakeServiceManagers::fixture("systemctl-show-not-found.txt"));
//
// Link pelko_standin_fake_service_testing to get the build paths and the fakes' libraries.

#include "core/base/testing/child_process.h"
#include "core/base/testing/temp_dir.h"
#include "host-standin/fake_systemctl/supervised_process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelko::test_support {

// Exit status and standard output and error together, as the installer's runner collects them.
struct CommandOutcome {
    int status = -1;
    std::string output;
};

class FakeServiceManagers {
  public:
    FakeServiceManagers() : root_("pelko-fakes") {
        for (const auto& folder : {home(), systemdState(), launchdState()})
            std::filesystem::create_directories(folder);
    }
    ~FakeServiceManagers() {
        standin::endLaunchedProcesses(systemdState());
        standin::endLaunchedProcesses(launchdState());
    }
    FakeServiceManagers(const FakeServiceManagers&) = delete;
    FakeServiceManagers& operator=(const FakeServiceManagers&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path systemdState() const { return root() / "systemd"; }
    std::filesystem::path launchdState() const { return root() / "launchd"; }

    static std::filesystem::path systemctlProgram() { return PELKO_FAKE_SYSTEMCTL_PROGRAM; }
    static std::filesystem::path launchctlProgram() { return PELKO_FAKE_LAUNCHCTL_PROGRAM; }
    // "ready", "stubborn", "silent" or "crashing".
    static std::filesystem::path testDaemon(std::string_view kind) {
        return std::filesystem::path(PELKO_TEST_DAEMON_DIRECTORY) /
               ("pelko-test-" + std::string(kind) + "-daemon");
    }

    // The variables a program run against these fakes needs, NAME=VALUE.
    std::vector<std::string> environment() const {
        return {"HOME=" + home().string(), "PELKO_FAKE_SYSTEMCTL_STATE=" + systemdState().string(),
                "PELKO_FAKE_LAUNCHCTL_STATE=" + launchdState().string()};
    }

    // Every process the fakes started for this test, and what those started in their sessions,
    // that still runs; empty once everything was stopped.
    std::vector<pid_t> runningProcesses() const {
        std::vector<pid_t> running;
        for (const auto& folder : {systemdState(), launchdState()})
            for (const auto& process : standin::launchedProcesses(folder))
                for (pid_t member : standin::sessionMembers(process))
                    running.push_back(member);
        return running;
    }

    // Test settings as JSON text (see host-standin/fake_systemctl/fake_settings.h).
    void setSystemdSettings(std::string_view json) const { write(systemdState(), json); }
    void setLaunchdSettings(std::string_view json) const { write(launchdState(), json); }

    CommandOutcome systemctl(const std::vector<std::string>& arguments) const {
        return runWith(systemctlProgram(), arguments);
    }
    CommandOutcome launchctl(const std::vector<std::string>& arguments) const {
        return runWith(launchctlProgram(), arguments);
    }

    // Runs `program` with `arguments`, the caller's environment and `overrides` on top, with
    // standard input empty and standard output and error collected together.
    static CommandOutcome run(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              const std::vector<std::string>& overrides = {},
                              const std::filesystem::path& workingDirectory = {}) {
        std::vector<std::string> environment = environmentWith(overrides);
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argp = execPointers(argv), envp = execPointers(environment);

        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t child = ::fork();
        if (child < 0)
            throw std::runtime_error("fork failed");
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(output[1], 1);
            ::dup2(output[1], 2);
            if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
                ::_exit(126);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        ::close(output[1]);
        CommandOutcome outcome;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(output[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            outcome.output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(output[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = exitStatus(status);
        return outcome;
    }

    // An answer fixture of testing/fixtures with its @NAME@ placeholders replaced.
    static std::string
    fixture(std::string_view name,
            const std::vector<std::pair<std::string, std::string>>& values = {}) {
        std::ifstream file(std::filesystem::path(PELKO_FAKE_SERVICE_FIXTURES) / name);
        if (!file)
            throw std::runtime_error("no fixture " + std::string(name));
        std::stringstream text;
        text << file.rdbuf();
        std::string result = text.str();
        for (const auto& [placeholder, value] : values)
            for (auto at = result.find(placeholder); at != std::string::npos;
                 at = result.find(placeholder, at + value.size()))
                result.replace(at, placeholder.size(), value);
        return result;
    }

  private:
    CommandOutcome runWith(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) const {
        return run(program, arguments, environment());
    }

    static void write(const std::filesystem::path& folder, std::string_view json) {
        std::ofstream(folder / "settings.json", std::ios::trunc) << json;
    }

    TempDir root_;
};

} // namespace pelko::test_support
