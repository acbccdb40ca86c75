#pragma once

// What the relay stand-in of the engine's tests reads from a call and from a websocket message,
// as plain functions of their bytes, so that they are fuzzed without the stand-in's server. A
// call that cannot be read (a cursor or wait that is not a decimal number of 64 bits, a send body
// that is not a batch of frame records) is a bad request: the stand-in answers it with 400
// and its code and goes on serving every other call. Header-only.

#include "core/base/bytes.h"
#include "core/errors/noise_error.h"
#include "core/relay/core_relay_egress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::test_support {

// One call to the relay stand-in as it was read.
struct RelayStandInCall {
    enum class Kind { unknownRoute, badAuthorization, badRequest, send, receive, webSocket, pair };

    Kind kind = Kind::unknownRoute;
    // A bad request's error code ("bad-request", or "unsupported-version" for a receive without
    // a wait, as the relay answers an older client) and why it is one.
    std::string code;
    std::string problem;
    // A send's frames.
    std::vector<Bytes> frames;
    // A receive's cursor and the wait it asks for.
    std::uint64_t after = 0;
    std::chrono::milliseconds wait{0};
    // The handshake record a pairing call carries.
    Bytes record;
};

// What the stand-in expects of every call: its route in lower-case hexadecimal and the two
// authorisation values ("Pelko-Mailbox …", and "Pelko-Pair …" or empty when pairing is off).
struct RelayStandInCredentials {
    std::string routeHex;
    std::string mailbox;
    std::string pair;
};

// An unsigned decimal number of 64 bits: digits only, no sign, no blank, at most 20 of them.
inline std::optional<std::uint64_t> relayStandInNumber(std::string_view text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The frames of a batch body; nothing when any record of it is bad.
inline std::optional<std::vector<Bytes>> relayStandInFrames(ByteView body) {
    try {
        return CoreRelayEgress::frames(body);
    } catch (const NoiseError&) {
        return std::nullopt;
    }
}

// Reads one call: its method ("GET", "POST"), its target, its "Authorization" value and its
// body. The operations live under "/v1/r/<route>/" and "/v2/r/<route>/".
inline RelayStandInCall readRelayStandInCall(const RelayStandInCredentials& expected,
                                             std::string_view method, std::string_view target,
                                             std::string_view authorization, ByteView body) {
    using Kind = RelayStandInCall::Kind;
    RelayStandInCall call;
    std::string_view operation;
    for (std::string_view version : {"/v1/r/", "/v2/r/"}) {
        if (target.substr(0, version.size()) == version &&
            target.substr(version.size(), expected.routeHex.size()) == expected.routeHex &&
            target.substr(version.size() + expected.routeHex.size(), 1) == "/")
            operation = target.substr(version.size() + expected.routeHex.size() + 1);
    }
    if (operation.empty())
        return call;
    const bool pairing = operation == "pair";
    const std::string& wanted = pairing ? expected.pair : expected.mailbox;
    if (wanted.empty() || authorization != wanted) {
        call.kind = Kind::badAuthorization;
        return call;
    }
    const auto bad = [&call](std::string problem, std::string code = "bad-request") {
        call.kind = Kind::badRequest;
        call.code = std::move(code);
        call.problem = std::move(problem);
        return std::move(call);
    };
    if (pairing && method == "POST") {
        call.kind = Kind::pair;
        call.record.assign(body.begin(), body.end());
        return call;
    }
    if (operation == "send?hold=0" && method == "POST") {
        auto frames = relayStandInFrames(body);
        if (!frames)
            return bad("the send body is not a batch of frame records");
        call.kind = Kind::send;
        call.frames = std::move(*frames);
        return call;
    }
    constexpr std::string_view kReceive = "recv?after=";
    if (operation.substr(0, kReceive.size()) == kReceive) {
        const std::string_view query = operation.substr(kReceive.size());
        const std::size_t amp = query.find("&wait=");
        if (amp == query.npos)
            return bad("a receive names no wait", "unsupported-version");
        const auto after = relayStandInNumber(query.substr(0, amp));
        const auto wait = relayStandInNumber(query.substr(amp + 6));
        if (!after)
            return bad("the cursor is not a decimal number of 64 bits");
        if (!wait)
            return bad("the wait is not a decimal number of 64 bits");
        call.kind = Kind::receive;
        call.after = *after;
        // Any wait past a day is as good as a day: the stand-in caps it far below.
        call.wait = std::chrono::milliseconds(std::min<std::uint64_t>(*wait, 86'400'000));
        return call;
    }
    if (operation == "ws") {
        call.kind = Kind::webSocket;
        return call;
    }
    return call;
}

// A websocket message from the device: a frames message (kind 1 and a batch body) gives its
// frames; a message of another kind gives an empty list; a frames message whose batch is bad
// gives nothing, and the stand-in then ends that websocket.
inline std::optional<std::vector<Bytes>> readRelayStandInMessage(ByteView message) {
    if (message.empty() || message[0] != 1)
        return std::vector<Bytes>{};
    return relayStandInFrames(message.subspan(1));
}

} // namespace pelko::test_support
