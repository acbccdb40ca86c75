/*
 * Reads, writes and checks permission modes and the challenges that confirm them. Reading settles
 * only that the fields have the right form; lengths and the fit of risk and confirmation are
 * judged by isValid, which fromJSON does not call.
 */
#include "core-client/session_features/permission_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/policy/carrier_policy.h"

namespace pelko {
namespace {

using Confirmation = CorePermissionMode::Confirmation;
using Risk = CorePermissionMode::Risk;

constexpr EnumNames<Confirmation, 2> kConfirmations{{
    {Confirmation::simple, "simple"},
    {Confirmation::named, "named"},
}};

// Both bounds are inclusive and count bytes, not characters.
bool sized(const std::string& text, std::size_t least, std::size_t most) {
    return text.size() >= least && text.size() <= most;
}

} // namespace

bool CorePermissionMode::isValid() const {
    if (!sized(id, 1, 64) || !sized(label, 1, 64) || detail.size() > 256)
        return false;
    // The confirmation has to fit the risk: normal allows none, elevated needs one of either kind,
    // and bypass needs the named one.
    switch (risk) {
    case Risk::normal:
        return !confirmation;
    case Risk::elevated:
        return confirmation.has_value();
    case Risk::bypass:
        return confirmation == Confirmation::named;
    }
    // Only a risk outside the enumeration gets here, and it is refused.
    return false;
}

CorePermissionMode CorePermissionMode::fromJSON(const boost::json::value& value,
                                                std::string_view path) {
    json::ObjectReader r(value, path);
    CorePermissionMode out;
    out.id = r.string("id");
    out.label = r.string("label");
    out.detail = r.string("detail");
    out.risk = CoreSessionPermission::readRisk(r.value("risk"), r.pathOf("risk"));
    out.confirmation = r.optionalRaw("confirmation", kConfirmations);
    out.switchable = r.boolean("switchable");
    return out;
}

boost::json::object CorePermissionMode::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["label"] = label;
    o["detail"] = detail;
    o["risk"] = CoreSessionPermission::rawValue(risk);
    // Without a confirmation the key is left out, which fromJSON reads back as absent.
    if (confirmation)
        o["confirmation"] = enumName(*confirmation, kConfirmations);
    o["switchable"] = switchable;
    return o;
}

bool CorePermissionChallenge::isValid() const {
    // The token's exact length and the phrase's bound are the native core's client limits.
    return challenge.size() == CoreClientLimits::limit32() &&
           sized(phrase, 1, CoreClientLimits::limit192()) && sized(mode, 1, 64);
}

CorePermissionChallenge CorePermissionChallenge::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader r(value, path);
    // The three strings are passed by position, so swapping two of them would still compile.
    return {r.string("challenge"), r.string("phrase"), r.string("mode")};
}

boost::json::object CorePermissionChallenge::toJSON() const {
    return {{"challenge", challenge}, {"phrase", phrase}, {"mode", mode}};
}

} // namespace pelko
