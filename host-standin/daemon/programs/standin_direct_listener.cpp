#include "host-standin/daemon/programs/standin_direct_listener.h"

#include "core/bytes/byte_helpers.h"
#include "host-standin/daemon/programs/standin_answer_step.h"
#include "host-standin/daemon/standin_direct_channel.h"

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>

namespace pelko::standin {

namespace asio = boost::asio;
using Socket = asio::ip::tcp::socket;

class StandinDirectListener::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Socket socket, StandinHost& host, std::set<std::shared_ptr<Connection>>& owners,
               const StandinServerLimits& limits)
        : socket_(std::move(socket)), timer_(socket_.get_executor()),
          pollTimer_(socket_.get_executor()), readDeadline_(socket_.get_executor()),
          writeDeadline_(socket_.get_executor()), host_(host), owners_(owners), limits_(limits) {
        state_.local = false;
    }

    void start() {
        boost::system::error_code ignored;
        socket_.non_blocking(true, ignored);
        // A device sends its handshake as soon as it connects: its time runs from the accept.
        arm(readDeadline_);
        readLength();
    }
    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
        timer_.cancel();
        pollTimer_.cancel();
        readDeadline_.timer.cancel();
        writeDeadline_.timer.cancel();
    }
    void end() {
        close();
        owners_.erase(shared_from_this());
    }
    // Waiting for the first byte of a record, with nothing to write: since when.
    std::optional<std::chrono::steady_clock::time_point> idleSince() const {
        if (delaying_ || !record_.empty() || !pending_.empty())
            return std::nullopt;
        return moved_;
    }

  private:
    static constexpr std::size_t kPrefix = 4;
    static constexpr std::size_t kPiece = 64 * 1024;

    void readLength() {
        record_.clear();
        expected_ = kPrefix;
        moved_ = std::chrono::steady_clock::now();
        awaitBytes();
    }

    void awaitBytes() {
        socket_.async_wait(Socket::wait_read,
                           [self = shared_from_this()](boost::system::error_code error) {
                               if (error)
                                   return self->end();
                               self->readSome();
                           });
    }

    // One piece at a time through a buffer of the one thread that serves every device, so that a
    // device holds only the memory of what it sent, not what its length announced.
    void readSome() {
        static thread_local std::array<std::uint8_t, kPiece> piece;
        boost::system::error_code error;
        const std::size_t got = socket_.read_some(
            asio::buffer(piece.data(), std::min(piece.size(), expected_ - record_.size())), error);
        if (error == asio::error::would_block || error == asio::error::try_again)
            return awaitBytes();
        if (error || got == 0)
            return end();
        if (!readDeadline_.running)
            arm(readDeadline_);
        moved_ = std::chrono::steady_clock::now();
        record_.insert(record_.end(), piece.begin(), piece.begin() + got);
        if (record_.size() == kPrefix && expected_ == kPrefix) {
            const std::uint32_t length = (std::uint32_t{record_[0]} << 24) |
                                         (std::uint32_t{record_[1]} << 16) |
                                         (std::uint32_t{record_[2]} << 8) | record_[3];
            if (length < StandinDirectChannel::kShortestRecord ||
                length > StandinDirectChannel::kLongestRecord)
                return end();
            expected_ = kPrefix + length;
        }
        if (record_.size() < expected_)
            return awaitBytes();
        disarm(readDeadline_);
        record_.erase(record_.begin(), record_.begin() + kPrefix);
        take();
    }

    // A deadline for a record being read or for the writes under way; it counts only while the
    // message it was armed for is, even when its wait had already ended.
    struct Deadline {
        explicit Deadline(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
        std::uint64_t armed = 0;
        bool running = false;
    };
    void arm(Deadline& deadline) {
        deadline.running = true;
        deadline.timer.expires_after(limits_.frameDeadline);
        deadline.timer.async_wait([self = shared_from_this(), &deadline,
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

    void take() {
        try {
            if (!state_.device)
                return handshake();
            StandinDirectChannel::Received received = channel_.receive(record_);
            if (received.farewell)
                return end();
            if (!received.frame)
                return readLength();
            reply(*received.frame);
        } catch (const std::exception&) {
            // A record that does not open, or a failure while answering it, ends this device's
            // connection only.
            end();
        }
    }

    // Only a device that addresses this host (with a pinned generation, the published candidate
    // key it names) and, with an invitation, knows the secret of an open one of that key gets an
    // answer; anything else is closed without a word.
    void handshake() {
        const StandinDirectChannel::Hello hello = StandinDirectChannel::readHello(record_);
        std::optional<StandinHost::PinnedGeneration> pinned;
        if (hello.pinned)
            pinned = StandinHost::PinnedGeneration{hello.generationID, hello.generationSerial};
        const std::optional<StandinHost::DeviceKey> key = host_.deviceKey(pinned);
        if (!key)
            return end();
        std::optional<Bytes> secret;
        if (hello.invitation) {
            secret = host_.invitationSecret(hello.invitationID, key->candidate);
            if (!secret)
                return end();
        }
        const StandinState& state = host_.state();
        Bytes answer = channel_.answer(record_, key->privateKey,
                                       ByteView(state.host.data(), state.host.size()), secret);
        state_.device = coreHexString(channel_.deviceKey());
        state_.candidate = key->candidate;
        if (hello.invitation)
            state_.invitation = coreHexString(hello.invitationID);
        write({std::move(answer)});
        readLength();
    }

    void reply(const Bytes& frame) {
        AnswerStep step = answerStep(host_.answer(frame, state_));
        if (step.kind == AnswerStep::Kind::end)
            return end();
        if (step.kind == AnswerStep::Kind::readOn)
            return readLength();
        std::vector<Bytes> records = channel_.seal(step.reply->encoded());
        delaying_ = step.delay.count() > 0;
        afterDelay(
            timer_, step.delay,
            [self = shared_from_this(), records = std::move(records)]() mutable {
                self->delaying_ = false;
                self->write(std::move(records));
                self->followStatus();
                self->readLength();
            },
            [self = shared_from_this()] { self->end(); });
    }

    // A subscribed device hears of each change of its status, looked at a few times a second.
    void followStatus() {
        if (!state_.statusSubscription || following_)
            return;
        following_ = true;
        pollStatus();
    }
    void pollStatus() {
        pollTimer_.expires_after(std::chrono::milliseconds(100));
        pollTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error || !self->socket_.is_open())
                return;
            try {
                if (std::optional<LocalCoreFrame> update = self->host_.statusUpdate(self->state_))
                    self->write(self->channel_.seal(update->encoded()));
            } catch (const ChannelError&) {
                return self->end();
            }
            self->pollStatus();
        });
    }

    // Records leave in the order they were sealed, one write at a time.
    void write(std::vector<Bytes> records) {
        Bytes out;
        for (const Bytes& record : records) {
            const auto n = static_cast<std::uint32_t>(record.size());
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
            out.insert(out.end(), record.begin(), record.end());
        }
        pending_.push_back(std::move(out));
        if (pending_.size() == 1)
            writeNext();
    }
    // A device that does not read what it is sent holds the connection one deadline at most.
    void writeNext() {
        arm(writeDeadline_);
        asio::async_write(
            socket_, asio::buffer(pending_.front()),
            [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                if (error)
                    return self->end();
                disarm(self->writeDeadline_);
                self->moved_ = std::chrono::steady_clock::now();
                self->pending_.pop_front();
                if (!self->pending_.empty())
                    self->writeNext();
            });
    }

    Socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer pollTimer_;
    Deadline readDeadline_;
    Deadline writeDeadline_;
    StandinHost& host_;
    std::set<std::shared_ptr<Connection>>& owners_;
    const StandinServerLimits& limits_;
    StandinConnection state_;
    StandinDirectChannel channel_;
    // The record being read, its 4-byte length first; what it will hold once whole.
    Bytes record_;
    std::size_t expected_ = kPrefix;
    std::deque<Bytes> pending_;
    bool following_ = false;
    bool delaying_ = false;
    std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
};

StandinDirectListener::StandinDirectListener(asio::io_context& context, StandinHost& host,
                                             StandinServerLimits limits)
    : host_(host), limits_(limits), loop_(context, limits.peers) {}

StandinDirectListener::~StandinDirectListener() {
    stop();
}

std::uint16_t StandinDirectListener::start(std::uint16_t port) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    asio::ip::tcp::acceptor& acceptor = loop_.acceptor();
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    loop_.start([this](Socket socket, auto& owners) {
        return std::make_shared<Connection>(std::move(socket), host_, owners, limits_);
    });
    return acceptor.local_endpoint().port();
}

void StandinDirectListener::stop() {
    loop_.stop();
}

} // namespace pelko::standin
