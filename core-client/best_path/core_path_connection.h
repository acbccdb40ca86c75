#pragma once

// The connection a best path hands out: everything goes to the winning connection, and the
// best path hears when a direct path was lost (its first failure that is no cancellation) or a
// relay connection ended (its first close or its release). Any thread may use it.

#include "core-client/frame_connection/core_frame_connection.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace pelko {

class CoreBestPath;

class CorePathConnection final : public CoreFrameConnection {
  public:
    // `key` is the winning candidate's, absent for the relay; `established` is the owner's
    // clock when the connection was adopted.
    CorePathConnection(std::shared_ptr<CoreFrameConnection> base,
                       std::shared_ptr<CoreBestPath> owner, std::optional<std::uint64_t> key,
                       std::uint64_t established);
    ~CorePathConnection() override;
    CorePathConnection(const CorePathConnection&) = delete;
    CorePathConnection& operator=(const CorePathConnection&) = delete;

    const std::shared_ptr<CoreFrameConnection>& base() const { return base_; }
    const std::optional<std::uint64_t>& key() const { return key_; }
    std::uint64_t established() const { return established_; }

    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                             const Uuid& id) override;
    async::Awaitable<void> send(LocalCoreFrame frame) override;
    async::Awaitable<LocalCoreFrame> receive() override;
    void shutdown() noexcept override;
    async::Awaitable<void> close() override;
    // Never the base connection's: a path connection reaches no local process.
    std::optional<CoreReachedProcess> reached() const override { return std::nullopt; }

  private:
    // Reports the first real failure of an open direct path to the owner.
    async::Awaitable<void> noteFailure(const std::exception_ptr& error);
    void markClosed() noexcept;
    // Awaits `operation()` of the base connection, noting a failure before rethrowing it.
    template <class T, class Operation> async::Awaitable<T> forward(Operation operation);

    const std::shared_ptr<CoreFrameConnection> base_;
    const std::shared_ptr<CoreBestPath> owner_;
    const std::optional<std::uint64_t> key_;
    const std::uint64_t established_;
    std::mutex lock_;
    bool closed_ = false;
    bool reported_ = false;
};

} // namespace pelko
