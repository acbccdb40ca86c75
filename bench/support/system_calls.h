#pragma once

// The system calls of a piece of work, counted as `strace -f -c` counts them: the work runs in a
// child process that this program traces, and every system call that any thread of the child
// enters between the work's two marks is counted, whichever library or thread makes it (the
// C library's own futex waits included, which no wrapper of its functions would see). Tracing
// stops each call twice, so the count comes from a run of its own, never from a timed one.
//
//   const std::optional<std::uint64_t> calls = pelko::bench::tracedSystemCalls([](auto mark) {
//       Rig rig;                 // not counted
//       mark();
//       for (int i = 0; i < 50; ++i) rig.work();
//       mark();
//   });                          // calls / 50 per piece of work
//
// Fork only where the program has no other thread: the child gets the calling thread alone. The
// count is empty when the child could not be traced or did not reach both marks.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <set>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::bench {

namespace detail {

// A write of nothing to no descriptor, told apart by its length: it fails at once and no code of
// the work makes it.
constexpr std::uint64_t kMarkLength = 0x5ca1ab1e;

inline void markTracedWork() {
    ::syscall(SYS_write, -1L, nullptr, kMarkLength);
}

} // namespace detail

template <class Work> std::optional<std::uint64_t> tracedSystemCalls(Work work) {
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(1);
        ::raise(SIGSTOP);
        work(detail::markTracedWork);
        // The copy of the parent's state is left as it is: nothing of it needs to end.
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::nullopt;
    }
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    std::set<pid_t> known{child};
    bool counting = false;
    int marks = 0;
    std::uint64_t calls = 0;
    bool childDone = false;
    int childStatus = 0;
    for (;;) {
        const pid_t thread = ::waitpid(-1, &status, __WALL);
        if (thread < 0) {
            if (errno == EINTR)
                continue;
            break; // every traced thread has gone
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (thread == child) {
                childDone = true;
                childStatus = status;
            }
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        int deliver = 0;
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                if (info.entry.nr == SYS_write && static_cast<int>(info.entry.args[0]) == -1 &&
                    info.entry.args[2] == detail::kMarkLength) {
                    counting = !counting;
                    ++marks;
                } else if (counting) {
                    ++calls;
                }
            }
        } else if (event != 0) {
            // A new thread: it is traced already and first stops on its own.
        } else if (signal == SIGSTOP && known.insert(thread).second) {
            // A new thread's first stop.
        } else {
            deliver = signal;
        }
        ::ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(long{deliver}));
    }
    if (!childDone || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0 || marks != 2)
        return std::nullopt;
    return calls;
}

} // namespace pelko::bench
