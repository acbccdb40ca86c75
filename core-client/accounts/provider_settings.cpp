#include "core-client/accounts/provider_settings.h"

#include "core/json/json_reader.h"

#include <array>

namespace pelko {
namespace {

// Any byte below 0x20 or 0x7F.
bool hasControl(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Texts are looked at in place: a std::string passed for an optional would be copied first.
bool validText(std::string_view text) {
    return !text.empty() && text.size() <= 256 && !hasControl(text);
}

bool validText(const std::optional<std::string>& text) {
    return !text || validText(std::string_view(*text));
}

bool cleanList(const std::vector<std::string>& texts) {
    if (texts.size() > 16)
        return false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!validText(std::string_view(texts[i])))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (texts[j] == texts[i])
                return false;
        }
    }
    return true;
}

boost::json::array textArray(const std::vector<std::string>& texts) {
    boost::json::array out;
    for (const auto& text : texts)
        out.emplace_back(text);
    return out;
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

namespace pelko {

std::string CoreProviderModel::id() const {
    if (!providerID)
        return model;
    return std::to_string(providerID->size()) + ":" + *providerID + model;
}

bool CoreProviderModel::isValid(std::string_view provider) const {
    if (variants && !cleanList(*variants))
        return false;
    if (provider == "opencode") {
        if (!providerID || !validText(providerID) || !efforts.empty() || defaultEffort)
            return false;
    } else if (providerID || (variants && !variants->empty())) {
        return false;
    }
    if (!validText(std::string_view(model)) || !validText(std::string_view(name)) ||
        description.size() > 4096 || hasControl(description))
        return false;
    if (!cleanList(efforts))
        return false;
    if (defaultEffort) {
        bool offered = false;
        for (const auto& effort : efforts)
            offered = offered || effort == *defaultEffort;
        if (!offered)
            return false;
    }
    return true;
}

CoreProviderModel CoreProviderModel::decodeFields(const boost::json::value& value,
                                                  std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderModel out;
    out.model = r.string("model");
    out.name = r.string("name");
    out.description = r.string("description");
    out.efforts = r.strings("efforts");
    out.defaultEffort = r.optionalString("default_effort");
    out.isDefault = r.boolean("is_default");
    out.providerID = r.optionalString("provider_id");
    out.variants = r.optionalStrings("variants");
    return out;
}

CoreProviderModel CoreProviderModel::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    CoreProviderModel out = decodeFields(value, path);
    out.fields = value.get_object();
    return out;
}

CoreProviderModel CoreProviderModel::fromOwnedJSON(boost::json::value&& value,
                                                   std::string_view path) {
    CoreProviderModel out = decodeFields(value, path);
    out.fields = std::move(value.get_object());
    return out;
}

boost::json::object CoreProviderModel::toJSON() const {
    boost::json::object o;
    o["model"] = model;
    o["name"] = name;
    o["description"] = description;
    o["efforts"] = textArray(efforts);
    if (variants)
        o["variants"] = textArray(*variants);
    json::setIfPresent(o, "provider_id", providerID);
    json::setIfPresent(o, "default_effort", defaultEffort);
    o["is_default"] = isDefault;
    return o;
}

} // namespace pelko
