// The egress scheduler's face and the relay's wire records through it.
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"
#include "core/relay/core_relay_egress.h"

#include <functional>
#include <gtest/gtest.h>
#include <unordered_set>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Action = CoreRelayEgress::Action;
using Mode = CoreRelayEgress::Mode;
using Ticket = CoreRelayEgress::Ticket;
constexpr std::uint64_t kMs = 1'000'000;

// Builds a frame whose bytes 1 to 8 hold the tag, which is why it goes with the session Bytes(8,
// tag) in enqueue. Needs a length of at least 17, or the fill would write past the end.
Bytes frame(std::size_t length, std::uint8_t tag) {
    Bytes f(length, tag);
    f[0] = 1;
    std::fill(f.begin() + 9, f.begin() + 17, 0);
    return f;
}

// Walks one scheduler through a batch's life, in order: queue, wait, send, blocked while the batch
// is out, ready once it is completed. Each step relies on the state the earlier ones left.
TEST(CoreRelayEgress, QueuesPlansAndCompletesThroughItsStorage) {
    EXPECT_EQ(CoreRelayEgress::mode(1), Mode::websocket);
    EXPECT_EQ(CoreRelayEgress::mode(3), std::nullopt);
    EXPECT_EQ(CoreRelayEgress::action(4), Action::blocked);
    EXPECT_EQ(CoreRelayEgress::action(5), std::nullopt);

    CoreRelayEgress egress(0, Mode::websocket);
    EXPECT_EQ(egress.storage.kind(), CoreStorage::Kind::relayEgress);
    const Ticket first = egress.enqueue(Bytes(8, 1), frame(40, 1));
    const Ticket second = egress.enqueue(Bytes(8, 2), frame(50, 2));
    EXPECT_EQ(egress.plan(10 * kMs, true),
              (CoreRelayEgress::Plan{Action::wait, 50 * kMs, {}, {}, 0}));
    const auto plan = egress.plan(50 * kMs, true);
    // Both frames leave in one batch. Its size counts the 4 bytes each record adds: (40 + 4) + (50
    // + 4) = 98.
    EXPECT_EQ(plan, (CoreRelayEgress::Plan{Action::send, 50 * kMs, first, {first, second}, 98}));
    EXPECT_FALSE(egress.cancel(second)); // in flight
    egress.enqueue(Bytes(8, 3), frame(40, 3));
    // The third frame is queued and its time has passed, but the batch sent before is not
    // completed yet, so nothing more may go out.
    EXPECT_EQ(egress.plan(200 * kMs, true).action, Action::blocked);
    egress.complete(plan.batch);
    EXPECT_EQ(egress.plan(200 * kMs, false).action, Action::ready);
    EXPECT_EQ(egress.reserveSlot(5'000 * kMs), 5'000 * kMs);
    // Asking for the same moment twice gives the second caller a slot 250 ms later.
    EXPECT_EQ(egress.reserveSlot(5'000 * kMs), 5'250 * kMs);

    // A ticket is its owner and id together.
    CoreRelayEgress other(0, Mode::http);
    const Ticket foreign = other.enqueue(Bytes(8, 1), frame(40, 1));
    // Both blocks number their tickets alike, so only the owner tells these two apart; comparing
    // ids alone would let one block act on another's frame.
    EXPECT_EQ(foreign.id, first.id);
    EXPECT_NE(foreign, first);
    std::unordered_set<Ticket> tickets{first, second, foreign};
    EXPECT_EQ(tickets.size(), 3u);

    // The calls run against the state left above: session 3 still has its frame queued, the batch
    // is already completed, and the clock has been at 200 ms, so 100 ms is in the past.
    struct Case {
        const char* name;
        std::function<void()> call;
        NoiseError::Case expected;
    } cases[] = {
        {"a session of 7 bytes", [&] { egress.enqueue(Bytes(7, 4), frame(40, 4)); },
         NoiseError::Case::malformed},
        {"another session in the frame", [&] { egress.enqueue(Bytes(8, 5), frame(40, 4)); },
         NoiseError::Case::malformed},
        {"a second frame of a session", [&] { egress.enqueue(Bytes(8, 3), frame(40, 3)); },
         NoiseError::Case::outOfOrder},
        {"another block's ticket", [&] { egress.cancel(foreign); }, NoiseError::Case::outOfOrder},
        {"a batch completed twice", [&] { egress.complete(plan.batch); },
         NoiseError::Case::outOfOrder},
        {"time going back", [&] { egress.plan(100 * kMs, false); }, NoiseError::Case::malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorCaseOf<NoiseError>(c.call), c.expected) << c.name;
}

// The sizes include 262,144, the largest frame accepted; one byte more is refused below.
TEST(CoreRelayEgress, BodiesSplitIntoTheFramesTheirRecordsCarry) {
    const std::vector<Bytes> frames = {frame(33, 1), frame(262'144, 2), frame(100, 3)};
    Bytes body;
    for (const auto& f : frames) {
        const Bytes record = CoreRelayEgress::frameRecord(f);
        EXPECT_EQ(record.size(), f.size() + 4);
        body.insert(body.end(), record.begin(), record.end());
    }
    // The joined records must come apart into the same frames in the same order.
    EXPECT_EQ(CoreRelayEgress::frames(body), frames);

    Bytes notFrame = frame(40, 1);
    notFrame[0] = 0;
    // Losing the last byte spoils the whole body: the two intact records before it are not
    // returned either.
    Bytes cut = body;
    cut.pop_back();
    struct Case {
        const char* name;
        std::function<void()> call;
    } refused[] = {
        {"a frame of 262,145 bytes", [] { CoreRelayEgress::frameRecord(frame(262'145, 1)); }},
        {"a first byte that is not 1", [&] { CoreRelayEgress::frameRecord(notFrame); }},
        {"an empty body", [] { CoreRelayEgress::frames(Bytes{}); }},
        {"a body cut short", [&] { CoreRelayEgress::frames(cut); }},
        {"a key of 31 bytes", [] { CoreRelayEgress::routeV2(Bytes(31, 1), 1); }},
        {"a secret of 33 bytes", [] { CoreRelayEgress::pairingKey(Bytes(33, 1)); }},
    };
    for (const auto& c : refused)
        EXPECT_EQ(errorCaseOf<NoiseError>(c.call), NoiseError::Case::malformed) << c.name;

    const Bytes key = CoreRelayEgress::pairingKey(Bytes(32, 9));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key, CoreRelayEgress::pairingKey(Bytes(32, 9)));
    EXPECT_NE(key, CoreRelayEgress::pairingKey(Bytes(32, 8)));
    // Epochs one bit apart give unrelated routes.
    const Bytes a = CoreRelayEgress::routeV2(Bytes(32, 9), 6);
    const Bytes b = CoreRelayEgress::routeV2(Bytes(32, 9), 7);
    EXPECT_EQ(a.size(), 16u);
    int same = 0;
    for (std::size_t i = 0; i < 16; ++i)
        same += a[i] == b[i];
    // Unrelated bytes agree once in 256 on average, so about 0.06 of 16 places would match. The
    // limit of 8 leaves ample room for chance and still catches routes that share half their
    // bytes.
    EXPECT_LT(same, 8);
}

} // namespace
} // namespace pelko
