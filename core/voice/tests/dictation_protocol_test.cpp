#include "core/voice/dictation_protocol.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(CoreDictationProtocol, Utf8String) {
    const std::uint8_t text[] = {'o', 'k', 0xc3, 0xbc};
    EXPECT_EQ(CoreDictationProtocol::utf8String(text, 4), "ok\xc3\xbc");
    EXPECT_EQ(CoreDictationProtocol::utf8String(nullptr, 0), "");
    EXPECT_EQ(CoreDictationProtocol::utf8String(nullptr, -3), "");
    EXPECT_THROW(CoreDictationProtocol::utf8String(nullptr, 2), CoreDictationProtocol::Failure);
    EXPECT_THROW(CoreDictationProtocol::utf8String(text, 3), CoreDictationProtocol::Failure);
    try {
        CoreDictationProtocol::utf8String(text, 3);
    } catch (const CoreDictationProtocol::Failure& e) {
        EXPECT_EQ(e.errorCase(), CoreDictationFailureCase::malformed);
    }
}

} // namespace
} // namespace pelko
