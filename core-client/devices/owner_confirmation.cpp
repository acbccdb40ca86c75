/*
 * Turns a pending owner confirmation from JSON into a struct, with its rules checked apart from
 * decoding. `fromJSON` reads the keys and maps the method text through a fixed table, but calls
 * neither `hasValidForm` nor `validList`, so a caller that relies on those rules has to run them
 * on the result. `validList` looks at the list's size, ids and hosts and does not check the form
 * of its entries.
 */
#include "core-client/devices/owner_confirmation.h"

#include "core/base/hex.h"
#include "core/json/json_reader.h"

#include <array>
#include <set>
#include <utility>

namespace pelko {
namespace {

using Named = CoreOwnerConfirmation::Named;

// Keep the length equal to the number of rows. A larger one adds a value-initialised pair, whose
// empty name would match an empty method as `approveTool`.
constexpr std::array<std::pair<std::string_view, Named>, 14> kOperations{{
    {"session.approve", Named::approveTool},
    {"session.permission", Named::changePermissionMode},
    {"permission.challenge", Named::preparePermissionMode},
    {"device.invite", Named::inviteDevice},
    {"device.invite.revoke", Named::cancelInvitation},
    {"device.approve", Named::approveDevice},
    {"device.revoke", Named::removeDevice},
    {"host.accounts.configure", Named::configureAccounts},
    {"host.accounts.login", Named::signInAccount},
    {"host.accounts.disconnect", Named::signOutAccount},
    {"host.accounts.code", Named::enterAccountCode},
    {"relay.enable_v2", Named::changeRelayRoute},
    {"relay.retire_legacy", Named::retireRelayRoute},
    {"host.storage.reset", Named::eraseStorage},
}};

} // namespace

CoreOwnerConfirmation::Operation
CoreOwnerConfirmation::Operation::fromMethod(std::string_view method) {
    for (const auto& [name, named] : kOperations) {
        if (name == method)
            return {named, {}};
    }
    // An unknown method is not an error: its text is copied into `other`, so the result does not
    // depend on the caller's buffer.
    return {std::nullopt, std::string(method)};
}

CoreOwnerConfirmation CoreOwnerConfirmation::fromJSON(const boost::json::value& value,
                                                      const std::string& path) {
    json::ObjectReader r(value, path);
    CoreOwnerConfirmation out;
    out.id = r.string("id");
    out.operation = Operation::fromMethod(r.string("operation"));
    out.phrase = r.string("phrase");
    auto requester = r.object("requester");
    out.requester = {requester.integer<std::int32_t>("pid"), requester.string("name")};
    out.expiresIn = r.integer<std::uint32_t>("expires_in");
    if (auto target = r.optionalObject("target")) {
        out.target = CoreSessionTarget(CoreIdentity::fromHex(target->string("host")),
                                       CoreIdentity::fromHex(target->string("session")),
                                       CoreIdentity::fromHex(target->string("incarnation")));
    }
    out.device = r.optionalString("device");
    if (const auto* permission = r.optionalValue("permission"))
        out.permission = readDevicePermission(*permission, r.pathOf("permission"));
    return out;
}

bool CoreOwnerConfirmation::hasValidForm() const {
    if (id.size() != 32 || coreHasNonHexDigit(id))
        return false;
    if (phrase.empty())
        return false;
    return !device || device->size() == 64;
}

bool CoreOwnerConfirmation::validList(const std::optional<std::vector<CoreOwnerConfirmation>>& list,
                                      const std::optional<CoreIdentity>& host) {
    if (!list)
        return true;
    if (list->size() > 16)
        return false;
    // The views point into the list's own strings, which outlive this set, so no id is copied.
    std::set<std::string_view> ids;
    for (const auto& entry : *list) {
        if (!ids.insert(entry.id).second)
            return false;
    }
    // Entries without a target pass even when `host` is absent; a single entry with one makes
    // `host` necessary.
    for (const auto& entry : *list) {
        if (!entry.target)
            continue;
        if (!host || entry.target->host != *host)
            return false;
    }
    return true;
}

} // namespace pelko
