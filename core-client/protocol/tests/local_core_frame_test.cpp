/*
 * Checks the binary envelope around a message body: a 32-byte header followed by the body, so a
 * 1-byte body encodes to 33 bytes. The helpers build frames with a recognisable pattern and turn a
 * thrown LocalCoreError into its case. The tests then drive encoding, decoding and the header-only
 * length lookup at their size and kind limits.
 */
#include "core-client/protocol/local_core_frame.h"
#include "core-client/protocol_error/local_core_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Checks nothing itself, so tests can build frames that encoded() must refuse. The correlation
// counts 1, 2, 3 and so on, which makes shifted or swapped bytes show up.
LocalCoreFrame frameOf(std::uint32_t kind, std::size_t bodyLength) {
    LocalCoreFrame frame;
    frame.kind = kind;
    for (std::size_t i = 0; i < frame.correlation.size(); ++i)
        frame.correlation[i] = static_cast<std::uint8_t>(i + 1);
    frame.body.assign(bodyLength, 0x5a);
    return frame;
}

LocalCoreError::Case failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const LocalCoreError& e) {
        return e.errorCase();
    }
    // Reached when the step did not throw. The failure is recorded here; the value below only
    // satisfies the signature.
    ADD_FAILURE() << "no failure";
    return LocalCoreError::Case::host;
}

TEST(LocalCoreFrame, SizesAtTheLimits) {
    struct Case {
        std::size_t body;
        std::size_t encoded;
    } cases[] = {{0, 32}, {1, 33}, {LocalCoreFrame::kMaxBodyLength, 2'101'280}};
    for (const auto& c : cases) {
        LocalCoreFrame frame = frameOf(LocalCoreFrame::request, c.body);
        Bytes bytes = frame.encoded();
        EXPECT_EQ(bytes.size(), c.encoded);
        EXPECT_EQ(LocalCoreFrame::fromBytes(bytes), frame);
        EXPECT_EQ(LocalCoreFrame::frameLength(bytes), c.encoded);
    }
    // A frame can hold an oversized body; the limit is enforced on encoding.
    EXPECT_EQ(failureOf([] { frameOf(1, LocalCoreFrame::kMaxBodyLength + 1).encoded(); }),
              LocalCoreError::Case::invalidEnvelope);
}

TEST(LocalCoreFrame, OnlyKindsOneToEight) {
    for (std::uint32_t kind : {0u, 9u, 255u})
        EXPECT_EQ(failureOf([&] { frameOf(kind, 4).encoded(); }),
                  LocalCoreError::Case::invalidEnvelope)
            << kind;
    for (std::uint32_t kind = 1; kind <= 8; ++kind) {
        LocalCoreFrame frame = frameOf(kind, 7);
        EXPECT_EQ(LocalCoreFrame::fromBytes(frame.encoded()), frame) << kind;
    }
}

TEST(LocalCoreFrame, DecodingWantsExactlyOneFrame) {
    Bytes bytes = frameOf(2, 10).encoded();
    Bytes longer = bytes;
    longer.push_back(0);
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    // One byte less than a header, too little even for frameLength().
    Bytes header31(bytes.begin(), bytes.begin() + 31);
    for (const Bytes& input : {longer, shorter, header31, Bytes{}})
        EXPECT_EQ(failureOf([&] { LocalCoreFrame::fromBytes(input); }),
                  LocalCoreError::Case::invalidEnvelope);
    EXPECT_EQ(failureOf([&] { LocalCoreFrame::frameLength(header31); }),
              LocalCoreError::Case::invalidEnvelope);
    // Only the header is looked at, whatever follows it.
    Bytes headerAndJunk(bytes.begin(), bytes.begin() + 32);
    // The input now has 132 bytes, yet the expected length is 42: the header's 32 plus the 10-byte
    // body of the original frame.
    headerAndJunk.insert(headerAndJunk.end(), 100, 0xff);
    EXPECT_EQ(LocalCoreFrame::frameLength(headerAndJunk), bytes.size());
}

TEST(LocalCoreFrame, RequestCorrelationIsTheIdsBytes) {
    Uuid id = Uuid::random();
    LocalCoreFrame frame = LocalCoreFrame::forRequest(id, toBytes("{}"));
    EXPECT_EQ(frame.kind, 1u);
    EXPECT_TRUE(frame.correlates(id));
    EXPECT_FALSE(frame.correlates(Uuid::random()));
}

} // namespace
} // namespace pelko
