#pragma once

// A loopback TCP host for direct-connection tests. It answers the device's handshake with the
// channel tests' responder (HostDouble), then carries frames between the channel and a FakeHost
// over its Unix socket, so the host protocol is the fake host's scripts.
//
//   pelko::test_support::FakeHost host;
//   pelko::test_support::NoiseTestHost tcp(host.path());
//   CoreDirectHost record(CoreNetworkEndpoint("127.0.0.1", tcp.port()),
//                         tcp.hostID(), tcp.publicKey(), reference);
//
// Every connection is served on threads of its own (LoopbackListener); the destructor ends them.

#include "core-client/protocol/local_core_frame.h"
#include "core/base/tests/loopback_listener.h"
#include "core/identity/core_identity.h"
#include "native/tests/remote_host_double.h"

#include <atomic>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

class NoiseTestHost {
  public:
    enum class Handshake {
        answer,     // completes the handshake
        hangUp,     // reads the first record and closes without a word
        silent,     // reads it and never answers
        extraValue, // answers with 32 more bytes, as a relay host would
    };

    explicit NoiseTestHost(std::string fakeHostPath) : fakeHostPath_(std::move(fakeHostPath)) {
        listener_.start(LoopbackListener::tcpLoopback(port_),
                        [this](int fd, std::size_t) { serve(fd); });
    }

    // The serving threads use the members below, so they end first.
    ~NoiseTestHost() { listener_.stop(); }
    NoiseTestHost(const NoiseTestHost&) = delete;
    NoiseTestHost& operator=(const NoiseTestHost&) = delete;

    std::uint16_t port() const { return port_; }
    static Bytes publicKey() { return channel_test::HostDouble{}.public_key; }
    static CoreIdentity hostID() {
        return CoreIdentity(ByteView(channel_test::HostDouble{}.host_id));
    }

    void setHandshake(Handshake handshake) { handshake_ = handshake; }
    // The invitation secret the host expects from a device that comes with an invitation.
    void expectInvitation(Bytes secret) {
        std::lock_guard guard(mutex_);
        invitationSecret_ = std::move(secret);
    }
    // Sends a damaged record before each of the next `count` frames to the device.
    void damageBeforeNextFrames(int count) { damaged_ = count; }

    std::size_t connectionCount() const { return listener_.connectionCount(); }
    std::size_t handshakeCount() const { return handshakes_.load(); }
    // Farewell records the device sent (a sealed empty record).
    std::size_t farewellCount() const { return farewells_.load(); }
    std::size_t openConnections() const { return listener_.openCount(); }

  private:
    static bool readAll(int fd, std::uint8_t* data, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::read(fd, data + done, count - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool writeAll(int fd, ByteView data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool readRecord(int fd, Bytes& record) {
        std::uint8_t prefix[4];
        if (!readAll(fd, prefix, 4))
            return false;
        std::uint32_t n = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                          (std::uint32_t{prefix[2]} << 8) | prefix[3];
        if (n < 33 || n > 262'144)
            return false;
        record.resize(n);
        return readAll(fd, record.data(), n);
    }
    static bool writeRecord(int fd, const Bytes& record) {
        auto n = static_cast<std::uint32_t>(record.size());
        Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        out.insert(out.end(), record.begin(), record.end());
        return writeAll(fd, out);
    }

    int openFakeHost() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        fakeHostPath_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    void untrackAndClose(int fd) {
        listener_.forget(fd);
        ::close(fd);
    }

    void serve(int fd) {
        channel_test::HostDouble channel;
        Bytes first;
        const Handshake mode = handshake_.load();
        if (!readRecord(fd, first) || mode == Handshake::hangUp) {
            untrackAndClose(fd);
            return;
        }
        if (mode == Handshake::silent) {
            Bytes ignored;
            while (readRecord(fd, ignored)) {
            }
            untrackAndClose(fd);
            return;
        }
        // The device's record says whether it comes with an invitation (byte 5 of PLKD).
        const bool invited = first.size() > 5 && first[5] != 0;
        {
            std::lock_guard guard(mutex_);
            channel.invitation_secret = invited ? invitationSecret_ : Bytes{};
        }
        Bytes reply = channel.accept(first);
        if (mode == Handshake::extraValue)
            reply = answerWithExtra(first);
        if (!writeRecord(fd, reply)) {
            untrackAndClose(fd);
            return;
        }
        ++handshakes_;
        int host = openFakeHost();
        if (host < 0) {
            untrackAndClose(fd);
            return;
        }
        listener_.track(host);
        std::mutex channelLock;
        std::thread back([&] { carryToDevice(host, fd, channel, channelLock); });
        carryToHost(fd, host, channel, channelLock);
        ::shutdown(host, SHUT_RDWR);
        ::shutdown(fd, SHUT_RDWR);
        back.join();
        untrackAndClose(host);
        untrackAndClose(fd);
    }

    // A handshake answer on the direct carrier whose payload carries 32 bytes more than the
    // echo: built by hand from the responder's own steps.
    Bytes answerWithExtra(const Bytes& first) {
        channel_test::HostDouble channel;
        if (first.size() > 5 && first[5] != 0) {
            std::lock_guard guard(mutex_);
            channel.invitation_secret = invitationSecret_;
        }
        Bytes prefix(first.begin(), first.begin() + 32);
        Bytes header(first.begin() + 32, first.begin() + 49);
        Bytes message(first.begin() + 49, first.end());
        Bytes payload = prefix;
        payload.insert(payload.end(), channel.host_id.begin(), channel.host_id.end());
        std::string label = "pelko-e2e-v1";
        Bytes prologue(label.begin(), label.end());
        pelko_noise_config c{};
        c.prologue = prologue.data();
        c.prologue_length = static_cast<ptrdiff_t>(prologue.size());
        c.role = PELKO_NOISE_ROLE_RESPONDER;
        std::memcpy(c.static_private_key, channel.static_key.data(), 32);
        std::memcpy(c.ephemeral_private_key, channel.ephemeral_key.data(), 32);
        if (!channel.invitation_secret.empty()) {
            c.psk_mode = 1;
            c.pre_shared_key_present = 1;
            std::memcpy(c.pre_shared_key, channel.invitation_secret.data(), 32);
        }
        pelko_noise_handshake hs = channel_test::make_handshake(c);
        channel_test::read_message(hs, message);
        Bytes answer = payload;
        answer.insert(answer.end(), channel.relay_value.begin(), channel.relay_value.end());
        Bytes reply = header;
        Bytes m2 = channel_test::write_message(hs, answer);
        reply.insert(reply.end(), m2.begin(), m2.end());
        return reply;
    }

    void carryToHost(int device, int host, channel_test::HostDouble& channel, std::mutex& lock) {
        Bytes envelope;
        for (;;) {
            Bytes record;
            if (!readRecord(device, record))
                return;
            Bytes chunk;
            {
                std::lock_guard guard(lock);
                chunk = channel.open_plain(record);
            }
            if (chunk.empty()) {
                ++farewells_;
                return;
            }
            if (chunk.size() < 21)
                return;
            const std::size_t index = (std::size_t{chunk[17]} << 8) | chunk[18];
            const std::size_t count = (std::size_t{chunk[19]} << 8) | chunk[20];
            envelope.insert(envelope.end(), chunk.begin() + 21, chunk.end());
            if (index + 1 == count) {
                if (!writeAll(host, envelope))
                    return;
                envelope.clear();
            }
        }
    }

    void carryToDevice(int host, int device, channel_test::HostDouble& channel, std::mutex& lock) {
        for (;;) {
            Bytes frame(LocalCoreFrame::kHeaderLength);
            if (!readAll(host, frame.data(), frame.size()))
                return;
            std::size_t total = LocalCoreFrame::frameLength(frame);
            frame.resize(total);
            if (!readAll(host, frame.data() + LocalCoreFrame::kHeaderLength,
                         total - LocalCoreFrame::kHeaderLength))
                return;
            std::vector<Bytes> records;
            Bytes damaged;
            {
                std::lock_guard guard(lock);
                records = channel.seal_envelope(frame);
                if (damaged_.load() > 0) {
                    --damaged_;
                    damaged = records.front();
                    damaged[damaged.size() / 2] ^= 1;
                }
            }
            if (!damaged.empty() && !writeRecord(device, damaged))
                return;
            for (const auto& record : records) {
                if (!writeRecord(device, record))
                    return;
            }
        }
    }

    std::string fakeHostPath_;
    std::uint16_t port_ = 0;
    std::atomic<Handshake> handshake_{Handshake::answer};
    std::atomic<int> damaged_{0};
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::size_t> farewells_{0};
    mutable std::mutex mutex_;
    Bytes invitationSecret_ = Bytes(32, 0x81);
    LoopbackListener listener_;
};

} // namespace pelko::test_support
