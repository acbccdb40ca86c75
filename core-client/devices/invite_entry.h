#pragma once

// One invitation a host has issued.

#include "core-client/devices/device_permission.h"
#include "core/json/json_values.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

struct CoreInviteEntry {
    std::string id;
    CoreDevicePermission permission = CoreDevicePermission::view;
    // The host's own expiry value, unchanged.
    std::int64_t expiresAt = 0;
    // The moment of decoding plus "expires_in_ms": the host's clock is not ours to compare with.
    json::Date expires;
    bool consumed = false;
    bool revoked = false;

    // All six keys required; `now` is the moment of decoding.
    static CoreInviteEntry fromJSON(const boost::json::value& value, std::string_view path,
                                    json::Date now);
    static CoreInviteEntry fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreInviteEntry&, const CoreInviteEntry&) = default;
};

} // namespace pelko
