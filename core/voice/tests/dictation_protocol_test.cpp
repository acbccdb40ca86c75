#include "core/base/testing/error_case.h"
#include "core/voice/dictation_protocol.h"

#include <gtest/gtest.h>
#include <string>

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

using test_support::errorCaseOf;

const Bytes kRevision = toBytes("R1");

TEST(CoreDictationProtocol, JoinPutsOneLineFeedBetweenTwoNonEmptyTexts) {
    struct Case {
        std::string draft, dictated, joined;
    };
    for (const Case& c :
         {Case{"abc", "def", "abc\ndef"}, Case{"", "def", "def"}, Case{"abc", "", "abc"},
          Case{"", "", ""}, Case{"abc\n", "def", "abc\n\ndef"}, Case{" a ", " b", " a \n b"}}) {
        EXPECT_EQ(CoreDictationProtocol::joinDraft(c.draft, c.dictated, kRevision, kRevision),
                  c.joined)
            << c.draft << "|" << c.dictated;
    }
}

TEST(CoreDictationProtocol, JoinRefusesAnotherRevisionLongTextsAndBrokenUTF8) {
    using Case = CoreDictationFailureCase;
    auto join = [](std::string draft, std::string dictated, Bytes base, Bytes current) {
        return errorCaseOf<CoreDictationProtocol::Failure>(
            [&] { CoreDictationProtocol::joinDraft(draft, dictated, base, current); });
    };
    EXPECT_EQ(join("a", "b", toBytes("R1"), toBytes("R2")), Case::changed);
    EXPECT_EQ(join("a", "b", toBytes("R1"), toBytes("R11")), Case::changed);
    EXPECT_EQ(join("a", "b", {}, toBytes("R1")), Case::changed);
    EXPECT_EQ(join("", std::string(65'537, 'x'), kRevision, kRevision), Case::malformed);
    EXPECT_EQ(join("a", "\x80", kRevision, kRevision), Case::malformed);
    EXPECT_EQ(join("\xC3", "b", kRevision, kRevision), Case::malformed);
    EXPECT_EQ(join(std::string(983'040, 'd'), std::string(65'536, 'x'), kRevision, kRevision),
              Case::malformed);

    const auto longest = CoreDictationProtocol::joinDraft(
        std::string(983'039, 'd'), std::string(65'536, 'x'), kRevision, kRevision);
    EXPECT_EQ(longest.size(), 1'048'576u);
    EXPECT_EQ(CoreDictationProtocol::joinDraft("", "", {}, {}), "");
}

} // namespace
} // namespace pelko
