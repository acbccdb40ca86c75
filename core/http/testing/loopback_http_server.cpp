/*
 * Accepts loopback connections on one thread and gives each a thread of its own. Without TLS, that
 * thread reads one request, records it and answers by a handler, a websocket script, raw bytes or
 * the scripted status, headers and body, tried in that order. Setters take mutex_ or store an
 * atomic, so a test may call them while the server runs. sessions_ lists sockets the destructor
 * may have to unblock, so a socket leaves the list before it is destroyed. Shutdown ends the
 * accept thread first, then those sockets, then their threads.
 */
#include "core/http/testing/loopback_http_server.h"

namespace pelko::test_support {

// The stream, the buffer and the write queue belong to the thread in run(). Other threads reach
// them only by posting to io_, and open_ under lock_ tells them whether that still works.
class LoopbackHTTPServer::WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
  public:
    WebSocketSession(boost::asio::ip::tcp::socket accepted, const WebSocketScript& script,
                     std::atomic<std::size_t>& messages)
        : ws_(boost::asio::ip::tcp::socket(io_)), script_(script), messages_(messages) {
        boost::system::error_code error;
        // The accepted socket is bound to the server's io_context, so its native handle is
        // released and adopted by a socket on io_, which this session runs itself.
        ws_.next_layer().assign(boost::asio::ip::tcp::v4(), accepted.release(), error);
        ws_.read_message_max(8u << 20);
    }
    WebSocket& stream() { return ws_; }
    // On the session's thread, after the greeting: reads (and writes) until the socket ends.
    void run() {
        // The read has to be pending before io_ runs: run() returns as soon as no work is left.
        // For the same reason it returns once reading has stopped and the last write or close is
        // done.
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
            // Posting under the lock means open_ cannot turn false between the check and the post.
            // The handler carries a raw pointer because a shared one, queued in the session's own
            // io_, would keep the session alive through itself.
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
            // Counted before onMessage runs, so the count already includes the message being
            // handled.
            ++messages_;
            const auto data = buffer_.data();
            const auto* bytes = static_cast<const std::uint8_t*>(data.data());
            // flat_buffer keeps its bytes in one contiguous block, so one pointer range covers the
            // message. The copy comes before consume, and consume is needed because the next read
            // appends to what the buffer still holds.
            std::vector<std::uint8_t> message(bytes, bytes + data.size());
            buffer_.consume(buffer_.size());
            if (script_.onMessage) {
                if (!script_.onMessage(std::move(message))) {
                    close();
                    return;
                }
            } else {
                // The echo is sent as binary whatever the type of the message received.
                send(false, std::string(message.begin(), message.end()));
            }
            read();
        });
    }
    // Ends the websocket from this side: nothing more is read or pushed.
    void close() {
        {
            // From here a push returns false, even while the close handshake is still going on.
            std::lock_guard guard(lock_);
            open_ = false;
        }
        ws_.async_close(boost::beast::websocket::close_code::policy_error,
                        [](boost::system::error_code) {});
    }
    // One write at a time, in order.
    void send(bool text, std::string data) {
        writes_.emplace_back(text, std::move(data));
        // A size of 1 means nothing was being written. With three quick sends, the first starts a
        // write and the other two only queue; each completion pops its message and starts the
        // next.
        if (writes_.size() == 1)
            writeFront();
    }
    void writeFront() {
        ws_.text(writes_.front().first);
        // The write refers to the queued string without copying it, so the entry stays at the
        // front until completion. Appending to a deque leaves references to its elements valid.
        ws_.async_write(boost::asio::buffer(writes_.front().second),
                        [this](boost::system::error_code error, std::size_t) {
                            writes_.pop_front();
                            if (!error && !writes_.empty())
                                writeFront();
                        });
    }

    boost::asio::io_context io_; // first: it outlives the stream
    WebSocket ws_;
    // Refers to the script held by the connection's thread, which outlasts run(). A Push may keep
    // the session longer, but by then it finds open_ false and never gets to the script.
    const WebSocketScript& script_;
    std::atomic<std::size_t>& messages_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::pair<bool, std::string>> writes_;
    std::mutex lock_;
    bool open_ = true;
};

LoopbackHTTPServer::LoopbackHTTPServer()
    : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    // Binding to port 0 lets the system choose a free port, which is read back here before the
    // accept thread starts.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::LoopbackHTTPServer(std::shared_ptr<boost::asio::ssl::context> tls)
    : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), tls_(std::move(tls)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    stopping_ = true;
    boost::system::error_code ignored;
    boost::asio::ip::tcp::socket wake(io_);
    // accept() blocks, so a connection of the server's own wakes it; serve() then sees stopping_
    // and returns. After the join, no new session can be added.
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ignored);
    thread_.join();
    {
        std::lock_guard guard(mutex_);
        for (auto* socket : sessions_)
            socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
    // Joined without mutex_, because ending sessions need it to take their socket off the list.
    for (auto& session : sessionThreads_)
        session.thread.join();
}

std::string LoopbackHTTPServer::base() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void LoopbackHTTPServer::setBodyBytes(std::size_t n) {
    std::lock_guard guard(mutex_);
    // A set body wins over a byte count, so it is cleared here; of setBody and setBodyBytes, the
    // later call counts. An empty string given to setBody still counts as a set body.
    body_.reset();
    bodyBytes_ = n;
}

void LoopbackHTTPServer::setBody(std::string body) {
    std::lock_guard guard(mutex_);
    body_ = std::move(body);
}

void LoopbackHTTPServer::setHeaders(std::vector<std::pair<std::string, std::string>> headers) {
    std::lock_guard guard(mutex_);
    headers_ = std::move(headers);
}

void LoopbackHTTPServer::setRaw(std::string bytes) {
    std::lock_guard guard(mutex_);
    raw_ = std::move(bytes);
}

void LoopbackHTTPServer::setHandler(std::function<Answer(const Request&)> handler) {
    std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
}

void LoopbackHTTPServer::acceptWebSockets(WebSocketScript script) {
    std::lock_guard guard(mutex_);
    webSocket_ = std::move(script);
}

void LoopbackHTTPServer::setRequestDeadline(std::chrono::milliseconds deadline) {
    requestDeadline_ = deadline.count();
}

std::vector<LoopbackHTTPServer::Received> LoopbackHTTPServer::received() {
    std::lock_guard guard(mutex_);
    return received_;
}

std::size_t LoopbackHTTPServer::count() {
    std::lock_guard guard(mutex_);
    return received_.size();
}

void LoopbackHTTPServer::serve() {
    while (true) {
        boost::system::error_code error;
        Socket socket(io_);
        acceptor_.accept(socket, error);
        if (stopping_)
            return;
        if (error)
            continue;
        auto shared = std::make_shared<Socket>(std::move(socket));
        std::lock_guard guard(mutex_);
        joinEndedSessions();
        sessions_.push_back(shared.get());
        // The flag is shared because vector entries move when the vector grows or shrinks, while
        // the thread keeps writing to the same flag.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        sessionThreads_.push_back({std::thread([this, shared, ended] {
                                       serveConnection(shared);
                                       *ended = true;
                                   }),
                                   ended});
    }
}

void LoopbackHTTPServer::joinEndedSessions() {
    for (auto it = sessionThreads_.begin(); it != sessionThreads_.end();) {
        // Joining under mutex_ cannot deadlock: the flag is set after serveConnection has
        // returned, when the thread no longer needs the lock.
        if (it->ended->load()) {
            it->thread.join();
            it = sessionThreads_.erase(it);
        } else {
            ++it;
        }
    }
}

// The socket must be on the list, since erasing the end iterator is undefined. Each path of a
// connection therefore calls this once.
void LoopbackHTTPServer::forget(Socket* socket) {
    std::lock_guard guard(mutex_);
    sessions_.erase(std::find(sessions_.begin(), sessions_.end(), socket));
}

void LoopbackHTTPServer::serveConnection(const std::shared_ptr<Socket>& shared) {
    namespace http = boost::beast::http;
    Socket& socket = *shared;
    boost::system::error_code error;
    if (tls_) {
        boost::asio::ssl::stream<Socket&> stream(socket, *tls_);
        ++handshakes_;
        stream.handshake(boost::asio::ssl::stream_base::server, error);
        // The handshake is all a TLS server here does: its certificate is trusted by no
        // client.
        socket.close(error);
        forget(shared.get());
        return;
    }
    std::optional<Request> read = readRequest(socket);
    if (!read) {
        socket.shutdown(Socket::shutdown_both, error);
        forget(shared.get());
        return;
    }
    Request request = std::move(*read);
    std::optional<std::string> raw;
    std::optional<WebSocketScript> script;
    std::function<Answer(const Request&)> handler;
    {
        // The script is copied under the lock, so the handler later runs without it and may call
        // the server's own methods. Recording comes before the answer, so a test sees the request
        // while its answer is still delayed.
        std::lock_guard guard(mutex_);
        received_.push_back({std::string(request.method_string()), std::string(request.target()),
                             std::string(request[http::field::content_type]),
                             std::string(request[http::field::user_agent]), request.body(),
                             std::string(request[http::field::cookie])});
        raw = raw_;
        script = webSocket_;
        handler = handler_;
    }
    if (handler) {
        answerWith(handler, shared, request);
        return;
    }
    if (script && boost::beast::websocket::is_upgrade(request)) {
        // Taken off before the move, since runWebSocket lists the socket that then owns the
        // connection.
        forget(shared.get());
        runWebSocket(std::move(socket), request, *script);
        return;
    }
    if (raw) {
        boost::asio::write(socket, boost::asio::buffer(*raw), error);
        if (delay_.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_.load()));
        socket.shutdown(Socket::shutdown_both, error);
        forget(shared.get());
        return;
    }
    const auto delay = delay_.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    http::response<http::vector_body<std::uint8_t>> response;
    // Status, headers and body are read after the delay, so a change made during it still shows in
    // this answer.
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
    // Sets Content-Length from the body. It throws for a body under status 204, the default, so a
    // body needs another status.
    response.prepare_payload();
    http::write(socket, response, error);
    socket.shutdown(Socket::shutdown_both, error);
    forget(shared.get());
}

std::optional<LoopbackHTTPServer::Request> LoopbackHTTPServer::readRequest(Socket& socket) {
    using Reader = LoopbackHTTPRequestReader;
    Reader reader;
    // One deadline covers the whole request, so a client that trickles bytes does not extend it.
    // With 50 ms left, the poll below waits 50 ms instead of 100.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(requestDeadline_.load());
    std::vector<std::uint8_t> chunk(16 * 1024);
    boost::system::error_code error;
    while (reader.state() == Reader::State::reading) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || stopping_)
            return std::nullopt;
        // In slices, so that the server's end is noticed.
        pollfd ready{socket.native_handle(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (polled < 0 && errno != EINTR)
            return std::nullopt;
        if (polled <= 0)
            continue;
        const std::size_t n = socket.read_some(boost::asio::buffer(chunk), error);
        if (error)
            return std::nullopt;
        reader.take(ByteView(chunk.data(), n));
    }
    if (reader.state() == Reader::State::bad) {
        const std::string& why = reader.error();
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"
                                   "Content-Type: text/plain\r\nContent-Length: " +
                                   std::to_string(why.size()) + "\r\n\r\n" + why;
        boost::asio::write(socket, boost::asio::buffer(answer), error);
        // What the client still sends is read and dropped for a moment, so that closing
        // does not reset the connection before the answer is read.
        socket.shutdown(Socket::shutdown_send, error);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Ends early once the client closes, because read_some reports end of file as an error.
        while (!error && !stopping_ && std::chrono::steady_clock::now() < until) {
            pollfd ready{socket.native_handle(), POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0)
                socket.read_some(boost::asio::buffer(chunk), error);
        }
        return std::nullopt;
    }
    LoopbackHTTPRequest parsed = reader.takeRequest();
    Request request;
    request.method_string(parsed.method);
    request.target(parsed.target);
    request.version(10 + parsed.minorVersion);
    // insert keeps repeated headers, where set would leave only the last.
    for (const auto& [name, value] : parsed.headers)
        request.insert(name, value);
    request.body() = std::move(parsed.body);
    return request;
}

void LoopbackHTTPServer::answerWith(const std::function<Answer(const Request&)>& handler,
                                    const std::shared_ptr<Socket>& shared, const Request& request) {
    namespace http = boost::beast::http;
    Answer answer;
    try {
        answer = handler(request);
    } catch (const std::exception& e) {
        answer = Answer{};
        answer.status = 500;
        answer.body = e.what();
    }
    boost::system::error_code error;
    // An upgrade answer to a request that is no websocket upgrade falls through to the ordinary
    // answer below.
    if (answer.upgrade && boost::beast::websocket::is_upgrade(request)) {
        forget(shared.get());
        runWebSocket(std::move(*shared), request, *answer.upgrade);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + answer.delay;
    // Short sleeps let the server's end cut a long delay off.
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
    shared->shutdown(Socket::shutdown_both, error);
    forget(shared.get());
}

void LoopbackHTTPServer::runWebSocket(boost::asio::ip::tcp::socket accepted, const Request& request,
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
    // The greeting is written synchronously before io_ runs, so it precedes anything onOpen
    // pushes: those messages wait in io_ until run().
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

} // namespace pelko::test_support
