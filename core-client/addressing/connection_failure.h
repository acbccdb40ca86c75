#pragma once

// What a failed connection means for the user: what to update, reset, re-pair or review, or
// that trying again later may work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreConnectionFailure {
    enum class Case {
        storageResetRequired,
        hostUpdateRequired,
        appUpdateRequired,
        other,
        unreachable,
        pairingNotRecognized,
        deviceRevoked,
        deviceUnknown,
        devicePending,
        hostIdentityChanged,
    };

    // What the host's last hello said about its version.
    struct HelloVersion {
        std::optional<std::string> version;
        std::optional<std::uint32_t> releaseProtocol;
    };

    Case failure = Case::unreachable;
    // storageResetRequired: the host's state directory, when its refusal named one.
    std::optional<std::string> stateDirectory;
    // hostUpdateRequired and appUpdateRequired: the version the host's hello reported.
    std::optional<std::string> hostVersion;
    // hostUpdateRequired: the latest host version this application knows.
    std::string appHostVersion;
    // other: a diagnostic word or sentence.
    std::string text;

    static CoreConnectionFailure simple(Case failure) { return {failure, {}, {}, {}, {}}; }
    static CoreConnectionFailure other(std::string text) {
        return {Case::other, {}, {}, {}, std::move(text)};
    }
    static CoreConnectionFailure storageResetRequired(std::optional<std::string> directory) {
        return {Case::storageResetRequired, std::move(directory), {}, {}, {}};
    }
    static CoreConnectionFailure hostUpdateRequired(std::optional<std::string> hostVersion,
                                                    std::string appHostVersion) {
        return {
            Case::hostUpdateRequired, {}, std::move(hostVersion), std::move(appHostVersion), {}};
    }
    static CoreConnectionFailure appUpdateRequired(std::optional<std::string> hostVersion) {
        return {Case::appUpdateRequired, {}, std::move(hostVersion), {}, {}};
    }

    // A refusal code of the host protocol, compared whole and case-sensitively.
    static CoreConnectionFailure fromCode(std::string_view code, const HelloVersion* hello,
                                          std::optional<std::string> stateDirectory);
    // The five update codes; nothing for any other code.
    static std::optional<CoreConnectionFailure> upgradeCodes(std::string_view code,
                                                             const HelloVersion* hello);
    // hostUpdateRequired or appUpdateRequired, decided by the hello's version and protocol.
    static CoreConnectionFailure versionMismatch(const HelloVersion* hello);
    // The latest host version the native core knows.
    static std::string latestKnownHostVersion();

    // What to update, for the two update cases; nothing otherwise.
    std::optional<std::string> updateAdvice() const;

    friend bool operator==(const CoreConnectionFailure&, const CoreConnectionFailure&) = default;
};

} // namespace pelko
