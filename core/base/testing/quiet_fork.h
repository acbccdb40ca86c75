#pragma once

// fork() for tests whose child runs more than async-signal-safe calls (opens a database, starts
// an engine, carries an operation on until it is killed).
//
// The sanitizers' allocator is not fork-safe: a child forked while another thread of the test
// held one of its locks (a fixture's engine thread freeing the last operation's frames, a fake
// host's thread closing a connection) waits for that lock forever, and the test hangs until
// ctest's timeout. So the parent forks only while every other thread of the process sleeps, and
// lets the child go on only when none of them ran while it forked: it compares each thread's
// state and switch counts before and after. Otherwise it ends that child and tries again. A
// sleeping thread holds none of those locks; a lock of the test's own held across a sleep is not
// covered, which is why the crash tests' children also carry a deadline.
//
//   const pid_t child = test_support::forkWhenQuiet();
//   ASSERT_GE(child, 0);
//   if (child == 0) { ...; ::_exit(0); }

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

namespace quiet_fork_detail {

// One other thread of this process: its id, run state and how often it was switched out.
struct ThreadMark {
    long id = 0;
    char state = '?';
    std::uint64_t switches = 0;
    bool operator==(const ThreadMark&) const = default;
};

inline std::vector<ThreadMark> otherThreads() {
    std::vector<ThreadMark> marks;
    const long self = static_cast<long>(::gettid());
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return marks;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        ThreadMark mark{.id = std::stol(entry->d_name)};
        if (mark.id == self)
            continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("State:")) {
                const auto at = line.find_first_not_of(" \t", 6);
                mark.state = at == std::string::npos ? '?' : line[at];
            } else if (line.starts_with("voluntary_ctxt_switches:") ||
                       line.starts_with("nonvoluntary_ctxt_switches:")) {
                mark.switches += std::stoull(line.substr(line.find(':') + 1));
            }
        }
        marks.push_back(mark);
    }
    ::closedir(tasks);
    return marks;
}

inline bool allAsleep(const std::vector<ThreadMark>& marks) {
    for (const auto& mark : marks)
        if (mark.state != 'S')
            return false;
    return true;
}

} // namespace quiet_fork_detail

// Returns what fork() returns; in the child only once the parent has let it go on. After
// `patience` without a quiet moment it forks regardless.
inline pid_t forkWhenQuiet(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    using namespace quiet_fork_detail;
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const bool patient = std::chrono::steady_clock::now() < giveUp;
        const std::vector<ThreadMark> before = otherThreads();
        if (patient && !allAsleep(before)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(go[0]);
            ::close(go[1]);
            return child;
        }
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            ssize_t got;
            do {
                got = ::read(go[0], &byte, 1);
            } while (got < 0 && errno == EINTR);
            ::close(go[0]);
            if (got != 1)
                ::_exit(125); // the parent gave this child up
            return 0;
        }
        ::close(go[0]);
        if (!patient || otherThreads() == before) {
            const char byte = 1;
            (void)!::write(go[1], &byte, 1);
            ::close(go[1]);
            return child;
        }
        // A thread ran while the process forked: this child may hold a copy of a held lock.
        ::kill(child, SIGKILL);
        ::close(go[1]);
        int ignored = 0;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace pelko::test_support
