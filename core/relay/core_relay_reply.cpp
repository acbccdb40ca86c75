/*
 * Turns two untrusted reply texts into a number or a yes/no without throwing: a refused text
 * simply gives nothing or false. Both methods compare characters with fixed ranges, so the locale
 * plays no part.
 */
#include "core/relay/core_relay_reply.h"

#include <limits>

namespace pelko {

std::optional<std::uint64_t> CoreRelayReply::sequenceAbove(const std::optional<std::string>& text,
                                                           std::uint64_t cursor) {
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Divides instead of multiplying, so the test itself cannot wrap: at 1844674407370955161 a
        // digit 5 still fits, a digit 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value <= cursor)
        return std::nullopt;
    return value;
}

bool CoreRelayReply::isHostConnection(const std::optional<std::string>& text) {
    if (!text || text->size() != kHostConnectionLength)
        return false;
    for (char c : *text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace pelko
