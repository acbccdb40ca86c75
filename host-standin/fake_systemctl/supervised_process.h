#pragma once

// Processes the fake service managers start and stop. A started daemon runs detached in a
// session of its own, so it outlives the command that started it; later commands find it again
// by its pid together with its start time, which tells a reused pid from the daemon itself.
// Signals only ever go to processes whose start time shows they are the recorded daemon or were
// started after it in its session.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelko::standin {

struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTime = 0; // clock ticks after boot, as the kernel reports it
};

struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    std::uint64_t startTime = 0;
};

std::optional<ProcessStat> readProcessStat(pid_t pid);

// The process exists, has the recorded start time and has not exited (a zombie has).
bool isRunning(const ProcessIdentity& process);

struct LaunchSpec {
    std::vector<std::string> arguments;   // the first is the executable's absolute path
    std::vector<std::string> environment; // the whole environment, NAME=VALUE
    mode_t umask = 022;
    std::filesystem::path workingDirectory = "/";
    std::filesystem::path logFile; // standard output and error, appended
};

// Starts the program as the leader of a new session with nothing but the log file open, and
// returns once it has been executed. A program that cannot be executed is reported as a
// FakeCommandFailure with status 1; nothing is left running then. The started process is a
// child of the caller until the caller exits.
ProcessIdentity launchDetached(const LaunchSpec& spec);

enum class StopOutcome { notRunning, exited, killed };

// SIGTERM to the process, then up to `timeout` for it to exit, then SIGKILL to it. With
// `killSession` every process left in its session group is killed afterwards as well.
StopOutcome stopProcess(const ProcessIdentity& process, std::chrono::milliseconds timeout,
                        bool killSession);

// SIGKILL to the process and to every process of its session group started no earlier than it;
// returns when none of them runs any more.
void killSessionGroup(const ProcessIdentity& process);

// Every process a fake starts is also written to the state folder's "launched" ledger, so that
// a test's teardown can end exactly those, including daemons of units already forgotten.
void recordLaunch(const std::filesystem::path& stateFolder, const ProcessIdentity& process);

// The ledger's entries, oldest first.
std::vector<ProcessIdentity> launchedProcesses(const std::filesystem::path& stateFolder);

// The running processes of the process's session group that began no earlier than it: the
// process itself and what it started. Empty while its pid belongs to another process.
std::vector<pid_t> sessionMembers(const ProcessIdentity& process);

// SIGKILL to every ledger entry that still runs, and to what it started in its session; a pid
// that now belongs to another process is left alone.
void endLaunchedProcesses(const std::filesystem::path& stateFolder);

// Reaps the process if it is a child of the caller and has exited.
void reapIfChild(pid_t pid);

} // namespace pelko::standin
