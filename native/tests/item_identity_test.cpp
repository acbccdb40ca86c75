/*
 * Pins down when two event lines belong to the same conversation item, and checks the hashing
 * underneath. JSON lines are built as text, normalized through NormalizedLine and passed with a
 * record id, a position and a delta cache to pelko_projection_item_identity, which fills a 32-byte
 * identity. The pair table gives each side its own empty cache, while the delta test threads one
 * cache through its calls and so depends on their order. The last two tests compare the library's
 * digests with libsodium's SHA-256.
 */
#include "native/tests/event_line_test_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <pelko/event_item.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::NormalizedLine;
using Identity = std::array<std::uint8_t, 32>;

const std::string kHex64 = std::string(32, 'a') + std::string(32, 'b');

// The extra text is pasted in unescaped right after the kind, so it has to be empty or start with
// a comma and hold valid JSON members. With the defaults, line("status") gives
// {"version":1,"provider":"claude","kind":"status"}.
std::string line(const std::string& kind, const std::string& extra = "",
                 const std::string& provider = "claude") {
    return R"({"version":1,"provider":")" + provider + R"(","kind":")" + kind + "\"" + extra + "}";
}

// One line as it arrived: in which host record, at which place.
struct Arrival {
    std::string text;
    // Becomes the last byte of the 16-byte record id. A row that omits both record and position
    // puts its line at record 1, position 0, so two such lines can differ only in their text.
    std::uint8_t record = 1;
    std::uint64_t position = 0;
};

// The same target for each identity, so it never explains a difference between two of them. The
// three ids use separate byte ranges (0x00 to 0x0f, 0x40 to 0x4f, 0x80 to 0x8f).
pelko_target target() {
    pelko_target t;
    for (int i = 0; i < 16; ++i) {
        t.host[i] = static_cast<std::uint8_t>(i);
        t.session[i] = static_cast<std::uint8_t>(0x40 + i);
        t.incarnation[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    return t;
}

// The cache is read and updated by the call, so the result may depend on the lines that went
// through it before. A line that normalization refuses is reported with its text, but the function
// still returns an identity.
Identity identityOf(const Arrival& arrival, pelko_delta_identity_cache& cache) {
    const NormalizedLine normalized(arrival.text);
    EXPECT_EQ(normalized.event.reason, 0) << arrival.text;
    std::uint8_t record[16] = {};
    record[15] = arrival.record;
    const pelko_target t = target();
    Identity out{};
    pelko_projection_item_identity(out.data(), &t, &normalized.event, record, arrival.position,
                                   &cache);
    return out;
}

TEST(ItemIdentity, Pairs) {
    const std::string content = R"(,"turn_id":"t1","content_id":")" + kHex64 + "\"";
    struct Row {
        const char* what;
        Arrival first;
        Arrival second;
        bool same;
    };
    // Rows expected to match place their two lines in different records, which shows that the ids
    // alone decide. Rows expected to differ keep both lines at one place, so the difference must
    // come from the text; the exceptions are the two rows for a status without ids, where the
    // place is all that differs.
    const Row rows[] = {
        {"one content id across records",
         {line("message", content + R"(,"role":"user")"), 1},
         {line("message", content + R"(,"role":"user")"), 2, 5},
         true},
        {"one content id, two roles",
         {line("message", content + R"(,"role":"user")")},
         {line("message", content + R"(,"role":"assistant")")},
         false},
        {"question and approval of one request",
         {line("question", R"(,"turn_id":"t1","request_id":"r1")"), 1},
         {line("approval", R"(,"turn_id":"t1","request_id":"r1")"), 2, 3},
         true},
        {"one request in two turns",
         {line("question", R"(,"turn_id":"t1","request_id":"r1")")},
         {line("question", R"(,"turn_id":"t2","request_id":"r1")")},
         false},
        {"a tool call and its command",
         {line("tool_call", R"(,"tool_id":"x1")")},
         {line("command", R"(,"tool_id":"x1")"), 2},
         true},
        {"a tool call and its file edit",
         {line("tool_call", R"(,"tool_id":"x1")")},
         {line("file_edit", R"(,"tool_id":"x1")"), 3, 9},
         true},
        {"a tool call and its separate result",
         {line("tool_call", R"(,"tool_id":"x1")")},
         {line("tool_result", R"(,"tool_id":"x1")")},
         false},
        {"tools of two providers",
         {line("tool_call", R"(,"tool_id":"x1")")},
         {line("tool_call", R"(,"tool_id":"x1")", "codex")},
         false},
        {"delta chunks of one message id, two block indexes",
         {line("message", R"(,"mode":"delta","message_id":"m1","block_index":0)")},
         {line("message", R"(,"mode":"delta","message_id":"m1","block_index":1)")},
         false},
        {"delta chunks of one message id and block index in two records",
         {line("message", R"(,"mode":"delta","message_id":"m1","block_index":0)"), 1},
         {line("message", R"(,"mode":"delta","message_id":"m1","block_index":0)"), 2, 7},
         true},
        {"a status with an event id in two records",
         {line("status", R"(,"event_id":"e1")"), 1, 0},
         {line("status", R"(,"event_id":"e1")"), 2, 0},
         true},
        {"a status without ids in two records",
         {line("status"), 1, 0},
         {line("status"), 2, 0},
         false},
        {"a status without ids at two positions",
         {line("status"), 1, 0},
         {line("status"), 1, 1},
         false},
        {"a status with a message id in two records",
         {line("status", R"(,"message_id":"m1")"), 1},
         {line("status", R"(,"message_id":"m1")"), 2},
         true},
        {"the turn state and the turn",
         {line("turn", R"(,"turn_id":"t1")")},
         {line("turn", R"(,"turn_id":"t1","name":"pelko-turn-state")")},
         false},
        {"one turn in two records",
         {line("turn", R"(,"turn_id":"t1","name":"x")"), 1},
         {line("turn", R"(,"turn_id":"t1")"), 2, 6},
         true},
        {"a session and a turn without turn ids", {line("session")}, {line("turn")}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each side starts from an empty cache, so the second line cannot inherit a running delta
        // stream from the first.
        pelko_delta_identity_cache first_cache{};
        pelko_delta_identity_cache second_cache{};
        EXPECT_EQ(identityOf(row.first, first_cache) == identityOf(row.second, second_cache),
                  row.same);
    }
}

// The chunks carry no message id, so only the cache can tie them together. The calls have to run
// in stream order.
TEST(ItemIdentity, DeltaChunksContinueUntilAnotherLine) {
    const std::string chunk = line("message", R"(,"mode":"delta","role":"assistant")");
    pelko_delta_identity_cache cache{};
    const Identity first = identityOf({chunk, 1, 0}, cache);
    EXPECT_TRUE(cache.valid);
    EXPECT_EQ(identityOf({chunk, 1, 1}, cache), first);
    // The stream survives a record boundary, where the record id and position change.
    EXPECT_EQ(identityOf({chunk, 2, 0}, cache), first);
    // Called only for its effect on the cache: a line that is not a delta chunk ends the stream,
    // so the result is dropped.
    identityOf({line("status"), 2, 1}, cache);
    EXPECT_FALSE(cache.valid);
    const Identity after = identityOf({chunk, 2, 2}, cache);
    // The chunk text is unchanged, and a new position alone did not matter above, so the status
    // line in between is what starts a new item.
    EXPECT_NE(after, first);
    // A chunk of the other role has another base, so it starts its own item.
    EXPECT_NE(identityOf({line("message", R"(,"mode":"delta","role":"user")"), 2, 3}, cache),
              after);
}

TEST(ItemIdentity, DigestMatchesTheStandardOverLengthPrefixedParts) {
    const auto part = [](const char* text) {
        return pelko_native_bytes{reinterpret_cast<const std::uint8_t*>(text),
                                  static_cast<ptrdiff_t>(std::strlen(text))};
    };
    // Both lists concatenate to "abc". Only the length in front of each part keeps their digests
    // apart.
    const pelko_native_bytes a_bc[] = {part("a"), part("bc")};
    const pelko_native_bytes ab_c[] = {part("ab"), part("c")};
    std::uint8_t one[32];
    std::uint8_t two[32];
    pelko_item_digest(one, a_bc, 2);
    pelko_item_digest(two, ab_c, 2);
    EXPECT_NE(std::memcmp(one, two, 32), 0);

    std::vector<std::uint8_t> message;
    // The label goes in first and, unlike the parts, has no length in front of it.
    const std::string label = "pelko.conversation.item.v1";
    message.insert(message.end(), label.begin(), label.end());
    for (const std::string& text : {std::string("a"), std::string("bc")}) {
        // Writes the length as eight bytes, highest first: for "bc" that is seven zero bytes and
        // then 0x02, followed by the text itself.
        for (int shift = 56; shift >= 0; shift -= 8)
            message.push_back(static_cast<std::uint8_t>(text.size() >> shift));
        message.insert(message.end(), text.begin(), text.end());
    }
    std::uint8_t expected[32];
    crypto_hash_sha256(expected, message.data(), message.size());
    EXPECT_EQ(std::memcmp(one, expected, 32), 0);
}

TEST(Sha256, InPiecesEqualsAtOnce) {
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::uint8_t whole[32];
    crypto_hash_sha256(whole, bytes.data(), bytes.size());
    // Pieces that straddle the 64-byte blocks in every way, and empty ones.
    for (std::size_t step : {1u, 3u, 63u, 64u, 65u, 999u}) {
        SCOPED_TRACE(step);
        pelko_sha256_context context;
        pelko_sha256_init(&context);
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            // An empty update with a null pointer must leave the running hash unchanged, whatever
            // is buffered at that moment.
            pelko_sha256_update(&context, nullptr, 0);
            pelko_sha256_update(&context, bytes.data() + at, std::min(step, bytes.size() - at));
        }
        std::uint8_t pieces[32];
        pelko_sha256_final(&context, pieces);
        EXPECT_EQ(std::memcmp(pieces, whole, 32), 0);
    }
    // The empty input's published digest.
    pelko_sha256_context context;
    // No update comes between init and final, so this covers padding alone. Only the first and
    // last bytes of the digest are compared.
    pelko_sha256_init(&context);
    std::uint8_t empty[32];
    pelko_sha256_final(&context, empty);
    EXPECT_EQ(empty[0], 0xe3);
    EXPECT_EQ(empty[31], 0x55);
}

} // namespace
