#pragma once

// A small HTTP server on 127.0.0.1 for tests: answers every request with the status, headers and
// body it is told to give (or with raw bytes, for answers no server library would write) and
// keeps what it received. Each connection is read and answered on a thread of its own; a request
// is read by LoopbackHTTPRequestReader before a deadline, a bad one gets 400 and a late one is
// closed, and either ends only its own connection. Only tests and benchmarks link it.

#include "core/base/bytes.h"
#include "core/base/testing/loopback_http_request.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pelko::test_support {

class LoopbackHTTPServer {
  public:
    struct Received {
        std::string method;
        std::string target;
        std::string contentType;
        std::string userAgent;
        std::vector<std::uint8_t> body;
        std::string cookie;
    };

    LoopbackHTTPServer();
    // Over TLS with this context's certificate, which no client trusts: every client gives up in
    // the handshake, and nothing is received.
    explicit LoopbackHTTPServer(std::shared_ptr<boost::asio::ssl::context> tls);

    ~LoopbackHTTPServer();

    std::string base() const;
    std::size_t handshakes() const { return handshakes_.load(); }
    std::uint16_t port() const { return port_; }

    void setStatus(int status) { status_ = status; }
    // Holds every answer back this long (to let a client time out or be cancelled).
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay.count(); }
    // Answers with this many body bytes.
    void setBodyBytes(std::size_t n);
    // Answers with exactly these bytes.
    void setBody(std::string body);

    // Adds these headers to every answer.
    void setHeaders(std::vector<std::pair<std::string, std::string>> headers);
    // Writes exactly these bytes as the answer, then holds the connection for the delay before
    // closing it (a head that announces more than it sends, a body without a length).
    void setRaw(std::string bytes);

    // Sends one more message (text when `text`) on an accepted websocket, from any thread; false
    // once the websocket has ended.
    using Push = std::function<bool(bool text, std::string data)>;
    // What an accepted websocket does: it sends `greeting` first (each message text or binary),
    // then echoes every binary message it gets, answering pings as it reads.
    struct WebSocketScript {
        std::vector<std::pair<bool, std::string>> greeting;
        // When set, binary messages go here instead of being echoed; false ends the websocket
        // (with a policy close), as a server does with a message it cannot read.
        std::function<bool(std::vector<std::uint8_t>)> onMessage = {};
        // When set, called once after the greeting with the way to send further messages.
        std::function<void(Push)> onOpen = {};
    };

    // One answer of a handler: a status with headers and body after a delay, a connection
    // dropped without an answer, or an accepted websocket.
    struct Answer {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::chrono::milliseconds delay{0};
        bool drop = false;
        std::optional<WebSocketScript> upgrade;
    };
    using Request = boost::beast::http::request<boost::beast::http::vector_body<std::uint8_t>>;
    // Answers every request from now on, each connection on a thread of its own (so that one
    // may wait while others are answered); the scripted answers above are then unused.
    void setHandler(std::function<Answer(const Request&)> handler);
    // Accepts websocket upgrades with this script; without one, an upgrade gets the ordinary
    // scripted answer (a refusal).
    void acceptWebSockets(WebSocketScript script);
    std::size_t webSocketMessages() const { return webSocketMessages_.load(); }

    // How long a client has to send its whole request (10 s unless set): a connection whose
    // request is not complete by then is closed without an answer.
    void setRequestDeadline(std::chrono::milliseconds deadline);

    std::vector<Received> received();
    std::size_t count();

  private:
    using Socket = boost::asio::ip::tcp::socket;

    // Accepts only: every connection is read and answered on a thread of its own, so a client
    // that sends half a request holds up nobody else.
    void serve();

    // Under the lock: the threads of connections that have ended are joined.
    void joinEndedSessions();

    void forget(Socket* socket);

    void serveConnection(const std::shared_ptr<Socket>& shared);

    // One request, read before the request deadline. A bad one is answered with 400; one that
    // is late or cut off gets nothing. Either way only this connection ends.
    std::optional<Request> readRequest(Socket& socket);

    // The handler's answer, on the connection's own thread. A handler that throws is answered
    // with 500 and its message, so that a fault in a test's handler fails that test, not the
    // whole test program.
    void answerWith(const std::function<Answer(const Request&)>& handler,
                    const std::shared_ptr<Socket>& shared, const Request& request);

    using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    // One accepted websocket on an io_context of its own, run by the session's thread, so that
    // pushed messages go out while a read waits. A push keeps it (not its thread) alive.
    class WebSocketSession;

    void runWebSocket(boost::asio::ip::tcp::socket accepted, const Request& request,
                      const WebSocketScript& script);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> status_{204};
    std::atomic<long long> delay_{0};
    std::atomic<std::size_t> bodyBytes_{0};
    std::optional<std::string> body_;
    std::optional<std::string> raw_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::atomic<std::size_t> handshakes_{0};
    std::optional<WebSocketScript> webSocket_;
    std::function<Answer(const Request&)> handler_;
    std::atomic<std::size_t> webSocketMessages_{0};
    std::vector<boost::asio::ip::tcp::socket*> sessions_;
    struct SessionThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<SessionThread> sessionThreads_;
    std::atomic<long long> requestDeadline_{10'000};
    std::vector<std::pair<std::string, std::string>> headers_;
    std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

} // namespace pelko::test_support
