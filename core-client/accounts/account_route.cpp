/*
 * Decodes the host's account routes from a reply body and gives the wire names of their enum
 * values. readAccountRoutes parses the body and hands each element of "routes" to
 * CoreAccountRoute::fromJSON, together with the path that errors report. Only "provider" is
 * required of a route. Nothing here checks one field against another.
 */
#include "core-client/accounts/account_route.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

using Basis = CoreAccountRoute::Basis;
using Blocked = CoreAccountRoute::Blocked;

// Used in both directions: fromJSON looks a name up here and rawValue gives it back, so the two
// cannot drift apart. A new Basis needs an entry and a larger count.
constexpr EnumNames<Basis, 5> kBases{{
    {Basis::ambient, "ambient"},
    {Basis::mostHeadroom, "most_headroom"},
    {Basis::onlyAvailable, "only_available"},
    {Basis::inOrder, "in_order"},
    {Basis::unknownLimits, "unknown_limits"},
}};

constexpr EnumNames<Blocked, 3> kBlocks{{
    {Blocked::noEligibleAccount, "no_eligible_account"},
    {Blocked::capacityUnavailable, "capacity_unavailable"},
    {Blocked::capacityUnknown, "capacity_unknown"},
}};

} // namespace

std::string_view rawValue(Basis basis) {
    return enumName(basis, kBases);
}

std::string_view rawValue(Blocked blocked) {
    return enumName(blocked, kBlocks);
}

CoreAccountRoute CoreAccountRoute::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader r(value, path);
    CoreAccountRoute out;
    out.provider = r.string("provider");
    out.basis = r.optionalRaw("basis", kBases);
    out.pool = r.optionalString("pool");
    out.account = r.optionalString("account");
    out.label = r.optionalString("label");
    out.blocked = r.optionalRaw("blocked", kBlocks);
    // Seconds since 1970 taken as they are; 60.5 is no time of this field.
    if (auto seconds = r.optionalInteger<std::int64_t>("next_reset"))
        out.nextReset = std::chrono::sys_seconds(std::chrono::seconds(*seconds));
    return out;
}

std::vector<CoreAccountRoute> readAccountRoutes(std::string_view body) {
    const boost::json::value document = json::parse(body);
    json::ObjectReader r(document);
    // An error in one route leaves through the list, so no shorter list is ever returned.
    return r.list("routes", [](const boost::json::value& v, const std::string& path) {
        return CoreAccountRoute::fromJSON(v, path);
    });
}

} // namespace pelko
