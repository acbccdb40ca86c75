#pragma once

// The daemon's side of a notify-type service: one datagram to the socket the service manager
// names in $NOTIFY_SOCKET ("READY=1", "STOPPING=1", …). Header-only and free of the project's
// libraries, so the tiny test daemons can use it as the stand-in host does.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelko::standin {

// Sends `message`; nothing without $NOTIFY_SOCKET or when it names no usable address. A name
// starting with '@' is an abstract socket, whose address has a leading NUL and no trailing one.
inline void notifyServiceManager(const char* message) {
    const char* target = std::getenv("NOTIFY_SOCKET");
    if (!target || !*target)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(target);
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, target, length);
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    if (target[0] == '@')
        address.sun_path[0] = '\0';
    else
        size += 1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::sendto(fd, message, std::strlen(message), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
}

} // namespace pelko::standin
