/*
 * Wraps the native multicast-DNS writer and parser and classifies address texts. `sightings`
 * copies the parser's fixed-size output into owned values, formatting addresses through
 * `addressText`. The loopback and link-local tests go the other way, parsing a text into 16 bytes
 * so that different spellings of an address compare alike.
 */
#include "core/reachability/core_discovery_record.h"

#include "core/errors/noise_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>

namespace pelko {
namespace {

// The 16 bytes of an address text of either family, IPv4 as its IPv4-mapped IPv6 form.
std::optional<std::array<std::uint8_t, 16>> addressBytes(std::string_view text) {
    // `inet_pton` needs a terminating NUL, which a string_view does not promise.
    std::string owned(text);
    std::array<std::uint8_t, 16> bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, owned.c_str(), &v4) == 1) {
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    if (inet_pton(AF_INET6, owned.c_str(), bytes.data()) == 1)
        return bytes;
    return std::nullopt;
}

bool isMappedV4(const std::array<std::uint8_t, 16>& b) {
    for (int i = 0; i < 10; ++i)
        if (b[i] != 0)
            return false;
    return b[10] == 0xFF && b[11] == 0xFF;
}

bool linkLocalV6(const std::uint8_t* b) {
    // Only the top two bits of the second byte belong to the /10 prefix: FE BF matches (BF & C0 =
    // 80), FE C0 does not.
    return b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
}

} // namespace

Bytes CoreDiscoveryRecord::query() {
    std::uint8_t buffer[512];
    std::size_t length = 0;
    NoiseError::check(pelko_discovery_query(1, buffer, sizeof buffer, &length));
    return Bytes(buffer, buffer + length);
}

std::vector<CoreDiscoveryRecord::Sighting> CoreDiscoveryRecord::sightings(ByteView datagram) {
    std::vector<Sighting> out;
    if (datagram.empty())
        return out;
    std::array<pelko_discovery_sighting, PELKO_DISCOVERY_INSTANCES> raw{};
    std::size_t count = 0;
    if (pelko_discovery_parse(datagram.data(), datagram.size(), raw.data(), raw.size(), &count) !=
        PELKO_OK) {
        // A refused datagram is ordinary network noise here, so it gives an empty list, whereas
        // `query` throws on failure.
        return out;
    }
    // Both this count and the address count below are clamped to the array sizes before they are
    // used as loop bounds.
    for (std::size_t i = 0; i < std::min(count, raw.size()); ++i) {
        const auto& r = raw[i];
        Sighting sighting;
        sighting.txt.assign(r.txt, r.txt + r.txt_length);
        sighting.label.assign(r.label, r.label + r.label_length);
        sighting.port = r.port;
        sighting.gone = r.gone != 0;
        for (std::size_t a = 0; a < std::min<std::size_t>(r.address_count, 8); ++a) {
            // Skips the address only; the sighting is still added, possibly with no addresses.
            if (r.addresses[a].family == 6 && linkLocalV6(r.addresses[a].bytes))
                continue;
            if (auto text = addressText(r.addresses[a]))
                sighting.addresses.push_back(std::move(*text));
        }
        out.push_back(std::move(sighting));
    }
    return out;
}

std::optional<std::string>
CoreDiscoveryRecord::addressText(const pelko_discovery_address& address) {
    const std::uint8_t* b = address.bytes;
    char text[40];
    if (address.family == 4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return std::string(text);
    }
    if (address.family == 6) {
        std::string out;
        for (int g = 0; g < 8; ++g) {
            // Joins two bytes in network order: 20 01 gives 2001, while 00 00 gives a single 0, as
            // groups are not padded.
            std::snprintf(text, sizeof text, g == 0 ? "%x" : ":%x", (b[2 * g] << 8) | b[2 * g + 1]);
            out += text;
        }
        return out;
    }
    return std::nullopt;
}

bool CoreDiscoveryRecord::isLoopback(std::string_view addressText) {
    auto bytes = addressBytes(addressText);
    if (!bytes)
        return false;
    if (isMappedV4(*bytes))
        return (*bytes)[12] == 127;
    for (int i = 0; i < 15; ++i)
        if ((*bytes)[i] != 0)
            return false;
    return (*bytes)[15] == 1;
}

bool CoreDiscoveryRecord::isLinkLocal(std::string_view addressText) {
    auto bytes = addressBytes(addressText);
    return bytes && !isMappedV4(*bytes) && linkLocalV6(bytes->data());
}

} // namespace pelko
