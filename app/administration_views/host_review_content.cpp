/*
 * Turns a prepared administration intent into the title, lines and buttons of its confirmation
 * step. `of` drives the static helpers, which depend on their arguments alone and share no state.
 * The readout serves just to put a name to a device, so a review can still be built without one,
 * using general words instead.
 */
#include "app/administration_views/host_review_content.h"

#include "app/administration_views/administration_views_texts.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/setup_controller/host_setup_words.h"

namespace pelko {

using namespace administration_views_texts;
using platform::localized;
using Kind = HostAdministrationIntent::Kind;

std::optional<std::string>
HostReviewContent::deviceName(const HostAdministrationIntent& intent,
                              const std::optional<HostSetupReadout>& readout) {
    if (!intent.subject || !readout)
        return std::nullopt;
    // The subject is matched as text against the hex form of each listed key, so it has to be
    // spelled exactly as `coreHexString` writes it. The first match wins, and an unlisted key
    // gives no name.
    for (const auto& device : readout->inventory.devices)
        if (coreHexString(device.status.publicKey) == *intent.subject)
            return device.name;
    return std::nullopt;
}

// Approving and revoking name the device, or say "this device" words when it is not listed. Kinds
// without a title of their own take the shared command title with a question mark added.
std::string HostReviewContent::titleOf(const HostAdministrationIntent& intent,
                                       const std::optional<HostSetupReadout>& readout) {
    switch (intent.kind) {
    case Kind::approve:
        return PelkoCopy::approveTitle_2ecb4e(
            deviceName(intent, readout).value_or(localized(kThisDevice)));
    case Kind::revoke:
        return PelkoCopy::removeAccessTitle_f632d2(
            deviceName(intent, readout).value_or(localized(kThisDevice)));
    case Kind::revokeInvitation:
        return localized(kRevokeCodeTitle);
    // The remaining kinds are spelled out instead of using a default label, which lets a compiler
    // that checks enum switches point out a newly added kind.
    case Kind::invite:
    case Kind::enableRelayV2:
    case Kind::retireLegacyRelay:
        break;
    }
    return HostSetupWords::title(intent.kind) + "?";
}

// Mirrors `titleOf` with two differences: an unlisted device gets another fallback text, and
// revoking an invitation uses the shared command title, here without the question mark.
std::string HostReviewContent::confirmLabel(const HostAdministrationIntent& intent,
                                            const std::optional<HostSetupReadout>& readout) {
    switch (intent.kind) {
    case Kind::approve:
        return PelkoCopy::approve_c21a27(
            deviceName(intent, readout).value_or(localized(kDeviceFallback)));
    case Kind::revoke:
        return PelkoCopy::remove_4f3891(
            deviceName(intent, readout).value_or(localized(kDeviceFallback)));
    case Kind::invite:
    case Kind::revokeInvitation:
    case Kind::enableRelayV2:
    case Kind::retireLegacyRelay:
        break;
    }
    return HostSetupWords::title(intent.kind);
}

HostReviewContent::Tone HostReviewContent::toneOf(Kind kind) {
    switch (kind) {
    case Kind::revoke:
    case Kind::revokeInvitation:
    case Kind::retireLegacyRelay:
        return Tone::destructive;
    case Kind::invite:
    case Kind::approve:
    case Kind::enableRelayV2:
        break;
    }
    return Tone::confirming;
}

std::optional<HostReviewContent>
HostReviewContent::of(const std::optional<HostAdministrationIntent>& review,
                      const std::optional<HostSetupReadout>& readout, bool busy) {
    if (!review)
        return std::nullopt;
    const HostAdministrationIntent& intent = *review;
    HostReviewContent content;
    content.title = titleOf(intent, readout);
    auto line = [&](std::string id, std::string text, Style style = Style::body) {
        content.lines.push_back({std::move(id), std::move(text), style});
    };
    if (intent.trustContext)
        line("trust", localized(kTrustLine));
    if (intent.permission)
        line("access", PelkoCopy::access_2b3c83(HostSetupWords::permission(*intent.permission)));
    if (intent.kind == Kind::enableRelayV2)
        line("upgrade", localized(kUpgradeLine));
    // These lines follow the presence of retirement details, not the kind, because both endpoints
    // are read from them.
    if (intent.relayRetirement) {
        line("retireAfterTesting", localized(kRetireAfterTesting));
        line("retireLosesAccess", localized(kRetireLosesAccess));
        line("legacy", PelkoCopy::retires_a8878c(intent.relayRetirement->legacy.link()),
             Style::caption);
        line("replacement", PelkoCopy::keeps_1abbc8(intent.relayRetirement->replacement.link()),
             Style::caption);
        line("preserved", localized(kRetirePreserves));
    }
    if (intent.relayVersion == CoreRelayEndpoint::Version::selfCertifying)
        line("relayV2", localized(kRelayV2Code));
    // Added to every review whatever its kind, so `lines` is never empty.
    line("sendsOnce", localized(kSendsOnce), Style::captionSecondary);
    content.cancel = localized(kCancel);
    // Busy blocks confirming alone; cancel is plain text with no enabled flag.
    content.confirm = HostViewButton{confirmLabel(intent, readout), !busy};
    content.tone = toneOf(intent.kind);
    return content;
}

} // namespace pelko
