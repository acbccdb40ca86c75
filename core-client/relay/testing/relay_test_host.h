#pragma once

// A host behind the relay stand-in, for relay connection tests: it answers each session's
// handshake record with the channel tests' responder (HostDouble on the relay carrier, which
// appends its 32-byte mailbox token), then carries that session's frames to a FakeHost over a
// Unix connection of their own and seals the fake host's frames back into the mailbox. A
// pairing call is answered the same way; it must carry the `Pelko-Pair` key of the invitation's
// secret, which the relay stand-in checks.
//
//   pelko::test_support::FakeHost host;
//   pelko::test_support::RelayTestHost relayHost(host.path());
//   CoreRelayHost record = relayHost.record(reference);
//
// One thread watches the mailbox; each session's way back has a thread of its own. The
// destructor ends them.

#include "core-client/addressing/relay_host.h"
#include "core-client/protocol/local_core_frame.h"
#include "core-client/relay/testing/relay_standin.h"
#include "core/base/testing/loopback_listener.h"
#include "native/testing/remote_host_double.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

class RelayTestHost {
  public:
    enum class Handshake {
        answer,       // completes the handshake with the host's token
        otherToken,   // completes it, appending another 32 bytes
        silent,       // never answers
        busyAfter,    // pairing only: the answer and a busy flow record
        garbledReply, // pairing only: an answer that yields no token
    };

    static Bytes route() { return Bytes(16, 0x11); }
    static Bytes token() { return HostDouble{}.relay_value; }
    static Bytes invitationSecret() { return Bytes(32, 0x81); }

    explicit RelayTestHost(std::string fakeHostPath)
        : fakeHostPath_(std::move(fakeHostPath)), relay_(route(), token(), invitationSecret()) {
        relay_.setPairingHandler([this](const Bytes& record) { return pairing(record); });
        watcher_ = std::thread([this] { watch(); });
    }
    ~RelayTestHost() {
        stopping_ = true;
        watcher_.join();
        std::map<Bytes, std::shared_ptr<Session>> sessions;
        {
            std::lock_guard guard(lock_);
            sessions.swap(sessions_);
        }
        for (auto& [id, session] : sessions)
            session->stop();
    }
    RelayTestHost(const RelayTestHost&) = delete;
    RelayTestHost& operator=(const RelayTestHost&) = delete;

    RelayStandIn& relay() { return relay_; }
    CoreRelayHost record(const Uuid& reference) const {
        HostDouble host;
        return CoreRelayHost(CoreRelayEndpoint(relay_.base(), route()),
                             CoreIdentity(ByteView(host.host_id)), host.public_key, reference);
    }

    void setHandshake(Handshake handshake) { handshake_ = handshake; }

    // Sessions whose handshake the host answered, and those of them the device has not ended
    // with its closing record.
    std::size_t handshakeCount() const { return handshakes_.load(); }
    std::size_t openSessions() const {
        std::lock_guard guard(lock_);
        std::size_t open = 0;
        for (const auto& [id, session] : sessions_)
            open += session->farewell ? 0 : 1;
        return open;
    }
    std::size_t farewellCount() const { return farewells_.load(); }
    std::vector<Bytes> sessionIDs() const {
        std::lock_guard guard(lock_);
        std::vector<Bytes> out;
        for (const auto& [id, session] : sessions_)
            out.push_back(id);
        return out;
    }
    // Seals a record for the session as the host would: a ping asking for a pong, a busy flow,
    // the host's farewell, or a frame.
    void sendPing(const Bytes& session) {
        sendRaw(session, [](HostDouble& h) { return std::vector<Bytes>{h.control(0xF1, 42)}; });
    }
    void sendBusy(const Bytes& session) {
        sendRaw(session, [](HostDouble& h) { return std::vector<Bytes>{h.control(0xF3, 1000)}; });
    }
    void sendClosed(const Bytes& session) {
        sendRaw(session, [](HostDouble& h) { return std::vector<Bytes>{h.seal_plain({})}; });
    }

  private:
    struct Session {
        HostDouble channel;
        std::mutex lock; // the channel's
        int fakeHost = -1;
        std::thread back;
        bool farewell = false;
        Bytes envelope = Bytes(2'101'248 + LocalCoreFrame::kHeaderLength);
        pelko_remote_assembly assembly{};

        void stop() {
            if (fakeHost >= 0)
                ::shutdown(fakeHost, SHUT_RDWR);
            if (back.joinable())
                back.join();
            if (fakeHost >= 0)
                ::close(fakeHost);
        }
    };

    template <class Seal> void sendRaw(const Bytes& id, Seal seal) {
        std::shared_ptr<Session> session;
        {
            std::lock_guard guard(lock_);
            auto found = sessions_.find(id);
            if (found == sessions_.end())
                return;
            session = found->second;
        }
        std::vector<Bytes> records;
        {
            std::lock_guard guard(session->lock);
            records = seal(session->channel);
        }
        relay_.queueFromHost(std::move(records));
    }

    // Answers a handshake record and keeps the session; nothing for a silent host.
    std::optional<Bytes> answer(const Bytes& record, bool pairing) {
        const Handshake mode = handshake_.load();
        if (mode == Handshake::silent)
            return std::nullopt;
        auto session = std::make_shared<Session>();
        session->channel.route = route();
        if (pairing)
            session->channel.invitation_secret = invitationSecret();
        if (mode == Handshake::otherToken)
            session->channel.relay_value = Bytes(32, 0xC2);
        if (mode == Handshake::garbledReply)
            session->channel.omit_relay_value = true;
        Bytes reply = session->channel.accept(record);
        session->assembly.buffer = session->envelope.data();
        session->assembly.capacity = session->envelope.size();
        session->fakeHost = LoopbackListener::connectUnix(fakeHostPath_);
        const Bytes id = session->channel.session_id;
        if (session->fakeHost >= 0) {
            Session* raw = session.get();
            session->back = std::thread([this, raw, id] { carryToDevice(*raw, id); });
        }
        ++handshakes_;
        std::shared_ptr<Session> replaced;
        {
            std::lock_guard guard(lock_);
            replaced = std::exchange(sessions_[id], session);
        }
        if (replaced)
            replaced->stop();
        return reply;
    }

    std::vector<Bytes> pairing(const Bytes& record) {
        std::optional<Bytes> reply = answer(record, true);
        if (!reply)
            return {};
        std::vector<Bytes> frames{*reply};
        if (handshake_.load() == Handshake::busyAfter)
            sendRaw(Bytes(record.begin() + 1, record.begin() + 9), [&frames](HostDouble& h) {
                frames.push_back(h.control(0xF3, 1000));
                return std::vector<Bytes>{};
            });
        return frames;
    }

    void watch() {
        std::size_t seen = 0;
        while (!stopping_) {
            std::vector<Bytes> frames = relay_.fromDevice();
            for (; seen < frames.size(); ++seen)
                take(frames[seen]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void take(const Bytes& frame) {
        if (frame.size() < 17)
            return;
        const Bytes id(frame.begin() + 1, frame.begin() + 9);
        std::shared_ptr<Session> session;
        {
            std::lock_guard guard(lock_);
            auto found = sessions_.find(id);
            if (found != sessions_.end())
                session = found->second;
        }
        if (!session) {
            if (auto reply = answer(frame, false))
                relay_.queueFromHost(*reply);
            return;
        }
        Bytes scratch(PELKO_REMOTE_RECORD_MAX);
        std::uint8_t complete = 0;
        ptrdiff_t length = 0;
        std::uint32_t flow = 0;
        pelko_status status = PELKO_OK;
        {
            std::lock_guard guard(session->lock);
            status = pelko_remote_host_receive(
                &session->channel.transport, &session->assembly, frame.data(),
                static_cast<ptrdiff_t>(frame.size()), scratch.data(),
                static_cast<ptrdiff_t>(scratch.size()), &complete, &length, &flow);
        }
        if (status != PELKO_OK)
            return;
        if (flow == PELKO_REMOTE_FLOW_CLOSED) {
            {
                std::lock_guard guard(lock_);
                session->farewell = true;
            }
            ++farewells_;
            return;
        }
        if (complete && session->fakeHost >= 0) {
            LoopbackListener::writeAll(
                session->fakeHost,
                ByteView(session->envelope.data(), static_cast<std::size_t>(length)));
            pelko_remote_host_take_envelope(&session->assembly);
        }
    }

    void carryToDevice(Session& session, Bytes) {
        for (;;) {
            Bytes frame(LocalCoreFrame::kHeaderLength);
            if (!LoopbackListener::readAll(session.fakeHost, frame.data(), frame.size()))
                return;
            const std::size_t total = LocalCoreFrame::frameLength(frame);
            frame.resize(total);
            if (!LoopbackListener::readAll(session.fakeHost,
                                           frame.data() + LocalCoreFrame::kHeaderLength,
                                           total - LocalCoreFrame::kHeaderLength))
                return;
            std::vector<Bytes> records;
            {
                std::lock_guard guard(session.lock);
                records = session.channel.seal_envelope(frame);
            }
            relay_.queueFromHost(std::move(records));
        }
    }

    std::string fakeHostPath_;
    RelayStandIn relay_;
    std::atomic<Handshake> handshake_{Handshake::answer};
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::size_t> farewells_{0};
    mutable std::mutex lock_;
    std::map<Bytes, std::shared_ptr<Session>> sessions_;
    std::thread watcher_;
};

} // namespace pelko::test_support
