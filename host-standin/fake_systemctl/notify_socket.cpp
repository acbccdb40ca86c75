/*
 * Binds a Unix datagram socket at a file path and polls it until a given process reports
 * readiness, exits or runs out of time. The constructor asks the kernel for sender credentials
 * before it binds, so even the first datagram that can arrive carries them. waitForReady then
 * alternates between a short poll, draining the queue through receivedReady and the caller's exit
 * check. The descriptor and the socket file last as long as the object.
 */
#include "host-standin/fake_systemctl/notify_socket.h"

#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelko::standin {

namespace {

// Neither an exit nor the deadline wakes poll, so this bounds how late either is noticed.
constexpr int kPollMilliseconds = 10;

// One datagram may hold several lines, and only a whole line counts: "STATUS=up\nREADY=1" matches
// on the second pass, "READY=10" does not match.
bool saysReady(std::string_view message) {
    while (!message.empty()) {
        const auto end = message.find('\n');
        if (message.substr(0, end) == "READY=1")
            return true;
        if (end == std::string_view::npos)
            break;
        message.remove_prefix(end + 1);
    }
    return false;
}

} // namespace

NotifySocket::NotifySocket(std::filesystem::path path) : path_(std::move(path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path_.string();
    // The comparison leaves room for the terminating zero: with Linux's 108-byte sun_path, the
    // longest accepted path has 107 bytes.
    if (text.size() >= sizeof address.sun_path)
        throw FakeCommandFailure(1, "The state folder's path is too long for a notify socket: " +
                                        text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    std::error_code ignored;
    // bind fails on a path that already exists, even when no process uses that socket any more.
    std::filesystem::remove(path_, ignored);
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        throw FakeCommandFailure(1, "Cannot open the notify socket " + text + ": " +
                                        std::strerror(error));
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0)
        ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

NotifySocket::Outcome NotifySocket::waitForReady(pid_t sender,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 const std::function<bool()>& hasExited) {
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        ::poll(&entry, 1, kPollMilliseconds);
        if (receivedReady(sender))
            return Outcome::ready;
        // A daemon may report and exit at once: its message is read before its exit counts.
        if (hasExited())
            return receivedReady(sender) ? Outcome::ready : Outcome::exited;
        // Checked last, so a deadline that has already passed still allows one poll and one read.
        if (std::chrono::steady_clock::now() >= deadline)
            return Outcome::timedOut;
    }
}

// Stops at the first match and leaves later datagrams queued; those read before it are dropped.
bool NotifySocket::receivedReady(pid_t sender) {
    std::array<char, 4096> buffer;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control;
    for (;;) {
        iovec data{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // MSG_DONTWAIT makes an empty queue end the loop with an error instead of blocking past
        // the deadline.
        const ssize_t got = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0)
            return false;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS)
            continue;
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        // The pid must match exactly, so a READY=1 sent by a child of the daemon is ignored.
        if (credentials.pid == sender && saysReady(std::string_view(buffer.data(), got)))
            return true;
    }
}

} // namespace pelko::standin
