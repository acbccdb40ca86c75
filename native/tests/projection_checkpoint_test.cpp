#include "projection_test_support.h"

#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::eventLine;
using pelko::test_support::messageLine;
using pelko::test_support::Projection;
using pelko::test_support::projectionTarget;

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kHeader = PELKO_PROJECTION_CHECKPOINT_HEADER;

Bytes checkpointOf(Projection& projection) {
    std::size_t length = 0;
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), nullptr, 0, &length),
              PELKO_OUTPUT_TOO_SMALL);
    Bytes bytes(length);
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), bytes.data(), bytes.size(), &length),
              PELKO_OK);
    EXPECT_EQ(length, bytes.size());
    return bytes;
}

pelko_status restore(Projection& projection, const Bytes& bytes, std::uint64_t limit = ~0ull,
                     pelko_target target = projectionTarget()) {
    return pelko_projection_restore(projection.state(), &target, limit, bytes.data(), bytes.size());
}

// Writes the payload length and digest again, so a changed field reaches the field checks.
void seal(Bytes& bytes) {
    const auto payload = static_cast<std::uint32_t>(bytes.size() - kHeader);
    for (int i = 0; i < 4; ++i)
        bytes[96 + i] = static_cast<std::uint8_t>(payload >> (24 - 8 * i));
    ASSERT_EQ(pelko_digest_sha256(bytes.data() + kHeader, payload, bytes.data() + 100), PELKO_OK);
}

// Replaces the length-prefixed text `marker` in the payload with `replacement`.
void replaceText(Bytes& bytes, const std::string& marker, const std::string& replacement) {
    Bytes needle(4);
    for (int i = 0; i < 4; ++i)
        needle[i] = static_cast<std::uint8_t>(marker.size() >> (24 - 8 * i));
    needle.insert(needle.end(), marker.begin(), marker.end());
    auto at = std::search(bytes.begin() + kHeader, bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end());
    const auto offset = at - bytes.begin();
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(needle.size()));
    Bytes fresh(4);
    for (int i = 0; i < 4; ++i)
        fresh[i] = static_cast<std::uint8_t>(replacement.size() >> (24 - 8 * i));
    fresh.insert(fresh.end(), replacement.begin(), replacement.end());
    bytes.insert(bytes.begin() + offset, fresh.begin(), fresh.end());
    seal(bytes);
}

// A conversation with turns, a pending approval, a tool call, a partial line and a notice.
void fill(Projection& projection, std::uint64_t first = 1) {
    const std::string turn = R"(,"turn_id":"t1")";
    ASSERT_EQ(projection.apply(first, eventLine("turn", turn + R"(,"phase":"working","at":1000)")),
              PELKO_OK);
    ASSERT_EQ(projection.apply(first + 1, messageLine("m1", "hello there"), 2), PELKO_OK);
    ASSERT_EQ(projection.apply(first + 2,
                               eventLine("tool_call", turn + R"(,"tool_id":"x1","name":"Bash",)"
                                                             R"("tool_status":"running")"),
                               3),
              PELKO_OK);
    ASSERT_EQ(projection.apply(
                  first + 3, eventLine("approval", turn + R"(,"request_id":"a1","text":"ok?")"), 4),
              PELKO_OK);
    ASSERT_EQ(projection.apply(first + 4, eventLine("turn", turn + R"(,"phase":"uncertain")"), 5),
              PELKO_OK);
    // The start of a line whose end has not arrived.
    ASSERT_EQ(projection.apply(first + 5, R"({"version":1,"provider":"claude","ki)", 6), PELKO_OK);
}

TEST(ProjectionCheckpoint, FreshStateRoundTrips) {
    Projection projection;
    ASSERT_EQ(projection.begin(0), PELKO_OK);
    std::size_t length = 0;
    ASSERT_EQ(pelko_projection_checkpoint(projection.state(), nullptr, 0, &length),
              PELKO_OUTPUT_TOO_SMALL);
    // No provider, the identifier buffer and its length, no message, two counts, no identity,
    // the flags and base cursor, 512 absent slots, an empty partial line and no items.
    const std::size_t payload = 1 + 256 + 8 + 1 + 8 + 8 + 1 + 1 + 8 + 1 + 512 + 4 + 4;
    EXPECT_EQ(length, kHeader + payload);
    Bytes bytes(length);
    std::size_t written = 0;
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), bytes.data(), length - 1, &written),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, length);
    ASSERT_EQ(pelko_projection_checkpoint(projection.state(), bytes.data(), length, &written),
              PELKO_OK);
    EXPECT_EQ(written, length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PLKK");
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(bytes[kHeader], 0) << "no provider";
    const std::size_t slots = kHeader + 1 + 256 + 8 + 1 + 8 + 8 + 1 + 1 + 8 + 1;
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_EQ(bytes[slots + i], 0) << "slot " << i;

    Projection other;
    ASSERT_EQ(other.begin(9, projectionTarget()), PELKO_OK);
    ASSERT_EQ(restore(other, bytes), PELKO_OK);
    const auto status = other.status();
    EXPECT_EQ(status.cursor, 0u);
    EXPECT_EQ(status.items, 0u);
    EXPECT_EQ(status.begun, 1u);
    EXPECT_EQ(status.truncated, 0u);
}

TEST(ProjectionCheckpoint, CheckpointNeedsABegunStateAndALength) {
    Projection projection;
    std::size_t length = 0;
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), nullptr, 0, &length),
              PELKO_REFUSED_STATE);
    ASSERT_EQ(projection.begin(), PELKO_OK);
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), nullptr, 0, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), nullptr, 4096, &length),
              PELKO_BAD_ARGUMENT);
}

TEST(ProjectionCheckpoint, RestoredStateShowsAndContinuesAsTheOriginal) {
    Projection original;
    ASSERT_EQ(original.begin(), PELKO_OK);
    fill(original);
    const Bytes bytes = checkpointOf(original);

    Projection restored;
    ASSERT_EQ(restored.begin(), PELKO_OK);
    ASSERT_EQ(restored.apply(1, messageLine("other", "to be replaced")), PELKO_OK);
    ASSERT_EQ(restored.next().status, PELKO_OK);
    ASSERT_EQ(restore(restored, bytes), PELKO_OK);
    const auto status = restored.status();
    EXPECT_EQ(status.cursor, 6u);
    EXPECT_EQ(status.partial, 1u);

    const auto shown = restored.next();
    ASSERT_EQ(shown.status, PELKO_OK);
    EXPECT_EQ(shown.changes.full, 1u) << "a restore drops the published table";
    EXPECT_EQ(shown.render(), original.snapshot().render());
    ASSERT_FALSE(shown.turns.empty());
    EXPECT_EQ(shown.turns[0].phase, int(PELKO_PHASE_UNCERTAIN));

    // The partial line ends, and both settle the approval the same way.
    const std::string rest = R"(nd":"message","event_id":"m2","text":"after"})"
                             "\n";
    for (Projection* p : {&original, &restored}) {
        ASSERT_EQ(p->apply(7, rest, 6), PELKO_OK);
        ASSERT_EQ(p->apply(8, eventLine("approval_cancelled", R"(,"request_id":"a1")"), 8),
                  PELKO_OK);
    }
    EXPECT_EQ(restored.snapshot().render(), original.snapshot().render());
    EXPECT_EQ(checkpointOf(restored), checkpointOf(original));
    EXPECT_EQ(restored.close(), 0u);
    EXPECT_FALSE(restored.lender().misuse());
}

TEST(ProjectionCheckpoint, DamagedOrForeignCheckpointsAreRefused) {
    Projection original;
    ASSERT_EQ(original.begin(), PELKO_OK);
    fill(original);
    const Bytes bytes = checkpointOf(original);
    Projection target;
    ASSERT_EQ(target.begin(), PELKO_OK);
    ASSERT_EQ(target.apply(1, messageLine("kept", "kept text")), PELKO_OK);
    const std::string kept = target.snapshot().render();

    for (std::size_t i = kHeader; i < bytes.size(); ++i) {
        Bytes flipped = bytes;
        flipped[i] ^= 0x40;
        ASSERT_EQ(restore(target, flipped), PELKO_MALFORMED) << "payload byte " << i;
    }
    struct Case {
        const char* name;
        std::size_t offset;
        pelko_status status;
    };
    for (const Case& c :
         {Case{"magic", 0, PELKO_MALFORMED}, Case{"version", 7, PELKO_UNSUPPORTED_VERSION},
          Case{"fingerprint", 20, PELKO_UNSUPPORTED_VERSION}, Case{"host", 41, PELKO_WRONG_TARGET},
          Case{"session", 60, PELKO_WRONG_TARGET}, Case{"incarnation", 87, PELKO_WRONG_TARGET},
          Case{"payload length", 99, PELKO_MALFORMED}, Case{"digest", 131, PELKO_MALFORMED}}) {
        Bytes changed = bytes;
        changed[c.offset] = c.offset == 7 ? 2 : changed[c.offset] ^ 0x01;
        EXPECT_EQ(restore(target, changed), c.status) << c.name;
    }
    EXPECT_EQ(restore(target, bytes, ~0ull, projectionTarget(8)), PELKO_WRONG_TARGET);
    for (std::size_t cut : {0u, 3u, 7u, 39u, 87u, 95u, 131u}) {
        const Bytes shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(restore(target, shorter), PELKO_MALFORMED) << cut << " bytes";
    }
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(restore(target, longer), PELKO_MALFORMED);
    longer = bytes;
    longer.push_back(0);
    seal(longer);
    EXPECT_EQ(restore(target, longer), PELKO_MALFORMED) << "a byte after the last item";

    const pelko_target t = projectionTarget();
    EXPECT_EQ(pelko_projection_restore(target.state(), &t, 0, nullptr, 0), PELKO_MALFORMED);
    EXPECT_EQ(pelko_projection_restore(target.state(), &t, 0, nullptr, 1), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_restore(target.state(), nullptr, 0, bytes.data(), bytes.size()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(target.snapshot().render(), kept) << "every refusal keeps the old contents";
}

TEST(ProjectionCheckpoint, CursorLimit) {
    Projection original;
    ASSERT_EQ(original.begin(34), PELKO_OK);
    fill(original, 35);
    ASSERT_EQ(original.status().cursor, 40u);
    const Bytes bytes = checkpointOf(original);
    Projection target;
    ASSERT_EQ(target.begin(), PELKO_OK);
    EXPECT_EQ(restore(target, bytes, 39), PELKO_CHANGED);
    EXPECT_EQ(target.status().cursor, 0u);
    ASSERT_EQ(restore(target, bytes, 40), PELKO_OK);
    EXPECT_EQ(target.status().cursor, 40u);
    EXPECT_EQ(target.status().truncated, 1u);
}

TEST(ProjectionCheckpoint, MoreItemsThanTheRecordLimit) {
    Projection original;
    ASSERT_EQ(original.begin(), PELKO_OK);
    for (std::uint8_t i = 1; i <= 10; ++i)
        ASSERT_EQ(original.apply(i, messageLine("m" + std::to_string(i), "x"), i), PELKO_OK);
    const Bytes bytes = checkpointOf(original);
    Projection eight(8);
    ASSERT_EQ(eight.begin(), PELKO_OK);
    EXPECT_EQ(restore(eight, bytes), PELKO_MALFORMED);
    Projection ten(10);
    ASSERT_EQ(ten.begin(), PELKO_OK);
    EXPECT_EQ(restore(ten, bytes), PELKO_OK);
}

TEST(ProjectionCheckpoint, ItemTextBounds) {
    Projection original;
    ASSERT_EQ(original.begin(), PELKO_OK);
    ASSERT_EQ(original.apply(1, messageLine("m1", "MARKERTEXT")), PELKO_OK);
    const Bytes bytes = checkpointOf(original);
    struct Case {
        const char* name;
        std::string text;
        pelko_status status;
    };
    for (const Case& c : {Case{"the largest text", std::string(524288, 'a'), PELKO_OK},
                          Case{"one byte more", std::string(524289, 'a'), PELKO_MALFORMED},
                          Case{"not UTF-8", "MARKER\xff\xfeXT", PELKO_MALFORMED},
                          Case{"a cut character", "MARKERTEX\xc3", PELKO_MALFORMED}}) {
        Bytes changed = bytes;
        replaceText(changed, "MARKERTEXT", c.text);
        Projection target;
        ASSERT_EQ(target.begin(), PELKO_OK);
        EXPECT_EQ(restore(target, changed), c.status) << c.name;
    }
}

TEST(ProjectionCheckpoint, RestoreOutOfBudgetKeepsTheOldContents) {
    Projection original;
    ASSERT_EQ(original.begin(), PELKO_OK);
    ASSERT_EQ(original.apply(1, messageLine("big", std::string(100000, 'b'))), PELKO_OK);
    const Bytes bytes = checkpointOf(original);

    Projection small(512, 128 * 1024);
    ASSERT_EQ(small.begin(), PELKO_OK);
    ASSERT_EQ(small.apply(1, messageLine("old", std::string(30000, 'o'))), PELKO_OK);
    const std::string before = small.snapshot().render();
    const std::size_t pieces = small.lender().live();
    ASSERT_LT(small.status().memory_used + 100000, 128u * 1024) << "the new contents alone fit";
    EXPECT_EQ(restore(small, bytes), PELKO_OVER_LIMIT) << "old and new do not fit together";
    EXPECT_EQ(small.snapshot().render(), before);
    EXPECT_EQ(small.lender().live(), pieces);

    // Every allocation failing in turn leaves the old contents and nothing lent out.
    Projection source;
    ASSERT_EQ(source.begin(), PELKO_OK);
    fill(source);
    const Bytes full = checkpointOf(source);
    Projection target;
    ASSERT_EQ(target.begin(), PELKO_OK);
    ASSERT_EQ(target.apply(1, messageLine("kept", "kept")), PELKO_OK);
    const std::string kept = target.snapshot().render();
    const std::size_t live = target.lender().live();
    for (long n = 0;; ++n) {
        target.lender().failAt(n);
        const pelko_status status = restore(target, full);
        if (status == PELKO_OK)
            break;
        ASSERT_EQ(status, PELKO_OVER_LIMIT) << "allocation " << n;
        ASSERT_EQ(target.lender().live(), live) << "allocation " << n;
        ASSERT_EQ(target.snapshot().render(), kept) << "allocation " << n;
    }
    target.lender().failAt(-1);
    EXPECT_EQ(target.status().cursor, 6u);
    EXPECT_EQ(target.close(), 0u);
    EXPECT_FALSE(target.lender().misuse());
}

} // namespace
