/*
 * Converts the account configuration to and from JSON with snake_case keys, the configuration
 * handing each account and pool to that record's own converter. Reading passes a path down through
 * every level, so that an error can name the exact member. Writing puts out every field, including
 * those that reading may find absent and replace with a default.
 */
#include "core/provider_accounts/provider_account_configuration.h"

#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>

namespace pelko {
namespace {

// Reads a list of strings, giving each item its own indexed path, so a wrong type at index 2 is
// reported there and not against the whole list.
std::vector<std::string> texts(const boost::json::array& items, const std::string& path) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        out.push_back(json::readString(items[i], json::joinIndex(path, i)));
    return out;
}

} // namespace

boost::json::value CoreProviderAccountReference::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["adapter"] = adapter;
    o["label"] = label;
    o["enabled"] = enabled;
    o["exclusive_credentials"] = exclusiveCredentials;
    return o;
}

CoreProviderAccountReference CoreProviderAccountReference::fromJSON(const boost::json::value& value,
                                                                    std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderAccountReference out;
    out.id = r.string("id");
    out.adapter = r.string("adapter");
    out.label = r.string("label");
    // Absent flags take the same defaults as the struct's fields: an account with only its three
    // texts is enabled and does not have exclusive credentials.
    out.enabled = r.optionalBoolean("enabled").value_or(true);
    out.exclusiveCredentials = r.optionalBoolean("exclusive_credentials").value_or(false);
    return out;
}

boost::json::value CoreProviderAccountPool::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["label"] = label;
    // Boost.JSON objects keep insertion order, so the order of these assignments is the order
    // written; moving a line changes the text.
    o["members"] = json::arrayOf(members);
    o["projects"] = json::arrayOf(projects);
    o["default_for_host"] = defaultForHost;
    o["allow_unknown_capacity"] = allowUnknownCapacity;
    return o;
}

CoreProviderAccountPool CoreProviderAccountPool::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderAccountPool out;
    out.id = r.string("id");
    out.label = r.string("label");
    // Members are read unconditionally, while projects below may be absent and then stay an empty
    // list. An empty "members" array is accepted here.
    out.members = texts(r.array("members"), r.pathOf("members"));
    out.allowUnknownCapacity = r.optionalBoolean("allow_unknown_capacity").value_or(false);
    out.defaultForHost = r.optionalBoolean("default_for_host").value_or(false);
    if (const auto* projects = r.optionalValue("projects"))
        out.projects = texts(json::asArray(*projects, r.pathOf("projects")), r.pathOf("projects"));
    return out;
}

boost::json::value CoreProviderAccountConfiguration::toJSON() const {
    boost::json::object o;
    o["revision"] = revision;
    o["accounts"] = json::toJSONArray(accounts);
    o["pools"] = json::toJSONArray(pools);
    return o;
}

CoreProviderAccountConfiguration
CoreProviderAccountConfiguration::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderAccountConfiguration out;
    out.revision = r.integer<std::uint64_t>("revision");
    // The lambda hands on each element's path, so errors inside an account name its position in
    // the list. Duplicate ids are not looked for.
    out.accounts = r.list("accounts", [](const boost::json::value& v, const std::string& at) {
        return CoreProviderAccountReference::fromJSON(v, at);
    });
    out.pools = r.list("pools", [](const boost::json::value& v, const std::string& at) {
        return CoreProviderAccountPool::fromJSON(v, at);
    });
    return out;
}

} // namespace pelko
