/*
 * Runs a relay websocket as one task that opens the connection, reads until an error and then
 * releases those still waiting. openWebSocket picks the plain or TLS type and startSocket spawns
 * its run() on a strand. Messages go to a parked receiver or into a queue, writes leave through a
 * queue one at a time, and pongs find their ping by payload. Stream, writes and pongs are touched
 * only on the strand, while lock_ guards what receive(), cancel() and response() reach from other
 * threads. end() records the final error before it releases the waiters, so later calls see it.
 */
#include "core/http/relay_websocket.h"

#include "core/async/completion.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/base/error.h"
#include "core/http/relay_http_internal.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <map>
#include <mutex>

namespace pelko {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using namespace relay_http_detail;

namespace {

// The error a socket ends with: a closing handshake `closed`, a message past the cap `tooLarge`.
std::exception_ptr socketError(const boost::system::error_code& error) {
    // What the websocket layer adds is sorted out here; the rest goes through failFor, whose
    // exception is caught and returned as a value. A time-out gives timedOut, an abort Cancelled,
    // a declined upgrade connectionFailed.
    if (error == websocket::error::closed)
        return std::make_exception_ptr(CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed, error));
    if (error == websocket::error::message_too_big || error == beast::http::error::body_limit)
        return std::make_exception_ptr(CoreRelayHTTPError(CoreRelayHTTPErrorCase::tooLarge, error));
    try {
        failFor(error);
    } catch (...) {
        return std::current_exception();
    }
}

// Next is the layer below the websocket: a tcp_stream, or an ssl_stream over one. The write and
// ping handlers capture a shared pointer, which keeps the socket alive until they have run.
template <class Next>
class Socket final : public CoreRelayWebSocket, public std::enable_shared_from_this<Socket<Next>> {
  public:
    Socket(asio::strand<asio::any_io_executor> strand, std::shared_ptr<CoreRelayPing> ping)
        : strand_(std::move(strand)), ping_(std::move(ping)) {}

    // Called after the spawn, when the task may already be running on another thread; run() itself
    // does not read task_.
    void start(async::TaskHandle<void> task) {
        std::lock_guard guard(lock_);
        task_ = std::move(task);
    }

    async::Awaitable<void> run(CoreRelayHTTPConfiguration configuration,
                               CoreRelayHTTPRequest request) {
        std::exception_ptr error;
        try {
            co_await open(configuration, request);
            opened_.resume(true);
            // readAll leaves only by throwing, so a socket that opened also ends through the catch
            // below.
            co_await readAll();
        } catch (...) {
            error = std::current_exception();
        }
        end(error ? async::normalizedError(error)
                  : std::make_exception_ptr(CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed)));
    }

    async::Awaitable<void> send(Bytes message) override {
        // If opening failed, its error is thrown here and nothing is queued.
        co_await opened_.wait();
        auto self = this->shared_from_this();
        auto initiate = [self, message = std::move(message)](auto handler) mutable {
            auto completion = async::detail::makeCompletion<std::monostate>(std::move(handler));
            // The write queue belongs to the strand, while the caller may run elsewhere, so the
            // message is handed over by a post.
            asio::post(self->strand_, [self, message = std::move(message),
                                       completion = std::move(completion)]() mutable {
                self->queueWrite(std::move(message), std::move(completion));
            });
        };
        co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                      void(std::exception_ptr, std::monostate)>(
            initiate, asio::use_awaitable);
    }

    async::Awaitable<Message> receive() override {
        auto self = this->shared_from_this();
        auto initiate = [self](auto handler) {
            // Has to be read before the next line moves the handler away.
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto completion = async::detail::makeCompletion<Message>(std::move(handler));
            std::exception_ptr error;
            Message message;
            {
                std::lock_guard guard(self->lock_);
                // Queued messages come before the end: with two left when the socket ends, two
                // more calls return them and the third throws the final error.
                if (!self->messages_.empty()) {
                    message = std::move(self->messages_.front());
                    self->messages_.pop_front();
                } else if (self->ended_) {
                    error = self->ended_;
                } else if (self->receiver_) {
                    // Only one receiver can be parked; a second is refused and the first goes on
                    // waiting.
                    error =
                        std::make_exception_ptr(CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed));
                } else {
                    self->receiver_ = std::move(completion);
                    // Assigned while the lock is held: readAll and end() need it to take the
                    // receiver, so the completion cannot be answered before its cancellation
                    // handler is in place.
                    if (slot.is_connected()) {
                        slot.assign([weak = std::weak_ptr<Socket>(self)](asio::cancellation_type) {
                            if (auto socket = weak.lock())
                                socket->withdrawReceiver();
                        });
                    }
                    return;
                }
            }
            // Reached only when the call can be answered at once, and outside the lock, since
            // resumed code may call back into the socket.
            completion->complete(std::move(error), std::move(message));
        };
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                void(std::exception_ptr, Message)>(
            initiate, asio::use_awaitable);
    }

    void sendPing(CoreRelayPing::PongHandler pong) override {
        auto self = this->shared_from_this();
        auto body = [self, pong = std::move(pong)]() mutable -> async::Awaitable<void> {
            try {
                co_await self->opened_.wait();
            } catch (...) {
                pong(std::current_exception());
                co_return;
            }
            // The socket may have ended since it opened. end() has then emptied pongs_ already,
            // and a ping added now would wait for ever.
            if (self->finished_) {
                pong(self->endError());
                co_return;
            }
            // Payloads count "0", "1", "2" and so on; the peer returns the payload in its pong,
            // which tells the pings apart. The entry is stored before the write starts, so that a
            // quick pong finds it.
            const std::string payload = std::to_string(self->nextPing_++);
            self->pongs_.emplace(payload, std::move(pong));
            self->ws_->async_ping(websocket::ping_data(payload),
                                  [self, payload](boost::system::error_code error) {
                                      // A successful write answers nothing yet: the pong itself
                                      // comes in through the control callback set in open().
                                      if (error)
                                          self->answerPong(payload, socketError(error));
                                  });
        };
        asio::co_spawn(strand_, std::move(body), asio::detached);
    }

    void cancel() override {
        async::TaskHandle<void> task;
        {
            std::lock_guard guard(lock_);
            // Copied out so that the cancel runs without the lock, which end() takes.
            task = task_;
        }
        task.cancel();
    }

    // Stays empty on a socket that opened; open() fills it when the upgrade fails.
    std::optional<CoreRelayHTTPResponse> response() const override {
        std::lock_guard guard(lock_);
        return response_;
    }

  private:
    using Writer = std::unique_ptr<async::detail::Completion<std::monostate>>;

    async::Awaitable<void> open(const CoreRelayHTTPConfiguration& configuration,
                                const CoreRelayHTTPRequest& request) {
        const Target target = parseTarget(request.url);
        const auto timeout = std::min(
            {request.timeout, configuration.requestTimeout, configuration.resourceTimeout});
        // One deadline spans the look-up, the connect, the TLS handshake and the upgrade.
        const Deadline deadline = std::chrono::steady_clock::now() + timeout;
        const auto token = asio::as_tuple(asio::use_awaitable);
        const Endpoints endpoints =
            co_await resolveBefore(strand_, configuration.resolveName, target, deadline);
        // The plain type relies on openWebSocket having chosen it by the same parse of the URL;
        // the TLS type checks the scheme again.
        if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
            ws_.emplace(strand_);
        } else {
            if (!target.tls)
                throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::invalidURL);
            ws_.emplace(strand_, tlsContext());
            prepareTLS(ws_->next_layer(), target.host);
        }
        auto& lowest = beast::get_lowest_layer(*ws_);
        lowest.expires_at(deadline);
        auto [connect_error, endpoint] = co_await lowest.async_connect(endpoints, token);
        (void)endpoint;
        if (connect_error)
            failFor(connect_error);
        if constexpr (!std::is_same_v<Next, beast::tcp_stream>) {
            auto [handshake_error] =
                co_await ws_->next_layer().async_handshake(asio::ssl::stream_base::client, token);
            if (handshake_error)
                failFor(handshake_error);
        }
        // The cap counts a whole message, not a frame; a longer one ends the read with
        // message_too_big, which socketError turns into tooLarge.
        ws_->read_message_max(kMaxMessage);
        // The handshake builds the upgrade request itself, so the caller's headers go in through
        // this hook, which must be set before it starts.
        ws_->set_option(websocket::stream_base::decorator(
            [headers = request.headers](websocket::request_type& upgrade) {
                for (const auto& [name, value] : headers)
                    upgrade.set(name, value);
            }));
        websocket::response_type answer;
        std::string host = target.host;
        if (target.port != (target.tls ? "443" : "80"))
            host += ":" + target.port;
        auto [upgrade_error] = co_await ws_->async_handshake(answer, host, target.path, token);
        if (upgrade_error) {
            if (answer.result_int() != 0) {
                std::lock_guard guard(lock_);
                // Stored before the throw, so that a caller whose send() fails on the upgrade can
                // already read it. Only the status and Retry-After are filled in.
                response_ = CoreRelayHTTPResponse{static_cast<int>(answer.result_int()),
                                                  {},
                                                  std::nullopt,
                                                  headerOf(answer.base(), "Retry-After"),
                                                  std::nullopt};
            }
            std::rethrow_exception(socketError(upgrade_error));
        }
        // The opening deadline has to be lifted, or it would cut off the open socket when it
        // passes. The websocket layer then keeps its own time-outs; those suggested for a client
        // set no idle limit, so a quiet connection stays open.
        lowest.expires_never();
        ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        // Called from within async_read, hence on the strand and only while readAll is reading.
        // The pointer is weak because the stream holding this callback is a member of the socket,
        // and a shared one would keep the socket alive for ever. Beast answers ping and close
        // frames itself.
        ws_->control_callback([weak = this->weak_from_this()](websocket::frame_type kind,
                                                              beast::string_view payload) {
            if (kind != websocket::frame_type::pong)
                return;
            if (auto self = weak.lock())
                self->answerPong(std::string(payload), nullptr);
        });
    }

    async::Awaitable<void> readAll() {
        const auto token = asio::as_tuple(asio::use_awaitable);
        while (true) {
            // A new buffer for each message, so that it holds the bytes of that one alone.
            beast::flat_buffer buffer;
            auto [error, read] = co_await ws_->async_read(buffer, token);
            (void)read;
            if (error)
                std::rethrow_exception(socketError(error));
            Message message;
            message.text = ws_->got_text();
            const auto data = buffer.data();
            const auto* bytes = static_cast<const std::uint8_t*>(data.data());
            message.data.assign(bytes, bytes + data.size());
            async::detail::Completion<Message>* receiver = nullptr;
            std::unique_ptr<async::detail::Completion<Message>> taken;
            {
                std::lock_guard guard(lock_);
                // A receiver parks only when messages_ is empty, and a message is queued only when
                // nobody is parked. The two are therefore never filled together, and messages keep
                // their order.
                if (receiver_) {
                    taken = std::move(receiver_);
                    receiver = taken.get();
                } else {
                    messages_.push_back(std::move(message));
                }
            }
            if (receiver)
                receiver->complete(nullptr, std::move(message));
        }
    }

    // On the strand.
    void queueWrite(Bytes message, Writer writer) {
        if (finished_) {
            writer->complete(endError(), {});
            return;
        }
        writes_.emplace_back(std::move(message), std::move(writer));
        // Size 1 means that no write was under way. Otherwise the front entry is being written and
        // its handler starts the next, as the stream allows one write at a time: of three quick
        // messages the first starts here and the others follow in order.
        if (writes_.size() == 1)
            writeFront();
    }

    void writeFront() {
        auto self = this->shared_from_this();
        ws_->binary(true);
        // The buffer only points at the bytes of the front entry, which must stay in the deque
        // until the handler pops it. Adding entries at the back of a deque does not move it.
        ws_->async_write(asio::buffer(writes_.front().first),
                         [self](boost::system::error_code error, std::size_t) {
                             auto writer = std::move(self->writes_.front().second);
                             self->writes_.pop_front();
                             writer->complete(error ? socketError(error) : nullptr, {});
                             // Goes on after a failed write too, so that entries still queued when
                             // the socket ends are each answered rather than left waiting.
                             if (!self->writes_.empty())
                                 self->writeFront();
                         });
    }

    // On the strand.
    void answerPong(const std::string& payload, std::exception_ptr error) {
        // An unknown payload is ignored: a pong the peer sent unasked, a repeated one, or one for
        // a ping already answered.
        auto found = pongs_.find(payload);
        if (found == pongs_.end())
            return;
        auto pong = std::move(found->second);
        // Removed before the call, so that the handler cannot be called a second time.
        pongs_.erase(found);
        pong(std::move(error));
    }

    // Whoever takes receiver_ under the lock answers it; if a message or the end came first,
    // nothing is left to do here.
    void withdrawReceiver() {
        std::unique_ptr<async::detail::Completion<Message>> taken;
        {
            std::lock_guard guard(lock_);
            taken = std::move(receiver_);
        }
        if (taken)
            taken->complete(std::make_exception_ptr(Cancelled()), {});
    }

    std::exception_ptr endError() const {
        std::lock_guard guard(lock_);
        return ended_;
    }

    // On the strand, once, as the task ends.
    void end(std::exception_ptr error) {
        // Set first: queueWrite and sendPing test it on this same strand and start nothing more.
        finished_ = true;
        std::unique_ptr<async::detail::Completion<Message>> receiver;
        {
            std::lock_guard guard(lock_);
            // Recorded in the same locked step that takes the receiver, so a receive() on another
            // thread is either released here or sees ended_; none can park after the end.
            ended_ = error;
            receiver = std::move(receiver_);
        }
        // Releases the send() and sendPing() calls that still wait for the opening.
        opened_.fail(error);
        // There is no stream yet if the URL or the look-up failed. Closing the socket makes a
        // write in flight fail, and its handler then works through writes_.
        if (ws_) {
            boost::system::error_code ignored;
            beast::get_lowest_layer(*ws_).socket().close(ignored);
        }
        if (receiver)
            receiver->complete(error, {});
        // Moved out first, so that a handler reaching back into the socket cannot change the map
        // during the loop.
        auto pongs = std::move(pongs_);
        for (auto& [payload, pong] : pongs)
            pong(error);
        ping_->fail(error);
    }

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<CoreRelayPing> ping_;
    async::OneShot<bool> opened_;
    // Touched only on the strand.
    std::optional<websocket::stream<Next>> ws_;
    // Tells code on the strand that the socket has ended without taking the lock; ended_ does so
    // for other threads.
    bool finished_ = false;
    std::uint64_t nextPing_ = 0;
    std::map<std::string, CoreRelayPing::PongHandler> pongs_;
    std::deque<std::pair<Bytes, Writer>> writes_;
    // Guarded by lock_.
    mutable std::mutex lock_;
    async::TaskHandle<void> task_;
    std::deque<Message> messages_;
    std::unique_ptr<async::detail::Completion<Message>> receiver_;
    std::exception_ptr ended_;
    std::optional<CoreRelayHTTPResponse> response_;
};

template <class Next>
std::shared_ptr<CoreRelayWebSocket>
startSocket(const std::shared_ptr<State>& state, const asio::any_io_executor& executor,
            const CoreRelayHTTPConfiguration& configuration, CoreRelayHTTPRequest request,
            std::shared_ptr<CoreRelayPing> ping) {
    auto strand = asio::make_strand(executor);
    auto socket = std::make_shared<Socket<Next>>(strand, std::move(ping));
    // The task holds the socket, which therefore runs on if the caller drops its pointer, until it
    // fails, is cancelled or the client closes.
    auto body = [socket, configuration,
                 request = std::move(request)]() mutable -> async::Awaitable<void> {
        co_await socket->run(std::move(configuration), std::move(request));
    };
    const auto task =
        state->tasks.spawnUnlessClosed(strand, async::emptyContext(), std::move(body));
    if (!task)
        throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed);
    // The caller does not have the socket yet, so its cancel() cannot come before the handle is
    // stored.
    socket->start(*task);
    return socket;
}

} // namespace

std::pair<std::shared_ptr<CoreRelayWebSocket>, std::shared_ptr<CoreRelayPing>>
CoreRelayHTTP::openWebSocket(CoreRelayHTTPRequest request) {
    // Parsing here makes a bad URL throw from this call itself; open() parses it again inside the
    // task.
    const bool tls = parseTarget(request.url).tls;
    // Shared with the socket, whose end() fails it, so that the caller's pings stop with the
    // connection.
    auto ping = CoreRelayPing::make();
    auto socket = tls ? startSocket<beast::ssl_stream<beast::tcp_stream>>(
                            state_, executor_, configuration_, std::move(request), ping)
                      : startSocket<beast::tcp_stream>(state_, executor_, configuration_,
                                                       std::move(request), ping);
    return {std::move(socket), std::move(ping)};
}

} // namespace pelko
