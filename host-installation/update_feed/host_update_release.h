#pragma once

// A release of the host as the signed update feed describes it: version, build, notes and the
// downloads per target ("macos-arm64", "linux-x86_64", ...). Read from and written to JSON under
// the feed's snake_case keys; absent optional members are left out when written.

#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pelko {

struct HostUpdateRelease {
    struct Artifact {
        std::string url;
        std::string sha256;
        std::int64_t size = 0;
        std::optional<std::string> filename;

        Artifact() = default;
        Artifact(std::string url, std::string sha256, std::int64_t size,
                 std::optional<std::string> filename = std::nullopt)
            : url(std::move(url)), sha256(std::move(sha256)), size(size),
              filename(std::move(filename)) {}

        static Artifact fromJSON(const boost::json::value& value, std::string_view path = {});
        boost::json::value toJSON() const;
        friend bool operator==(const Artifact&, const Artifact&) = default;
    };

    struct TargetEntry {
        std::optional<Artifact> dmg;
        std::optional<Artifact> tarball;
        std::optional<Artifact> archPackage;

        TargetEntry() = default;
        TargetEntry(std::optional<Artifact> dmg, std::optional<Artifact> tarball,
                    std::optional<Artifact> archPackage)
            : dmg(std::move(dmg)), tarball(std::move(tarball)),
              archPackage(std::move(archPackage)) {}

        // The disk image, else the package, else the archive.
        std::optional<Artifact> preferredArtifact() const;

        static TargetEntry fromJSON(const boost::json::value& value, std::string_view path = {});
        boost::json::value toJSON() const;
        friend bool operator==(const TargetEntry&, const TargetEntry&) = default;
    };

    std::int64_t schema = 1;
    std::string product;
    std::string teamID;
    std::string version;
    std::int64_t build = 0;
    std::int64_t protocolVersion = 0;
    json::Date published;
    std::string notes;
    std::map<std::string, TargetEntry> targets;
    std::optional<std::map<std::string, Artifact>> bundleTargets;

    // Dates in ISO 8601 internet form without fractions; URLs must parse as URI references.
    // Throws JsonError.
    static HostUpdateRelease fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostUpdateRelease&, const HostUpdateRelease&) = default;
};

} // namespace pelko
