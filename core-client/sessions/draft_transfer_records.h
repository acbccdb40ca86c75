#pragma once

// The records that hand a draft from one of the owner's devices to another through the host:
// the devices a draft can go to, an offer as the host keeps it, the input of a new offer, and a
// page of offers. Recipients and offers are read from replies; an input is written into a request.
//
//   auto offer = CoreDraftTransferOffer::fromJSON(reply.at("draft_transfer"), "draft_transfer");
//   CoreDraftTransferInput input{"phone", "the text", "REVISION", 600};
//   request["draft_transfer"] = input.toJSON();

#include "core-client/devices/device_permission.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// A device a draft can be offered to.
struct CoreDraftTransferRecipient {
    std::string id;
    std::string name;
    CoreDevicePermission permission = CoreDevicePermission::view;

    // Fails when a key is missing or of the wrong type, or the permission is not "view" or
    // "control".
    static CoreDraftTransferRecipient fromJSON(const boost::json::value& value,
                                               std::string_view path = {});
    friend bool operator==(const CoreDraftTransferRecipient&,
                           const CoreDraftTransferRecipient&) = default;
};

// A draft offered to a device, kept by the host until it is taken, cancelled, revoked or lapses.
struct CoreDraftTransferOffer {
    enum class State { offered, cancelled, expired, revoked };

    Uuid id;
    CoreSessionTarget target;
    std::string sender;
    std::string senderName;
    std::string recipient;
    std::string sourceRevision;
    // None when the host sent no text (the key absent or null).
    std::optional<std::string> text;
    State state = State::offered;
    // As the host sends them, in the host's unit.
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;

    // Only "text" may be absent. Fails on a missing or mistyped key, an id that is not a UUID, a
    // target identity that is not 32 hexadecimal digits, or an unknown state.
    static CoreDraftTransferOffer fromJSON(const boost::json::value& value,
                                           std::string_view path = {});
    friend bool operator==(const CoreDraftTransferOffer&, const CoreDraftTransferOffer&) = default;
};

std::string_view rawValue(CoreDraftTransferOffer::State state);

// The body of a new offer.
struct CoreDraftTransferInput {
    std::string recipient;
    std::string text;
    std::string sourceRevision;
    std::uint32_t expiresIn = 0;

    // "recipient", "text", "source_revision", then "expires_in" as a plain number.
    boost::json::object toJSON() const;
    friend bool operator==(const CoreDraftTransferInput&, const CoreDraftTransferInput&) = default;
};

// One page of the offers a device can see.
struct CoreDraftTransferPage {
    std::string viewer;
    std::vector<CoreDraftTransferOffer> offers;
    // Where the next page begins, when there is one.
    std::optional<std::uint64_t> nextAfter;
    friend bool operator==(const CoreDraftTransferPage&, const CoreDraftTransferPage&) = default;
};

} // namespace pelko
