#pragma once

// The permission modes a host offers for an agent, the challenge that confirms a risky one, and
// the moment a challenge is asked for.

#include "core-client/session_features/session_permission.h"
#include "core/identity/core_identity.h"
#include "core/platform/strings_table.h"

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelko {

// One mode as the host lists it for a provider; identified by `id`.
struct CorePermissionMode {
    using Risk = CoreSessionPermission::Risk;
    enum class Confirmation { simple, named };

    std::string id;
    std::string label;
    std::string detail;
    Risk risk = Risk::normal;
    std::optional<Confirmation> confirmation;
    bool switchable = false;

    // Bounded texts, and a confirmation that fits the risk: none for "normal", either kind for
    // "elevated", only "named" for "bypass".
    bool isValid() const;

    static CorePermissionMode fromJSON(const boost::json::value& value, std::string_view path);
    boost::json::object toJSON() const;
    friend bool operator==(const CorePermissionMode&, const CorePermissionMode&) = default;

    // The permission-mode refusals the host may answer with; nothing for any other code. The
    // protocol's refusal texts look the sentence up.
    static std::optional<platform::LocalizedText> refusal(std::string_view code);
};

// The host's one-time token for a mode and the phrase the person confirms, kept until a start
// or a switch sends them back.
struct CorePermissionChallenge {
    std::string challenge;
    std::string phrase;
    std::string mode;

    // A 32-byte challenge, a phrase of 1 to 192 bytes and a mode of 1 to 64 bytes.
    bool isValid() const;

    static CorePermissionChallenge fromJSON(const boost::json::value& value, std::string_view path);
    boost::json::object toJSON() const;
    friend bool operator==(const CorePermissionChallenge&,
                           const CorePermissionChallenge&) = default;
};

// What a challenge is asked for: a session about to start, or a running one switching modes.
struct CorePermissionMoment {
    struct Start {
        std::string provider;
        std::string project;
        std::string mode;
        friend bool operator==(const Start&, const Start&) = default;
    };
    struct Session {
        CoreSessionTarget target;
        std::optional<std::string> mode;
        friend bool operator==(const Session&, const Session&) = default;
    };
    std::variant<Start, Session> moment;

    static CorePermissionMoment start(std::string provider, std::string project, std::string mode) {
        return {Start{std::move(provider), std::move(project), std::move(mode)}};
    }
    static CorePermissionMoment session(CoreSessionTarget target, std::optional<std::string> mode) {
        return {Session{target, std::move(mode)}};
    }
    friend bool operator==(const CorePermissionMoment&, const CorePermissionMoment&) = default;
};

} // namespace pelko
