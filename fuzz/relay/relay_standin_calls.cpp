// Arbitrary calls to the relay stand-in of the engine's tests, read as its server reads them:
// the first byte chooses the method and whether the right authorisation is sent, the next one
// splits the rest into a target (under the stand-in's route) and a body, and the whole input is
// also read as a websocket message. Reading never throws; a send or a frames message read gives
// frames that write back into the very bytes they were read from, and a receive's cursor is
// the number its text says.
#include "core/relay/core_relay_egress.h"
#include "core/relay/testing/relay_standin_reading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace pelko;
using namespace pelko::test_support;

void require(bool ok) {
    if (!ok)
        std::abort();
}

Bytes batchOf(const std::vector<Bytes>& frames) {
    Bytes body;
    for (const auto& frame : frames)
        CoreRelayEgress::appendFrameRecord(body, frame);
    return body;
}

const RelayStandInCredentials& credentials() {
    static const RelayStandInCredentials expected{
        "abababababababababababababababab",
        "Pelko-Mailbox BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc",
        "Pelko-Pair CQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQk"};
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView whole(data, size);
    if (const auto frames = readRelayStandInMessage(whole); frames && !frames->empty())
        require(size > 0 && data[0] == 1 &&
                batchOf(*frames) == Bytes(whole.begin() + 1, whole.end()));
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t split = std::min<std::size_t>(data[1], size - 2);
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), split);
    const ByteView body(data + 2 + split, size - 2 - split);
    const std::string target = (flags & 4) != 0
                                   ? std::string(rest)
                                   : "/v2/r/" + credentials().routeHex + "/" + std::string(rest);
    const bool pairing = rest == "pair";
    const std::string authorization = (flags & 2) != 0 ? std::string("Pelko-Mailbox x")
                                      : pairing        ? credentials().pair
                                                       : credentials().mailbox;
    const auto call = readRelayStandInCall(credentials(), (flags & 1) != 0 ? "POST" : "GET", target,
                                           authorization, body);
    using Kind = RelayStandInCall::Kind;
    switch (call.kind) {
    case Kind::send:
        require(batchOf(call.frames) == Bytes(body.begin(), body.end()));
        break;
    case Kind::receive: {
        const std::size_t from = target.find("recv?after=") + 11;
        std::string_view digits =
            std::string_view(target).substr(from, target.find("&wait=") - from);
        while (digits.size() > 1 && digits.front() == '0')
            digits.remove_prefix(1);
        require(digits == std::to_string(call.after));
        break;
    }
    case Kind::badRequest:
        require(!call.code.empty() && !call.problem.empty());
        break;
    case Kind::pair:
        require(call.record == Bytes(body.begin(), body.end()));
        break;
    default:
        break;
    }
    return 0;
}
