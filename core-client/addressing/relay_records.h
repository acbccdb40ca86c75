#pragma once

#include "core-client/addressing/relay_endpoint.h"

#include <boost/json/object.hpp>

namespace pelko {

// Relay records that requests and replies carry, kept whole until relay addressing models them.
struct CoreRelayRetirementWire {
    boost::json::object fields;
    friend bool operator==(const CoreRelayRetirementWire&,
                           const CoreRelayRetirementWire&) = default;
};
struct CoreRelayStatusWire {
    boost::json::object fields;
    friend bool operator==(const CoreRelayStatusWire&, const CoreRelayStatusWire&) = default;
};

} // namespace pelko
