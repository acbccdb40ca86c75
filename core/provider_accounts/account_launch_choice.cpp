/*
 * Converts the launch choice and the launch selection to JSON objects and back, using the same
 * keys in both directions.
 */
#include "core/provider_accounts/account_launch_choice.h"

#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>

namespace pelko {

boost::json::value CoreAccountLaunchChoice::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["label"] = label;
    o["provider"] = provider;
    o["isPool"] = isPool;
    return o;
}

// The values fill the struct by position. The first three are all strings, so a swapped pair would
// still build; keep them in member order.
CoreAccountLaunchChoice CoreAccountLaunchChoice::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader r(value, path);
    return {r.string("id"), r.string("label"), r.string("provider"), r.boolean("isPool")};
}

boost::json::value CoreAccountLaunchSelection::toJSON() const {
    boost::json::object o;
    // An unset account or pool leaves its key out, and the optional reads in fromJSON match that.
    json::setIfPresent(o, "accountID", accountID);
    json::setIfPresent(o, "poolID", poolID);
    o["revision"] = revision;
    return o;
}

CoreAccountLaunchSelection CoreAccountLaunchSelection::fromJSON(const boost::json::value& value,
                                                                std::string_view path) {
    json::ObjectReader r(value, path);
    return {r.optionalString("accountID"), r.optionalString("poolID"),
            r.integer<std::uint64_t>("revision")};
}

} // namespace pelko
