#pragma once

// The hello exchange: the first request on a connection, and the check of the host's reply.

#include "core/base/bytes.h"
#include "core/base/enum_names.h"
#include "core/base/error.h"
#include "core/base/uuid.h"

#include <array>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreCompatibilityFailureCase { incompatibleProtocol };

class CoreCompatibilityFailure final : public CaseError<CoreCompatibilityFailureCase> {
  public:
    using Case = CoreCompatibilityFailureCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreCompatibility.Failure"; }
};

struct CoreCompatibility {
    CoreCompatibility() = delete;
    using Failure = CoreCompatibilityFailure;

    // The compact hello body for the request with this id. Throws NoiseError on a refusal.
    static Bytes hello(const Uuid& requestID);
    // Returns when the reply is compatible; throws Failure(incompatibleProtocol) for a version
    // this client does not speak and NoiseError(malformed) for anything malformed.
    static void readReply(ByteView reply);
};

// How a host's version compares with the one this client ships with.
struct CoreHostVersion {
    enum class Compatibility : std::uint32_t {
        current = 0,           // the host is up to date
        updateAvailable = 1,   // the host runs an older version than `latest`
        updateRequired = 2,    // the host must be updated before it can be used
        appUpdateRequired = 3, // the host speaks a newer protocol; this app must be updated
    };

    Compatibility compatibility = Compatibility::updateRequired;
    std::string latest;
    std::uint32_t latestBuild = 0;
    std::uint32_t protocolVersion = 0;

    // Never fails: a refusal or an unreadable answer asks for a host update.
    CoreHostVersion(std::string_view version, std::uint32_t protocol);

    friend bool operator==(const CoreHostVersion&, const CoreHostVersion&) = default;
};

// What kind of computer a host runs on.
enum class CoreComputerHardware {
    other,
    macStudio,
    macMini,
    macbook,
    imac,
    linuxDesktop,
    miniPC,
    server,
};

inline constexpr EnumNames<CoreComputerHardware, 8> kCoreComputerHardwareRaw = {{
    {CoreComputerHardware::other, "other"},
    {CoreComputerHardware::macStudio, "mac_studio"},
    {CoreComputerHardware::macMini, "mac_mini"},
    {CoreComputerHardware::macbook, "macbook"},
    {CoreComputerHardware::imac, "imac"},
    {CoreComputerHardware::linuxDesktop, "linux_desktop"},
    {CoreComputerHardware::miniPC, "mini_pc"},
    {CoreComputerHardware::server, "server"},
}};
static_assert(namesEveryCase(kCoreComputerHardwareRaw, CoreComputerHardware::server));

std::string_view rawValue(CoreComputerHardware hardware);
// Exact raw text only; anything else gives nullopt.
std::optional<CoreComputerHardware> coreComputerHardware(std::string_view raw);

// JSON coding by raw value; decoding an unknown text throws json::JsonError(invalidValue).
boost::json::value toJSON(CoreComputerHardware hardware);
CoreComputerHardware computerHardwareFromJSON(const boost::json::value& value,
                                              std::string_view path);

} // namespace pelko

template <> struct std::hash<pelko::CoreComputerHardware> {
    std::size_t operator()(pelko::CoreComputerHardware h) const noexcept {
        return std::hash<std::string_view>{}(pelko::rawValue(h));
    }
};
