/*
 * Checks that byte buffers are shared rather than copied, and that an unset value stays distinct
 * from an empty one.
 */
#include "core/base/shared_bytes.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(SharedBytesTest, CopiesShareOneBufferTakenOverFromTheBytes) {
    Bytes bytes = toBytes("reply body");
    // The address is noted before the move; finding it again in both holders proves that no bytes
    // were copied.
    const std::uint8_t* where = bytes.data();
    SharedBytes body = std::move(bytes);
    SharedBytes kept = body;
    EXPECT_EQ(body.data(), where);
    EXPECT_EQ(kept.data(), where);
    EXPECT_EQ(toString(kept), "reply body");
    EXPECT_EQ(*kept, toBytes("reply body"));
    EXPECT_TRUE(kept == body);
    // Dropping one holder must leave the buffer alive for the other.
    body.reset();
    EXPECT_EQ(toString(kept), "reply body");
}

TEST(SharedBytesTest, UnsetReadsEmptyButDiffersFromSetAndEmpty) {
    SharedBytes none;
    SharedBytes empty = Bytes{};
    EXPECT_FALSE(none);
    EXPECT_TRUE(empty.has_value());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(ByteView(none).size(), 0u);
    // Both read as zero bytes, so size cannot tell them apart; has_value or this comparison can.
    EXPECT_FALSE(none == empty);
    EXPECT_TRUE(none == SharedBytes());
    EXPECT_FALSE(SharedBytes(toBytes("a")) == SharedBytes(toBytes("b")));
}

} // namespace
} // namespace pelko
