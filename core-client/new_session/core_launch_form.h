#pragma once

// The new-session form of one host: what the user has chosen so far for the next agent session.
// It is kept as JSON inside a stored launch form record, so an unfinished form survives a
// restart, and it becomes the host facade's launch description when the session is started.

#include "core-client/catalog/session_launch.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreLaunchForm {
    using Provider = CoreSessionLaunch::Provider;
    // The agent of the Agent Client Protocol a new form proposes.
    static constexpr const char* kProposedACPProfile = "gemini";

    Provider provider = Provider::claude;
    std::string acpProfile = kProposedACPProfile;
    // Three states each: absent, no, yes; absent counts as no wherever a rule asks.
    std::optional<bool> acpProfileSelected;
    std::optional<bool> practice;
    std::string executable;
    std::string project;
    std::string prompt;
    // Changes each time a prompt moves into or out of this form.
    std::optional<Uuid> lastPromptMove;
    std::optional<CoreProviderSettings> settings;
    std::optional<bool> configureBeforePrompt;
    std::optional<CoreSessionTarget> requestedTarget;
    std::optional<CoreAccountLaunchSelection> accountSelection;
    std::optional<CorePermissionChallenge> permissionConfirmation;

    // The ACP profile that applies: none unless the provider is acp with a profile, and none for
    // the proposed profile the user never picked once an executable is given.
    std::optional<std::string> effectiveACPProfile() const;
    // What starting this form asks the host for.
    CoreSessionLaunch sessionLaunch() const;

    // Optional fields are written only when present. Reading starts from the default form;
    // a missing or mistyped required key (or an unknown provider) fails the whole read.
    boost::json::value toJSON() const;
    static CoreLaunchForm fromJSON(const boost::json::value& value, std::string_view path = {});
    // The stored bytes of a form and back; a text that is not a JSON object of a form fails.
    Bytes encoded() const;
    static CoreLaunchForm decoded(ByteView data);

    friend bool operator==(const CoreLaunchForm&, const CoreLaunchForm&) = default;
};

} // namespace pelko
