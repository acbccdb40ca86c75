#pragma once

// A small HTTP server on 127.0.0.1 for tests: answers every request with the status, headers and
// body it is told to give (or with raw bytes, for answers no server library would write) and
// keeps what it received. Header-only; not part of any library.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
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

    ~LoopbackHTTPServer() {
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket wake(io_);
        wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ignored);
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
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
            {
                std::lock_guard guard(mutex_);
                raw = raw_;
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

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> status_{204};
    std::atomic<long long> delay_{0};
    std::atomic<std::size_t> bodyBytes_{0};
    std::optional<std::string> body_;
    std::optional<std::string> raw_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

} // namespace pelko::test_support
