#include "host-standin/daemon/programs/standin_server.h"

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::standin {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

class StandinServer::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Socket socket, StandinHost& host, std::set<std::shared_ptr<Connection>>& owners,
               const ucred& peer)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), host_(host), owners_(owners) {
        state_.peerPid = peer.pid;
        state_.peerName = processName(peer.pid);
    }

    void start() { readHeader(); }
    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
        timer_.cancel();
    }

  private:
    // The short name the kernel keeps for a process; empty when it is gone.
    static std::string processName(pid_t pid) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(file, name);
        return name;
    }

    void readHeader() {
        buffer_.resize(LocalCoreFrame::kHeaderLength);
        asio::async_read(socket_, asio::buffer(buffer_),
                         [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (error)
                                 return self->end();
                             self->readBody();
                         });
    }

    void readBody() {
        std::size_t total = 0;
        try {
            total = LocalCoreFrame::frameLength(buffer_);
        } catch (...) {
            return end();
        }
        buffer_.resize(total);
        auto rest = asio::buffer(buffer_.data() + LocalCoreFrame::kHeaderLength,
                                 total - LocalCoreFrame::kHeaderLength);
        asio::async_read(socket_, rest,
                         [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (error)
                                 return self->end();
                             self->reply();
                         });
    }

    void reply() {
        StandinHost::Answer answer = host_.answer(buffer_, state_);
        switch (answer.action.kind) {
        case HookAction::Kind::crash:
            std::abort();
        case HookAction::Kind::drop:
            return end();
        case HookAction::Kind::silent:
            return readHeader();
        case HookAction::Kind::answer:
            break;
        }
        if (!answer.reply)
            return end();
        out_ = answer.reply->encoded();
        if (answer.action.delay.count() == 0)
            return write();
        timer_.expires_after(answer.action.delay);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error)
                return self->end();
            self->write();
        });
    }

    void write() {
        asio::async_write(
            socket_, asio::buffer(out_),
            [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                if (error)
                    return self->end();
                self->readHeader();
            });
    }

    void end() {
        close();
        owners_.erase(shared_from_this());
    }

    Socket socket_;
    asio::steady_timer timer_;
    StandinHost& host_;
    std::set<std::shared_ptr<Connection>>& owners_;
    StandinConnection state_;
    Bytes buffer_;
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
                             std::filesystem::path socketPath)
    : context_(context), host_(host), socketPath_(std::move(socketPath)), acceptor_(context) {}

StandinServer::~StandinServer() {
    stop();
}

void StandinServer::start() {
    std::error_code ignored;
    std::filesystem::remove(socketPath_, ignored);
    const asio::local::stream_protocol::endpoint endpoint(socketPath_.string());
    acceptor_.open(endpoint.protocol());
    // The socket file is private from the moment it exists.
    const mode_t mask = ::umask(0177);
    boost::system::error_code error;
    acceptor_.bind(endpoint, error);
    ::umask(mask);
    if (error)
        throw std::system_error(error);
    if (::chmod(socketPath_.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod");
    acceptor_.listen();
    accept();
}

void StandinServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code error, Socket socket) {
        if (stopped_)
            return;
        std::optional<ucred> peer;
        if (!error)
            peer = sameUser(socket);
        if (peer) {
            auto connection =
                std::make_shared<Connection>(std::move(socket), host_, connections_, *peer);
            connections_.insert(connection);
            connection->start();
        }
        accept();
    });
}

void StandinServer::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (const auto& connection : std::set(connections_))
        connection->close();
    connections_.clear();
    std::error_code removed;
    std::filesystem::remove(socketPath_, removed);
}

} // namespace pelko::standin
