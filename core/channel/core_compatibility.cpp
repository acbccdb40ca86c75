/*
 * Builds and checks the hello exchange, judges a host's version and converts computer hardware to
 * and from text. The C core does the protocol work: each wrapper passes pointers with signed
 * lengths, then turns a bad status into an exception or, for the host version, into default
 * values. No state is kept between calls. The hardware functions share one name table, so plain
 * text and JSON agree.
 */
#include "core/channel/core_compatibility.h"

#include "core/base/utf8.h"
#include "core/errors/noise_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/json/value.hpp>
#include <pelko/carrier_policy.h>
#include <pelko/hello.h>

namespace pelko {

namespace {
constexpr std::size_t kHelloCapacity = 1024;
} // namespace

std::string CoreCompatibilityFailure::description() const {
    return "The host speaks a protocol version this app does not support.";
}

Bytes CoreCompatibility::hello(const Uuid& requestID) {
    std::string id = requestID.string();
    // The buffer is sized before the call because the core writes straight into it; the reported
    // length then trims it.
    Bytes out(kHelloCapacity);
    ptrdiff_t length = 0;
    NoiseError::check(pelko_compat_hello(reinterpret_cast<const std::uint8_t*>(id.data()),
                                         static_cast<ptrdiff_t>(id.size()), out.data(),
                                         static_cast<ptrdiff_t>(out.size()), &length));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void CoreCompatibility::readReply(ByteView reply) {
    Bytes arena(PELKO_COMPAT_ARENA);
    pelko_status status =
        pelko_compat_reply_check(reply.data(), static_cast<ptrdiff_t>(reply.size()), arena.data(),
                                 static_cast<ptrdiff_t>(arena.size()));
    // Tested before the general failure so that a version mismatch keeps its own error and does
    // not turn into malformed.
    if (status == PELKO_UNSUPPORTED_VERSION)
        throw Failure(Failure::Case::incompatibleProtocol);
    if (status != PELKO_OK)
        throw NoiseError(NoiseError::Case::malformed);
}

// Members are assigned only after every check has passed, so an early return leaves the defaults
// as a whole: updateRequired, an empty latest and zero numbers.
CoreHostVersion::CoreHostVersion(std::string_view version, std::uint32_t protocol) {
    pelko_host_version_record record{};
    pelko_status status =
        pelko_host_version(reinterpret_cast<const std::uint8_t*>(version.data()),
                           static_cast<ptrdiff_t>(version.size()), protocol, &record);
    // The bound of 3 keeps the later cast inside the enum, and the length bound keeps the text
    // copy inside the record.
    if (status != PELKO_OK || record.compatibility > 3 ||
        record.latest_length > sizeof record.latest_text) {
        return;
    }
    std::string text(reinterpret_cast<const char*>(record.latest_text), record.latest_length);
    if (!isValidUTF8(text))
        return;
    compatibility = static_cast<Compatibility>(record.compatibility);
    latest = std::move(text);
    latestBuild = record.latest_build;
    protocolVersion = record.protocol;
}

std::string_view rawValue(CoreComputerHardware hardware) {
    const std::string_view raw = enumName(hardware, kCoreComputerHardwareRaw);
    return raw.empty() ? "other" : raw;
}

std::optional<CoreComputerHardware> coreComputerHardware(std::string_view raw) {
    return enumFromName(raw, kCoreComputerHardwareRaw);
}

boost::json::value toJSON(CoreComputerHardware hardware) {
    return boost::json::value(rawValue(hardware));
}

CoreComputerHardware computerHardwareFromJSON(const boost::json::value& value,
                                              std::string_view path) {
    std::string raw = json::readString(value, path);
    auto hardware = coreComputerHardware(raw);
    if (!hardware) {
        throw json::JsonError(json::JsonErrorCase::invalidValue, std::string(path),
                              "unknown computer hardware");
    }
    return *hardware;
}

} // namespace pelko
