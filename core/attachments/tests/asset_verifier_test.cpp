/*
 * Checks a file against its descriptor piece by piece, the way a reader would use the verifier:
 * next gives the range to read, feed takes those bytes at that offset, and finish compares the
 * result once the whole size has been fed. The tests cover the ranges handed out, the refusals
 * that must leave progress as it was, and content of the right length with a wrong byte.
 */
#include "core/attachments/asset_policy.h"
#include "core/attachments/asset_verifier.h"
#include "core/attachments/tests/asset_test_support.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace pelko {
namespace {

using namespace test_support;
using Range = CoreAssetVerifier::Range;

// Fails the build, not a test run, if a verifier with its running state could be copied or, below,
// moved.
static_assert(!std::is_copy_constructible_v<CoreAssetVerifier>);
static_assert(!std::is_move_constructible_v<CoreAssetVerifier>);

// The values run 5, 18, 31 and wrap at 256, so byte 20 is 265 - 256 = 9. Neighbouring bytes
// differ.
Bytes contentOf(std::size_t size) {
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return content;
}

TEST(CoreAssetVerifier, GivesTheRangesToReadAndAcceptsTheFile) {
    struct Row {
        std::size_t size;
        std::vector<Range> ranges;
    };
    // Full ranges of 1 MiB, then the rest: 2500000 - 2 * 1048576 = 402848.
    const Row rows[] = {
        {2500000, {{0, 1048576}, {1048576, 1048576}, {2097152, 402848}}},
        {1, {{0, 1}}},
    };
    for (const auto& row : rows) {
        const Bytes content = contentOf(row.size);
        const auto d = CoreAssetDescriptor::hashing(content, kAssetTarget, assetIdentity(1),
                                                    "a.bin", "application/octet-stream");
        CoreAssetVerifier verifier(d);
        std::vector<Range> ranges;
        // Each range must be fed before the next is asked for, since feeding moves the offset on.
        while (auto range = verifier.next()) {
            ranges.push_back(*range);
            verifier.feed(ByteView(content).subspan(range->offset, range->length), range->offset);
        }
        EXPECT_EQ(ranges, row.ranges) << row.size;
        EXPECT_NO_THROW(verifier.finish()) << row.size;
        // A successful finish closes the verifier to further calls of feed and finish.
        EXPECT_FALSE(verifier.next());
        EXPECT_EQ(nameOf(assetErrorOf([&] { verifier.finish(); })), "invalidProgress");
        EXPECT_EQ(nameOf(assetErrorOf([&] { verifier.feed(ByteView(content).first(1), 0); })),
                  "invalidProgress");
    }
}

TEST(CoreAssetVerifier, RefusalsLeaveTheOffset) {
    const Bytes content = contentOf(100);
    const auto d = CoreAssetDescriptor::hashing(content, kAssetTarget, assetIdentity(1), "a.bin",
                                                "application/octet-stream");
    CoreAssetVerifier verifier(d);
    EXPECT_EQ(nameOf(assetErrorOf([&] { verifier.finish(); })), "invalidProgress");
    verifier.feed(ByteView(content).first(40), 0);
    const ByteView rest = ByteView(content).subspan(40);
    for (auto [offset, bytes] : {std::pair<std::uint64_t, ByteView>{39, rest.first(5)},
                                 {41, rest.first(5)},
                                 {40, ByteView()},
                                 {40, ByteView(contentOf(61))}}) {
        EXPECT_EQ(nameOf(assetErrorOf([&] { verifier.feed(bytes, offset); })), "invalidProgress")
            << offset << " " << bytes.size();
        // The 40 bytes accepted earlier still count, leaving 60 of 100.
        EXPECT_EQ(verifier.next(), (Range{40, 60}));
    }
    // A wrong byte: integrity on every finish.
    Bytes wrong(rest.begin(), rest.end());
    // Flips one bit of byte 50 of the content; the length stays right, so the hash has to catch
    // it.
    wrong[10] ^= 1;
    verifier.feed(wrong, 40);
    // Unlike a success, a mismatch gives the same answer on repeated calls.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nameOf(assetErrorOf([&] { verifier.finish(); })), "integrity") << i;
}

} // namespace
} // namespace pelko
