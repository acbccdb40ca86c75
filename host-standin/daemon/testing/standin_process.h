#pragma once

// The built pelko-host run as a child process of the test: its standard error kept in a file,
// its readiness awaited on a notify socket of the test's own, and SIGTERM to end it.
//
//   StandinProcess daemon(state, {"--store-key", "file"});
//   ASSERT_TRUE(daemon.waitReady());
//   EXPECT_EQ(daemon.terminate(), 0);

#include "core/base/testing/child_process.h"
#include "core/base/testing/temp_dir.h"
#include "host-standin/fake_systemctl/notify_socket.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

class StandinProcess {
  public:
    static std::filesystem::path program() { return PELKO_STANDIN_PROGRAM; }

    // Starts `pelko-host --state-dir <stateDirectory>` followed by `arguments`, with `overrides`
    // (NAME=VALUE) on top of the test's environment.
    StandinProcess(const std::filesystem::path& stateDirectory, std::vector<std::string> arguments,
                   std::vector<std::string> overrides = {})
        : folder_("pelko-standin-run"), notify_(folder_.path() / "notify") {
        std::vector<std::string> argv{program().string(), "--state-dir", stateDirectory.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        overrides.push_back("NOTIFY_SOCKET=" + notify_.path().string());
        std::vector<std::string> environment = environmentWith(overrides);
        std::vector<char*> argp = execPointers(argv), envp = execPointers(environment);
        const std::string errors = errorPath().string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
    }

    ~StandinProcess() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    pid_t pid() const { return pid_; }

    bool waitReady(std::chrono::seconds limit = std::chrono::seconds(10)) {
        return notify_.waitForReady(pid_, std::chrono::steady_clock::now() + limit, [this] {
            return exited();
        }) == standin::NotifySocket::Outcome::ready;
    }

    // The exit status, 128 + the signal for a killed process.
    int wait() {
        if (!status_) {
            int raw = 0;
            while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
            }
            status_ = exitStatus(raw);
        }
        return *status_;
    }
    // Sends SIGTERM and waits; `elapsed` says how long the end took.
    int terminate(std::chrono::milliseconds* elapsed = nullptr) {
        const auto started = std::chrono::steady_clock::now();
        ::kill(pid_, SIGTERM);
        const int status = wait();
        if (elapsed)
            *elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
        return status;
    }
    bool exited() {
        if (status_)
            return true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_)
            return false;
        status_ = exitStatus(raw);
        return true;
    }

    std::string standardError() const {
        std::ifstream file(errorPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path errorPath() const { return folder_.path() / "stderr"; }

    TempDir folder_;
    standin::NotifySocket notify_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace pelko::test_support
