#pragma once

// The trust generation an owner-trust request is made under.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>

namespace pelko {

struct CoreOwnerTrustSelector {
    // The candidate generation's identifier, 32 lower-case hexadecimal digits.
    std::string id;
    std::uint32_t serial = 0;

    // "id" first, then "serial"; only ever written.
    boost::json::value toJSON() const;

    friend bool operator==(const CoreOwnerTrustSelector&, const CoreOwnerTrustSelector&) = default;
};

} // namespace pelko
