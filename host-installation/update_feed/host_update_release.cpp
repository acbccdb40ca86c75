/*
 * Turns a release description from JSON into HostUpdateRelease and back. Reading goes from the
 * release down to its target entries and then to their artifacts, and each level wraps its value
 * in an ObjectReader and hands its path down so that an error can name the nested member. The
 * first missing or mistyped required member throws, so a caller gets a whole release or none. Only
 * the shape is checked here: a schema of 2, a size of 0 or a short digest is read without
 * complaint, and judging such values is left to HostUpdateFeed::verify.
 */
#include "host-installation/update_feed/host_update_release.h"

#include "core/json/json_reader.h"

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

namespace pelko {
namespace {

using json::ObjectReader;

std::string readURL(const ObjectReader& r, std::string_view key) {
    std::string text = r.string(key);
    if (!boost::urls::parse_uri_reference(text))
        json::detail::throwWrongType(r.pathOf(key), "a URL");
    return text;
}

// A text with fractional seconds, such as "2026-05-01T12:30:00.5Z", fails to parse and throws.
json::Date readInternetDate(const ObjectReader& r, std::string_view key) {
    auto date = json::parseInternetDateTime(r.string(key));
    if (!date)
        json::detail::throwWrongType(r.pathOf(key), "an internet date-time");
    return *date;
}

// Builds the map for "targets" and "bundle_targets". `each` receives the member's value along with
// the path joined from the map's key and the member's name.
template <class T, class Each>
std::map<std::string, T> readMap(const ObjectReader& r, std::string_view key, Each each) {
    std::map<std::string, T> out;
    const std::string path = r.pathOf(key);
    for (const auto& [name, value] : r.object(key).raw())
        out.emplace(std::string(name), each(value, json::joinKey(path, name)));
    return out;
}

} // namespace

HostUpdateRelease::Artifact HostUpdateRelease::Artifact::fromJSON(const boost::json::value& value,
                                                                  std::string_view path) {
    ObjectReader r(value, path);
    Artifact a;
    a.url = readURL(r, "url");
    a.sha256 = r.string("sha256");
    a.size = r.integer<std::int64_t>("size");
    a.filename = r.optionalString("filename");
    return a;
}

boost::json::value HostUpdateRelease::Artifact::toJSON() const {
    boost::json::object o;
    o["url"] = url;
    o["sha256"] = sha256;
    o["size"] = size;
    json::setIfPresent(o, "filename", filename);
    return o;
}

std::optional<HostUpdateRelease::Artifact>
HostUpdateRelease::TargetEntry::preferredArtifact() const {
    if (dmg)
        return dmg;
    if (archPackage)
        return archPackage;
    // May itself be empty, so an entry without downloads gives nullopt and HostUpdateFeed::offer
    // can turn to the bundle targets.
    return tarball;
}

HostUpdateRelease::TargetEntry
HostUpdateRelease::TargetEntry::fromJSON(const boost::json::value& value, std::string_view path) {
    ObjectReader r(value, path);
    TargetEntry e;
    // An absent artifact becomes nullopt, but one that is present and malformed throws instead of
    // being dropped.
    auto artifact = [&](std::string_view key) -> std::optional<Artifact> {
        if (const auto* found = r.optionalValue(key))
            return Artifact::fromJSON(*found, r.pathOf(key));
        return std::nullopt;
    };
    e.dmg = artifact("dmg");
    e.tarball = artifact("tarball");
    e.archPackage = artifact("arch_package");
    return e;
}

boost::json::value HostUpdateRelease::TargetEntry::toJSON() const {
    boost::json::object o;
    json::setIfPresent(o, "dmg", dmg);
    json::setIfPresent(o, "tarball", tarball);
    json::setIfPresent(o, "arch_package", archPackage);
    return o;
}

HostUpdateRelease HostUpdateRelease::fromJSON(const boost::json::value& value) {
    ObjectReader r(value);
    HostUpdateRelease release;
    release.schema = r.integer<std::int64_t>("schema");
    release.product = r.string("product");
    release.teamID = r.string("team_id");
    release.version = r.string("version");
    release.build = r.integer<std::int64_t>("build");
    release.protocolVersion = r.integer<std::int64_t>("protocol_version");
    release.published = readInternetDate(r, "published");
    release.notes = r.string("notes");
    release.targets = readMap<TargetEntry>(r, "targets", [](const auto& v, const std::string& p) {
        return TargetEntry::fromJSON(v, p);
    });
    // A null here counts as absent and leaves the optional empty.
    if (r.optionalValue("bundle_targets")) {
        release.bundleTargets =
            readMap<Artifact>(r, "bundle_targets", [](const auto& v, const std::string& p) {
                return Artifact::fromJSON(v, p);
            });
    }
    return release;
}

boost::json::value HostUpdateRelease::toJSON() const {
    boost::json::object o;
    o["schema"] = schema;
    o["product"] = product;
    o["team_id"] = teamID;
    o["version"] = version;
    o["build"] = build;
    o["protocol_version"] = protocolVersion;
    // Must stay in the form readInternetDate accepts, or a written release could not be read
    // again.
    o["published"] = json::formatInternetDateTime(published);
    o["notes"] = notes;
    boost::json::object targetsObject;
    for (const auto& [key, entry] : targets)
        targetsObject[key] = entry.toJSON();
    o["targets"] = std::move(targetsObject);
    // An empty map is still written, which keeps "no bundle targets" and "an empty set of them"
    // apart after a round trip.
    if (bundleTargets) {
        boost::json::object bundles;
        for (const auto& [key, artifact] : *bundleTargets)
            bundles[key] = artifact.toJSON();
        o["bundle_targets"] = std::move(bundles);
    }
    return o;
}

} // namespace pelko
