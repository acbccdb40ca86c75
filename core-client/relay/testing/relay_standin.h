#pragma once

// The relay service for tests, in process on 127.0.0.1 (port 0) over the loopback HTTP server:
// one mailbox route serves "send?hold=0", "recv?after=…&wait=…" (a long poll), "ws" (the frames
// queued before the upgrade as one message of kind 1, each later batch from the host as one
// more, and the device's kind-1 messages taken as sent frames) and "pair" under "/v1/r/<route>/"
// and
// "/v2/r/<route>/". Mailbox calls must carry "Authorization: Pelko-Mailbox <token>" and pairing
// "Authorization: Pelko-Pair <key>" (the key derived from the invitation's secret with the
// native pairing label), both unpadded base64url; a wrong one gets 401 "bad-auth", an unknown
// route 404 "unknown-route". Successful replies carry "Pelko-Host-Connection"; receive replies
// "Pelko-Rseq". A call that cannot be read gets 400 (core/relay/testing/relay_standin_reading.h)
// and a frames message that cannot be read ends its websocket; neither touches any other call.
// Scripted answers replace the next replies one by one. Header-only.
//
//   test_support::RelayStandIn relay(route, token);
//   relay.queueFromHost(frame);                      // what the next receive gets
//   relay.script({.status = 429, .headers = {{"Retry-After", "120"}}});
//   auto url = relay.base() + "/v2/r/" + relay.routeHex() + "/recv?after=0&wait=25000";

#include "core/bytes/byte_helpers.h"
#include "core/http/testing/loopback_http_server.h"
#include "core/http/testing/self_signed_certificate.h"
#include "core/relay/core_relay_egress.h"
#include "core/relay/testing/relay_standin_reading.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelko::test_support {

class RelayStandIn {
  public:
    using Answer = LoopbackHTTPServer::Answer;

    // The host's connection id that every successful reply names.
    static constexpr const char* kHostConnection = "0123456789abcdef0123456789abcdef";
    // The longest a receive waits here, whatever the client asks.
    static constexpr std::chrono::milliseconds kLongestPoll{2'000};

    RelayStandIn(Bytes route, Bytes token, std::optional<Bytes> pairingSecret = std::nullopt,
                 bool tls = false)
        : route_(coreHexString(route)) {
        expected_.routeHex = route_;
        expected_.mailbox = "Pelko-Mailbox " + coreBase64URLEncode(token);
        if (pairingSecret)
            expected_.pair =
                "Pelko-Pair " + coreBase64URLEncode(CoreRelayEgress::pairingKey(*pairingSecret));
        server_ = tls ? std::make_unique<LoopbackHTTPServer>(selfSignedServerContext())
                      : std::make_unique<LoopbackHTTPServer>();
        server_->setHandler(
            [this](const LoopbackHTTPServer::Request& request) { return answer(request); });
    }
    ~RelayStandIn() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        arrived_.notify_all();
    }

    std::string base() const { return server_->base(); }
    const std::string& routeHex() const { return route_; }
    // "<base>/v<version>/r/<route>/<path>".
    std::string url(int version, const std::string& path) const {
        return base() + "/v" + std::to_string(version) + "/r/" + route_ + "/" + path;
    }

    // A frame the host sent for this device.
    void queueFromHost(Bytes frame) { queueFromHost(std::vector<Bytes>{std::move(frame)}); }
    // Frames the host sent together: a waiting receive sees all of them or none. While the
    // device's websocket is up they go to it, as one message.
    void queueFromHost(std::vector<Bytes> frames) {
        {
            std::lock_guard guard(lock_);
            if (socket_ && socket_->take("\x01" + batchOf(frames)))
                return;
            for (auto& frame : frames)
                fromHost_.push_back(std::move(frame));
        }
        arrived_.notify_all();
    }
    // The frames this device sent, in order (mailbox sends and websocket frames messages).
    std::vector<Bytes> fromDevice() const {
        std::lock_guard guard(lock_);
        return fromDevice_;
    }
    // The handshake records pairing calls carried.
    std::vector<Bytes> pairings() const {
        std::lock_guard guard(lock_);
        return pairings_;
    }
    // The host's answer to a pairing call: a batch of these frames.
    void setPairingAnswer(std::vector<Bytes> frames) {
        std::lock_guard guard(lock_);
        pairingAnswer_ = std::move(frames);
    }
    // Answers each pairing call from its handshake record instead, as a host behind the relay.
    void setPairingHandler(std::function<std::vector<Bytes>(const Bytes& record)> handler) {
        std::lock_guard guard(lock_);
        pairingHandler_ = std::move(handler);
    }
    // Replaces the next reply, whatever the request: a status with an error body and headers,
    // a delay, a dropped connection, an oversized body, a redirect, or an upgrade accepted with
    // scripted messages (a text message, an error message of kind 2).
    void script(Answer answer) {
        std::lock_guard guard(lock_);
        scripted_.push_back(std::move(answer));
    }
    static Answer reply(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                        std::string body = {}) {
        Answer answer;
        answer.status = status;
        answer.headers = std::move(headers);
        answer.body = std::move(body);
        return answer;
    }
    static Answer error(int status, const std::string& code) {
        return reply(status, {{"Content-Type", "application/json"}},
                     "{\"error\":\"" + code + "\"}");
    }

    LoopbackHTTPServer& server() { return *server_; }

  private:
    Answer answer(const LoopbackHTTPServer::Request& request) {
        {
            std::lock_guard guard(lock_);
            if (!scripted_.empty()) {
                Answer next = std::move(scripted_.front());
                scripted_.pop_front();
                return next;
            }
        }
        using Kind = RelayStandInCall::Kind;
        RelayStandInCall call =
            readRelayStandInCall(expected_, request.method_string(), request.target(),
                                 request[boost::beast::http::field::authorization], request.body());
        Answer ok = reply(200, {{"Pelko-Host-Connection", kHostConnection}});
        switch (call.kind) {
        case Kind::unknownRoute:
            return error(404, "unknown-route");
        case Kind::badAuthorization:
            return error(401, "bad-auth");
        case Kind::badRequest:
            return error(400, call.code);
        case Kind::pair: {
            std::function<std::vector<Bytes>(const Bytes&)> handler;
            {
                std::lock_guard guard(lock_);
                pairings_.push_back(call.record);
                handler = pairingHandler_;
                if (!handler) {
                    ok.body = batchOf(pairingAnswer_);
                    return ok;
                }
            }
            ok.body = batchOf(handler(call.record));
            return ok;
        }
        case Kind::send: {
            std::lock_guard guard(lock_);
            for (auto& frame : call.frames)
                fromDevice_.push_back(std::move(frame));
            ok.status = 202;
            return ok;
        }
        case Kind::receive:
            return receive(call, std::move(ok));
        case Kind::webSocket:
            break;
        }
        std::lock_guard guard(lock_);
        LoopbackHTTPServer::WebSocketScript socket;
        if (!fromHost_.empty()) {
            std::vector<Bytes> frames(fromHost_.begin(), fromHost_.end());
            fromHost_.clear();
            socket.greeting.emplace_back(false, "\x01" + batchOf(frames));
        }
        auto link = std::make_shared<HostLink>();
        socket_ = link;
        socket.onOpen = [this, link](LoopbackHTTPServer::Push push) {
            std::lock_guard guard(lock_);
            link->open(std::move(push));
        };
        // A frames message whose batch cannot be read ends this websocket, and only it.
        socket.onMessage = [this](std::vector<std::uint8_t> message) {
            auto frames = readRelayStandInMessage(message);
            if (!frames)
                return false;
            std::lock_guard guard(lock_);
            for (auto& frame : *frames)
                fromDevice_.push_back(std::move(frame));
            return true;
        };
        ok.upgrade = std::move(socket);
        return ok;
    }

    // Frames queued after the cursor, or a wait of up to the call's wait (at most kLongestPoll)
    // for one, then 204.
    Answer receive(const RelayStandInCall& call, Answer ok) {
        const auto wait = std::min<std::chrono::milliseconds>(call.wait, kLongestPoll);
        std::unique_lock<std::mutex> guard(lock_);
        arrived_.wait_for(guard, wait, [&] { return stopping_ || !fromHost_.empty(); });
        if (fromHost_.empty()) {
            ok.status = 204;
            return ok;
        }
        std::vector<Bytes> frames(fromHost_.begin(), fromHost_.end());
        fromHost_.clear();
        // A cursor near the top of the range saturates rather than wrapping past it.
        const std::uint64_t from = std::max<std::uint64_t>(sequence_, call.after);
        sequence_ = from > UINT64_MAX - frames.size() ? UINT64_MAX : from + frames.size();
        ok.headers.emplace_back("Pelko-Rseq", std::to_string(sequence_));
        ok.body = batchOf(frames);
        return ok;
    }

    static std::string batchOf(const std::vector<Bytes>& frames) {
        std::string body;
        for (const auto& frame : frames) {
            const Bytes record = CoreRelayEgress::frameRecord(frame);
            body.append(record.begin(), record.end());
        }
        return body;
    }

    // The host's way to the device's websocket: messages wait here until the socket is open,
    // and once it has ended nothing more is taken.
    struct HostLink {
        std::optional<LoopbackHTTPServer::Push> push;
        std::vector<std::string> waiting;
        bool ended = false;

        bool take(std::string message) {
            if (ended)
                return false;
            if (!push) {
                waiting.push_back(std::move(message));
                return true;
            }
            ended = !(*push)(false, std::move(message));
            return !ended;
        }
        void open(LoopbackHTTPServer::Push way) {
            push = std::move(way);
            for (auto& message : std::exchange(waiting, {}))
                if (!take(std::move(message)))
                    return;
        }
    };

    const std::string route_;
    RelayStandInCredentials expected_;
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    bool stopping_ = false;
    std::deque<Answer> scripted_;
    std::deque<Bytes> fromHost_;
    std::vector<Bytes> fromDevice_;
    std::vector<Bytes> pairings_;
    std::vector<Bytes> pairingAnswer_;
    std::function<std::vector<Bytes>(const Bytes&)> pairingHandler_;
    std::uint64_t sequence_ = 0;
    std::shared_ptr<HostLink> socket_;
    // Last, so that it ends (joining its threads) before the state they use.
    std::unique_ptr<LoopbackHTTPServer> server_;
};

} // namespace pelko::test_support
