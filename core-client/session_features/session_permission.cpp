#include "core-client/session_features/session_permission.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

using Risk = CoreSessionPermission::Risk;
using Phase = CoreSessionPermission::Phase;

constexpr EnumNames<Risk, 3> kRisks{{
    {Risk::normal, "normal"},
    {Risk::elevated, "elevated"},
    {Risk::bypass, "bypass"},
}};

constexpr EnumNames<Phase, 7> kPhases{{
    {Phase::launched, "launched"},
    {Phase::awaiting, "awaiting"},
    {Phase::applied, "applied"},
    {Phase::refused, "refused"},
    {Phase::uncertain, "uncertain"},
    {Phase::reported, "reported"},
    {Phase::nextTurn, "next_turn"},
}};

} // namespace

Risk CoreSessionPermission::readRisk(const boost::json::value& value, std::string_view path) {
    return json::readRaw(value, path, kRisks);
}

std::string_view CoreSessionPermission::rawValue(Risk risk) {
    return enumName(risk, kRisks);
}

CoreSessionPermission CoreSessionPermission::fromJSON(const boost::json::value& value,
                                                      const std::string& path) {
    json::ObjectReader r(value, path);
    CoreSessionPermission out;
    out.mode = r.string("mode");
    out.label = r.string("label");
    out.risk = r.raw("risk", kRisks);
    out.phase = r.raw("phase", kPhases);
    out.requested = r.optionalString("requested");
    out.requestedLabel = r.optionalString("requested_label");
    out.reason = r.optionalString("reason");
    return out;
}

boost::json::object CoreSessionPermission::toJSON() const {
    boost::json::object o;
    o["mode"] = mode;
    o["label"] = label;
    o["risk"] = enumName(risk, kRisks);
    o["phase"] = enumName(phase, kPhases);
    json::setIfPresent(o, "requested", requested);
    json::setIfPresent(o, "reason", reason);
    json::setIfPresent(o, "requested_label", requestedLabel);
    return o;
}

} // namespace pelko
