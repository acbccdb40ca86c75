// Arbitrary bytes as what the relay answers: the first two bytes choose a status, the next one
// splits the rest into a Retry-After value and a body, and the whole input is also read as a
// websocket error message, a receive sequence and a host connection id. Every mapping gives a
// case and never throws; a wait never goes past an hour beyond the uptime; a sequence read is
// above its cursor and a host connection id accepted has 32 lower-case hexadecimal digits.
#include "core/relay/core_relay_connection_failure.h"
#include "core/relay/core_relay_reply.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Failure = pelko::CoreRelayConnectionFailure;
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'798'419'600));
    constexpr std::uint64_t kUptime = 5'000;

    (void)Failure::fromErrorMessage(pelko::ByteView(data, size));
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::uint64_t cursor = size > 0 ? data[0] : 0;
    if (const auto sequence = pelko::CoreRelayReply::sequenceAbove(text, cursor);
        sequence && *sequence <= cursor)
        std::abort();
    if (pelko::CoreRelayReply::isHostConnection(text)) {
        if (text.size() != 32)
            std::abort();
        for (char c : text) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                std::abort();
        }
    }
    if (size < 3)
        return 0;
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    const std::size_t split = std::min<std::size_t>(data[2], size - 3);
    const std::string retryAfter(reinterpret_cast<const char*>(data + 3), split);
    const pelko::ByteView body(data + 3 + split, size - 3 - split);

    for (const auto& value :
         {std::optional<std::string>(), std::optional<std::string>(retryAfter)}) {
        const auto failure = Failure::fromResponse(status, body, value, now, kUptime);
        if (const auto deadline = failure.monotonicMilliseconds();
            deadline &&
            (*deadline < kUptime || *deadline > kUptime + Failure::kMaxRetryAfterMilliseconds))
            std::abort();
        (void)failure.errorDescription();
    }
    if (const auto delay = Failure::retryAfterMilliseconds(retryAfter, now);
        delay && *delay > Failure::kMaxRetryAfterMilliseconds)
        std::abort();
    return 0;
}
