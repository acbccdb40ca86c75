#pragma once

// A connection a reading task owns and another party may close from any thread (a cancellation
// handler, a watch's timer): closed at most once, and a connection attached after the close is
// shut down at once. No connection is shut down while the lock is held.

#include "core-client/frame_connection/core_frame_connection.h"

#include <memory>
#include <mutex>

namespace pelko {

class CoreReadConnection {
  public:
    CoreReadConnection() = default;
    ~CoreReadConnection() { close(); }
    CoreReadConnection(const CoreReadConnection&) = delete;
    CoreReadConnection& operator=(const CoreReadConnection&) = delete;

    void attach(std::shared_ptr<CoreFrameConnection> connection) {
        {
            std::lock_guard guard(lock_);
            if (!closed_) {
                connection_ = std::move(connection);
                return;
            }
        }
        if (connection)
            connection->shutdown();
    }
    // Marks the holder closed and shuts its connection down without waiting.
    void close() {
        std::shared_ptr<CoreFrameConnection> connection;
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            connection = std::move(connection_);
        }
        if (connection)
            connection->shutdown();
    }
    bool closed() const {
        std::lock_guard guard(lock_);
        return closed_;
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<CoreFrameConnection> connection_;
    bool closed_ = false;
};

} // namespace pelko
