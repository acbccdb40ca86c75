#pragma once

// What a host says about itself when a connection opens, and the detail it gives when it refuses
// one.

#include "core-client/addressing/connection_failure.h"
#include "core/base/bytes.h"
#include "core/channel/core_compatibility.h"
#include "core/identity/core_identity.h"

#include <boost/json/fwd.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// Every key is optional: a missing key or a null leaves its field empty.
struct CoreHostHello {
    std::optional<std::string> name;                      // "host_name"
    std::optional<std::string> version;                   // "version"
    std::optional<std::uint32_t> hostBuild;               // "host_build"
    std::optional<std::uint32_t> releaseProtocol;         // "release_protocol"
    std::optional<std::vector<std::string>> capabilities; // "capabilities"
    std::optional<std::int64_t> resetAtSeconds;           // "reset_at", seconds since 1970
    std::optional<std::string> replacesHex;               // "replaces"

    // Whether "capabilities" lists `capability`; a hello without the key offers nothing.
    bool offers(std::string_view capability) const;
    // The classification of version and release protocol, when the hello has both.
    std::optional<CoreHostVersion> hostVersion() const;
    // The replaced host's identity; nothing unless "replaces" is 32 hexadecimal digits.
    std::optional<CoreIdentity> replaces() const;
    std::optional<std::chrono::system_clock::time_point> resetAt() const;
    // What the connection failures read of it.
    CoreConnectionFailure::HelloVersion versionFacts() const { return {version, releaseProtocol}; }

    // A mistyped or out-of-range value throws the JSON layer's error.
    static CoreHostHello fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreHostHello&, const CoreHostHello&) = default;
};

struct CoreHostRefusalDetail {
    std::optional<std::string> error;          // "error"
    std::optional<std::string> stateDirectory; // "state_dir"

    static CoreHostRefusalDetail fromJSON(const boost::json::value& value,
                                          std::string_view path = {});

    friend bool operator==(const CoreHostRefusalDetail&, const CoreHostRefusalDetail&) = default;
};

// Reads the body of a hello reply: the native compatibility check first, then the hello JSON.
// A protocol this engine does not speak throws LocalCoreError host "IncompatibleProtocol"; a
// body the check finds malformed throws its NoiseError; a body that is not hello JSON throws the
// JSON layer's error.
CoreHostHello decodeHello(ByteView body);

} // namespace pelko
