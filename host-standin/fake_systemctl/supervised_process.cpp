/*
 * Starts programs detached, finds them again through /proc and ends them with signals.
 * readProcessStat supplies the start time that identifies a process together with its pid, and
 * isRunning and sessionMembers compare it before a signal is sent. launchDetached learns through a
 * pipe whether the program could be executed. The stopping functions poll, reaping the target on
 * each pass in case it is the caller's child. The ledger holds one line of pid and start time per
 * launch, which teardown walks through.
 */
#include "host-standin/fake_systemctl/supervised_process.h"

#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelko::standin {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
// A SIGKILLed process is gone within moments; this bound only keeps a wedged kernel from
// hanging the fake forever.
constexpr auto kKillBound = std::chrono::seconds(5);

// An exited process keeps its /proc entry until it is reaped, so finding the entry does not prove
// that it runs.
bool exited(const ProcessStat& stat) {
    return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

// The condition is tested before the deadline, so even a zero bound tests it once.
template <class Done> bool waitUntil(Done done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Runs in the forked child. The errno value it writes is what tells the parent that the launch
// failed, and _exit skips exit handlers and buffered output copied from the parent.
[[noreturn]] void failChild(int reportFd, int error) {
    [[maybe_unused]] auto written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

std::optional<ProcessStat> readProcessStat(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!file || !std::getline(file, text))
        return std::nullopt;
    // The command name is in parentheses and may itself hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Parsing starts after the last parenthesis: in "12 (a) b) S 1 12 12" that leaves " S 1 12
    // 12", whatever the name holds.
    std::istringstream fields(text.substr(close + 1));
    ProcessStat stat;
    std::string skipped;
    fields >> stat.state >> stat.parent >> stat.group >> stat.session;
    // State, parent, group and session are fields 3 to 6. The loop skips the 15 fields 7 to 21, so
    // the next read takes field 22, the start time.
    for (int field = 7; field < 22 && fields; ++field)
        fields >> skipped;
    fields >> stat.startTime;
    // A line that is too short or does not parse gives nothing rather than a partly filled result.
    if (!fields)
        return std::nullopt;
    return stat;
}

// A pid reused by an unrelated process cannot carry an older start time than the daemon's.
std::vector<pid_t> sessionMembers(const ProcessIdentity& process) {
    // A leader that no longer exists does not end the search, since processes it started may still
    // run in its session.
    std::vector<pid_t> members;
    // While the leader's pid is held by another process, the session of that number is not ours.
    if (const auto leader = readProcessStat(process.pid);
        leader && leader->startTime != process.startTime)
        return members;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const auto stat = readProcessStat(pid);
        if (!stat || exited(*stat))
            continue;
        // With a recorded start time of 500, members that began at 500 or 620 are taken and one
        // from 480 is left out. A child that moved to its own process group is left out too.
        if (stat->group == process.pid && stat->session == process.pid &&
            stat->startTime >= process.startTime)
            members.push_back(pid);
    }
    return members;
}

bool isRunning(const ProcessIdentity& process) {
    const auto stat = readProcessStat(process.pid);
    return stat && stat->startTime == process.startTime && !exited(*stat);
}

ProcessIdentity launchDetached(const LaunchSpec& spec) {
    if (spec.arguments.empty() || !spec.arguments.front().starts_with('/'))
        throw FakeCommandFailure(1, "The program to start must be an absolute path.");
    // Both pointer arrays are built before fork, because allocating memory in the child would not
    // be async-signal-safe. They point into the strings of spec, which must stay unchanged until
    // execve.
    std::vector<char*> argv;
    for (const auto& argument : spec.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : spec.environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    const int log = ::open(spec.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0)
        throw FakeCommandFailure(1, "Cannot open the log " + spec.logFile.string() + ": " +
                                        std::strerror(errno));
    // A successful execve closes the child's write end, so the parent reads end of file; a failure
    // sends an errno value first.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(log);
        throw FakeCommandFailure(1, std::string("Cannot start: ") + std::strerror(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(log);
        ::close(report[0]);
        ::close(report[1]);
        throw FakeCommandFailure(1, std::string("Cannot start: ") + std::strerror(errno));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::setsid() < 0)
            failChild(report[1], errno);
        const int null = ::open("/dev/null", O_RDONLY);
        // The copies made by dup2 are not close-on-exec, so the program keeps its output to the
        // log.
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
            failChild(report[1], errno);
        // Blocked signals stay blocked across execve. A daemon that inherited a blocked SIGTERM
        // would not react to stopProcess until it was killed.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals would also survive execve. The calls for SIGKILL and SIGSTOP fail, which
        // changes nothing.
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        ::umask(spec.umask);
        if (::chdir(spec.workingDirectory.c_str()) != 0)
            failChild(report[1], errno);
        // Everything but the three standard streams and the report pipe (close-on-exec).
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != report[1])
                ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        failChild(report[1], errno);
    }
    ::close(log);
    ::close(report[1]);
    ProcessIdentity identity{child, 0};
    // The start time is set at fork and kept across execve, so it can be read before the launch is
    // known to have worked.
    if (const auto stat = readProcessStat(child))
        identity.startTime = stat->startTime;
    int childError = 0;
    ssize_t got;
    do {
        // Blocks until the child's write end closes or an error arrives; zero bytes are taken as a
        // successful start.
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        // The child is exiting at this point, and waiting for it leaves no zombie behind.
        int ignored;
        ::waitpid(child, &ignored, 0);
        throw FakeCommandFailure(1, "Failed to execute " + spec.arguments.front() + ": " +
                                        std::strerror(childError));
    }
    return identity;
}

void recordLaunch(const std::filesystem::path& stateFolder, const ProcessIdentity& process) {
    // One short line per append, so concurrent fakes never interleave within a line.
    const std::string line =
        std::to_string(process.pid) + " " + std::to_string(process.startTime) + "\n";
    const int fd =
        ::open((stateFolder / "launched").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FakeCommandFailure(1, "Cannot record a started process: " +
                                        std::string(std::strerror(errno)));
    const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!whole)
        throw FakeCommandFailure(1, "Cannot record a started process.");
}

std::vector<ProcessIdentity> launchedProcesses(const std::filesystem::path& stateFolder) {
    std::vector<ProcessIdentity> processes;
    std::ifstream ledger(stateFolder / "launched");
    ProcessIdentity process;
    // Reading stops at the first entry that does not parse, and a missing ledger gives an empty
    // list.
    while (ledger >> process.pid >> process.startTime)
        processes.push_back(process);
    return processes;
}

void endLaunchedProcesses(const std::filesystem::path& stateFolder) {
    for (const auto& process : launchedProcesses(stateFolder))
        killSessionGroup(process);
}

void reapIfChild(pid_t pid) {
    int ignored;
    // Only an interrupted call is repeated. A pid that is not a child fails with ECHILD, and a
    // child still running returns 0, so both end the loop.
    while (::waitpid(pid, &ignored, WNOHANG) < 0 && errno == EINTR) {
    }
}

// Each pass scans again, because a member can start another process between the scan and its own
// signal. Only a scan that finds nobody counts as done.
void killSessionGroup(const ProcessIdentity& process) {
    waitUntil(
        [&] {
            reapIfChild(process.pid);
            const auto members = sessionMembers(process);
            for (pid_t member : members)
                ::kill(member, SIGKILL);
            return members.empty();
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kKillBound));
}

StopOutcome stopProcess(const ProcessIdentity& process, std::chrono::milliseconds timeout,
                        bool killSession) {
    StopOutcome outcome = StopOutcome::notRunning;
    if (isRunning(process)) {
        ::kill(process.pid, SIGTERM);
        const bool gone = waitUntil(
            [&] {
                // isRunning already treats a zombie as gone; reaping keeps it from lingering while
                // the caller lives on.
                reapIfChild(process.pid);
                return !isRunning(process);
            },
            timeout);
        if (gone) {
            outcome = StopOutcome::exited;
        } else {
            // The missed timeout decides the outcome, so it stays "killed" even if the process
            // exits just before SIGKILL is due.
            outcome = StopOutcome::killed;
            if (isRunning(process))
                ::kill(process.pid, SIGKILL);
            waitUntil(
                [&] {
                    reapIfChild(process.pid);
                    return !isRunning(process);
                },
                std::chrono::duration_cast<std::chrono::milliseconds>(kKillBound));
        }
    }
    // Also done when the main process was not running, since processes it started may have
    // outlived it.
    if (killSession)
        killSessionGroup(process);
    return outcome;
}

} // namespace pelko::standin
