#pragma once

// The JSON shape direct and relay hosts share: four host keys, written flat without a trust
// context, or under "generation" with "version": 2.

#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <array>
#include <boost/json/object.hpp>
#include <string_view>

namespace pelko::addressing {

inline constexpr std::array<std::string_view, 4> kHostKeys{"endpoint", "hostID", "hostPublicKey",
                                                           "credentialReference"};

template <class Host> void writeHostKeys(boost::json::object& o, const Host& host) {
    o["endpoint"] = host.endpoint().toJSON();
    o["hostID"] = host.hostID().toJSON();
    o["hostPublicKey"] = json::fromBytes(host.hostPublicKey());
    o["credentialReference"] = json::fromUuid(host.credentialReference());
}

// True for the flat shape ("version" absent, null or 1, and no "generation"), false for the
// generation shape ("version" 2 and no host key at the top); anything else throws
// CoreConnectionError invalidProfile.
bool readsFlat(const json::ObjectReader& r);

} // namespace pelko::addressing
