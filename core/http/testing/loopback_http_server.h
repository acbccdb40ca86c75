#pragma once

// A small HTTP server on 127.0.0.1 for tests: answers every request with the status, headers and
// body it is told to give (or with raw bytes, for answers no server library would write) and
// keeps what it received. Header-only; not part of any library.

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
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

    LoopbackHTTPServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }
    // Over TLS with this context's certificate, which no client trusts: every client gives up in
    // the handshake, and nothing is received.
    explicit LoopbackHTTPServer(std::shared_ptr<boost::asio::ssl::context> tls)
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), tls_(std::move(tls)) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHTTPServer() {
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket wake(io_);
        wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ignored);
        thread_.join();
        {
            std::lock_guard guard(mutex_);
            for (auto* socket : sessions_)
                socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        for (auto& session : sessionThreads_)
            session.join();
    }

    std::string base() const {
        return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
    }
    std::size_t handshakes() const { return handshakes_.load(); }
    std::uint16_t port() const { return port_; }

    void setStatus(int status) { status_ = status; }
    // Holds every answer back this long (to let a client time out or be cancelled).
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay.count(); }
    // Answers with this many body bytes.
    void setBodyBytes(std::size_t n) {
        std::lock_guard guard(mutex_);
        body_.reset();
        bodyBytes_ = n;
    }
    // Answers with exactly these bytes.
    void setBody(std::string body) {
        std::lock_guard guard(mutex_);
        body_ = std::move(body);
    }

    // Adds these headers to every answer.
    void setHeaders(std::vector<std::pair<std::string, std::string>> headers) {
        std::lock_guard guard(mutex_);
        headers_ = std::move(headers);
    }
    // Writes exactly these bytes as the answer, then holds the connection for the delay before
    // closing it (a head that announces more than it sends, a body without a length).
    void setRaw(std::string bytes) {
        std::lock_guard guard(mutex_);
        raw_ = std::move(bytes);
    }

    // Sends one more message (text when `text`) on an accepted websocket, from any thread; false
    // once the websocket has ended.
    using Push = std::function<bool(bool text, std::string data)>;
    // What an accepted websocket does: it sends `greeting` first (each message text or binary),
    // then echoes every binary message it gets, answering pings as it reads.
    struct WebSocketScript {
        std::vector<std::pair<bool, std::string>> greeting;
        // When set, binary messages go here instead of being echoed.
        std::function<void(std::vector<std::uint8_t>)> onMessage = {};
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
    void setHandler(std::function<Answer(const Request&)> handler) {
        std::lock_guard guard(mutex_);
        handler_ = std::move(handler);
    }
    // Accepts websocket upgrades with this script; without one, an upgrade gets the ordinary
    // scripted answer (a refusal).
    void acceptWebSockets(WebSocketScript script) {
        std::lock_guard guard(mutex_);
        webSocket_ = std::move(script);
    }
    std::size_t webSocketMessages() const { return webSocketMessages_.load(); }

    std::vector<Received> received() {
        std::lock_guard guard(mutex_);
        return received_;
    }
    std::size_t count() {
        std::lock_guard guard(mutex_);
        return received_.size();
    }

  private:
    void serve() {
        namespace http = boost::beast::http;
        while (true) {
            boost::system::error_code error;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, error);
            if (stopping_)
                return;
            if (error)
                continue;
            if (tls_) {
                boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> stream(socket, *tls_);
                ++handshakes_;
                stream.handshake(boost::asio::ssl::stream_base::server, error);
                // The handshake is all a TLS server here does: its certificate is trusted by
                // no client.
                socket.close(error);
                continue;
            }
            boost::beast::flat_buffer buffer;
            http::request<http::vector_body<std::uint8_t>> request;
            http::read(socket, buffer, request, error);
            if (error)
                continue;
            {
                std::lock_guard guard(mutex_);
                received_.push_back({std::string(request.method_string()),
                                     std::string(request.target()),
                                     std::string(request[http::field::content_type]),
                                     std::string(request[http::field::user_agent]), request.body(),
                                     std::string(request[http::field::cookie])});
            }
            std::optional<std::string> raw;
            std::optional<WebSocketScript> script;
            std::function<Answer(const Request&)> handler;
            {
                std::lock_guard guard(mutex_);
                raw = raw_;
                script = webSocket_;
                handler = handler_;
            }
            if (handler) {
                answerWith(std::move(handler), std::move(socket), std::move(request));
                continue;
            }
            if (script && boost::beast::websocket::is_upgrade(request)) {
                serveWebSocket(std::move(socket), std::move(request), std::move(*script));
                continue;
            }
            if (raw) {
                boost::asio::write(socket, boost::asio::buffer(*raw), error);
                if (delay_.load() > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_.load()));
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
                continue;
            }
            const auto delay = delay_.load();
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            http::response<http::vector_body<std::uint8_t>> response;
            response.result(static_cast<unsigned>(status_.load()));
            response.version(11);
            response.set(http::field::connection, "close");
            {
                std::lock_guard guard(mutex_);
                for (const auto& [name, value] : headers_)
                    response.set(name, value);
                if (body_)
                    response.body().assign(body_->begin(), body_->end());
                else
                    response.body().assign(bodyBytes_.load(), 'x');
            }
            response.prepare_payload();
            http::write(socket, response, error);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
        }
    }

    void answerWith(std::function<Answer(const Request&)> handler,
                    boost::asio::ip::tcp::socket socket, Request request) {
        namespace http = boost::beast::http;
        auto shared = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
        {
            std::lock_guard guard(mutex_);
            sessions_.push_back(shared.get());
        }
        auto forget = [this, shared] {
            std::lock_guard guard(mutex_);
            sessions_.erase(std::find(sessions_.begin(), sessions_.end(), shared.get()));
        };
        std::lock_guard guard(mutex_);
        sessionThreads_.emplace_back([this, handler = std::move(handler), shared,
                                      request = std::move(request), forget]() mutable {
            Answer answer = handler(request);
            boost::system::error_code error;
            if (answer.upgrade && boost::beast::websocket::is_upgrade(request)) {
                forget();
                runWebSocket(std::move(*shared), request, std::move(*answer.upgrade));
                return;
            }
            const auto until = std::chrono::steady_clock::now() + answer.delay;
            while (!stopping_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!answer.drop) {
                http::response<http::vector_body<std::uint8_t>> response;
                response.result(static_cast<unsigned>(answer.status));
                response.version(11);
                response.set(http::field::connection, "close");
                for (const auto& [name, value] : answer.headers)
                    response.set(name, value);
                response.body().assign(answer.body.begin(), answer.body.end());
                response.prepare_payload();
                http::write(*shared, response, error);
            }
            shared->shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
            forget();
        });
    }

    using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    // A websocket session on a thread of its own, ended by the client or the server's end.
    void serveWebSocket(boost::asio::ip::tcp::socket socket, Request request,
                        WebSocketScript script) {
        auto shared = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
        std::lock_guard guard(mutex_);
        sessionThreads_.emplace_back(
            [this, shared, request = std::move(request), script = std::move(script)] {
                runWebSocket(std::move(*shared), request, script);
            });
    }

    // One accepted websocket on an io_context of its own, run by the session's thread, so that
    // pushed messages go out while a read waits. A push keeps it (not its thread) alive.
    class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
      public:
        WebSocketSession(boost::asio::ip::tcp::socket accepted, const WebSocketScript& script,
                         std::atomic<std::size_t>& messages)
            : ws_(boost::asio::ip::tcp::socket(io_)), script_(script), messages_(messages) {
            boost::system::error_code error;
            ws_.next_layer().assign(boost::asio::ip::tcp::v4(), accepted.release(), error);
            ws_.read_message_max(8u << 20);
        }
        WebSocket& stream() { return ws_; }
        // On the session's thread, after the greeting: reads (and writes) until the socket ends.
        void run() {
            read();
            io_.run();
            std::lock_guard guard(lock_);
            open_ = false;
        }
        Push push() {
            return [self = this->shared_from_this()](bool text, std::string data) {
                std::lock_guard guard(self->lock_);
                if (!self->open_)
                    return false;
                boost::asio::post(self->io_,
                                  [raw = self.get(), text, data = std::move(data)]() mutable {
                                      raw->send(text, std::move(data));
                                  });
                return true;
            };
        }

      private:
        void read() {
            ws_.async_read(buffer_, [this](boost::system::error_code error, std::size_t) {
                if (error) {
                    std::lock_guard guard(lock_);
                    open_ = false;
                    return;
                }
                ++messages_;
                const auto data = buffer_.data();
                const auto* bytes = static_cast<const std::uint8_t*>(data.data());
                std::vector<std::uint8_t> message(bytes, bytes + data.size());
                buffer_.consume(buffer_.size());
                if (script_.onMessage)
                    script_.onMessage(std::move(message));
                else
                    send(false, std::string(message.begin(), message.end()));
                read();
            });
        }
        // One write at a time, in order.
        void send(bool text, std::string data) {
            writes_.emplace_back(text, std::move(data));
            if (writes_.size() == 1)
                writeFront();
        }
        void writeFront() {
            ws_.text(writes_.front().first);
            ws_.async_write(boost::asio::buffer(writes_.front().second),
                            [this](boost::system::error_code error, std::size_t) {
                                writes_.pop_front();
                                if (!error && !writes_.empty())
                                    writeFront();
                            });
        }

        boost::asio::io_context io_; // first: it outlives the stream
        WebSocket ws_;
        const WebSocketScript& script_;
        std::atomic<std::size_t>& messages_;
        boost::beast::flat_buffer buffer_;
        std::deque<std::pair<bool, std::string>> writes_;
        std::mutex lock_;
        bool open_ = true;
    };

    void runWebSocket(boost::asio::ip::tcp::socket accepted, const Request& request,
                      const WebSocketScript& script) {
        auto session =
            std::make_shared<WebSocketSession>(std::move(accepted), script, webSocketMessages_);
        WebSocket& ws = session->stream();
        {
            std::lock_guard guard(mutex_);
            sessions_.push_back(&ws.next_layer());
        }
        boost::system::error_code error;
        ws.accept(request, error);
        for (const auto& [text, data] : script.greeting) {
            if (error)
                break;
            ws.text(text);
            ws.write(boost::asio::buffer(data), error);
        }
        if (!error && !stopping_) {
            if (script.onOpen)
                script.onOpen(session->push());
            session->run();
        }
        std::lock_guard guard(mutex_);
        sessions_.erase(std::find(sessions_.begin(), sessions_.end(), &ws.next_layer()));
    }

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
    std::vector<std::thread> sessionThreads_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

} // namespace pelko::test_support
