#pragma once

// Multicast-DNS traffic as values: the query the querier sends and the sightings of service
// instances in one received datagram.
//
//   Bytes query = CoreDiscoveryRecord::query();
//   for (const auto& seen : CoreDiscoveryRecord::sightings(datagram)) ...

#include "core/base/bytes.h"

#include <cstdint>
#include <optional>
#include <pelko/discovery.h>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreDiscoveryRecord {
    CoreDiscoveryRecord() = delete;

    struct Sighting {
        Bytes txt;   // 1 to 255 bytes
        Bytes label; // the instance label, lower-cased
        std::uint16_t port = 0;
        bool gone = false; // a record of the instance had TTL 0
        std::vector<std::string> addresses;

        friend bool operator==(const Sighting&, const Sighting&) = default;
    };

    // The 35-byte PTR query asking for unicast answers; NoiseError if the native writer refuses.
    static Bytes query();

    // The instances heard in one datagram; empty for anything the parser does not accept.
    // Link-local IPv6 addresses are left out: they carry no scope and cannot be dialled.
    static std::vector<Sighting> sightings(ByteView datagram);

    // Dotted decimal for IPv4; eight lower-case hexadecimal groups, never shortened, for IPv6.
    static std::optional<std::string> addressText(const pelko_discovery_address& address);

    // True for an address text in 127.0.0.0/8 or the IPv6 loopback, in any of its spellings.
    static bool isLoopback(std::string_view addressText);
    // True for an IPv6 address in fe80::/10, in any of its spellings.
    static bool isLinkLocal(std::string_view addressText);
};

} // namespace pelko
