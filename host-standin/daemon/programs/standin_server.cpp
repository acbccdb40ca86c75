#include "host-standin/daemon/programs/standin_server.h"

#include "host-standin/daemon/programs/standin_answer_step.h"
#include "host-standin/daemon/programs/standin_message_stream.h"

#include <boost/asio/steady_timer.hpp>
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

class StandinServer::Connection : public StandinMessageStream<Connection, Socket> {
  public:
    Connection(Socket socket, StandinHost& host, Owners& owners, const ucred& peer,
               const StandinServerLimits& limits)
        : StandinMessageStream(std::move(socket), owners, limits, LocalCoreFrame::kHeaderLength),
          timer_(this->socket().get_executor()), host_(host) {
        state_.peerPid = peer.pid;
        state_.peerName = processName(peer.pid);
    }

    void close() {
        closeStream();
        timer_.cancel();
    }

  private:
    friend StandinMessageStream;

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

    // A frame is as long as its header says; a header that does not check ends the connection.
    static std::optional<std::size_t> messageLength(const Bytes& header) {
        try {
            return LocalCoreFrame::frameLength(header);
        } catch (...) {
            return std::nullopt;
        }
    }

    // One frame at a time: the next is read once the reply to this one is written.
    void received(const Bytes& frame) {
        AnswerStep step;
        // A failure while answering one peer ends that peer's connection, never the server.
        try {
            step = answerStep(host_.answer(frame, state_));
            if (step.kind == AnswerStep::Kind::send)
                out_ = step.reply->encoded();
        } catch (const std::exception&) {
            return end();
        }
        if (step.kind == AnswerStep::Kind::end)
            return end();
        if (step.kind == AnswerStep::Kind::readOn)
            return readMessage();
        afterDelay(
            timer_, step.delay,
            [self = shared_from_this()] {
                self->write(self->out_, [self] { self->readMessage(); });
            },
            [self = shared_from_this()] { self->end(); });
    }

    asio::steady_timer timer_;
    StandinHost& host_;
    StandinConnection state_;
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
