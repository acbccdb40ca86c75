/*
 * Opens a Unix stream socket to a host process, checks which user runs the peer, and moves
 * length-framed messages over it. Opening runs in a fixed order: create, configure, connect, check
 * the peer, and only then hand the descriptor to a CoreSocketIO, which does the byte transfers. A
 * request holds the read queue for its write and its reply, and receive uses the same queue, so
 * replies cannot be mixed up between callers. A send takes the write queue and does not wait for
 * an exchange in progress. Requests share one spare encoding buffer, guarded by a mutex.
 */
#include "core-client/frame_connection/local_core_socket.h"

#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/platform/process_start.h"
#include "core/platform/user_directories.h"

#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelko {

namespace asio = async::asio;

namespace {

// Closes the descriptor unless the open got far enough to hand it over.
struct DescriptorGuard {
    // Negative means there is nothing to close: either socket() failed or release() has handed the
    // descriptor over.
    int descriptor;
    ~DescriptorGuard() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int release() { return std::exchange(descriptor, -1); }
};

} // namespace

std::filesystem::path localEndpointPath() {
    return platform::defaultCoreHostStateDirectory() / platform::kHostSocketName;
}

void LocalCoreSocket::configureDescriptor(int descriptor) {
    if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0)
        throw LocalCoreError::unavailable();
    if (::fcntl(descriptor, F_SETFL, O_NONBLOCK) != 0)
        throw LocalCoreError::unavailable();
    // SIGPIPE is kept away per write (MSG_NOSIGNAL): Linux has no socket option for it.
}

void LocalCoreSocket::checkPeer(int descriptor, uid_t expectedUser) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials) || credentials.uid != expectedUser)
        throw LocalCoreError::peerIdentity();
}

std::optional<CoreReachedProcess> LocalCoreSocket::peerProcess(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // An unknown process is an ordinary result here, not an error: unlike checkPeer, this returns
    // nullopt and open() still succeeds.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials) || credentials.pid <= 0)
        return std::nullopt;
    auto started = platform::processStartTime(credentials.pid);
    if (!started)
        return std::nullopt;
    // Only the low 32 bits of the start time are kept, so 0x100000005 becomes 5. Compare it only
    // with values cut the same way.
    return CoreReachedProcess{static_cast<std::uint32_t>(credentials.pid),
                              static_cast<std::uint32_t>(*started & 0xffff'ffffu)};
}

int LocalCoreSocket::openDescriptor(const std::string& path, uid_t expectedUser) {
    // At most 103 bytes in the zeroed sun_path leaves a terminating zero. An embedded zero would
    // end the name early and reach a different path.
    if (path.size() > kMaxPathBytes || path.find('\0') != std::string::npos)
        throw LocalCoreError::unavailable();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    DescriptorGuard guard{::socket(AF_UNIX, SOCK_STREAM, 0)};
    if (guard.descriptor < 0)
        throw LocalCoreError::unavailable();
    // Must precede the connect: on a blocking socket a full backlog would hold the thread instead
    // of failing with EAGAIN.
    configureDescriptor(guard.descriptor);
    // A Unix connect completes or fails at once; a full backlog answers EAGAIN.
    if (::connect(guard.descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
        0)
        throw LocalCoreError::unavailable();
    // The guard still owns the descriptor here, so a peer of another user gets it closed as the
    // exception leaves.
    checkPeer(guard.descriptor, expectedUser);
    return guard.release();
}

asio::awaitable<std::shared_ptr<LocalCoreSocket>>
LocalCoreSocket::open(std::string path, LocalCoreSocketOptions options) {
    auto executor = co_await asio::this_coro::executor;
    int descriptor = openDescriptor(path, options.expectedUser.value_or(::geteuid()));
    auto reached = peerProcess(descriptor);
    co_return std::make_shared<LocalCoreSocket>(CoreSocketIO::make(executor, descriptor), reached,
                                                options);
}

LocalCoreSocket::LocalCoreSocket(std::shared_ptr<CoreSocketIO> stream,
                                 std::optional<CoreReachedProcess> reached,
                                 LocalCoreSocketOptions options)
    : stream_(std::move(stream)), reached_(reached), options_(options) {}

LocalCoreSocket::~LocalCoreSocket() = default;

asio::awaitable<LocalCoreFrame> LocalCoreSocket::readFrame(CoreSocketIO& stream,
                                                           CoreSocketIO::Deadline deadline) {
    Bytes header = co_await stream.read(LocalCoreFrame::kHeaderLength, deadline);
    // The subtraction is unsigned, so the announced total must be no less than the header length.
    const std::size_t total = LocalCoreFrame::frameLength(header);
    // The body is read straight into the buffer the frame keeps: nothing is copied after.
    Bytes body(total - LocalCoreFrame::kHeaderLength);
    if (!body.empty())
        co_await stream.readInto(body, deadline);
    co_return LocalCoreFrame::fromParts(header, std::move(body));
}

std::string LocalCoreSocket::takeRequestBuffer() {
    std::lock_guard guard(requestBufferLock_);
    // A request that finds the buffer already taken gets an empty string and allocates its own, so
    // two requests never encode into the same memory.
    return std::exchange(requestBuffer_, std::string());
}

void LocalCoreSocket::keepRequestBuffer(std::string buffer) {
    // The upper bound keeps one unusually large buffer from staying allocated for the life of the
    // socket.
    std::lock_guard guard(requestBufferLock_);
    // Of requests sent at the same time, the one with the most room is kept.
    if (buffer.capacity() > requestBuffer_.capacity() &&
        buffer.capacity() <= LocalCoreFrame::kMaxLength * 2)
        requestBuffer_ = std::move(buffer);
}

asio::awaitable<LocalCoreFrame> LocalCoreSocket::request(const LocalCoreRequest& request,
                                                         const Uuid& id) {
    std::string frame = takeRequestBuffer();
    request.encodeFrame(frame, id);
    auto stream = stream_;
    auto timeout = options_.exchangeTimeout;
    // The frame is captured by reference; it stays alive because this coroutine waits for the
    // exchange to finish.
    auto exchange = [stream, timeout, &frame]() -> asio::awaitable<LocalCoreFrame> {
        // Taken once the turn on the queue has come, so waiting behind others costs nothing: with
        // 10 seconds allowed, a request queued for 4 still has all 10.
        CoreSocketIO::Deadline deadline = CoreSocketIO::Clock::now() + timeout;
        co_await stream->write(asBytes(frame), deadline);
        co_return co_await readFrame(*stream, deadline);
    };
    // While the bytes move, the request is timed under its own id. Only timing reads the
    // correlation: without a collector there is nothing to bind.
    const async::TaskContextPtr caller = co_await async::currentContext();
    LocalCoreFrame reply;
    if (caller->collector)
        reply =
            co_await async::withContext(co_await requestContext(id), stream->onReadQueue(exchange));
    else
        reply = co_await stream->onReadQueue(exchange);
    // Reached only on success; after an exception the buffer is freed and the next request starts
    // with an empty one.
    keepRequestBuffer(std::move(frame));
    co_return reply;
}

asio::awaitable<void> LocalCoreSocket::send(LocalCoreFrame frame) {
    Bytes bytes = frame.encoded();
    auto stream = stream_;
    auto timeout = options_.sendTimeout;
    auto write = [stream, timeout, &bytes]() -> asio::awaitable<void> {
        co_await stream->write(bytes, CoreSocketIO::Clock::now() + timeout);
    };
    co_await stream->onWriteQueue(write);
}

asio::awaitable<LocalCoreFrame> LocalCoreSocket::receive() {
    auto stream = stream_;
    auto next = [stream]() -> asio::awaitable<LocalCoreFrame> {
        // Without a deadline this keeps its turn on the read queue until a frame arrives or the
        // socket fails or is shut down; requests made meanwhile wait behind it.
        co_return co_await readFrame(*stream, std::nullopt);
    };
    co_return co_await stream->onReadQueue(next);
}

void LocalCoreSocket::shutdown() noexcept {
    stream_->shutdown();
}

asio::awaitable<void> LocalCoreSocket::close() {
    co_await stream_->closeAndWait();
}

asio::awaitable<std::shared_ptr<CoreFrameConnection>> CoreLocalConnector::connect() {
    co_return co_await LocalCoreSocket::open(path_, options_);
}

} // namespace pelko
