#pragma once

// The half of a connection both of the stand-in's listeners share, below their protocols. A
// message is read as its bytes arrive, one piece at a time through a 64 KiB buffer of the one
// thread that serves every peer, so a peer holds only the memory of what it sent, not what its
// prefix announced. The first message has the listener's deadline from the accept to arrive
// whole (a peer speaks as soon as it connects), every later one from its first byte, and every
// write as long to leave; a connection that misses a deadline ends. Waiting for the first byte of
// a message with nothing to write, a connection is idle since it last moved: the accept loop
// closes the one idle longest to make room for a newcomer.
//
// A connection derives from it and gives it three things:
//   std::optional<std::size_t> messageLength(const Bytes& prefix): the whole message's length,
//       its prefix included, from its first `prefix` bytes; none ends the connection.
//   void received(const Bytes& message): a message is in whole, its prefix first. The
//       connection answers, and reads the next one with readMessage() when it chooses; until
//       then the message stays in the buffer and the connection is not idle.
//   void close(): closeStream(), and the connection's own timers cancelled.
//
//   class Connection : public StandinMessageStream<Connection, tcp::socket> {
//       friend StandinMessageStream; ...
//   };

#include "core/base/bytes.h"
#include "host-standin/daemon/programs/standin_accept_loop.h"

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace pelko::standin {

template <class Connection, class Socket>
class StandinMessageStream : public std::enable_shared_from_this<Connection> {
  public:
    using Owners = std::set<std::shared_ptr<Connection>>;

    void start() {
        boost::system::error_code ignored;
        socket_.non_blocking(true, ignored);
        arm(readDeadline_);
        readMessage();
    }
    // Closes the connection and erases it from its owners.
    void end() {
        connection().close();
        owners_.erase(this->shared_from_this());
    }
    // Waiting for the first byte of a message, with nothing to write: since when.
    std::optional<std::chrono::steady_clock::time_point> idleSince() const {
        if (!message_.empty() || writing_)
            return std::nullopt;
        return moved_;
    }

  protected:
    // `prefix`: the bytes of a message that tell its length.
    StandinMessageStream(Socket socket, Owners& owners, const StandinServerLimits& limits,
                         std::size_t prefix)
        : socket_(std::move(socket)), readDeadline_(socket_.get_executor()),
          writeDeadline_(socket_.get_executor()), owners_(owners), limits_(limits), prefix_(prefix),
          expected_(prefix) {}

    Socket& socket() { return socket_; }

    void closeStream() {
        boost::system::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
        readDeadline_.timer.cancel();
        writeDeadline_.timer.cancel();
    }

    void readMessage() {
        message_.clear();
        expected_ = prefix_;
        moved_ = std::chrono::steady_clock::now();
        awaitBytes();
    }

    // Writes `out`, which the caller keeps until `then` runs once it has left. A peer that does
    // not read what it is sent holds the connection one deadline at most.
    template <class Then> void write(const Bytes& out, Then then) {
        writing_ = true;
        arm(writeDeadline_);
        boost::asio::async_write(socket_, boost::asio::buffer(out),
                                 [self = this->shared_from_this(), then = std::move(then)](
                                     boost::system::error_code error, std::size_t) mutable {
                                     if (error)
                                         return self->end();
                                     disarm(self->writeDeadline_);
                                     self->writing_ = false;
                                     self->moved_ = std::chrono::steady_clock::now();
                                     then();
                                 });
    }

  private:
    static constexpr std::size_t kPiece = 64 * 1024;

    // A deadline for a message being read or for a write under way; it counts only while the
    // message it was armed for is, even when its wait had already ended.
    struct Deadline {
        explicit Deadline(const boost::asio::any_io_executor& executor) : timer(executor) {}
        boost::asio::steady_timer timer;
        std::uint64_t armed = 0;
        bool running = false;
    };

    Connection& connection() { return static_cast<Connection&>(*this); }

    void awaitBytes() {
        socket_.async_wait(Socket::wait_read,
                           [self = this->shared_from_this()](boost::system::error_code error) {
                               if (error)
                                   return self->end();
                               self->readSome();
                           });
    }

    // One piece at a time through a buffer of the one thread that serves every peer.
    void readSome() {
        static thread_local std::array<std::uint8_t, kPiece> piece;
        boost::system::error_code error;
        const std::size_t got = socket_.read_some(
            boost::asio::buffer(piece.data(), std::min(piece.size(), expected_ - message_.size())),
            error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again)
            return awaitBytes();
        if (error || got == 0)
            return end();
        if (!readDeadline_.running)
            arm(readDeadline_);
        message_.insert(message_.end(), piece.begin(), piece.begin() + got);
        if (message_.size() == prefix_ && expected_ == prefix_) {
            const std::optional<std::size_t> length = connection().messageLength(message_);
            if (!length)
                return end();
            expected_ = *length;
        }
        if (message_.size() < expected_)
            return awaitBytes();
        disarm(readDeadline_);
        connection().received(message_);
    }

    void arm(Deadline& deadline) {
        deadline.running = true;
        deadline.timer.expires_after(limits_.frameDeadline);
        deadline.timer.async_wait([self = this->shared_from_this(), &deadline,
                                   count = ++deadline.armed](boost::system::error_code error) {
            if (!error && deadline.armed == count)
                self->end();
        });
    }
    static void disarm(Deadline& deadline) {
        deadline.running = false;
        ++deadline.armed;
        deadline.timer.cancel();
    }

    Socket socket_;
    Deadline readDeadline_;
    Deadline writeDeadline_;
    Owners& owners_;
    const StandinServerLimits& limits_;
    const std::size_t prefix_;
    // The message being read, its prefix first; what it will hold once whole (its prefix's
    // length until the prefix is in).
    Bytes message_;
    std::size_t expected_;
    // A write under way, from its start until it has left.
    bool writing_ = false;
    // When it last moved: the read of a message began, or a write left.
    std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
};

} // namespace pelko::standin
