#pragma once

// The accepting half both of the stand-in's listeners share: each accepted socket becomes a
// connection the loop keeps alive until it ends (it erases itself from the set it is given),
// and stopping closes the acceptor and every connection at once.
//
// Running out of descriptors is waited out, not spun on: a peer is taken only while two spare
// descriptors are held, so the last free ones never go to a new peer. When they cannot be held,
// or the accept fails, they are given back (the open connections can still save the state, which
// takes a file and its folder), the failure is said once on standard error, and the loop tries
// again after a pause; a waiting peer stays in the backlog until then. So does every peer past
// the most connections the loop serves at once, until one of them ends.
//
//   StandinAcceptLoop<tcp::acceptor, Connection> loop(context);
//   loop.acceptor().open(...); ... loop.acceptor().listen();
//   loop.start([&](tcp::socket socket, auto& owners) {
//       return std::make_shared<Connection>(std::move(socket), owners);
//   });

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

template <class Acceptor, class Connection> class StandinAcceptLoop {
  public:
    using Socket = typename Acceptor::protocol_type::socket;
    using Connections = std::set<std::shared_ptr<Connection>>;
    // The connection for one accepted socket, or none to drop the peer.
    using Make = std::function<std::shared_ptr<Connection>(Socket, Connections&)>;

    static constexpr std::chrono::milliseconds kPause{100};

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
        if (connections_.size() >= peers_)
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
        failing_ = false;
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
        if (!failing_)
            std::fprintf(stderr, "pelko-host: cannot accept a connection (%s); trying again\n",
                         std::strerror(failure));
        failing_ = true;
        pause_.expires_after(kPause);
        pause_.async_wait([this](boost::system::error_code) {
            if (!stopped_)
                accept();
        });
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
    bool failing_ = false;
};

} // namespace pelko::standin
