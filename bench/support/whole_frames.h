#pragma once

// Whole buffers over a stream socket, for the echo peers and raw round trips the benchmarks
// measure their baselines with: a failed write stops the program, since the benchmark would not
// measure what it says; a read tells whether the peer sent the whole buffer before closing.

#include "core/base/bytes.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko::bench {

inline void sendAll(int fd, const Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0)
            std::abort();
        done += static_cast<std::size_t>(w);
    }
}

inline bool readAll(int fd, Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace pelko::bench
