#pragma once

// The datagram socket a notify-type daemon reports to through NOTIFY_SOCKET. Only messages whose
// kernel-checked sender is the daemon's main process count, so another local process cannot
// declare the daemon ready.

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/types.h>

namespace pelko::standin {

class NotifySocket {
  public:
    // Binds a socket at `path` (replacing a stale one left there); fails with a
    // FakeCommandFailure when the path is too long for a socket address.
    explicit NotifySocket(std::filesystem::path path);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const std::filesystem::path& path() const { return path_; }

    enum class Outcome { ready, exited, timedOut };

    // Waits for "READY=1" from `sender` until `deadline`; `hasExited` is asked in between so a
    // daemon that dies before it is ready ends the wait at once.
    Outcome waitForReady(pid_t sender, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& hasExited);

  private:
    // Reads every waiting message; true when one of them is the sender's READY=1.
    bool receivedReady(pid_t sender);

    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace pelko::standin
