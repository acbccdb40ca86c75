#pragma once

#include "core-client/addressing/endpoint_wire.h"
#include "core-client/devices/device_permission.h"
#include "core-client/devices/owner_trust_selector.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// An owner confirmation waiting on a host.
struct CoreOwnerConfirmation {
    enum class Named {
        approveTool,
        changePermissionMode,
        preparePermissionMode,
        inviteDevice,
        cancelInvitation,
        approveDevice,
        removeDevice,
        configureAccounts,
        signInAccount,
        signOutAccount,
        enterAccountCode,
        changeRelayRoute,
        retireRelayRoute,
        eraseStorage,
    };

    // The host method of the held request: one of the named cases, or another method's text.
    struct Operation {
        std::optional<Named> named;
        std::string other;

        static Operation fromMethod(std::string_view method);
        friend bool operator==(const Operation&, const Operation&) = default;
    };

    struct Requester {
        std::int32_t pid = 0;
        std::string name;
        friend bool operator==(const Requester&, const Requester&) = default;
    };

    std::string id;
    Operation operation;
    std::string phrase;
    Requester requester;
    std::uint32_t expiresIn = 0;
    std::optional<CoreSessionTarget> target;
    std::optional<std::string> device;
    std::optional<CoreDevicePermission> permission;

    // Reads the record's keys; malformed JSON throws the JSON layer's error, a target that is
    // not three identities the identity parser's. The content rules are `hasValidForm`.
    static CoreOwnerConfirmation fromJSON(const boost::json::value& value, const std::string& path);
    // `id` is 32 lower-case hexadecimal digits, `phrase` is not empty, and a `device` has 64
    // bytes.
    bool hasValidForm() const;

    // A list may be used when it is absent, or has at most 16 entries with distinct ids, each
    // entry with a target naming `host`.
    static bool validList(const std::optional<std::vector<CoreOwnerConfirmation>>& list,
                          const std::optional<CoreIdentity>& host);

    friend bool operator==(const CoreOwnerConfirmation&, const CoreOwnerConfirmation&) = default;
};

} // namespace pelko
