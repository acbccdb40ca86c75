/*
 * Checks the rules for a single asset descriptor, for the list of descriptors attached to a
 * message, and for the digests over both. descriptorOf and targetOf build valid input, and the
 * tables then spoil one or more fields and name the status that must win. Digests are compared
 * with a stream assembled by hand or with the test support helpers. Refused calls are also checked
 * for leaving their output as it was. The descriptors only point at their name and mime texts, so
 * the strings are kept in named variables or table rows for as long as they are used.
 */
#include "native/testing/asset_digest_feeder.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/assets.h>
#include <pelko/digest.h>
#include <string>
#include <vector>

namespace {

using Digest = std::array<uint8_t, 32>;

// The three ids get different fills, seed, seed + 1 and seed + 2, so mixing up two of them would
// change a digest. Seed 1 gives bytes 1, 2, 3 and seed 7 gives 7, 8, 9.
pelko_target targetOf(uint8_t seed) {
    pelko_target t{};
    std::memset(t.host, seed, 16);
    std::memset(t.session, seed + 1, 16);
    std::memset(t.incarnation, seed + 2, 16);
    return t;
}

// A valid descriptor whose texts live in the strings it is handed.
pelko_asset_descriptor descriptorOf(const std::string& name, const std::string& mime,
                                    uint8_t id = 9, uint64_t size = 100) {
    // Passing a temporary string is only good for the full expression of the call; a descriptor
    // kept longer would point at freed text.
    pelko_asset_descriptor d{};
    d.version = 1;
    d.target = targetOf(1);
    std::memset(d.id, id, 16);
    // A filler, not the hash of any content: the descriptor functions never see the file itself.
    std::memset(d.sha256, 0xab, 32);
    d.size = size;
    d.name = {reinterpret_cast<const uint8_t*>(name.data()), name.size()};
    d.mime = {reinterpret_cast<const uint8_t*>(mime.data()), mime.size()};
    return d;
}

TEST(AssetDescriptorCheck, Rules) {
    struct Row {
        const char* name;
        std::string fileName;
        std::string mime;
        uint32_t version;
        uint64_t size;
        uint8_t id;
        pelko_status status;
    };
    // Rows with several faults pin the order of the checks: version comes before size, id and
    // texts, and size comes before the name. The limits are tried on both sides: 67108864 bytes
    // pass and 67108865 do not, a name may have 255 bytes, and a mime type 127, here "a/" plus 125
    // letters. Dots are refused only when the whole name is "." or "..".
    const Row rows[] = {
        {"valid", "a.txt", "text/plain", 1, 100, 9, PELKO_OK},
        {"version 2 before every other fault", "", "", 2, 0, 0, PELKO_UNSUPPORTED_VERSION},
        {"size 0", "a", "a/b", 1, 0, 9, PELKO_OVER_LIMIT},
        {"size 64 MiB", "a", "a/b", 1, 67108864, 9, PELKO_OK},
        {"size over 64 MiB", "a", "a/b", 1, 67108865, 9, PELKO_OVER_LIMIT},
        {"zero id", "a", "a/b", 1, 1, 0, PELKO_BAD_ARGUMENT},
        {"255-byte name", std::string(255, 'n'), "a/b", 1, 1, 9, PELKO_OK},
        {"256-byte name", std::string(256, 'n'), "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"three dots", "...", "a/b", 1, 1, 9, PELKO_OK},
        {"leading dot", ".profile", "a/b", 1, 1, 9, PELKO_OK},
        {"multi-byte name", "r\xc3\xa9sum\xc3\xa9.pdf", "a/b", 1, 1, 9, PELKO_OK},
        {"dot", ".", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"dot dot", "..", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"slash", "a/b", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"backslash", "a\\b", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"tab", "a\tb", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"invalid UTF-8", "a\xff", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"empty name", "", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"svg", "a", "image/svg+xml", 1, 1, 9, PELKO_OK},
        {"upper case mime", "a", "Text/plain", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"slash last", "a", "text/", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"slash first", "a", "/plain", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"two slashes", "a", "text/plain/x", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"no slash", "a", "textplain", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"parameter", "a", "text/plain;charset=utf-8", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"DEL in the name", "a\x7f", "a/b", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"127-byte mime", "a", "a/" + std::string(125, 'b'), 1, 1, 9, PELKO_OK},
        {"128-byte mime", "a", "a/" + std::string(126, 'b'), 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"2-byte mime", "a", "ab", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"space in the mime", "a", "text/ plain", 1, 1, 9, PELKO_BAD_ARGUMENT},
        {"size before a bad name", "", "a/b", 1, 0, 9, PELKO_OVER_LIMIT},
    };
    for (const auto& row : rows) {
        // The texts belong to the row, which outlives this descriptor.
        auto d = descriptorOf(row.fileName, row.mime, row.id, row.size);
        d.version = row.version;
        EXPECT_EQ(pelko_asset_descriptor_check(&d), row.status) << row.name;
    }
    const std::string abc = "abc";
    const std::string ab = "a/b";
    auto nullName = descriptorOf(abc, ab);
    // The length stays 3, so this is a null pointer that claims to have bytes.
    nullName.name.data = nullptr;
    EXPECT_EQ(pelko_asset_descriptor_check(&nullName), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_asset_descriptor_check(nullptr), PELKO_BAD_ARGUMENT);
    // A null range before the size: the range rule comes first.
    nullName.size = 0;
    // Size 0 alone would give PELKO_OVER_LIMIT, as in the table.
    EXPECT_EQ(pelko_asset_descriptor_check(&nullName), PELKO_BAD_ARGUMENT);
    auto emptyNull = descriptorOf(abc, ab);
    // Null with length 0 is a consistent range, but the name is still empty and so refused.
    emptyNull.name = {nullptr, 0};
    EXPECT_EQ(pelko_asset_descriptor_check(&emptyNull), PELKO_BAD_ARGUMENT);
    auto zeroDigest = descriptorOf(abc, ab);
    std::memset(zeroDigest.sha256, 0, 32);
    // An all-zero digest is accepted, unlike an all-zero id.
    EXPECT_EQ(pelko_asset_descriptor_check(&zeroDigest), PELKO_OK);
}

// The digest is pinned against the stream written out by hand.
TEST(AssetDescriptorDigest, LengthPrefixedStream) {
    const std::string name = "a.txt";
    const std::string mime = "text/plain";
    const auto d = descriptorOf(name, mime);
    std::vector<uint8_t> stream;
    // Appends eight bytes, highest first: 100 becomes seven zero bytes and then 0x64.
    auto number = [&](uint64_t v) {
        for (int i = 7; i >= 0; --i)
            stream.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Each field is its length as an eight-byte number and then its bytes, so moving a character
    // from the name to the mime type changes the stream.
    auto field = [&](const void* p, size_t n) {
        number(n);
        stream.insert(stream.end(), static_cast<const uint8_t*>(p),
                      static_cast<const uint8_t*>(p) + n);
    };
    // 25 counts the characters of the label without the terminating zero. The version field itself
    // is not in the stream.
    field("pelko.asset.descriptor.v1", 25);
    field(d.target.host, 16);
    field(d.target.session, 16);
    field(d.target.incarnation, 16);
    field(d.id, 16);
    field(d.sha256, 32);
    // The size goes in as a bare number with no length in front. With a 5-byte name and a 10-byte
    // mime type the whole stream comes to 208 bytes.
    number(d.size);
    field(name.data(), name.size());
    field(mime.data(), mime.size());
    Digest expected{};
    ASSERT_EQ(
        pelko_digest_sha256(stream.data(), static_cast<ptrdiff_t>(stream.size()), expected.data()),
        PELKO_OK);
    Digest got{};
    ASSERT_EQ(pelko_asset_descriptor_digest(&d, got.data()), PELKO_OK);
    EXPECT_EQ(got, expected);

    // Only the size differs, 101 instead of 100, and that has to be enough to change the digest.
    auto bigger = d;
    bigger.size = 101;
    Digest other{};
    ASSERT_EQ(pelko_asset_descriptor_digest(&bigger, other.data()), PELKO_OK);
    EXPECT_NE(other, got);
    auto version2 = d;
    version2.version = 2;
    // Still all zero after the refusal, so no partial digest is handed out.
    Digest untouched{};
    EXPECT_EQ(pelko_asset_descriptor_digest(&version2, untouched.data()),
              PELKO_UNSUPPORTED_VERSION);
    EXPECT_EQ(untouched, Digest{});
}

TEST(MessageAssets, ListRules) {
    const std::string name = "a.txt";
    const std::string mime = "text/plain";
    const pelko_target target = targetOf(1);
    std::vector<pelko_asset_descriptor> ten;
    // Builds eleven entries despite the vector's name; the rows choose how many are passed. Ids
    // run from 1 to 11, so none is zero and none repeats.
    for (uint8_t i = 1; i <= 11; ++i)
        ten.push_back(descriptorOf(name, mime, i));
    auto otherTarget = ten;
    otherTarget[0].target = targetOf(7);
    // Keeps the foreign target in entry 0 and adds a size of 0 in entry 2. The expected
    // PELKO_OVER_LIMIT shows that the later invalid entry outranks the earlier wrong target.
    auto invalidThird = otherTarget;
    invalidThird[2].size = 0;
    auto repeated = ten;
    // The descriptor points into these texts, so they must outlive the rows.
    const std::string otherName = "b.png";
    const std::string otherMime = "image/png";
    // Entry 1 takes the id of entry 0 but has another name, mime type and size, so the repeated id
    // alone is the fault.
    repeated[1] = descriptorOf(otherName, otherMime, 1, 5);
    struct Row {
        const char* name;
        const pelko_asset_descriptor* list;
        size_t count;
        pelko_status status;
    };
    // The pointer matters only when the count is not 0: null with 0 is an empty list, null with 2
    // is an error.
    const Row rows[] = {
        {"ten", ten.data(), 10, PELKO_OK},
        {"eleven", ten.data(), 11, PELKO_OVER_LIMIT},
        {"none with any pointer", nullptr, 0, PELKO_OK},
        {"null list", nullptr, 2, PELKO_BAD_ARGUMENT},
        {"another target", otherTarget.data(), 3, PELKO_WRONG_TARGET},
        {"invalid third behind another target", invalidThird.data(), 3, PELKO_OVER_LIMIT},
        {"same id twice", repeated.data(), 2, PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pelko_message_assets_check(&target, row.list, row.count), row.status) << row.name;
        Digest out{};
        // The digest must apply the same list rules as the check and return the same status. The
        // text "hi" is needed for the row without attachments, because an empty text with an empty
        // list is refused.
        const pelko_status digestStatus = pelko_message_assets_digest(
            &target, reinterpret_cast<const uint8_t*>("hi"), 2, row.list, row.count, out.data());
        EXPECT_EQ(digestStatus, row.status) << row.name;
        if (digestStatus != PELKO_OK) {
            EXPECT_EQ(out, Digest{}) << row.name;
        }
    }
    // The target is required even when there is no list to compare it with.
    EXPECT_EQ(pelko_message_assets_check(nullptr, nullptr, 0), PELKO_BAD_ARGUMENT);
}

TEST(MessageAssets, DigestTexts) {
    const std::string name = "a.txt";
    const std::string mime = "text/plain";
    const pelko_target target = targetOf(1);
    const auto one = descriptorOf(name, mime, 1);
    // 65536 bytes is the largest text accepted; the next string is one byte longer.
    const std::string max(65536, 'x');
    const std::string over(65537, 'x');
    struct Row {
        const char* name;
        std::string text;
        size_t count;
        pelko_status status;
    };
    // A message needs a text or an attachment: empty text passes with count 1 and fails with count
    // 0. The last row ends in 0xc3, which opens a two-byte UTF-8 sequence that never gets its
    // second byte.
    const Row rows[] = {
        {"empty text with an attachment", "", 1, PELKO_OK},
        {"empty text and nothing", "", 0, PELKO_OVER_LIMIT},
        {"text alone", "hello", 0, PELKO_OK},
        {"64 KiB of text", max, 1, PELKO_OK},
        {"one byte more", over, 1, PELKO_OVER_LIMIT},
        {"invalid UTF-8", "a\xc3", 1, PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        Digest out{};
        EXPECT_EQ(pelko_message_assets_digest(&target,
                                              reinterpret_cast<const uint8_t*>(row.text.data()),
                                              row.text.size(), &one, row.count, out.data()),
                  row.status)
            << row.name;
    }
}

TEST(MessageAssets, DigestFollowsTheOrder) {
    const std::string name = "a.txt";
    const std::string mime = "text/plain";
    const pelko_target target = targetOf(1);
    // Both lists hold the same two descriptors, so only their order can make the digests differ.
    // Hashing the first list again shows that the result depends on the input alone.
    const pelko_asset_descriptor forward[] = {descriptorOf(name, mime, 1),
                                              descriptorOf(name, mime, 2)};
    const pelko_asset_descriptor backward[] = {forward[1], forward[0]};
    const auto* text = reinterpret_cast<const uint8_t*>("look");
    Digest a{}, b{}, again{};
    ASSERT_EQ(pelko_message_assets_digest(&target, text, 4, forward, 2, a.data()), PELKO_OK);
    ASSERT_EQ(pelko_message_assets_digest(&target, text, 4, backward, 2, b.data()), PELKO_OK);
    ASSERT_EQ(pelko_message_assets_digest(&target, text, 4, forward, 2, again.data()), PELKO_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
}

TEST(AssetDescriptorDigest, OutputThatOverlapsAnInputIsRefused) {
    // Not const, because one row aims the output into it. The name has 41 bytes, so the 32 bytes
    // written from offset 4 would end at 36, still inside it.
    std::string name = "name-with-room-for-a-digest-inside-it.txt";
    const std::string mime = "text/plain";
    auto d = descriptorOf(name, mime);
    const std::string before = name;
    struct Row {
        const char* name;
        uint8_t* out;
    };
    const Row rows[] = {
        {"into the record", reinterpret_cast<uint8_t*>(&d) + 8},
        {"into the name", reinterpret_cast<uint8_t*>(name.data()) + 4},
        {"null", nullptr},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pelko_asset_descriptor_digest(&d, row.out), PELKO_BAD_ARGUMENT) << row.name;
        // Compared after each row, so a call that wrote first and refused afterwards would be
        // caught.
        EXPECT_EQ(name, before) << row.name;
    }
}

TEST(MessageAssets, DigestIsTheLengthPrefixedStream) {
    const std::string name = "a.txt";
    const std::string mime = "text/plain";
    const pelko_target target = targetOf(1);
    // Rows use the first count entries of this list, so a count of 1 takes only id 1.
    const pelko_asset_descriptor list[] = {descriptorOf(name, mime, 1), descriptorOf(name, mime, 2),
                                           descriptorOf(name, mime, 3)};
    struct Row {
        std::string text;
        size_t count;
    };
    // Covers both parts present, text empty and list empty. An empty part must still be encoded
    // the way the helper does it.
    const Row rows[] = {{"look at these", 3}, {"", 1}, {"no files", 0}};
    for (const auto& row : rows) {
        Digest got{};
        ASSERT_EQ(pelko_message_assets_digest(&target,
                                              reinterpret_cast<const uint8_t*>(row.text.data()),
                                              row.text.size(), list, row.count, got.data()),
                  PELKO_OK);
        EXPECT_EQ(got,
                  pelko::test_support::expectedMessageDigest(target, row.text, list, row.count))
            << row.count;
    }
}

TEST(AssetSha256, PlainDigestWithinTheLimit) {
    Digest out{};
    // A null pointer is fine here because the length is 0; with length 1 it is refused further
    // down.
    ASSERT_EQ(pelko_asset_sha256(nullptr, 0, out.data()), PELKO_OK);
    // SHA-256 of the empty string.
    const Digest empty = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                          0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                          0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
    EXPECT_EQ(out, empty);
    const std::string abc = "abc";
    ASSERT_EQ(pelko_asset_sha256(reinterpret_cast<const uint8_t*>(abc.data()), 3, out.data()),
              PELKO_OK);
    EXPECT_EQ(out, pelko::test_support::plainSha256(abc.data(), 3));

    // One buffer serves both sides of the limit: its full length is one byte too many, and one
    // byte less is accepted. The excess is reported as PELKO_BAD_ARGUMENT here, not as
    // PELKO_OVER_LIMIT as for a descriptor.
    std::vector<uint8_t> big(PELKO_ASSET_MAX_SIZE + 1, 0);
    Digest untouched{};
    EXPECT_EQ(pelko_asset_sha256(big.data(), big.size(), untouched.data()), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_asset_sha256(big.data(), PELKO_ASSET_MAX_SIZE, out.data()), PELKO_OK);
    EXPECT_EQ(pelko_asset_sha256(nullptr, 1, untouched.data()), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_asset_sha256(big.data(), 4, nullptr), PELKO_BAD_ARGUMENT);
    // The input covers bytes 0 to 63 and the output would cover 40 to 71, so they share 24 bytes.
    EXPECT_EQ(pelko_asset_sha256(big.data(), 64, big.data() + 40), PELKO_BAD_ARGUMENT);
    // Covers both refused calls above that were given this buffer.
    EXPECT_EQ(untouched, Digest{});
}

} // namespace
