// Devices and invitations: the inventory, new invitations, approval and revocation.

#include "core/base/hex.h"
#include "core/bytes/byte_helpers.h"
#include "core/policy/client_policy.h"
#include "host-standin/daemon/standin_host.h"

#include <algorithm>
#include <boost/json/array.hpp>

namespace pelko::standin {
namespace {

// In seconds and inclusive: newInvitation takes 1 to 65535 and refuses 0 and 65536.
constexpr std::int64_t kLongestInviteLifetime = 65'535;

CoreDevicePermission permissionOf(const StandinRequest& request) {
    std::optional<CoreDevicePermission> permission =
        devicePermission(request.requiredText("permission"));
    if (!permission)
        throw Refusal("InvalidRequest");
    return *permission;
}

// Lower-case hexadecimal text of exactly `bytes` bytes, as the request gave it in either case.
std::string hexKey(const StandinRequest& request, std::string_view key, std::size_t bytes) {
    std::string text = request.requiredText(key);
    std::optional<Bytes> decoded = coreDataFromHex(text);
    if (!decoded || decoded->size() != bytes)
        throw Refusal("InvalidRequest");
    // Encoding the decoded bytes again gives one spelling for each key, so the lookups below can
    // compare plain text: "AB" and "ab" both become "ab".
    return coreHexString(*decoded);
}

// No ceiling, or a ceiling of control, allows either permission; any other ceiling allows only
// view. So a device with a view ceiling can be given view but not control.
bool allows(std::optional<CoreDevicePermission> ceiling, CoreDevicePermission permission) {
    return !ceiling || *ceiling == CoreDevicePermission::control ||
           permission == CoreDevicePermission::view;
}

} // namespace

// Leaves out the pre-shared key, which only invitationLink hands out. Expiry has no flag of its
// own: an expired invitation shows zero in `expires_in_ms`, while one expiring at 1000 shows 10000
// at 990.
boost::json::object StandinHost::inviteEntry(const StandinInvitation& invitation) const {
    const std::int64_t left = std::max<std::int64_t>(0, invitation.expiresAt - now());
    return {{"invite_id", invitation.id},         {"permission", rawValue(invitation.permission)},
            {"expires_at", invitation.expiresAt}, {"expires_in_ms", left * 1000},
            {"consumed", invitation.consumed},    {"revoked", invitation.revoked}};
}

StandinHost::Fields StandinHost::deviceList() const {
    return listOf(state_.devices, state_.invitations);
}

// Takes the lists as arguments because a candidate key keeps devices and invitations of its own,
// apart from those in the main state.
StandinHost::Fields StandinHost::listOf(const std::vector<CoreDeviceWire>& devices,
                                        const std::vector<StandinInvitation>& invitations) const {
    boost::json::array deviceEntries;
    for (const auto& device : devices)
        deviceEntries.push_back(device.toJSON());
    boost::json::array invites;
    for (const auto& invitation : invitations)
        invites.push_back(inviteEntry(invitation));
    return {{"host", hostHex()},
            {"devices", std::move(deviceEntries)},
            {"invites", std::move(invites)}};
}

// Only builds the invitation; it is not stored here, so the caller can still refuse it without
// having to undo anything.
StandinInvitation StandinHost::newInvitation(const StandinRequest& request) const {
    StandinInvitation invitation;
    invitation.permission = permissionOf(request);
    const std::optional<std::int64_t> lifetime = request.integer("expires_in");
    if (!lifetime || *lifetime < 1 || *lifetime > kLongestInviteLifetime)
        throw Refusal("InvalidRequest");
    invitation.name = request.text("name");
    // The invitation names the computer to the device, which reads it as a display name (one
    // line of at most 64 bytes): a longer name would only make the state grow.
    if (invitation.name && !CoreClientPolicy::isValidDisplayName(*invitation.name))
        throw Refusal("InvalidComputerName");
    // Left out, the version stays unset, and invite then puts no relay into the link.
    if (const auto version = request.integer("relay_version")) {
        if (*version != 1 && *version != 2)
            throw Refusal("InvalidRequest");
        invitation.relayVersion = static_cast<std::uint32_t>(*version);
    }
    // Sixteen bytes give 32 hexadecimal digits, the form revokeInvitation looks up. The 32 bytes
    // of the pre-shared key are the length StandinDirectChannel::answer demands of an invitation
    // secret.
    invitation.id = coreHexString(coreRandomBytes(16));
    invitation.psk = coreRandomBytes(32);
    invitation.expiresAt = now() + *lifetime;
    return invitation;
}

// The host key is an argument rather than read from the state, so a link can be made for a key
// other than the current one.
boost::json::object StandinHost::invitationLink(const StandinInvitation& invitation,
                                                ByteView key) const {
    boost::json::object link{
        {"version", 1},
        {"permission", rawValue(invitation.permission)},
        {"host", hostHex()},
        {"host_public_key", coreHexString(key)},
        {"invite_id", invitation.id},
        {"psk", coreHexString(invitation.psk)},
        {"expires_at", invitation.expiresAt},
    };
    if (invitation.name)
        link["name"] = *invitation.name;
    // The address is the loopback one, so the direct route can be reached only from the same
    // machine; it is left out when no port is set.
    if (directPort_)
        link["direct"] = {{"version", 1}, {"address", "127.0.0.1"}, {"port", *directPort_}};
    return link;
}

StandinHost::Fields StandinHost::invite(const StandinRequest& request) {
    StandinInvitation invitation = newInvitation(request);
    std::optional<boost::json::object> relay;
    if (invitation.relayVersion) {
        // Settled before the invitation is stored, so a refusal for want of a relay leaves no
        // invitation behind.
        relay = relayWire(*invitation.relayVersion == 2, false);
        if (!relay)
            throw Refusal("RelayUnavailable");
    }
    boost::json::object link = invitationLink(invitation, state_.publicKey);
    if (relay)
        link["relay"] = std::move(*relay);
    // Comes after the link is built, because moving the invitation away takes the contents the
    // link was made from.
    state_.invitations.push_back(std::move(invitation));
    return {{"invitation", std::move(link)}};
}

// The reference points into the vector that was passed in, so it must not be kept across an
// insertion such as the one in enrollDevice.
CoreDeviceWire& StandinHost::deviceNamed(const StandinRequest& request,
                                         std::vector<CoreDeviceWire>& devices) {
    const std::string key = hexKey(request, "device", 32);
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const CoreDeviceWire& d) { return d.device == key; });
    if (found == devices.end())
        throw Refusal("UnknownDevice");
    return *found;
}

// Also changes the permission of a device approved earlier. A revoked device cannot be brought
// back this way, and all refusals come before the first change to the entry.
StandinHost::Fields StandinHost::approve(const StandinRequest& request,
                                         std::vector<CoreDeviceWire>& devices) {
    const CoreDevicePermission permission = permissionOf(request);
    CoreDeviceWire& device = deviceNamed(request, devices);
    if (device.state == CoreDeviceStatus::State::revoked)
        throw Refusal("DeviceRevoked");
    if (!allows(device.ceiling, permission))
        throw Refusal("PermissionDenied");
    device.state = CoreDeviceStatus::State::approved;
    device.permission = permission;
    return {{"device_status", device.toJSON()}};
}

StandinHost::Fields StandinHost::revoke(const StandinRequest& request,
                                        std::vector<CoreDeviceWire>& devices) {
    CoreDeviceWire& device = deviceNamed(request, devices);
    if (device.state == CoreDeviceStatus::State::revoked)
        throw Refusal("DeviceAlreadyRevoked");
    // The entry stays in the list, so enrollDevice still finds the key there and refuses to enroll
    // it again.
    device.state = CoreDeviceStatus::State::revoked;
    return {{"device_status", device.toJSON()}};
}

StandinHost::Fields StandinHost::revokeInvitation(const StandinRequest& request,
                                                  std::vector<StandinInvitation>& invitations) {
    const std::string id = hexKey(request, "invite_id", 16);
    auto found = std::find_if(invitations.begin(), invitations.end(),
                              [&](const StandinInvitation& i) { return i.id == id; });
    // An unknown invitation and one already revoked get the same refusal. One that is consumed or
    // expired can still be revoked.
    if (found == invitations.end() || found->revoked)
        throw Refusal("InvitationUnavailable");
    found->revoked = true;
    return {{"invite", inviteEntry(*found)}};
}

std::optional<std::string> StandinHost::newestOpenInvitation() const {
    const auto& invitations = state_.invitations;
    // New invitations are appended, so walking from the back meets the newest first. One that
    // expires at this very second no longer counts, as in enrollDevice.
    for (auto it = invitations.rbegin(); it != invitations.rend(); ++it)
        if (!it->consumed && !it->revoked && it->expiresAt > now())
            return it->id;
    return std::nullopt;
}

CoreDeviceWire StandinHost::enrollDevice(const std::string& invitation,
                                         const std::string& deviceKey, const std::string& name,
                                         CoreDevicePermission ceiling,
                                         std::optional<std::string> commandID, std::string kind) {
    // An invitation of a published candidate key enrolls the device for that key only.
    std::vector<StandinInvitation>* invitations = &state_.invitations;
    std::vector<CoreDeviceWire>* devices = &state_.devices;
    // Matches the id alone, whatever state the invitation is in; use, revocation and expiry are
    // tested after both lists have been searched.
    auto open = [&](const StandinInvitation& i) { return i.id == invitation; };
    auto found = std::find_if(invitations->begin(), invitations->end(), open);
    // The main list comes first and the candidate's is searched only when the id is not there.
    // Both pointers switch together, so the device lands beside the invitation that admitted it.
    if (found == invitations->end() && state_.candidate) {
        invitations = &state_.candidate->invitations;
        devices = &state_.candidate->devices;
        found = std::find_if(invitations->begin(), invitations->end(), open);
    }
    if (found == invitations->end() || found->consumed || found->revoked ||
        found->expiresAt <= now())
        throw Refusal("InvitationUnavailable");
    std::optional<Bytes> key = coreDataFromHex(deviceKey);
    if (!key || key->size() != 32)
        throw Refusal("InvalidRequest");
    const std::string hex = coreHexString(*key);
    // A key already in the list, revoked or not, is refused in the same words as a spent
    // invitation. The invitation is not yet marked as consumed here, so it stays usable for
    // another key.
    if (std::any_of(devices->begin(), devices->end(),
                    [&](const CoreDeviceWire& d) { return d.device == hex; }))
        throw Refusal("InvitationUnavailable");
    // Marked only after every check has passed, so one invitation admits one device.
    found->consumed = true;
    CoreDeviceWire device;
    device.host = hostHex();
    device.device = hex;
    // The device waits as pending until approve is called. The invitation supplies the permission
    // and the caller the ceiling, which approve later holds the granted permission to.
    device.state = CoreDeviceStatus::State::pending;
    device.permission = found->permission;
    device.name = name;
    device.ceiling = ceiling;
    // Without a command from the caller a random id takes its place, so the field is filled either
    // way.
    device.enrollmentCommandID = commandID ? std::move(*commandID) : Uuid::random().string();
    device.createdAt = now();
    device.kind = std::move(kind);
    devices->push_back(device);
    save();
    return device;
}

} // namespace pelko::standin
