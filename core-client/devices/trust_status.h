#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// The host-key trust status a host reports beside its records, kept whole until trust records
// model it.
struct CoreTrustStatus {
    boost::json::object fields;
    friend bool operator==(const CoreTrustStatus&, const CoreTrustStatus&) = default;
};

} // namespace pelko
