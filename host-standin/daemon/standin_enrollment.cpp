// A device on its own encrypted channel: before it is approved it may only enroll with the
// invitation it came with, read its own status and follow its own enrollment's receipt. A channel
// that pinned a published candidate's generation speaks with that key and acts on its grants.

#include "core/base/hex.h"
#include "core/base/utf8.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_host.h"

#include <algorithm>

namespace pelko::standin {
namespace {

// Compared with std::string::size(), so it counts bytes, not characters: 21 characters of three
// bytes are 63 and pass, 22 are 66 and are refused.
constexpr std::size_t kLongestDeviceName = 64;
constexpr std::uint32_t kPushedUpdate = 8;
// Matched whole and by case, so "iPhone" is refused where "iphone" passes.
constexpr std::string_view kDeviceKinds[] = {"iphone", "ipad", "watch", "mac", "linux", "other"};

} // namespace

// Picks the device and invitation lists a channel acts on, from the generation its handshake
// pinned. The result points into state_ and owns nothing, so use it before those lists or the
// candidate change. Callers must handle the empty result, which means the pinned candidate is not
// the one the state holds.
std::optional<StandinHost::ChannelGrants> StandinHost::grantsOf(
    const std::optional<StandinConnection::CandidateGeneration>& candidate) const {
    if (!candidate || candidate->retired)
        return ChannelGrants{&state_.devices, &state_.invitations};
    // A candidate without grants yet has none to offer.
    if (!state_.candidate || state_.candidate->generation != candidate->id ||
        state_.candidate->serial != candidate->serial)
        return std::nullopt;
    // Generation and serial have both matched here: a channel pinned to serial 2 gets nothing once
    // the state's candidate is at serial 3.
    return ChannelGrants{&state_.candidate->devices, &state_.candidate->invitations};
}

std::optional<Bytes> StandinHost::invitationSecret(
    ByteView invitationID,
    const std::optional<StandinConnection::CandidateGeneration>& candidate) const {
    const std::optional<ChannelGrants> grants = grantsOf(candidate);
    if (!grants)
        return std::nullopt;
    const std::vector<StandinInvitation>* invitations = grants->invitations;
    const std::string id = coreHexString(invitationID);
    auto found = std::find_if(invitations->begin(), invitations->end(),
                              [&](const StandinInvitation& i) { return i.id == id; });
    // An unknown, consumed, revoked or expired invitation gives the same empty result. The expiry
    // second itself counts as expired: with expiresAt 100, the secret is given at 99 and withheld
    // at 100.
    if (found == invitations->end() || found->consumed || found->revoked ||
        found->expiresAt <= now())
        return std::nullopt;
    return found->psk;
}

// Finds the private key for the handshake, together with the generation the connection is to
// carry. Without a pin that is the host's own key and no generation, which grantsOf reads as the
// host's own lists.
std::optional<StandinHost::DeviceKey>
StandinHost::deviceKey(const std::optional<PinnedGeneration>& pinned) const {
    if (!pinned)
        return DeviceKey{state_.privateKey, std::nullopt};
    const std::optional<TrustCandidate> candidate =
        servedCandidate(coreHexString(pinned->id), pinned->serial);
    if (!candidate)
        return std::nullopt;
    // Once retired the candidate is the host's own key, and its grants the host's.
    const bool retired = candidate->recovery() == "retired";
    // A retired candidate needs no key of its own, because the host's is used for it below.
    if (!retired && !candidate->privateKey)
        return std::nullopt;
    return DeviceKey{
        retired ? state_.privateKey : *candidate->privateKey,
        StandinConnection::CandidateGeneration{candidate->id, candidate->serial, retired}};
}

const CoreDeviceWire* StandinHost::connectedDevice(const StandinConnection& connection) const {
    const std::optional<ChannelGrants> grants = grantsOf(connection.candidate);
    if (!grants)
        return nullptr;
    const std::vector<CoreDeviceWire>* devices = grants->devices;
    auto found = std::find_if(devices->begin(), devices->end(), [&](const CoreDeviceWire& d) {
        return d.device == *connection.device;
    });
    return found == devices->end() ? nullptr : &*found;
}

StandinHost::Fields StandinHost::dispatchDevice(const StandinRequest& request,
                                                StandinConnection& connection) {
    const std::string& op = request.op;
    if (op == "device.status")
        return connectedDeviceStatus(connection);
    if (op == "device.status.subscribe") {
        Fields fields = connectedDeviceStatus(connection);
        // Keeps the correlation and id for later pushes, and the status text as the baseline
        // statusUpdate compares with. A second subscription replaces the first.
        connection.statusSubscription = StandinConnection::StatusSubscription{
            request.correlation, request.id, json::write(fields)};
        return fields;
    }
    if (op == "device.enroll") {
        // enrollConnectedDevice dereferences connection.invitation, so this check has to come
        // before command().
        if (!connection.invitation)
            throw Refusal("InvitationRequired");
        // A command id another device used is not this device's to repeat.
        const std::string commandID = request.text("command_id").value_or(request.id);
        if (auto found = state_.receipts.find(commandID); found != state_.receipts.end()) {
            const auto* status = found->second.if_contains("device_status");
            const auto* device =
                status && status->is_object() ? status->as_object().if_contains("device") : nullptr;
            // The device is read from the status enrollConnectedDevice put in the receipt. A
            // receipt without one belongs to another kind of command and is refused too. The
            // device's own receipt passes, and command() then repeats it without enrolling again.
            if (!device || !device->is_string() || device->as_string() != *connection.device)
                throw Refusal("InvalidRequest");
        }
        return command(request, connection);
    }
    if (op == "command.receipt") {
        // Only this device's own enrollment is followed here.
        const std::string commandID = receiptCommandID(request);
        const CoreDeviceWire* device = connectedDevice(connection);
        // Another device's command gets the same answer as an unknown one, so the reply does not
        // tell whether that command exists.
        if (!device || device->enrollmentCommandID != commandID)
            return {{"command_id", commandID}, {"state", "not_found"}};
        return receipt(request);
    }
    // Methods not matched above end here, whatever state the device is in.
    throw Refusal("DeviceNotApproved");
}

// Builds the status anew and gives a frame only when its text differs from the last one recorded.
// The frame goes under the subscribing request's correlation and id.
std::optional<LocalCoreFrame> StandinHost::statusUpdate(StandinConnection& connection) const {
    if (!connection.device || !connection.statusSubscription)
        return std::nullopt;
    StandinConnection::StatusSubscription& subscription = *connection.statusSubscription;
    const Fields fields = connectedDeviceStatus(connection);
    std::string text = json::write(fields);
    if (text == subscription.last)
        return std::nullopt;
    // Recorded as soon as the frame is due, so a status that goes from A to B gives one frame, and
    // a further call at B gives none.
    subscription.last = std::move(text);
    StandinRequest request;
    request.correlation = subscription.correlation;
    request.id = subscription.id;
    LocalCoreFrame frame = okReply(request, fields);
    frame.kind = kPushedUpdate;
    return frame;
}

StandinHost::Fields StandinHost::connectedDeviceStatus(const StandinConnection& connection) const {
    // "enrollment_review" 1: this host reviews enrollments, as invited devices require.
    Fields fields{{"host", hostHex()}, {"device", *connection.device}, {"enrollment_review", 1}};
    addPinnedTrust(fields, connection);
    const CoreDeviceWire* device = connectedDevice(connection);
    if (!device) {
        // A device that has not enrolled gets an ordinary status rather than a refusal, so it can
        // read or subscribe before it enrolls.
        fields["state"] = rawValue(CoreDeviceStatus::State::notFound);
        return fields;
    }
    fields["state"] = rawValue(device->state);
    if (device->permission)
        fields["permission"] = rawValue(*device->permission);
    if (device->enrollmentCommandID)
        fields["enrollment_command_id"] = *device->enrollmentCommandID;
    return fields;
}

// Reached through command(), which has already looked for a receipt, so a repeated command id does
// not enroll twice. The checks on the request come before the lookup of the invitation, and
// enrollDevice runs last, once nothing here is left to refuse.
StandinHost::Fields StandinHost::enrollConnectedDevice(const StandinRequest& request,
                                                       const StandinConnection& connection,
                                                       const std::string& commandID) {
    const std::string name = request.requiredText("name");
    if (name.size() > kLongestDeviceName || !isValidUTF8(name))
        throw Refusal("InvalidRequest");
    const std::optional<CoreDevicePermission> permission =
        devicePermission(request.requiredText("permission"));
    const std::optional<std::int64_t> expiresAt = request.integer("expires_at");
    const std::string kind = request.requiredText("device_kind");
    if (!permission || !expiresAt ||
        std::find(std::begin(kDeviceKinds), std::end(kDeviceKinds), kind) == std::end(kDeviceKinds))
        throw Refusal("InvalidRequest");
    // Only the grants of the key the handshake used: a candidate's invitation never enrolls a
    // device for the current key, nor the other way round.
    const std::optional<ChannelGrants> grants = grantsOf(connection.candidate);
    if (!grants)
        throw Refusal("InvitationUnavailable");
    const std::vector<StandinInvitation>* invitations = grants->invitations;
    auto invitation =
        std::find_if(invitations->begin(), invitations->end(),
                     [&](const StandinInvitation& i) { return i.id == *connection.invitation; });
    if (invitation == invitations->end())
        throw Refusal("InvitationUnavailable");
    // The device repeats what its invitation said; anything else is not that invitation.
    if (*expiresAt != invitation->expiresAt)
        throw Refusal("InvitationUnavailable");
    // The permission must be equal, not merely within the invitation's: asking for view on a
    // control invitation is denied as well.
    if (*permission != invitation->permission)
        throw Refusal("PermissionDenied");
    CoreDeviceWire device = enrollDevice(*connection.invitation, *connection.device, name,
                                         invitation->permission, commandID, kind);
    // This object becomes part of the stored receipt, where dispatchDevice reads its "device"
    // member to tell whose command it was.
    boost::json::object status = device.toJSON().as_object();
    addPinnedTrust(status, connection);
    return {{"device_status", std::move(status)}};
}

} // namespace pelko::standin
