/*
 * Turns the body of a hello reply into a CoreHostHello and answers questions from its optional
 * fields. decodeHello runs the compatibility check on the raw bytes first, then parses the same
 * bytes as JSON for fromJSON to read key by key. The accessors compute their answers at each call,
 * and what they cannot use, such as a malformed identity, comes back as nothing instead of failing
 * the whole hello.
 */
#include "core-client/host/host_hello.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <boost/json/value.hpp>

namespace pelko {

std::optional<CoreHostVersion> CoreHostHello::hostVersion() const {
    if (!version || !releaseProtocol)
        return std::nullopt;
    return CoreHostVersion(*version, *releaseProtocol);
}

bool CoreHostHello::offers(std::string_view capability) const {
    return capabilities &&
           std::find(capabilities->begin(), capabilities->end(), capability) != capabilities->end();
}

std::optional<CoreIdentity> CoreHostHello::replaces() const {
    if (!replacesHex || replacesHex->size() != 32)
        return std::nullopt;
    try {
        return CoreIdentity::fromHex(*replacesHex);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::chrono::system_clock::time_point> CoreHostHello::resetAt() const {
    using Clock = std::chrono::system_clock;
    // The clock's ticks cover about 292 years either side of 1970; a moment beyond them has no
    // time point.
    constexpr auto kLimit =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    // Compared in whole seconds, before the conversion below multiplies them into clock ticks,
    // because that product would overflow beyond the limit.
    if (!resetAtSeconds || *resetAtSeconds > kLimit || *resetAtSeconds < -kLimit)
        return std::nullopt;
    return Clock::time_point(Clock::duration(std::chrono::seconds(*resetAtSeconds)));
}

CoreHostHello CoreHostHello::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    CoreHostHello hello;
    hello.name = r.optionalString("host_name");
    hello.version = r.optionalString("version");
    hello.hostBuild = r.optionalInteger<std::uint32_t>("host_build");
    hello.releaseProtocol = r.optionalInteger<std::uint32_t>("release_protocol");
    // Without the key the optional stays empty, which equality tells apart from an empty list,
    // though offers() answers false for both.
    if (r.has("capabilities"))
        hello.capabilities = r.list("capabilities", json::readString);
    hello.resetAtSeconds = r.optionalInteger<std::int64_t>("reset_at");
    hello.replacesHex = r.optionalString("replaces");
    return hello;
}

CoreHostRefusalDetail CoreHostRefusalDetail::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader r(value, path);
    return {r.optionalString("error"), r.optionalString("state_dir")};
}

CoreHostHello decodeHello(ByteView body) {
    try {
        // Only the check's own Failure is translated; its other errors pass through, and nothing
        // is parsed after either.
        CoreCompatibility::readReply(body);
    } catch (const CoreCompatibility::Failure&) {
        throw LocalCoreError::host("IncompatibleProtocol");
    }
    return CoreHostHello::fromJSON(json::parse(body));
}

} // namespace pelko
