#pragma once

// The accepting half both of the stand-in's listeners share: each accepted socket becomes a
// connection the loop keeps alive until it ends (it erases itself from the set it is given),
// and stopping closes the acceptor and every connection at once.
//
// Running out of descriptors is waited out, not spun on: a peer is taken only while two spare
// descriptors are held, so the last free ones never go to a new peer. When they cannot be held,
// or the accept fails, they are given back (the open connections can still save the state, which
// takes a file and its folder), the failure is said once on standard error, and the loop tries
// again after a pause; a waiting peer stays in the backlog until then. A burst of such failures
// is said once: the next line comes only after a quiet spell without one.
//
// Past the most connections the loop serves at once, a waiting peer takes the place of the
// connection that has been idle longest (one waiting for the first byte of its next message,
// with nothing left to write), which is closed; while none is idle the peer stays in the
// backlog until one of them ends. Connections bound every message they read or write by a
// deadline, so a newcomer is served within one deadline of the limit filling, however many
// silent peers came before it.
//
//   StandinAcceptLoop<tcp::acceptor, Connection> loop(context);
//   loop.acceptor().open(...); ... loop.acceptor().listen();
//   loop.start([&](tcp::socket socket, auto& owners) {
//       return std::make_shared<Connection>(std::move(socket), owners);
//   });
//
// A Connection has start(), close(), end() (close and erase itself from its owners) and
// idleSince(): the moment it last moved, or none while it is reading or writing a message.

#include "core/files/file_descriptor.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/socket.h>

namespace pelko::standin {

// What a listener's connections may take: the time a message has to arrive whole (the first one
// counted from the accept) or to be written out, and the most connections served at once.
struct StandinServerLimits {
    std::chrono::milliseconds frameDeadline{10'000};
    std::size_t peers = 256;
};

template <class Acceptor, class Connection> class StandinAcceptLoop {
  public:
    using Socket = typename Acceptor::protocol_type::socket;
    using Connections = std::set<std::shared_ptr<Connection>>;
    // The connection for one accepted socket, or none to drop the peer.
    using Make = std::function<std::shared_ptr<Connection>(Socket, Connections&)>;

    static constexpr std::chrono::milliseconds kPause{100};
    // Failures closer together than this are one burst, said once.
    static constexpr std::chrono::seconds kQuietSpell{10};

    // Serves at most `peers` connections at once.
    explicit StandinAcceptLoop(boost::asio::io_context& context, std::size_t peers = 256)
        : acceptor_(context), pause_(context), peers_(peers) {}
    StandinAcceptLoop(const StandinAcceptLoop&) = delete;
    StandinAcceptLoop& operator=(const StandinAcceptLoop&) = delete;

    Acceptor& acceptor() { return acceptor_; }

    // Accepts on the listening acceptor until stopped.
    void start(Make make) {
        make_ = std::move(make);
        protocol_ = acceptor_.local_endpoint().protocol();
        acceptor_.non_blocking(true);
        accept();
    }
    // True the first time: the acceptor and every connection are closed.
    bool stop() {
        if (stopped_)
            return false;
        stopped_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        pause_.cancel();
        reserve_ = {};
        for (const auto& connection : Connections(connections_))
            connection->close();
        connections_.clear();
        return true;
    }

  private:
    // Waits for a peer, then takes it with accept4 itself, so that a shortage is seen as errno
    // before anything else runs.
    void accept() {
        acceptor_.async_wait(Acceptor::wait_read, [this](boost::system::error_code error) {
            if (stopped_)
                return;
            if (error)
                return pause(error.value());
            take();
        });
    }

    void take() {
        if (connections_.size() >= peers_ && !closeIdlest())
            return waitForRoom();
        if (holdReserve()) {
            const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                return admit(fd);
            // Nobody waiting after all, or a peer that left before it was taken.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
                return accept();
        }
        pause(errno);
    }

    void admit(int fd) {
        // This peer took the last free descriptor: the spares are given back at once.
        if (!files::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)).valid())
            reserve_ = {};
        Socket socket(acceptor_.get_executor());
        boost::system::error_code error;
        socket.assign(*protocol_, fd, error);
        if (error) {
            ::close(fd);
            return accept();
        }
        if (auto connection = make_(std::move(socket), connections_)) {
            connections_.insert(connection);
            connection->start();
        }
        accept();
    }

    bool holdReserve() {
        for (files::FileDescriptor& spare : reserve_)
            if (!spare.valid())
                spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return reserve_.back().valid() && reserve_.front().valid();
    }

    void pause(int failure) {
        reserve_ = {};
        const auto now = std::chrono::steady_clock::now();
        if (!lastFailure_ || now - *lastFailure_ >= kQuietSpell)
            std::fprintf(stderr, "pelko-host: cannot accept a connection (%s); trying again\n",
                         std::strerror(failure));
        lastFailure_ = now;
        pause_.expires_after(kPause);
        pause_.async_wait([this](boost::system::error_code) {
            if (!stopped_)
                accept();
        });
    }

    // Makes room for a waiting peer by closing the connection idle longest; false when every
    // connection is busy with a message.
    bool closeIdlest() {
        std::shared_ptr<Connection> idlest;
        std::optional<std::chrono::steady_clock::time_point> since;
        for (const auto& connection : connections_)
            if (const auto idle = connection->idleSince(); idle && (!since || *idle < *since)) {
                since = idle;
                idlest = connection;
            }
        if (!idlest)
            return false;
        idlest->end();
        connections_.erase(idlest);
        return true;
    }

    // Full: the peer waits in the backlog, and the loop looks again after a pause (connections
    // end by themselves, without telling the loop).
    void waitForRoom() {
        pause_.expires_after(kPause);
        pause_.async_wait([this](boost::system::error_code) {
            if (!stopped_)
                take();
        });
    }

    Acceptor acceptor_;
    Make make_;
    Connections connections_;
    std::optional<typename Acceptor::protocol_type> protocol_;
    boost::asio::steady_timer pause_;
    std::array<files::FileDescriptor, 2> reserve_;
    std::size_t peers_;
    bool stopped_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastFailure_;
};

} // namespace pelko::standin
