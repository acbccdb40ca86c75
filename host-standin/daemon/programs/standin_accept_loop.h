#pragma once

// The accepting half both of the stand-in's listeners share: each accepted socket becomes a
// connection the loop keeps alive until it ends (it erases itself from the set it is given),
// and stopping closes the acceptor and every connection at once.
//
//   StandinAcceptLoop<tcp::acceptor, Connection> loop(context);
//   loop.acceptor().open(...); ... loop.acceptor().listen();
//   loop.start([&](tcp::socket socket, auto& owners) {
//       return std::make_shared<Connection>(std::move(socket), owners);
//   });

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <set>

namespace pelko::standin {

template <class Acceptor, class Connection> class StandinAcceptLoop {
  public:
    using Socket = typename Acceptor::protocol_type::socket;
    using Connections = std::set<std::shared_ptr<Connection>>;
    // The connection for one accepted socket, or none to drop the peer.
    using Make = std::function<std::shared_ptr<Connection>(Socket, Connections&)>;

    explicit StandinAcceptLoop(boost::asio::io_context& context) : acceptor_(context) {}
    StandinAcceptLoop(const StandinAcceptLoop&) = delete;
    StandinAcceptLoop& operator=(const StandinAcceptLoop&) = delete;

    Acceptor& acceptor() { return acceptor_; }

    // Accepts on the listening acceptor until stopped.
    void start(Make make) {
        make_ = std::move(make);
        accept();
    }
    // True the first time: the acceptor and every connection are closed.
    bool stop() {
        if (stopped_)
            return false;
        stopped_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        for (const auto& connection : Connections(connections_))
            connection->close();
        connections_.clear();
        return true;
    }

  private:
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code error, Socket socket) {
            if (stopped_)
                return;
            if (!error) {
                if (auto connection = make_(std::move(socket), connections_)) {
                    connections_.insert(connection);
                    connection->start();
                }
            }
            accept();
        });
    }

    Acceptor acceptor_;
    Make make_;
    Connections connections_;
    bool stopped_ = false;
};

} // namespace pelko::standin
