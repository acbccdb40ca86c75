#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The sentences for the host's refusal codes. A code is matched exactly (no trimming, no case
// folding); the families are asked in a fixed order and the first that knows the code answers.
// A family with a fallback answers with its fallback's sentence for codes it does not know.
struct LocalCoreProtocol {
    // The sentence for a refusal code, never empty: a code no family knows gets the generic
    // sentence built from the code itself.
    static std::string refusalText(std::string_view code);

    // The name of the family that words `code` ("providerMessage", ..., "guidanceMessage", or
    // "permissionMode"); nothing for a code that falls through to the generic sentence.
    static std::optional<std::string_view> refusalFamily(std::string_view code);

    static std::optional<std::string> providerMessage(std::string_view code);
    static std::optional<std::string> probeMessage(std::string_view code);
    static std::optional<std::string> acpMessage(std::string_view code);
    static std::optional<std::string> accountMessage(std::string_view code);
    static std::optional<std::string> credentialMessage(std::string_view code);
    static std::optional<std::string> settingsMessage(std::string_view code);
    static std::optional<std::string> message(std::string_view code);
    static std::optional<std::string> connectionMessage(std::string_view code);
    static std::optional<std::string> ownerMessage(std::string_view code);
    static std::optional<std::string> deviceMessage(std::string_view code);
    static std::optional<std::string> computerMessage(std::string_view code);
    static std::optional<std::string> startMessage(std::string_view code);
    static std::optional<std::string> assetMessage(std::string_view code);
    static std::optional<std::string> confinementMessage(std::string_view code);
    static std::optional<std::string> guidanceMessage(std::string_view code);

    // The incompatible-state sentence on its own, for messages outside a refusal.
    static std::string incompatibleHostStateGuidance();

    // The generic sentence for a code no family knows.
    static std::string genericRefusalText(std::string_view code);

    // The host version this client carries, named when a host must be updated.
    static std::string carriedHostVersion();
};

} // namespace pelko
