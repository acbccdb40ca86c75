#include "core/relay/core_relay_egress.h"

#include "core/errors/noise_error.h"

#include <algorithm>
#include <array>
#include <pelko/egress.h>
#include <pelko/relay_frame.h>

namespace pelko {

std::optional<CoreRelayEgress::Mode> CoreRelayEgress::mode(std::uint32_t raw) {
    if (raw == static_cast<std::uint32_t>(Mode::websocket) ||
        raw == static_cast<std::uint32_t>(Mode::http))
        return static_cast<Mode>(raw);
    return std::nullopt;
}

std::optional<CoreRelayEgress::Action> CoreRelayEgress::action(std::uint32_t raw) {
    if (raw > static_cast<std::uint32_t>(Action::blocked))
        return std::nullopt;
    return static_cast<Action>(raw);
}

CoreRelayEgress::CoreRelayEgress(std::uint64_t now, Mode mode) {
    NoiseError::check(storage.initialize([&](void* block, std::size_t size) {
        return pelko_egress_init(block, size, now, static_cast<std::uint32_t>(mode));
    }));
}

CoreRelayEgress::Ticket CoreRelayEgress::enqueue(ByteView session, ByteView frame) {
    if (session.size() != 8)
        throw NoiseError(NoiseError::Case::malformed);
    pelko_egress_ticket out{};
    NoiseError::check(storage.withBlock([&](void* block, std::size_t size) {
        return pelko_egress_enqueue(block, size, session.data(), frame.data(),
                                    static_cast<std::ptrdiff_t>(frame.size()), &out);
    }));
    return Ticket{out.owner, out.id};
}

bool CoreRelayEgress::cancel(const Ticket& ticket) {
    std::uint8_t removed = 0;
    NoiseError::check(storage.withBlock([&](void* block, std::size_t size) {
        return pelko_egress_cancel(block, size, ticket.owner, ticket.id, &removed);
    }));
    return removed != 0;
}

CoreRelayEgress::Plan CoreRelayEgress::plan(std::uint64_t now, bool commit) {
    pelko_egress_plan_record record{};
    NoiseError::check(storage.withBlock([&](void* block, std::size_t size) {
        return pelko_egress_plan(block, size, now, commit ? 1 : 0, &record);
    }));
    const auto action = CoreRelayEgress::action(record.action);
    if (!action)
        throw NoiseError(NoiseError::Case::malformed);
    Plan plan;
    plan.action = *action;
    plan.deadline = record.deadline;
    plan.batch = Ticket{record.batch.owner, record.batch.id};
    const std::uint32_t count = std::min<std::uint32_t>(record.count, PELKO_EGRESS_SLOTS);
    for (std::uint32_t i = 0; i < count; ++i)
        plan.tickets.push_back(Ticket{record.tickets[i].owner, record.tickets[i].id});
    plan.bytes = record.bytes;
    return plan;
}

void CoreRelayEgress::complete(const Ticket& batch) {
    NoiseError::check(storage.withBlock([&](void* block, std::size_t size) {
        return pelko_egress_complete(block, size, batch.owner, batch.id);
    }));
}

std::uint64_t CoreRelayEgress::reserveSlot(std::uint64_t now) {
    std::uint64_t slot = 0;
    NoiseError::check(storage.withBlock([&](void* block, std::size_t size) {
        return pelko_egress_reserve(block, size, now, &slot);
    }));
    return slot;
}

Bytes CoreRelayEgress::frameRecord(ByteView frame) {
    Bytes record;
    appendFrameRecord(record, frame);
    return record;
}

void CoreRelayEgress::appendFrameRecord(Bytes& body, ByteView frame) {
    if (frame.size() > PELKO_RELAY_FRAME_MAX)
        throw NoiseError(NoiseError::Case::malformed);
    const std::size_t start = body.size();
    body.resize(start + frame.size() + 4);
    std::ptrdiff_t written = 0;
    const pelko_status status = pelko_relay_frame_record(
        frame.data(), static_cast<std::ptrdiff_t>(frame.size()), body.data() + start,
        static_cast<std::ptrdiff_t>(frame.size() + 4), &written);
    if (status != PELKO_OK) {
        body.resize(start);
        NoiseError::check(status);
    }
    body.resize(start + static_cast<std::size_t>(written));
}

std::vector<Bytes> CoreRelayEgress::frames(ByteView body) {
    // No frame is longer than the body that holds it, so the scratch need be no larger: a
    // scratch of the largest frame would be zeroed whole for every body read.
    Bytes scratch(std::min<std::size_t>(body.size(), PELKO_RELAY_FRAME_MAX));
    std::vector<Bytes> out;
    for (std::uint32_t index = 0;; ++index) {
        std::ptrdiff_t written = 0;
        NoiseError::check(pelko_relay_body_frame(
            body.data(), static_cast<std::ptrdiff_t>(body.size()), index, scratch.data(),
            static_cast<std::ptrdiff_t>(scratch.size()), &written));
        if (written == 0)
            break;
        if (out.size() == PELKO_RELAY_BODY_RECORDS_MAX)
            throw NoiseError(NoiseError::Case::malformed);
        out.emplace_back(scratch.begin(), scratch.begin() + written);
    }
    return out;
}

Bytes CoreRelayEgress::routeV2(ByteView key, std::uint32_t epoch) {
    if (key.size() != 32)
        throw NoiseError(NoiseError::Case::malformed);
    // The key is copied first, so the output can never overlap the caller's bytes.
    std::array<std::uint8_t, 32> input{};
    std::copy(key.begin(), key.end(), input.begin());
    Bytes route(16);
    NoiseError::check(pelko_relay_route_v2(input.data(), epoch, route.data()));
    return route;
}

Bytes CoreRelayEgress::pairingKey(ByteView secret) {
    if (secret.size() != 32)
        throw NoiseError(NoiseError::Case::malformed);
    std::array<std::uint8_t, 32> input{};
    std::copy(secret.begin(), secret.end(), input.begin());
    Bytes key(32);
    NoiseError::check(pelko_relay_pair_key(input.data(), key.data()));
    return key;
}

} // namespace pelko
