#pragma once

// The frame connection to the host service on this computer: a Unix stream socket whose peer
// must run as the expected user (this process's effective user by default), checked before any
// byte is written.

#include "core-client/frame_connection/core_frame_connection.h"
#include "core-client/frame_connection/core_frame_connector.h"
#include "core-client/frame_connection/core_socket_io.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pelko {

struct LocalCoreSocketOptions {
    // The user the host must run as; this process's effective user when unset.
    std::optional<uid_t> expectedUser;
    // One deadline for a request's write and the reading of its whole reply.
    std::chrono::nanoseconds exchangeTimeout = std::chrono::seconds(10);
    std::chrono::nanoseconds sendTimeout = std::chrono::seconds(10);
};

class LocalCoreSocket final : public CoreFrameConnection {
  public:
    // A path of more than 103 bytes does not fit the socket address.
    static constexpr std::size_t kMaxPathBytes = 103;

    // A connected, checked socket, or `unavailable` / `peerIdentity` with nothing left open. A
    // Unix connect never waits, so the open holds no thread.
    static async::Awaitable<std::shared_ptr<LocalCoreSocket>>
    open(std::string path, LocalCoreSocketOptions options = {});

    // Blocking parts, also used for other descriptors of the engine.
    static int openDescriptor(const std::string& path, uid_t expectedUser);
    static void configureDescriptor(int descriptor);
    static void checkPeer(int descriptor, uid_t expectedUser);
    static std::optional<CoreReachedProcess> peerProcess(int descriptor);

    LocalCoreSocket(std::shared_ptr<CoreSocketIO> stream, std::optional<CoreReachedProcess> reached,
                    LocalCoreSocketOptions options);
    ~LocalCoreSocket() override;

    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                             const Uuid& id) override;
    async::Awaitable<void> send(LocalCoreFrame frame) override;
    async::Awaitable<LocalCoreFrame> receive() override;
    void shutdown() noexcept override;
    async::Awaitable<void> close() override;
    std::optional<CoreReachedProcess> reached() const override { return reached_; }

    const std::shared_ptr<CoreSocketIO>& stream() const { return stream_; }

    // Two reads of known length: the header, then exactly the rest it announces.
    static async::Awaitable<LocalCoreFrame> readFrame(CoreSocketIO& stream,
                                                      CoreSocketIO::Deadline deadline);

  private:
    std::string takeRequestBuffer();
    void keepRequestBuffer(std::string buffer);

    std::shared_ptr<CoreSocketIO> stream_;
    std::optional<CoreReachedProcess> reached_;
    LocalCoreSocketOptions options_;
    // The buffer the last request frame was written in, kept with its room for the next one:
    // a long frame in fresh memory costs more in page faults than its writing.
    std::mutex requestBufferLock_;
    std::string requestBuffer_;
};

// The host service's socket on this computer: the state folder's socket file, the path the
// service configuration gives the daemon.
std::filesystem::path localEndpointPath();

// Opens a LocalCoreSocket on `path`.
class CoreLocalConnector final : public CoreFrameConnector {
  public:
    explicit CoreLocalConnector(std::string path, LocalCoreSocketOptions options = {})
        : path_(std::move(path)), options_(options) {}
    const std::string& path() const { return path_; }
    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override;

  private:
    std::string path_;
    LocalCoreSocketOptions options_;
};

} // namespace pelko
