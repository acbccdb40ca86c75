/*
 * Checks that a projection written out by pelko_projection_checkpoint comes back the same through
 * pelko_projection_restore, and that a refused restore leaves its target as it was. Most tests
 * fill one projection with fixed events, take its checkpoint as a byte vector, change some bytes
 * and restore them into a second projection, comparing rendered snapshots before and after. Any
 * changed payload byte already fails at the digest, so tests aimed at a single field seal the
 * bytes again first. mapPayload finds the field offsets by its own walk through the format, so a
 * change to the payload layout has to be repeated there.
 */
#include "native/tests/projection_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pelko/digest.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::eventLine;
using pelko::test_support::messageLine;
using pelko::test_support::Projection;
using pelko::test_support::projectionTarget;

using Bytes = std::vector<std::uint8_t>;
// Offsets in these tests count from the start of the checkpoint, so payload offsets include this
// header. Inside the header the tests rely on the version ending at byte 7, the cursor at bytes 88
// to 95, the payload length at 96 to 99 and the digest at 100 to 131, with numbers stored high
// byte first.
constexpr std::size_t kHeader = PELKO_PROJECTION_CHECKPOINT_HEADER;

// Asks for the size with a null buffer, then writes into a vector of exactly that size. The checks
// are EXPECT because gtest's fatal assertions need a function returning void, so after a failure
// here the caller still carries on with whatever bytes came back.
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

// The default limit is the largest 64-bit value, which no cursor can pass, so only a test that
// gives its own limit can be refused because of the cursor.
pelko_status restore(Projection& projection, const Bytes& bytes, std::uint64_t limit = ~0ull,
                     pelko_target target = projectionTarget()) {
    return pelko_projection_restore(projection.state(), &target, limit, bytes.data(), bytes.size());
}

// Writes the payload length and digest again, so a changed field reaches the field checks.
void seal(Bytes& bytes) {
    const auto payload = static_cast<std::uint32_t>(bytes.size() - kHeader);
    // High byte first: a payload of 813 bytes, 0x32D, is stored as 00 00 03 2D.
    for (int i = 0; i < 4; ++i)
        bytes[96 + i] = static_cast<std::uint8_t>(payload >> (24 - 8 * i));
    // The digest covers the payload only, so sealing must come after the last payload change. A
    // failed ASSERT leaves just this helper, and the calling test runs on.
    ASSERT_EQ(pelko_digest_sha256(bytes.data() + kHeader, payload, bytes.data() + 100), PELKO_OK);
}

// Replaces the length-prefixed text `marker` in the payload with `replacement`.
void replaceText(Bytes& bytes, const std::string& marker, const std::string& replacement) {
    // The four length bytes are part of the search, so only a text of exactly the marker's length
    // matches, not a longer text that contains it. For a marker of ten characters the needle
    // starts with 00 00 00 0A. The first match is the one replaced.
    Bytes needle(4);
    for (int i = 0; i < 4; ++i)
        needle[i] = static_cast<std::uint8_t>(marker.size() >> (24 - 8 * i));
    needle.insert(needle.end(), marker.begin(), marker.end());
    auto at = std::search(bytes.begin() + kHeader, bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end());
    // The position is kept as a number because erase invalidates `at`, and the insertion below
    // needs the same place.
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
    // Six consecutive sequence numbers are used, so the cursor ends at first + 5: 6 by default, 40
    // when first is 35. Callers begin the projection at the cursor just before `first`.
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

// Reads eight bytes, high byte first. The bounds-checked at() makes a wrong offset throw instead
// of reading past the vector.
std::uint64_t readU64(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = value << 8 | bytes.at(at + i);
    return value;
}

// The inverse of readU64. It leaves the digest stale, so a payload change made with it needs a
// seal before the field checks can be reached.
void writeU64(Bytes& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

// Where the fields of a checkpoint's payload lie, found by walking it as the format lays it out.
struct PayloadMap {
    // Offsets of one item's fields. A name ending in Tag points at the presence byte of an
    // optional field, and the other names point at the value itself.
    struct Item {
        std::size_t provider = 0, kind = 0, roleTag = 0, serverSide = 0, decidedLocally = 0,
                    canApproveTag = 0, sequence = 0, pending = 0, delta = 0, incomplete = 0;
    };
    std::size_t providerTag = 0, idLength = 0, messageBytes = 0, messageLines = 0, truncated = 0,
                baseCursor = 0, resync = 0, firstSlotTag = 0, absentSlotTag = 0;
    // Empty when the checkpoint holds no provider or no present turn slot, since there is then no
    // value to point at. Tests must check them before dereferencing.
    std::optional<std::size_t> providerValue, presentSlotPhase;
    std::vector<Item> items;
    std::size_t end = 0;
};

// Moves one cursor, `at`, through the payload in format order. Each lambda advances it by
// reference, so every step depends on all earlier ones having the right size, and a single wrong
// size shifts all later offsets. Callers compare `end` with the size of the checkpoint to catch
// that.
PayloadMap mapPayload(const Bytes& bytes) {
    PayloadMap map;
    std::size_t at = kHeader;
    const auto u32 = [&] {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | bytes.at(at + i);
        at += 4;
        return value;
    };
    // An optional field: its tag's offset; when present, `present(at)` reads what follows.
    const auto optional = [&](const std::function<void()>& present) {
        // `at` moves past the tag before `present` runs, so the callback starts at the value. An
        // absent field takes only its tag byte: an optional word is one byte long when absent and
        // nine when present.
        const std::size_t tag = at++;
        if (bytes.at(tag) == 1)
            present();
        return tag;
    };
    const auto optionalWord = [&] { return optional([&] { at += 8; }); };
    map.providerTag = optional([&] {
        map.providerValue = at;
        at += 8;
    });
    // The identifier buffer has a fixed 256 bytes whatever the identifier's length. The length
    // follows it as a separate word, which is why 256 is still a valid length and 257 is not.
    at += 256;
    map.idLength = at;
    at += 8;
    optional([&] { at += 16; });
    map.messageBytes = at;
    map.messageLines = at + 8;
    at += 16;
    optional([&] { at += 64; });
    map.truncated = at++;
    map.baseCursor = at;
    at += 8;
    map.resync = at++;
    map.firstSlotTag = at;
    for (int slot = 0; slot < 512; ++slot) {
        // An absent slot is a single zero byte. A present one takes 43 bytes when both of its
        // optional words are absent (1 + 32 + 8 + 1 + 1) and 59 when both are there.
        const std::size_t tag = optional([&] {
            at += 32;
            // Keeps the first present slot, while absentSlotTag below ends up at the last absent
            // one.
            if (!map.presentSlotPhase)
                map.presentSlotPhase = at;
            at += 8;
            optionalWord();
            optionalWord();
        });
        if (bytes.at(tag) == 0)
            map.absentSlotTag = tag;
    }
    // The right side of += is evaluated first, a rule since C++17, so u32 has already moved `at`
    // past the four length bytes when the length itself is added.
    at += u32(); // the partial line
    const std::uint32_t count = u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        PayloadMap::Item item;
        at += 32;
        item.provider = at;
        item.kind = at + 8;
        at += 16;
        item.roleTag = optionalWord();
        for (int field = 0; field < 3; ++field) // phase, tool status, origin
            optionalWord();
        item.serverSide = at++;
        for (int field = 0; field < 4; ++field) // exit status, admitted at, outcome, decided at
            optionalWord();
        item.decidedLocally = at++;
        item.canApproveTag = optional([&] { ++at; });
        for (int field = 0; field < 4; ++field) // risk, exit code, duration, answer delivery
            optionalWord();
        optional([&] { // the provider notice
            at += 16;
            optionalWord();
            optionalWord();
        });
        // An empty text still takes its four length bytes, so sixteen empty texts are 64 bytes
        // long.
        for (int text = 0; text < 16; ++text) // fifteen texts, then the item's text
            at += u32();
        item.sequence = at;
        at += 8;
        item.pending = at++;
        item.delta = at++;
        item.incomplete = at++;
        map.items.push_back(item);
    }
    map.end = at;
    return map;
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
    // One byte too few is refused, yet the needed length is still reported, so a caller can retry
    // with a larger buffer.
    EXPECT_EQ(pelko_projection_checkpoint(projection.state(), bytes.data(), length - 1, &written),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, length);
    ASSERT_EQ(pelko_projection_checkpoint(projection.state(), bytes.data(), length, &written),
              PELKO_OK);
    EXPECT_EQ(written, length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PLKK");
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(bytes[kHeader], 0) << "no provider";
    // The fields in front of the slots add up to 293 bytes, the same terms as in the payload sum
    // above.
    const std::size_t slots = kHeader + 1 + 256 + 8 + 1 + 8 + 8 + 1 + 1 + 8 + 1;
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_EQ(bytes[slots + i], 0) << "slot " << i;

    Projection other;
    // This state begins at cursor 9, so the zero cursor read after the restore can only have come
    // from the checkpoint.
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
    // A null buffer is accepted only with a capacity of 0, as the size query. A null buffer with
    // capacity 4096 and a null length pointer are both bad arguments.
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
    // Publishes a table first. Without it, the full snapshot expected after the restore would
    // prove nothing, as a first snapshot is full anyway.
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
    // Comparing checkpoints byte for byte also covers state that a rendered snapshot need not
    // show.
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

    // The flipped bytes are deliberately not sealed again, so every payload position must be
    // covered by the digest for all of these to be refused.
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
        // The version is set to 2, because flipping the low bit of 1 would test version 0. The
        // other rows flip the lowest bit of one byte in the named field.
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
    // With the length and digest now matching the extra byte, only the check that the items end
    // where the payload ends is left to refuse it.
    seal(longer);
    EXPECT_EQ(restore(target, longer), PELKO_MALFORMED) << "a byte after the last item";

    const pelko_target t = projectionTarget();
    // A null pointer with size 0 counts as an empty checkpoint and is malformed, while a null
    // pointer with size 1 is a bad argument. In the last call the limit 0 lies below the
    // checkpoint's cursor of 6, so a missing target must be reported ahead of the cursor limit.
    EXPECT_EQ(pelko_projection_restore(target.state(), &t, 0, nullptr, 0), PELKO_MALFORMED);
    EXPECT_EQ(pelko_projection_restore(target.state(), &t, 0, nullptr, 1), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_restore(target.state(), nullptr, 0, bytes.data(), bytes.size()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(target.snapshot().render(), kept) << "every refusal keeps the old contents";
}

// Each field check behind a valid digest: the field is changed and the checkpoint sealed again,
// so only the check of that field can refuse it.
TEST(ProjectionCheckpoint, ResealedFieldsAreCheckedOneByOne) {
    Projection original;
    ASSERT_EQ(original.begin(), PELKO_OK);
    fill(original);
    const Bytes bytes = checkpointOf(original);
    const PayloadMap map = mapPayload(bytes);
    ASSERT_EQ(map.end, bytes.size()) << "the walk covers the payload exactly";
    ASSERT_TRUE(map.providerValue);
    ASSERT_TRUE(map.presentSlotPhase);
    ASSERT_GE(map.items.size(), 2u);
    const std::uint64_t cursor = readU64(bytes, 88);
    const PayloadMap::Item& item = map.items[0];
    const PayloadMap::Item& last = map.items.back();

    Projection target;
    ASSERT_EQ(target.begin(), PELKO_OK);
    ASSERT_EQ(target.apply(1, messageLine("kept", "kept text")), PELKO_OK);
    const std::string kept = target.snapshot().render();
    {
        Bytes same = bytes;
        // Shows that seal produces the library's own length and digest. Otherwise the refused rows
        // below could fail at the digest and never reach their field.
        seal(same);
        ASSERT_EQ(same, bytes) << "sealing again changes nothing by itself";
    }
    struct Case {
        const char* name;
        std::size_t offset;
        bool word; // a u64 field rather than one byte
        std::uint64_t value;
        pelko_status status;
    };
    // Where a limit exists, rows often come in pairs, the last accepted value next to the first
    // refused one: a base cursor equal to the cursor, 6, passes and 7 does not. The text
    // incomplete flag of the last item is the final byte of the checkpoint, so its row also shows
    // that reading reaches the end.
    const Case cases[] = {
        {"provider tag 2", map.providerTag, false, 2, PELKO_MALFORMED},
        {"provider 5", *map.providerValue, true, 5, PELKO_MALFORMED},
        {"provider 4", *map.providerValue, true, 4, PELKO_OK},
        {"identifier length 257", map.idLength, true, 257, PELKO_MALFORMED},
        {"identifier length 256", map.idLength, true, 256, PELKO_OK},
        {"message bytes 2,097,153", map.messageBytes, true, 2097153, PELKO_MALFORMED},
        {"message bytes 2,097,152", map.messageBytes, true, 2097152, PELKO_OK},
        {"message lines 66", map.messageLines, true, 66, PELKO_MALFORMED},
        {"message lines 65", map.messageLines, true, 65, PELKO_OK},
        {"truncated 2", map.truncated, false, 2, PELKO_MALFORMED},
        {"truncated 1", map.truncated, false, 1, PELKO_OK},
        {"base cursor past the cursor", map.baseCursor, true, cursor + 1, PELKO_MALFORMED},
        {"base cursor at the cursor", map.baseCursor, true, cursor, PELKO_OK},
        {"resynchronisation 2", map.resync, false, 2, PELKO_MALFORMED},
        {"absent turn slot tag 2", map.absentSlotTag, false, 2, PELKO_MALFORMED},
        {"turn phase 7", *map.presentSlotPhase, true, 7, PELKO_MALFORMED},
        {"turn phase 0", *map.presentSlotPhase, true, 0, PELKO_OK},
        {"item provider 5", item.provider, true, 5, PELKO_MALFORMED},
        {"item kind 13", item.kind, true, 13, PELKO_MALFORMED},
        {"item role tag 2", item.roleTag, false, 2, PELKO_MALFORMED},
        {"item server side 2", item.serverSide, false, 2, PELKO_MALFORMED},
        {"item decided locally 2", item.decidedLocally, false, 2, PELKO_MALFORMED},
        {"item can approve tag 2", item.canApproveTag, false, 2, PELKO_MALFORMED},
        {"item sequence past the cursor", last.sequence, true, cursor + 1, PELKO_MALFORMED},
        {"item pending 2", item.pending, false, 2, PELKO_MALFORMED},
        {"item delta 2", item.delta, false, 2, PELKO_MALFORMED},
        {"item text incomplete 2", last.incomplete, false, 2, PELKO_MALFORMED},
    };
    for (const Case& c : cases) {
        Bytes changed = bytes;
        if (c.word)
            writeU64(changed, c.offset, c.value);
        else
            changed.at(c.offset) = static_cast<std::uint8_t>(c.value);
        ASSERT_NE(changed, bytes) << c.name << ": the field already held that value";
        seal(changed);
        // Taken anew for each row, because every accepted row replaces the target's contents.
        const std::string before = target.snapshot().render();
        EXPECT_EQ(restore(target, changed), c.status) << c.name;
        if (c.status != PELKO_OK) {
            EXPECT_EQ(target.snapshot().render(), before) << c.name << ": the old contents stay";
        }
    }
    EXPECT_NE(target.snapshot().render(), kept) << "the accepted rows were restored";
}

// Each item keeps the mode of the last record that changed it, with or without text.
TEST(ProjectionCheckpoint, ItemsKeepTheModeOfTheirLastRecord) {
    Projection projection;
    ASSERT_EQ(projection.begin(), PELKO_OK);
    const std::string call = R"(,"turn_id":"t1","tool_id":"x1","tool_status":"running")";
    ASSERT_EQ(projection.apply(1, eventLine("tool_call", call + R"(,"mode":"delta")")), PELKO_OK);
    ASSERT_EQ(projection.apply(2, eventLine("message", R"(,"event_id":"m1","mode":"delta",)"
                                                       R"("text":"streamed")")),
              PELKO_OK);
    ASSERT_EQ(projection.apply(3, messageLine("m2", "whole")), PELKO_OK);
    const Bytes bytes = checkpointOf(projection);
    const PayloadMap map = mapPayload(bytes);
    ASSERT_EQ(map.items.size(), 3u);
    EXPECT_EQ(bytes.at(map.items[0].delta), 1u) << "a delta without text";
    EXPECT_EQ(bytes.at(map.items[1].delta), 1u) << "a delta with text";
    EXPECT_EQ(bytes.at(map.items[2].delta), 0u) << "a complete record";
}

TEST(ProjectionCheckpoint, CursorLimit) {
    Projection original;
    ASSERT_EQ(original.begin(34), PELKO_OK);
    fill(original, 35);
    ASSERT_EQ(original.status().cursor, 40u);
    const Bytes bytes = checkpointOf(original);
    Projection target;
    ASSERT_EQ(target.begin(), PELKO_OK);
    // The limit is inclusive: a checkpoint at cursor 40 is refused under 39 and accepted under 40.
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
    // Ten items do not fit a limit of eight, and the restore is refused as a whole instead of
    // dropping the two oldest.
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
    // The limit is 524,288 bytes, 512 KiB. Both badly encoded texts are ten bytes long like the
    // marker, so the lengths stay the same and only the UTF-8 check can refuse them; the last one
    // ends in 0xC3, the first byte of a two-byte character.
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
    // The budget is 131,072 bytes. The two texts alone take 130,000 of it, leaving 1,072 bytes for
    // everything else needed while old and new contents exist side by side.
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
    // Has no upper bound on purpose: n grows until it passes the last allocation a restore makes,
    // the restore succeeds and the loop ends. The number of allocations can therefore change
    // without touching this test.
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
