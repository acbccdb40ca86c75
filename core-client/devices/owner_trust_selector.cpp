/*
 * Builds the selector's JSON; Boost.JSON keeps insertion order, so assignment order is output
 * order.
 */
#include "core-client/devices/owner_trust_selector.h"

#include <boost/json/value.hpp>

namespace pelko {

boost::json::value CoreOwnerTrustSelector::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["serial"] = serial;
    return o;
}

} // namespace pelko
