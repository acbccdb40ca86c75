/*
 * Serves devices over loopback TCP: the first record on a connection is taken as the handshake,
 * later ones are opened by the channel and their frames answered by the host. The accept loop
 * makes one connection object per socket, and the message stream base calls back into it with
 * whole records. After each record the connection must either ask for the next one or end, since
 * nothing else resumes reading. Replies and polled status updates share one write queue.
 */
#include "host-standin/daemon/programs/standin_direct_listener.h"

#include "core/bytes/byte_helpers.h"
#include "host-standin/daemon/programs/standin_answer_step.h"
#include "host-standin/daemon/programs/standin_message_stream.h"
#include "host-standin/daemon/standin_direct_channel.h"

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

namespace pelko::standin {

namespace asio = boost::asio;
using Socket = asio::ip::tcp::socket;

class StandinDirectListener::Connection : public StandinMessageStream<Connection, Socket> {
  public:
    // The parameter is moved into the base first, so the timers take their executor from
    // this->socket().
    Connection(Socket socket, StandinHost& host, Owners& owners, const StandinServerLimits& limits)
        : StandinMessageStream(std::move(socket), owners, limits, kPrefix),
          timer_(this->socket().get_executor()), pollTimer_(this->socket().get_executor()),
          host_(host) {
        state_.local = false;
    }

    // Cancelling a pending reply delay runs its failure path, which calls end() again; the second
    // erase then finds nothing to remove.
    void close() {
        closeStream();
        timer_.cancel();
        pollTimer_.cancel();
    }

  private:
    friend StandinMessageStream;

    static constexpr std::size_t kPrefix = 4;

    // A record's 4-byte big-endian length, within what a record may hold.
    static std::optional<std::size_t> messageLength(const Bytes& prefix) {
        // Bytes 00 00 01 2C give 300, and the function returns 304 because the base counts the
        // prefix in the message's length.
        const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) |
                                     (std::uint32_t{prefix[1]} << 16) |
                                     (std::uint32_t{prefix[2]} << 8) | prefix[3];
        if (length < StandinDirectChannel::kShortestRecord ||
            length > StandinDirectChannel::kLongestRecord)
            return std::nullopt;
        return kPrefix + length;
    }

    // The view points into the base's buffer, which readMessage() clears, so the record must be
    // used up before the next read is asked for.
    void received(const Bytes& record) { take(ByteView(record).subspan(kPrefix)); }

    void take(ByteView record) {
        try {
            // The device key is set only once a handshake has been answered, so its absence marks
            // the first record.
            if (!state_.device)
                return handshake(record);
            StandinDirectChannel::Received received = channel_.receive(record);
            if (received.farewell)
                return end();
            if (!received.frame)
                return readMessage();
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
    void handshake(ByteView record) {
        const StandinDirectChannel::Hello hello = StandinDirectChannel::readHello(record);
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
        Bytes answer = channel_.answer(record, key->privateKey,
                                       ByteView(state.host.data(), state.host.size()), secret);
        // The channel's device key is read after answer() has handled the hello. If answer()
        // throws, the device stays unset and take() ends the connection.
        state_.device = coreHexString(channel_.deviceKey());
        state_.candidate = key->candidate;
        if (hello.invitation)
            state_.invitation = coreHexString(hello.invitationID);
        send({std::move(answer)});
        readMessage();
    }

    void reply(const Bytes& frame) {
        AnswerStep step = answerStep(host_.answer(frame, state_));
        if (step.kind == AnswerStep::Kind::end)
            return end();
        if (step.kind == AnswerStep::Kind::readOn)
            return readMessage();
        std::vector<Bytes> records = channel_.seal(step.reply->encoded());
        // No further record is read until the reply is queued, so requests are handled one at a
        // time. With no delay the first callback runs at once, still inside take()'s try.
        afterDelay(
            timer_, step.delay,
            [self = shared_from_this(), records = std::move(records)]() mutable {
                self->send(std::move(records));
                self->followStatus();
                self->readMessage();
            },
            [self = shared_from_this()] { self->end(); });
    }

    // A subscribed device hears of each change of its status, looked at a few times a second.
    void followStatus() {
        // The flag is never cleared, so later replies cannot start a second polling chain.
        if (!state_.statusSubscription || following_)
            return;
        following_ = true;
        pollStatus();
    }
    void pollStatus() {
        pollTimer_.expires_after(std::chrono::milliseconds(100));
        pollTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            // A wait that had already expired when close() cancelled it still arrives without an
            // error, so the socket is checked too.
            if (error || !self->socket().is_open())
                return;
            try {
                if (std::optional<LocalCoreFrame> update = self->host_.statusUpdate(self->state_))
                    self->send(self->channel_.seal(update->encoded()));
            } catch (const ChannelError&) {
                // This runs from the timer, outside take()'s try, so a channel error has to end
                // the connection here.
                return self->end();
            }
            self->pollStatus();
        });
    }

    // Records leave in the order they were sealed, one write at a time.
    void send(std::vector<Bytes> records) {
        // One call's records go out as a single write under one deadline: records of 10 and 300
        // bytes make 318 bytes with their prefixes.
        Bytes out;
        for (const Bytes& record : records) {
            const auto n = static_cast<std::uint32_t>(record.size());
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
            out.insert(out.end(), record.begin(), record.end());
        }
        pending_.push_back(std::move(out));
        // A size of one means no write was under way; otherwise the running write's completion
        // picks this buffer up.
        if (pending_.size() == 1)
            writeNext();
    }
    void writeNext() {
        // The buffer stays at the front until it has left, because the write reads from it. The
        // base's handler keeps the connection alive, so capturing this is enough. After a failed
        // write the callback does not run and the queue stops.
        write(pending_.front(), [this] {
            pending_.pop_front();
            if (!pending_.empty())
                writeNext();
        });
    }

    asio::steady_timer timer_;
    asio::steady_timer pollTimer_;
    StandinHost& host_;
    // Handed to the host with every frame and status poll.
    StandinConnection state_;
    StandinDirectChannel channel_;
    std::deque<Bytes> pending_;
    bool following_ = false;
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
    // Has to be set before bind to have an effect; it lets a restart reuse a port whose old
    // connections still linger.
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // The loop reads the protocol from the bound acceptor, so it starts after listen().
    // Connections keep references to the host and to limits_, not copies.
    loop_.start([this](Socket socket, auto& owners) {
        return std::make_shared<Connection>(std::move(socket), host_, owners, limits_);
    });
    return acceptor.local_endpoint().port();
}

void StandinDirectListener::stop() {
    loop_.stop();
}

} // namespace pelko::standin
