#pragma once

// The relay egress scheduler of one hub, over a native state block: outgoing relay frames are
// queued as tickets, planned into batches at least 50 ms apart (one at a time over a websocket)
// and request starts paced 250 ms apart. Its static functions are the relay's byte-level rules:
// batch body records, the self-certifying route and the pairing key. Times are nanoseconds of
// the hub's egress clock. Every method holds the storage's lock across its native call and turns
// a refusal into NoiseError (status 3 `outOfOrder`, most others `malformed`).

#include "core/base/bytes.h"
#include "core/native/core_storage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pelko {

class CoreRelayEgress final {
  public:
    struct Ticket {
        std::uint64_t owner = 0; // the generation of the block that issued it
        std::uint64_t id = 0;
        friend bool operator==(const Ticket&, const Ticket&) = default;
    };
    enum class Mode : std::uint32_t { websocket = 1, http = 2 };
    enum class Action : std::uint32_t { idle = 0, wait = 1, ready = 2, send = 3, blocked = 4 };
    static std::optional<Mode> mode(std::uint32_t raw);
    static std::optional<Action> action(std::uint32_t raw);

    struct Plan {
        Action action = Action::idle;
        std::uint64_t deadline = 0;
        Ticket batch; // complete() takes it once the batch has been sent
        std::vector<Ticket> tickets;
        std::ptrdiff_t bytes = 0; // the exact length of the batch body
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    CoreRelayEgress(std::uint64_t now, Mode mode);

    // `session` must be the 8 bytes the frame carries after its format byte.
    Ticket enqueue(ByteView session, ByteView frame);
    // True when the ticket was removed; false when its batch is in flight and it stays.
    bool cancel(const Ticket& ticket);
    Plan plan(std::uint64_t now, bool commit);
    void complete(const Ticket& batch);
    // The start of the next pace slot.
    std::uint64_t reserveSlot(std::uint64_t now);

    // One record of a batch body: the frame's length, most significant byte first, and the frame.
    static Bytes frameRecord(ByteView frame);
    // Appends that record to `body`, without a copy of its own.
    static void appendFrameRecord(Bytes& body, ByteView frame);
    // The frames of a batch body, in order; any bad record refuses the whole body.
    static std::vector<Bytes> frames(ByteView body);
    // The 16-byte route of a self-certifying endpoint from its 32-byte authentication key and
    // its epoch.
    static Bytes routeV2(ByteView key, std::uint32_t epoch);
    // The 32-byte key that authorises pairing with an invitation's 32-byte secret.
    static Bytes pairingKey(ByteView secret);

    CoreStorage storage{CoreStorage::Kind::relayEgress};
};

} // namespace pelko

template <> struct std::hash<pelko::CoreRelayEgress::Ticket> {
    std::size_t operator()(const pelko::CoreRelayEgress::Ticket& ticket) const noexcept {
        const std::size_t owner = std::hash<std::uint64_t>{}(ticket.owner);
        return owner ^ (std::hash<std::uint64_t>{}(ticket.id) + 0x9e3779b97f4a7c15ULL +
                        (owner << 6) + (owner >> 2));
    }
};
