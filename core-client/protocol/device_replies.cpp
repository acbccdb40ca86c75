/*
 * Builds the client's host identity, device status and device inventory from a decoded reply, and
 * some inventory fields from its raw body. The three status functions end in the same conversion:
 * two of them first assemble a wire record from different parts of the reply, and
 * `deviceStatusOfWire` then checks it against the host and device. Values that may be missing go
 * through `requireResponse` before they are dereferenced, so the order of those two steps matters.
 */
#include "core-client/protocol/device_replies.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/devices/device_entry.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

namespace pelko {
CoreHostIdentity hostIdentityOfReply(const LocalCoreResponse& reply, const CoreIdentity& host,
                                     Bytes publicKey) {
    // The identity starts with no endpoint, no relay and `relayReady` false. Each block below
    // fills in its own part, so a reply with neither route still gives a valid identity of host
    // and key.
    CoreHostIdentity identity{host,  std::move(publicKey), std::nullopt, std::nullopt,
                              false, std::nullopt};
    if (const auto& direct = reply.direct) {
        // The version is tested before the address is read, because the address and port are taken
        // to have this meaning only in version 1.
        if (direct->version != 1)
            throwInvalidProfile();
        identity.endpoint = CoreNetworkEndpoint::validate(direct->address, direct->port);
    }
    if (const auto& relay = reply.relay) {
        identity.relay = relay->endpoint();
        // A relay that doesn't say whether it is ready counts as not ready.
        identity.relayReady = relay->ready.value_or(false);
        identity.relayFailure = relay->failure;
    }
    return identity;
}

CoreDeviceStatus deviceStatusOfWire(const CoreDeviceWire& wire, const CoreIdentity& host,
                                    const std::optional<Bytes>& device) {
    auto status = CoreDeviceStatus::fromWire(wire, host, device);
    requireResponse(status.has_value());
    return std::move(*status);
}

CoreDeviceStatus deviceStatusOfReply(const LocalCoreResponse& reply, const CoreIdentity& host,
                                     const std::optional<Bytes>& device) {
    requireResponse(reply.deviceStatus.has_value());
    // The record is copied because its trust may be filled in below, and the reply is const.
    CoreDeviceWire wire = *reply.deviceStatus;
    // If only the reply names a trust, the record takes it. If both do, they must be equal. If the
    // reply names none, the record's own value stays.
    if (reply.trust) {
        // One reply names one trust status; a record disagreeing with it is not this host's.
        requireResponse(!wire.trust || *wire.trust == *reply.trust);
        wire.trust = reply.trust;
    }
    return deviceStatusOfWire(wire, host, device);
}

CoreDeviceStatus deviceStatusOfFields(const LocalCoreResponse& reply, const CoreIdentity& host,
                                      const std::optional<Bytes>& device) {
    // Host, device and state are required. Permission, command id and trust are copied as
    // optionals below, so their absence is passed on to the conversion.
    requireResponse(reply.host && reply.device && reply.state);
    const auto state = deviceState(*reply.state);
    // A state text that `deviceState` does not know fails the reply and is not replaced by a
    // default.
    requireResponse(state.has_value());
    CoreDeviceWire wire;
    wire.host = *reply.host;
    wire.device = *reply.device;
    wire.state = *state;
    wire.permission = reply.permission;
    wire.enrollmentCommandID = reply.enrollmentCommandID;
    wire.trust = reply.trust;
    return deviceStatusOfWire(wire, host, device);
}

std::optional<CoreDeviceUsingNow> decodeUsingNow(ByteView body) {
    const auto root = json::parse(body);
    const auto text = json::ObjectReader(root).optionalString("using_now");
    // Only a missing value gives an empty result. A text that is present but not understood fails
    // in the check below.
    if (!text)
        return std::nullopt;
    auto usingNow = CoreDeviceUsingNow::fromText(*text);
    requireResponse(usingNow.has_value());
    return usingNow;
}

CoreDeviceInventory deviceInventoryOfReply(const LocalCoreResponse& reply,
                                           std::optional<ByteView> body,
                                           const std::optional<CoreIdentity>& host,
                                           CoreViewerReading viewer) {
    requireResponse(host.has_value());
    // The lists must be present but may be empty: a host without devices or invitations still
    // gives an inventory.
    requireResponse(reply.devices && reply.invites);
    std::optional<std::string> viewerText;
    // The body is required only in this case, since "viewer" is read from the raw JSON and not
    // from `reply`. With `ignored`, a caller may pass no body.
    if (viewer == CoreViewerReading::read) {
        requireResponse(body.has_value());
        viewerText = json::ObjectReader(json::parse(*body)).optionalString("viewer");
    }
    CoreDeviceInventory inventory;
    inventory.devices.reserve(reply.devices->size());
    for (const auto& wire : *reply.devices) {
        auto entry = CoreDeviceEntry::fromWire(wire, *host);
        requireResponse(entry.has_value());
        inventory.devices.push_back(std::move(*entry));
    }
    // The host names the asking device as it knows it; a text that is no hexadecimal names
    // nobody, and its length is the host's business.
    if (viewerText)
        inventory.thisDevice = coreDataFromHex(*viewerText);
    // This does not depend on `viewer`, so "using_now" is decoded from a given body even when the
    // viewer is ignored. A malformed value there fails the inventory although the devices were
    // fine.
    if (body)
        inventory.usingNow = decodeUsingNow(*body);
    inventory.invitations = *reply.invites;
    return inventory;
}

} // namespace pelko
