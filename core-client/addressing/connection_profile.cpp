#include "core-client/addressing/connection_profile.h"

#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <array>
#include <boost/json/value.hpp>

namespace pelko {
namespace {

constexpr std::array<std::string_view, 3> kCaseKeys{"localSocket", "direct", "relay"};

} // namespace

std::string CoreConnectionProfile::link() const {
    if (const auto* socket = asLocalSocket())
        return socket->path;
    if (const auto* host = asDirect())
        return host->link();
    return asRelay()->link();
}

std::optional<Uuid> CoreConnectionProfile::credentialReference() const {
    if (const auto* host = asDirect())
        return host->credentialReference();
    if (const auto* host = asRelay())
        return host->credentialReference();
    return std::nullopt;
}

std::optional<CoreConnectionProfile::TrustPin> CoreConnectionProfile::trustPin() const {
    auto pin = [](const auto& host) {
        return TrustPin{host.hostID(), host.hostPublicKey(), host.credentialReference(),
                        host.trust()};
    };
    if (const auto* host = asDirect())
        return pin(*host);
    if (const auto* host = asRelay())
        return pin(*host);
    return std::nullopt;
}

std::optional<CoreTrustContext> CoreConnectionProfile::trust() const {
    if (const auto* host = asDirect())
        return host->trust();
    if (const auto* host = asRelay())
        return host->trust();
    return std::nullopt;
}

boost::json::value CoreConnectionProfile::toJSON() const {
    boost::json::object o;
    if (const auto* socket = asLocalSocket())
        o["localSocket"] = boost::json::object{{"path", socket->path}};
    else if (const auto* host = asDirect())
        o["direct"] = boost::json::object{{"_0", host->toJSON()}};
    else
        o["relay"] = boost::json::object{{"_0", asRelay()->toJSON()}};
    return o;
}

CoreConnectionProfile CoreConnectionProfile::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader r(value, path);
    std::string_view found;
    int count = 0;
    for (auto key : kCaseKeys) {
        if (r.contains(key)) {
            found = key;
            ++count;
        }
    }
    if (count != 1) {
        throw json::JsonError(json::JsonErrorCase::wrongType, r.path(),
                              "Invalid number of keys found, expected one.");
    }
    auto nested = r.object(found);
    if (found == "localSocket")
        return localSocket(nested.string("path"));
    if (found == "direct")
        return direct(CoreDirectHost::fromJSON(nested.value("_0"), nested.pathOf("_0")));
    return relay(CoreRelayHost::fromJSON(nested.value("_0"), nested.pathOf("_0")));
}

boost::json::value CoreHostProfile::toJSON() const {
    return boost::json::object{
        {"id", json::fromUuid(id)}, {"name", name}, {"connection", connection.toJSON()}};
}

CoreHostProfile CoreHostProfile::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    auto id = r.uuid("id");
    auto name = r.string("name");
    auto connection =
        CoreConnectionProfile::fromJSON(r.value("connection"), r.pathOf("connection"));
    return CoreHostProfile{id, std::move(name), std::move(connection)};
}

} // namespace pelko
