/*
 * Runs the streaming asset verifier on blocks of memory the tests supply and checks the statuses
 * and ranges it reports. contentOf makes predictable bytes, descriptorFor records their size and
 * digest, and walk alternates next and update until next reports length 0. The calls have an
 * order: begin, updates that follow on without gaps, finish, then clear. The later tests break
 * that order, the content or the block itself, and then look at what the verifier still accepts.
 */
#include "native/testing/asset_digest_feeder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/assets.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<uint64_t, uint64_t>;

// Room for a block at any alignment the test asks for.
struct alignas(64) Memory {
    uint8_t bytes[512];
    // The base is a multiple of 64, so a shift of 16 keeps the 16-byte alignment a block needs and
    // a shift of 8 breaks it.
    void* at(size_t shift) { return bytes + shift; }
};

// Descriptors hold pointers into this string and the next, so both must outlive any descriptor
// built from them.
const std::string kAssetVerifierName = "file.bin";
const std::string kAssetVerifierMime = "application/octet-stream";

// Size and digest are taken from the content as it is now, so bytes changed afterwards no longer
// match the descriptor.
pelko_asset_descriptor descriptorFor(const std::vector<uint8_t>& content) {
    pelko_asset_descriptor d{};
    d.version = 1;
    std::memset(&d.target, 1, sizeof d.target);
    std::memset(d.id, 9, 16);
    const auto digest = pelko::test_support::plainSha256(content.data(), content.size());
    std::memcpy(d.sha256, digest.data(), 32);
    d.size = content.size();
    d.name = {reinterpret_cast<const uint8_t*>(kAssetVerifierName.data()),
              kAssetVerifierName.size()};
    d.mime = {reinterpret_cast<const uint8_t*>(kAssetVerifierMime.data()),
              kAssetVerifierMime.size()};
    return d;
}

// Byte i is (i * 31 + 7) mod 256: 7, 38, 69 and so on, repeating after 256 bytes.
std::vector<uint8_t> contentOf(size_t size) {
    std::vector<uint8_t> content(size);
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<uint8_t>(i * 31 + 7);
    return content;
}

Range next(const void* block) {
    // No test expects 99, so an output that next left unwritten shows up in the compared range.
    uint64_t offset = 99, length = 99;
    EXPECT_EQ(pelko_asset_verifier_next(block, &offset, &length), PELKO_OK);
    return {offset, length};
}

// Feeds the content in the ranges the verifier asks for and returns those ranges.
std::vector<Range> walk(void* block, const std::vector<uint8_t>& content) {
    std::vector<Range> ranges;
    for (;;) {
        const Range r = next(block);
        ranges.push_back(r);
        // The closing range of length 0 is part of the result, so expected lists end with one. The
        // cap ends the loop if length 0 never comes.
        if (r.second == 0 || ranges.size() > 100)
            return ranges;
        EXPECT_EQ(pelko_asset_verifier_update(block, r.first, content.data() + r.first, r.second),
                  PELKO_OK);
    }
}

TEST(AssetVerifier, AsksForTheFileInPiecesOfOneMiB) {
    EXPECT_EQ(pelko_asset_verifier_size(), 192u);
    EXPECT_EQ(pelko_asset_verifier_align(), 16u);
    struct Row {
        size_t size;
        std::vector<Range> ranges;
    };
    // Pieces start at multiples of 1048576 and the last is cut to what remains: 2500000 - 2097152
    // = 402848. The closing offset equals the file size.
    const Row rows[] = {
        {2621440, {{0, 1048576}, {1048576, 1048576}, {2097152, 524288}, {2621440, 0}}},
        {2500000, {{0, 1048576}, {1048576, 1048576}, {2097152, 402848}, {2500000, 0}}},
        {1, {{0, 1}, {1, 0}}},
    };
    for (const auto& row : rows) {
        Memory memory;
        const auto content = contentOf(row.size);
        const auto d = descriptorFor(content);
        ASSERT_EQ(pelko_asset_verifier_begin(memory.at(0), 192, &d), PELKO_OK);
        EXPECT_EQ(walk(memory.at(0), content), row.ranges) << row.size;
        EXPECT_EQ(pelko_asset_verifier_finish(memory.at(0)), PELKO_OK) << row.size;
        // Finished: nothing more to read, feed or finish.
        EXPECT_EQ(next(memory.at(0)), (Range{row.size, 0}));
        EXPECT_EQ(pelko_asset_verifier_update(memory.at(0), row.size, content.data(), 1),
                  PELKO_REFUSED_STATE);
        // A finish that succeeded cannot be repeated, while one that failed on the digest can.
        EXPECT_EQ(pelko_asset_verifier_finish(memory.at(0)), PELKO_REFUSED_STATE);
        // next still answered on the finished block; after clear it is refused too.
        pelko_asset_verifier_clear(memory.at(0));
        uint64_t offset = 0, length = 0;
        EXPECT_EQ(pelko_asset_verifier_next(memory.at(0), &offset, &length), PELKO_REFUSED_STATE);
    }
}

TEST(AssetVerifier, RefusesBytesOutOfOrder) {
    Memory memory;
    void* block = memory.at(0);
    const auto content = contentOf(3000);
    const auto d = descriptorFor(content);
    ASSERT_EQ(pelko_asset_verifier_begin(block, 192, &d), PELKO_OK);
    // The early finish is refused without spoiling the block, since the update below is still
    // taken.
    EXPECT_EQ(pelko_asset_verifier_finish(block), PELKO_REFUSED_STATE) << "before any byte";
    ASSERT_EQ(pelko_asset_verifier_update(block, 0, content.data(), 1000), PELKO_OK);
    struct Row {
        const char* name;
        uint64_t offset;
        size_t length;
    };
    // The position is 1000 of 3000, so 999 and 1001 miss it by one and 2001 exceeds the remaining
    // 2000 by one. An empty update is refused even at the right offset.
    const Row rows[] = {
        {"behind", 999, 10},
        {"ahead", 1001, 10},
        {"the last update again", 0, 1000},
        {"empty", 1000, 0},
        {"one byte more than remains", 1000, 2001},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pelko_asset_verifier_update(block, row.offset, content.data() + 1000, row.length),
                  PELKO_REFUSED_STATE)
            << row.name;
        // A refused update must not move the position, or the next row would be tested against a
        // different state.
        EXPECT_EQ(next(block), (Range{1000, 2000})) << row.name;
    }
    // Offset and length are valid in these two calls, so the pointer alone is at fault: first
    // null, then one that lies inside the 192-byte block itself.
    EXPECT_EQ(pelko_asset_verifier_update(block, 1000, nullptr, 5), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_asset_verifier_update(block, 1000, memory.bytes + 100, 5), PELKO_BAD_ARGUMENT);
    // Any run of the following bytes is taken, not only what next asked for.
    EXPECT_EQ(pelko_asset_verifier_update(block, 1000, content.data() + 1000, 2000), PELKO_OK);
    EXPECT_EQ(pelko_asset_verifier_finish(block), PELKO_OK);
}

TEST(AssetVerifier, WrongBytesFailEveryFinish) {
    Memory memory;
    void* block = memory.at(0);
    auto content = contentOf(5000);
    const auto d = descriptorFor(content);
    // Flipped after the descriptor was made: the size still fits and the updates pass, so only the
    // digest comparison in finish can notice.
    content[4321] ^= 0x01;
    ASSERT_EQ(pelko_asset_verifier_begin(block, 192, &d), PELKO_OK);
    walk(block, content);
    // The failure is lasting: each attempt gives the same answer, and none turns into success or a
    // state error.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(pelko_asset_verifier_finish(block), PELKO_AUTHENTICATION_FAILED) << attempt;
    EXPECT_EQ(next(block), (Range{5000, 0}));
}

TEST(AssetVerifier, BlockMustBeItsOwnSizeAlignmentAndAddress) {
    const auto content = contentOf(10);
    const auto d = descriptorFor(content);
    {
        Memory memory;
        // 191 is one byte short of the size the verifier reports.
        EXPECT_EQ(pelko_asset_verifier_begin(memory.at(0), 191, &d), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(pelko_asset_verifier_begin(memory.at(8), 192, &d), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(pelko_asset_verifier_begin(nullptr, 192, &d), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(pelko_asset_verifier_begin(memory.at(16), 192, &d), PELKO_OK);
    }
    // A block copied elsewhere after begin is refused by every entry; the original still works.
    Memory original, copy;
    ASSERT_EQ(pelko_asset_verifier_begin(original.at(0), 192, &d), PELKO_OK);
    // The copy is byte for byte equal, including the stored self pointer, which still names the
    // original's address.
    std::memcpy(copy.bytes, original.bytes, 192);
    uint64_t offset = 0, length = 0;
    EXPECT_EQ(pelko_asset_verifier_next(copy.at(0), &offset, &length), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_asset_verifier_update(copy.at(0), 0, content.data(), 10), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_asset_verifier_finish(copy.at(0)), PELKO_REFUSED_STATE);
    pelko_asset_verifier_clear(copy.at(0));
    // Neither the refused calls nor the clear on the copy reached the original, which is still at
    // offset 0.
    EXPECT_EQ(pelko_asset_verifier_update(original.at(0), 0, content.data(), 10), PELKO_OK);
    EXPECT_EQ(pelko_asset_verifier_finish(original.at(0)), PELKO_OK);

    // A refused begin leaves even a block that was valid unusable.
    auto version2 = d;
    version2.version = 2;
    EXPECT_EQ(pelko_asset_verifier_begin(original.at(0), 192, &version2),
              PELKO_UNSUPPORTED_VERSION);
    // A block that was merely finished would still answer next, so this refusal comes from the
    // failed begin.
    EXPECT_EQ(pelko_asset_verifier_next(original.at(0), &offset, &length), PELKO_REFUSED_STATE);
    // Clearing a block never begun changes nothing in it.
    Memory fresh;
    // With this fill the block carries no valid magic, and a clear that wrote anyway would show as
    // a changed byte.
    std::memset(fresh.bytes, 0x33, sizeof fresh.bytes);
    pelko_asset_verifier_clear(fresh.at(0));
    for (uint8_t b : fresh.bytes)
        ASSERT_EQ(b, 0x33);
    // The null output is reported even though the block was never begun, so arguments are checked
    // before state.
    EXPECT_EQ(pelko_asset_verifier_next(fresh.at(0), nullptr, &length), PELKO_BAD_ARGUMENT);
}

// The block holds its fields in the order of the format: the running hash first, then the sizes,
// the expected digest and the finished flag, and the magic and the self pointer last.
TEST(AssetVerifier, TheMagicAndTheSelfPointerComeLast) {
    const auto content = contentOf(100);
    const auto d = descriptorFor(content);
    Memory memory;
    // Zeroed first so that the searches below cannot hit leftover stack bytes.
    std::memset(memory.bytes, 0, sizeof memory.bytes);
    void* block = memory.at(0);
    ASSERT_EQ(pelko_asset_verifier_begin(block, 192, &d), PELKO_OK);
    const uint8_t* bytes = memory.bytes;
    // Returns the first offset where the bytes occur, or 192 when they do not, which is why a
    // result below 192 means found.
    const auto find = [&](const void* needle, size_t length) -> size_t {
        for (size_t at = 0; at + length <= 192; ++at)
            if (std::memcmp(bytes + at, needle, length) == 0)
                return at;
        return 192;
    };
    const uint32_t firstHashWord = 0x6a09e667; // the first word of SHA-256's initial state
    EXPECT_EQ(find(&firstHashWord, sizeof firstHashWord), 0u) << "the hash context leads";
    const size_t digestAt = find(d.sha256, sizeof d.sha256);
    ASSERT_LT(digestAt, 192u);
    // The text is packed with 'p' in the highest byte, then compared as an integer in the
    // machine's own byte order.
    uint64_t magic = 0;
    for (char c : std::string("pelkoAV1"))
        magic = magic << 8 | static_cast<uint8_t>(c);
    const size_t magicAt = find(&magic, sizeof magic);
    ASSERT_LT(magicAt, 192u);
    // Strictly greater: at least one byte has to lie between the end of the digest and the magic.
    EXPECT_GT(magicAt, digestAt + sizeof d.sha256) << "the finished flag comes between";
    // The stored address is compared as an integer. It must start right behind the 8 magic bytes,
    // so with the magic at m it is at m + 8.
    const auto self = reinterpret_cast<uintptr_t>(block);
    EXPECT_EQ(find(&self, sizeof self), magicAt + sizeof magic) << "the self pointer follows";
    pelko_asset_verifier_clear(block);
    // Starts at 1 so that the zero must come from the block, where clear wipes the magic.
    uint64_t cleared = 1;
    std::memcpy(&cleared, bytes + magicAt, sizeof cleared);
    EXPECT_EQ(cleared, 0u);
}

} // namespace
