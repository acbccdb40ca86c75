// From starting a program to its first painted window, on the offscreen platform: the setup
// application (a fresh home, so it opens the onboarding; service managers that always fail)
// beside a bare Qt program that opens a window of the same size drawing one line of text in a
// QLabel, and the same program's empty window. The goal is the application within 1.3 times the
// text window.

#include "bench/support/goal_summary.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts `program` with the report descriptor open and waits for the byte of its first paint;
// the exit is waited for outside the timing.
bool startToFirstPaint(benchmark::State& state, const std::string& program,
                       const std::string& argument, const fs::path& home) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back("HOME=" + home.string());
    variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
    variables.push_back("XDG_STATE_HOME=" + (home / "state").string());
    variables.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    variables.push_back("PELKO_TEST_SYSTEMCTL=/bin/false");
    variables.push_back("PELKO_TEST_LAUNCHCTL=/bin/false");
    variables.push_back("PELKO_FIRST_PAINT_FD=" + std::to_string(pipeFds[1]));
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string name = program;
    std::string given = argument;
    char* argv[] = {name.data(), given.empty() ? nullptr : given.data(), nullptr};

    pid_t child = -1;
    // The programs' own warnings would drown the report.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    char byte = 0;
    ssize_t got = -1;
    if (spawned == 0) {
        do
            got = ::read(pipeFds[0], &byte, 1);
        while (got < 0 && errno == EINTR);
    }
    state.PauseTiming();
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned == 0)
        ::waitpid(child, &status, 0);
    state.ResumeTiming();
    return spawned == 0 && got == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run(benchmark::State& state, const std::string& program, const std::string& argument,
         const char* homeName) {
    const fs::path home = fs::path(PELKO_BENCH_SCRATCH) / homeName;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(home);
        for (const char* folder : {"config", "data", "state", "runtime"})
            fs::create_directories(home / folder);
        fs::permissions(home / "runtime", fs::perms::owner_all);
        state.ResumeTiming();
        if (!startToFirstPaint(state, program, argument, home)) {
            state.SkipWithError("the program did not report a first paint");
            break;
        }
    }
    fs::remove_all(home);
    // Both programs wait for the processor on a busy machine: each run records how busy it was.
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load1"] = load[0];
}

void BM_BareQtWindowFirstPaint(benchmark::State& state) {
    run(state, PELKO_BENCH_BARE_WINDOW, "", "bare");
}
BENCHMARK(BM_BareQtWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_TextQtWindowFirstPaint(benchmark::State& state) {
    run(state, PELKO_BENCH_BARE_WINDOW, "text", "text");
}
BENCHMARK(BM_TextQtWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_HostSetupAppFirstPaint(benchmark::State& state) {
    run(state, PELKO_BENCH_SETUP_APP, "", "app");
}
BENCHMARK(BM_HostSetupAppFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_HostSetupAppFirstPaint", "BM_TextQtWindowFirstPaint", 1.3),
         Goal::report("BM_HostSetupAppFirstPaint", "BM_BareQtWindowFirstPaint")});
}
