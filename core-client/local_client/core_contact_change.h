#pragma once

// One change of a host's contacts, and the request that carries it. Of an agent's or a home's
// session target only the session identity travels.
//
//   CoreContactChange change{CoreContactChange::Trust{"ana", 2, std::nullopt, 20, std::nullopt}};
//   LocalCoreRequest request = change.request(commandID);    // "contact.trust"

#include "core-client/protocol/local_core_request.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pelko {

struct CoreContactChange {
    struct Accept {
        std::string link;
    };
    struct Approve {
        std::string exchange;
        std::string confirm;
    };
    struct Reject {
        std::string exchange;
    };
    struct Revoke {
        std::string contact;
    };
    struct ApproveMessage {
        std::string message;
        std::string confirm;
        std::optional<CoreSessionTarget> agent;
    };
    struct Trust {
        std::string contact;
        std::uint8_t level = 0;
        std::optional<CoreSessionTarget> agent;
        std::optional<std::uint16_t> messages;
        std::optional<std::int64_t> expiresAt;
    };
    struct Ask {
        std::string address;
        std::string text;
        CoreSessionTarget home;
    };
    struct Invite {};

    std::variant<Accept, Approve, Reject, Revoke, ApproveMessage, Trust, Ask, Invite> change;

    // The host method of the change.
    std::string operation() const;
    // The request under `id` with the change's keys; "name" and "command_id" are the sender's.
    LocalCoreRequest request(const Uuid& id) const;
};

} // namespace pelko
