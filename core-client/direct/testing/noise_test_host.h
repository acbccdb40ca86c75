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
#include "core/base/testing/loopback_listener.h"
#include "core/identity/core_identity.h"
#include "native/testing/remote_host_double.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <sys/socket.h>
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

    // What the host writes to the device before the next frame's records.
    struct Injection {
        enum class Kind {
            rawLength, // a length header of `size` and as many bytes that open to nothing
            busy,      // a sealed flow record: wait before sending more
            closed,    // a sealed empty record: the host's farewell
        };
        Kind kind = Kind::rawLength;
        std::uint32_t size = 0;
    };

    // Listens on 127.0.0.1 and, at the same port when it is free, on ::1.
    explicit NoiseTestHost(std::string fakeHostPath) : fakeHostPath_(std::move(fakeHostPath)) {
        listener_.start(LoopbackListener::tcpLoopback(port_),
                        [this](int fd, std::size_t) { serve(fd, listener_); });
        port6_ = port_;
        int six = LoopbackListener::tcpLoopback6(port6_);
        if (six >= 0)
            listener6_.start(six, [this](int fd, std::size_t) { serve(fd, listener6_); });
        else
            port6_ = 0;
    }

    // The serving threads use the members below, so they end first.
    ~NoiseTestHost() {
        listener_.stop();
        listener6_.stop();
    }
    NoiseTestHost(const NoiseTestHost&) = delete;
    NoiseTestHost& operator=(const NoiseTestHost&) = delete;

    std::uint16_t port() const { return port_; }
    // The port on ::1; 0 without an IPv6 loopback.
    std::uint16_t port6() const { return port6_; }
    static Bytes publicKey() { return pelko::test_support::HostDouble{}.public_key; }
    static CoreIdentity hostID() {
        return CoreIdentity(ByteView(pelko::test_support::HostDouble{}.host_id));
    }

    void setHandshake(Handshake handshake) { handshake_ = handshake; }
    // The invitation secret the host expects from a device that comes with an invitation.
    void expectInvitation(Bytes secret) {
        std::lock_guard guard(mutex_);
        invitationSecret_ = std::move(secret);
    }
    // Sends a damaged record before each of the next `count` frames to the device.
    void damageBeforeNextFrames(int count) { damaged_ = count; }
    void injectBeforeNextFrame(Injection injection) {
        std::lock_guard guard(mutex_);
        injections_.push_back(injection);
    }
    // Waits this long between two records of one frame.
    void pauseBetweenRecords(std::chrono::milliseconds pause) { pause_ = pause.count(); }

    std::size_t connectionCount() const {
        return listener_.connectionCount() + listener6_.connectionCount();
    }
    std::size_t handshakeCount() const { return handshakes_.load(); }
    // Farewell records the device sent (a sealed empty record).
    std::size_t farewellCount() const { return farewells_.load(); }
    std::size_t openConnections() const { return listener_.openCount() + listener6_.openCount(); }
    // Ends every connection as if the host went away.
    void shutdownConnections() {
        listener_.shutdownAll();
        listener6_.shutdownAll();
    }

  private:
    static bool readRecord(int fd, Bytes& record) {
        std::uint8_t prefix[4];
        if (!LoopbackListener::readAll(fd, prefix, 4))
            return false;
        std::uint32_t n = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                          (std::uint32_t{prefix[2]} << 8) | prefix[3];
        if (n < 33 || n > 262'144)
            return false;
        record.resize(n);
        return LoopbackListener::readAll(fd, record.data(), n);
    }
    static Bytes lengthHeader(std::uint32_t n) {
        return Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    }
    static Bytes framedRecord(const Bytes& record) {
        Bytes out = lengthHeader(static_cast<std::uint32_t>(record.size()));
        out.insert(out.end(), record.begin(), record.end());
        return out;
    }
    static bool writeRecord(int fd, const Bytes& record) {
        return LoopbackListener::writeAll(fd, framedRecord(record));
    }

    static void untrackAndClose(LoopbackListener& listener, int fd) {
        listener.forget(fd);
        ::close(fd);
    }

    void serve(int fd, LoopbackListener& listener) {
        auto untrackAndClose = [&listener](int descriptor) {
            NoiseTestHost::untrackAndClose(listener, descriptor);
        };
        pelko::test_support::HostDouble channel;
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
        channel.corrupt_echo = mode == Handshake::extraValue;
        Bytes reply = channel.accept(first);
        if (!writeRecord(fd, reply)) {
            untrackAndClose(fd);
            return;
        }
        ++handshakes_;
        int host = LoopbackListener::connectUnix(fakeHostPath_);
        if (host < 0) {
            untrackAndClose(fd);
            return;
        }
        listener.track(host);
        std::mutex channelLock;
        std::thread back([&] { carryToDevice(host, fd, channel, channelLock); });
        carryToHost(fd, host, channel, channelLock);
        ::shutdown(host, SHUT_RDWR);
        ::shutdown(fd, SHUT_RDWR);
        back.join();
        untrackAndClose(host);
        untrackAndClose(fd);
    }

    void carryToHost(int device, int host, pelko::test_support::HostDouble& channel,
                     std::mutex& lock) {
        Bytes envelope(2'101'248 + LocalCoreFrame::kHeaderLength);
        Bytes scratch(PELKO_REMOTE_RECORD_MAX);
        pelko_remote_assembly assembly{};
        assembly.buffer = envelope.data();
        assembly.capacity = envelope.size();
        for (;;) {
            Bytes record;
            if (!readRecord(device, record))
                return;
            std::uint8_t complete = 0;
            ptrdiff_t length = 0;
            std::uint32_t flow = 0;
            pelko_status status = PELKO_OK;
            {
                std::lock_guard guard(lock);
                status = pelko_remote_host_receive(
                    &channel.transport, &assembly, record.data(),
                    static_cast<ptrdiff_t>(record.size()), scratch.data(),
                    static_cast<ptrdiff_t>(scratch.size()), &complete, &length, &flow);
            }
            if (status != PELKO_OK)
                return;
            if (flow == PELKO_REMOTE_FLOW_CLOSED) {
                ++farewells_;
                return;
            }
            if (complete) {
                if (!LoopbackListener::writeAll(
                        host, ByteView(envelope.data(), static_cast<std::size_t>(length))))
                    return;
                pelko_remote_host_take_envelope(&assembly);
            }
        }
    }

    void carryToDevice(int host, int device, pelko::test_support::HostDouble& channel,
                       std::mutex& lock) {
        for (;;) {
            Bytes frame(LocalCoreFrame::kHeaderLength);
            if (!LoopbackListener::readAll(host, frame.data(), frame.size()))
                return;
            std::size_t total = LocalCoreFrame::frameLength(frame);
            frame.resize(total);
            if (!LoopbackListener::readAll(host, frame.data() + LocalCoreFrame::kHeaderLength,
                                           total - LocalCoreFrame::kHeaderLength))
                return;
            std::vector<Bytes> records;
            Bytes damaged;
            Bytes injected;
            {
                std::lock_guard guard(lock);
                // Sealed first: the channel numbers records as it seals them.
                injected = nextInjection(channel);
                records = channel.seal_envelope(frame);
                if (damaged_.load() > 0) {
                    --damaged_;
                    damaged = records.front();
                    damaged[damaged.size() / 2] ^= 1;
                }
            }
            if (!damaged.empty() && !writeRecord(device, damaged))
                return;
            if (!injected.empty() && !LoopbackListener::writeAll(device, injected))
                return;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (i > 0 && pause_.load() > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause_.load()));
                if (!writeRecord(device, records[i]))
                    return;
            }
        }
    }

    // The bytes of the next injection, length headers included; the channel lock is held.
    Bytes nextInjection(pelko::test_support::HostDouble& channel) {
        Injection injection;
        {
            std::lock_guard guard(mutex_);
            if (injections_.empty())
                return {};
            injection = injections_.front();
            injections_.erase(injections_.begin());
        }
        switch (injection.kind) {
        case Injection::Kind::rawLength: {
            Bytes out = lengthHeader(injection.size);
            out.resize(4 + std::min<std::uint32_t>(injection.size, 262'145), 0x5A);
            return out;
        }
        case Injection::Kind::busy:
            return framedRecord(channel.control(0xF3, 1000));
        case Injection::Kind::closed:
            return framedRecord(channel.seal_plain({}));
        }
        return {};
    }

    std::string fakeHostPath_;
    std::uint16_t port_ = 0;
    std::uint16_t port6_ = 0;
    std::vector<Injection> injections_;
    std::atomic<std::int64_t> pause_{0};
    std::atomic<Handshake> handshake_{Handshake::answer};
    std::atomic<int> damaged_{0};
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::size_t> farewells_{0};
    mutable std::mutex mutex_;
    Bytes invitationSecret_ = Bytes(32, 0x81);
    LoopbackListener listener_;
    LoopbackListener listener6_;
};

} // namespace pelko::test_support
