/*
 * Sorts a host's refusal code, together with what its hello said about its version, into the
 * failure shown to the user. Codes that name the outdated side are matched first, then the state
 * and device codes, then those that leave the side open and need the version comparison. A code
 * that matches nothing is kept as text, so no refusal is lost.
 */
#include "core-client/addressing/connection_failure.h"

#include "core/channel/core_compatibility.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "core/relay/core_relay_connection_failure.h"

#include <array>

namespace pelko {
namespace {

using Case = CoreConnectionFailure::Case;

constexpr platform::LocalizedText kTheComputer{"g.eeb1b959cf2c8055633b", "the computer",
                                               "CoreRequestBubble: footer."};

// A missing hello and a hello without a version both give an empty result.
std::optional<std::string> helloVersion(const CoreConnectionFailure::HelloVersion* hello) {
    return hello ? hello->version : std::nullopt;
}

} // namespace

std::string CoreConnectionFailure::latestKnownHostVersion() {
    // The object is built only to read `latest`; its compatibility result is not used.
    return CoreHostVersion("", 0).latest;
}

std::optional<CoreConnectionFailure>
CoreConnectionFailure::upgradeCodes(std::string_view code, const HelloVersion* hello) {
    // These codes already say which side is outdated, so the hello only supplies the version to
    // show and may be null.
    if (code == "HostUpgradeRequired" || code == "TerminalHostUpgradeRequired" ||
        code == "RequiredCapabilityUnavailable") {
        return hostUpdateRequired(helloVersion(hello), latestKnownHostVersion());
    }
    if (code == "ClientUpgradeRequired" || code == "TerminalClientUpgradeRequired")
        return appUpdateRequired(helloVersion(hello));
    return std::nullopt;
}

CoreConnectionFailure CoreConnectionFailure::versionMismatch(const HelloVersion* hello) {
    // Both values are needed to classify the host. With a version but no protocol, the result is a
    // host update that still shows the reported version.
    if (hello && hello->version && hello->releaseProtocol) {
        CoreHostVersion classified(*hello->version, *hello->releaseProtocol);
        if (classified.compatibility == CoreHostVersion::Compatibility::appUpdateRequired)
            return appUpdateRequired(hello->version);
        return hostUpdateRequired(hello->version, classified.latest);
    }
    return hostUpdateRequired(helloVersion(hello), latestKnownHostVersion());
}

CoreConnectionFailure CoreConnectionFailure::fromCode(std::string_view code,
                                                      const HelloVersion* hello,
                                                      std::optional<std::string> stateDirectory) {
    if (auto upgrade = upgradeCodes(code, hello))
        return *upgrade;
    if (code == "IncompatibleHostState")
        return storageResetRequired(std::move(stateDirectory));
    struct Row {
        std::string_view code;
        Case failure;
    };
    // These failures carry no details, so the case alone is enough.
    static constexpr std::array<Row, 4> kDevice{{
        {"DeviceRevoked", Case::deviceRevoked},
        {"UnknownDevice", Case::deviceUnknown},
        {"DeviceNotApproved", Case::devicePending},
        {"WrongHost", Case::hostIdentityChanged},
    }};
    for (const auto& row : kDevice) {
        if (row.code == code)
            return simple(row.failure);
    }
    // These codes do not say which side is outdated, so the hello decides, with the host as the
    // fallback.
    if (code == "HostObservationUpgradeRequired" || code == "EnrollmentUpgradeRequired" ||
        code == "ProviderSettingsUpgradeRequired") {
        return versionMismatch(hello);
    }
    return other(std::string(code));
}

std::optional<std::string> CoreConnectionFailure::updateAdvice() const {
    switch (failure) {
    case Case::appUpdateRequired:
        return platform::localized(coreRelayUnsupportedProtocolText());
    case Case::hostUpdateRequired:
        return PelkoCopy::updatePelkoHostOnTo_f9908f(platform::localized(kTheComputer),
                                                     appHostVersion);
    // A case added later gives no advice until it is listed above.
    default:
        return std::nullopt;
    }
}

} // namespace pelko
