#include "core-client/accounts/provider_settings.h"

#include "core/json/json_reader.h"

#include <array>

namespace pelko {
namespace {

bool validText(const std::optional<std::string>& text) {
    if (!text)
        return true;
    if (text->empty() || text->size() > 256)
        return false;
    for (unsigned char c : *text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool CoreProviderSettings::isValid() const {
    return validText(model) && validText(effort) && validText(providerID) && validText(variant) &&
           validText(permission);
}

CoreProviderSettings CoreProviderSettings::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    json::ObjectReader r(value, path);
    CoreProviderSettings out;
    out.model = r.optionalString("model");
    out.effort = r.optionalString("effort");
    out.providerID = r.optionalString("provider_id");
    out.variant = r.optionalString("variant");
    out.permission = r.optionalString("permission");
    return out;
}

boost::json::object CoreProviderSettings::toJSON() const {
    boost::json::object o;
    json::setIfPresent(o, "model", model);
    json::setIfPresent(o, "effort", effort);
    json::setIfPresent(o, "provider_id", providerID);
    json::setIfPresent(o, "variant", variant);
    json::setIfPresent(o, "permission", permission);
    return o;
}

} // namespace pelko
