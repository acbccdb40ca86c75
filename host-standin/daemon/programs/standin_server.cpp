#include "host-standin/daemon/programs/standin_server.h"

#include "host-standin/daemon/programs/standin_answer_step.h"

#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelko::standin {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

class StandinServer::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Socket socket, StandinHost& host, std::set<std::shared_ptr<Connection>>& owners,
               const ucred& peer, const StandinServerLimits& limits)
        : socket_(std::move(socket)), timer_(socket_.get_executor()),
          deadline_(socket_.get_executor()), host_(host), owners_(owners), limits_(limits) {
        state_.peerPid = peer.pid;
        state_.peerName = processName(peer.pid);
    }

    void start() {
        boost::system::error_code ignored;
        socket_.non_blocking(true, ignored);
        // A client greets as soon as it connects: the first frame's time runs from the accept.
        armDeadline();
        readFrame();
    }
    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
        timer_.cancel();
        deadline_.cancel();
    }
    void end() {
        close();
        owners_.erase(shared_from_this());
    }
    // Waiting for the first byte of a frame, with nothing to write: since when.
    std::optional<std::chrono::steady_clock::time_point> idleSince() const {
        if (busy_ || !buffer_.empty())
            return std::nullopt;
        return moved_;
    }

  private:
    static constexpr std::size_t kPiece = 64 * 1024;

    // The short name the kernel keeps for a process; empty when it is gone or when no descriptor
    // is left to read it with. Plain reads: a peer is accepted when descriptors may be all but
    // spent, and a stream here would only add ways to fail there.
    static std::string processName(pid_t pid) {
        const std::string path = "/proc/" + std::to_string(pid) + "/comm";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0)
            return {};
        std::string name(buffer, static_cast<std::size_t>(got));
        if (const auto end = name.find('\n'); end != std::string::npos)
            name.resize(end);
        return name;
    }

    // A frame is read as its bytes arrive, so a peer holds only the memory of what it sent, not
    // what its header announced; once its first byte is in (the first frame: once the peer is
    // accepted), the whole frame has the deadline.
    void readFrame() {
        buffer_.clear();
        expected_ = LocalCoreFrame::kHeaderLength;
        busy_ = false;
        moved_ = std::chrono::steady_clock::now();
        awaitBytes();
    }

    void awaitBytes() {
        socket_.async_wait(Socket::wait_read,
                           [self = shared_from_this()](boost::system::error_code error) {
                               if (error)
                                   return self->end();
                               self->take();
                           });
    }

    void take() {
        // One piece at a time through a buffer of the one thread that serves every peer.
        static thread_local std::array<std::uint8_t, kPiece> piece;
        boost::system::error_code error;
        const std::size_t got = socket_.read_some(
            asio::buffer(piece.data(), std::min(piece.size(), expected_ - buffer_.size())), error);
        if (error == asio::error::would_block || error == asio::error::try_again)
            return awaitBytes();
        if (error || got == 0)
            return end();
        if (!timed_)
            armDeadline();
        buffer_.insert(buffer_.end(), piece.begin(), piece.begin() + got);
        if (buffer_.size() == LocalCoreFrame::kHeaderLength &&
            expected_ == LocalCoreFrame::kHeaderLength) {
            try {
                expected_ = LocalCoreFrame::frameLength(buffer_);
            } catch (...) {
                return end();
            }
        }
        if (buffer_.size() < expected_)
            return awaitBytes();
        disarmDeadline();
        busy_ = true;
        reply();
    }

    // One deadline at a time, for the frame being read or the reply being written.
    void armDeadline() {
        timed_ = true;
        deadline_.expires_after(limits_.frameDeadline);
        deadline_.async_wait(
            [self = shared_from_this(), armed = ++armed_](boost::system::error_code error) {
                // A frame that arrived, or a reply written, in time moved the count on, even
                // when its wait had already ended.
                if (!error && self->armed_ == armed)
                    self->end();
            });
    }
    void disarmDeadline() {
        timed_ = false;
        ++armed_;
        deadline_.cancel();
    }

    void reply() {
        AnswerStep step;
        // A failure while answering one peer ends that peer's connection, never the server.
        try {
            step = answerStep(host_.answer(buffer_, state_));
            if (step.kind == AnswerStep::Kind::send)
                out_ = step.reply->encoded();
        } catch (const std::exception&) {
            return end();
        }
        if (step.kind == AnswerStep::Kind::end)
            return end();
        if (step.kind == AnswerStep::Kind::readOn)
            return readFrame();
        afterDelay(
            timer_, step.delay, [self = shared_from_this()] { self->write(); },
            [self = shared_from_this()] { self->end(); });
    }

    // A peer that does not read its replies holds the connection one deadline at most.
    void write() {
        armDeadline();
        asio::async_write(
            socket_, asio::buffer(out_),
            [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                if (error)
                    return self->end();
                self->disarmDeadline();
                self->readFrame();
            });
    }

    Socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer deadline_;
    StandinHost& host_;
    std::set<std::shared_ptr<Connection>>& owners_;
    const StandinServerLimits& limits_;
    StandinConnection state_;
    Bytes buffer_;
    // The bytes the frame being read has: its header's until the header is in.
    std::size_t expected_ = 0;
    // Deadlines armed, so that a deadline knows whether it is still the one that counts.
    std::uint64_t armed_ = 0;
    bool timed_ = false;
    // From a frame read whole until its reply is written (or the connection reads on).
    bool busy_ = false;
    std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
    Bytes out_;
};

namespace {

// The peer's credentials when it runs as this user.
std::optional<ucred> sameUser(Socket& socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid())
        return std::nullopt;
    return peer;
}

} // namespace

StandinServer::StandinServer(asio::io_context& context, StandinHost& host,
                             std::filesystem::path socketPath, StandinServerLimits limits)
    : host_(host), socketPath_(std::move(socketPath)), limits_(limits),
      loop_(context, limits.peers) {}

StandinServer::~StandinServer() {
    stop();
}

void StandinServer::start() {
    // A socket's address holds a path of at most this many bytes.
    constexpr std::size_t kLongestSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;
    if (socketPath_.native().size() > kLongestSocketPath)
        throw std::runtime_error("the socket path " + socketPath_.string() + " is " +
                                 std::to_string(socketPath_.native().size()) +
                                 " bytes long, longer than the " +
                                 std::to_string(kLongestSocketPath) +
                                 " a socket's address can hold: choose a shorter state folder");
    // Only a socket left by an earlier run is replaced; anything else in its place is not ours
    // to remove.
    struct stat info {};
    if (::lstat(socketPath_.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            throw std::runtime_error("the socket path " + socketPath_.string() +
                                     " is taken by something that is not a socket (" +
                                     (S_ISDIR(info.st_mode) ? "a folder" : "a file") +
                                     "): remove it to let the host listen there");
        if (::unlink(socketPath_.c_str()) != 0)
            throw std::runtime_error("the old socket " + socketPath_.string() +
                                     " cannot be removed: " + std::strerror(errno));
    }
    const asio::local::stream_protocol::endpoint endpoint(socketPath_.string());
    loop_.acceptor().open(endpoint.protocol());
    // The socket file is private from the moment it exists.
    const mode_t mask = ::umask(0177);
    boost::system::error_code error;
    loop_.acceptor().bind(endpoint, error);
    ::umask(mask);
    if (error)
        throw std::runtime_error("cannot listen on " + socketPath_.string() + ": " +
                                 error.message());
    bound_ = true;
    if (::chmod(socketPath_.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod");
    loop_.acceptor().listen();
    loop_.start([this](Socket socket, auto& owners) -> std::shared_ptr<Connection> {
        const std::optional<ucred> peer = sameUser(socket);
        if (!peer)
            return nullptr;
        return std::make_shared<Connection>(std::move(socket), host_, owners, *peer, limits_);
    });
}

void StandinServer::stop() {
    if (!loop_.stop() || !bound_)
        return;
    ::unlink(socketPath_.c_str());
}

} // namespace pelko::standin
