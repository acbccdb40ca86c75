/*
 * Pins down the dictation rules for text conversion, the joining of draft and dictated text,
 * status mapping, and the record that counts audio frames. A record is a value: applying hands
 * back the next one, so the tests chain calls and can still look at the starting record. Refusals
 * are mostly compared by failure case through errorCaseOf. The last test runs real speech through
 * external programs and needs espeak-ng, sox and soxi on the path.
 */
#include "core/base/testing/error_case.h"
#include "core/base/testing/temp_dir.h"
#include "core/voice/dictation_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <pelko/status.h>
#include <string>

namespace pelko {
namespace {

TEST(CoreDictationProtocol, Utf8String) {
    // The bytes 0xc3 0xbc are one character, so a length of 3 cuts it in half and must be refused,
    // while 4 takes it whole.
    const std::uint8_t text[] = {'o', 'k', 0xc3, 0xbc};
    EXPECT_EQ(CoreDictationProtocol::utf8String(text, 4), "ok\xc3\xbc");
    // Without a pointer, a length of zero or less is an empty text; a length of 2 has nothing to
    // read and throws.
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
    // Neither side is trimmed: a draft that ends in a line feed gets a second one, and spaces
    // survive at both ends.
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
    // R1 is a prefix of R11, so the comparison has to cover the length too.
    EXPECT_EQ(join("a", "b", toBytes("R1"), toBytes("R11")), Case::changed);
    EXPECT_EQ(join("a", "b", {}, toBytes("R1")), Case::changed);
    EXPECT_EQ(join("", std::string(65'537, 'x'), kRevision, kRevision), Case::malformed);
    EXPECT_EQ(join("a", "\x80", kRevision, kRevision), Case::malformed);
    EXPECT_EQ(join("\xC3", "b", kRevision, kRevision), Case::malformed);
    // With the line feed this is 983,040 + 1 + 65,536 = 1,048,577 bytes, one over the limit,
    // although the dictated part alone is allowed. The next call has a draft one byte shorter and
    // just fits.
    EXPECT_EQ(join(std::string(983'040, 'd'), std::string(65'536, 'x'), kRevision, kRevision),
              Case::malformed);

    const auto longest = CoreDictationProtocol::joinDraft(
        std::string(983'039, 'd'), std::string(65'536, 'x'), kRevision, kRevision);
    EXPECT_EQ(longest.size(), 1'048'576u);
    // Two empty revisions count as equal.
    EXPECT_EQ(CoreDictationProtocol::joinDraft("", "", {}, {}), "");
}

using P = CoreDictationProtocol;
using Case = CoreDictationFailureCase;

P::Context listeningRecord() {
    P::Context record("account-1", "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2d", "session-7", 60'000);
    record.flags = P::kListening;
    return record;
}

TEST(CoreDictationProtocol, StatusesBecomeFailures) {
    // No status in this table becomes changed: even PELKO_CHANGED gives malformed, unlike a
    // differing revision in joinDraft.
    const std::pair<pelko_status, std::optional<Case>> table[] = {
        {PELKO_OK, std::nullopt},
        {PELKO_BAD_ARGUMENT, Case::malformed},
        {PELKO_OUTPUT_TOO_SMALL, Case::malformed},
        {PELKO_REFUSED_STATE, Case::wrongPhase},
        {PELKO_OVER_LIMIT, Case::limit},
        {PELKO_MALFORMED, Case::malformed},
        {PELKO_CHANGED, Case::malformed},
        {PELKO_UNAVAILABLE, Case::unavailable},
    };
    for (const auto& [status, failure] : table)
        EXPECT_EQ(errorCaseOf<P::Failure>([&] { P::check(status); }), failure) << status;
    // At 24,000 two-byte samples a second, this is 200 ms of sound.
    EXPECT_EQ(P::frameBytes(), 9'600u);
}

TEST(CoreDictationProtocol, ApplyingAnEventGivesANewRecordOrThrowsAndKeepsTheOld) {
    const P::Context record = listeningRecord();
    const P::Context next = record.applying(P::kAudio, 9'600);
    EXPECT_EQ(next.sequence, 1u);
    EXPECT_EQ(next.audioBytes, 9'600u);
    // Comparing whole records shows that the event changed the sequence and the byte count and
    // nothing else.
    P::Context expected = record;
    expected.sequence = 1;
    expected.audioBytes = 9'600;
    EXPECT_EQ(next, expected);
    EXPECT_EQ(record.sequence, 0u);

    struct Refusal {
        const char* name;
        P::Context record;
        std::uint32_t event, frame;
        Case failure;
    };
    P::Context upper = record;
    // B is still a hex digit, so the letter case alone is wrong.
    upper.operation[0] = 'B';
    P::Context notListening = record;
    notListening.flags = 0;
    // 9,599 is within the frame size but splits a two-byte sample. The frame of 2 is even, which
    // leaves the missing flag as the reason for its refusal.
    const Refusal refusals[] = {
        {"odd frame", record, P::kAudio, 9'599, Case::limit},
        {"not listening", notListening, P::kAudio, 2, Case::wrongPhase},
        {"upper-case operation", upper, P::kCheck, 0, Case::malformed},
        {"event 5", record, 5, 0, Case::malformed},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(errorCaseOf<P::Failure>([&] { (void)r.record.applying(r.event, r.frame); }),
                  r.failure)
            << r.name;
    }
    P::Context shortRecord = record;
    // One sample short of 4,800 bytes, or 100 ms, which is the least that finish accepts.
    shortRecord.audioBytes = 4'798;
    EXPECT_EQ(errorCaseOf<P::Failure>([&] { (void)shortRecord.applying(P::kFinish, 0); }),
              Case::limit);
    shortRecord.audioBytes = 4'800;
    shortRecord.sequence = 1;
    // Finish copies the sequence into finalSequence, and acknowledging adds its flag to those
    // already set.
    const P::Context finishing = shortRecord.applying(P::kFinish, 0);
    EXPECT_EQ(finishing.finalSequence, 1u);
    EXPECT_EQ(finishing.applying(P::kAcknowledge, 0).flags,
              P::kListening | P::kFinishing | P::kAcknowledged);
}

TEST(CoreDictationProtocol, MergeTurnsEveryRefusalIntoMalformed) {
    EXPECT_EQ(P::mergeDictatedText("abc", "def", kRevision, kRevision, true), "abc\ndef");
    // A changed revision, which joinDraft reports as changed, is malformed here, and so is a text
    // that is not final.
    auto merge = [](std::string draft, std::string dictated, Bytes base, bool isFinal) {
        return errorCaseOf<P::Failure>(
            [&] { P::mergeDictatedText(draft, dictated, base, kRevision, isFinal); });
    };
    EXPECT_EQ(merge("a", "b", toBytes("R2"), true), Case::malformed);
    EXPECT_EQ(merge("a", "b", kRevision, false), Case::malformed);
    EXPECT_EQ(merge("a", "\x80", kRevision, true), Case::malformed);
    EXPECT_EQ(merge(std::string(983'040, 'd'), std::string(65'536, 'x'), kRevision, true),
              Case::malformed);
    EXPECT_EQ(P::mergeDictatedText(std::string(983'039, 'd'), std::string(65'536, 'x'), kRevision,
                                   kRevision, true)
                  .size(),
              1'048'576u);
}

// The output of a program run by the shell; the test folder's paths hold no special characters.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The empty text makes std::stod throw when the caller needs a number from it.
    if (pipe == nullptr)
        return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return text;
}

TEST(CoreDictationProtocol, RealSpeechIsCountedInFramesOfTheFixedSize) {
    test_support::TempDir folder("pelko-dictation");
    const auto spoken = (folder.path() / "spoken.wav").string();
    const auto raw = (folder.path() / "speech.raw").string();
    output("espeak-ng -w " + spoken + " 'Please add a test for the dictation record.'");
    // Raw output has no header, so the file size is the number of audio bytes.
    output("sox " + spoken + " -r 24000 -c 1 -b 16 -e signed-integer -t raw " + raw);
    const double seconds = std::stod(output("soxi -D " + spoken));
    ASSERT_GT(seconds, 0.5);

    std::ifstream file(raw, std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(file)), {});
    P::Context record = listeningRecord();
    std::uint64_t frames = 0;
    for (std::size_t at = 0; at < audio.size(); at += P::frameBytes()) {
        // The last frame takes what is left, which may be less than 9,600.
        const auto size =
            static_cast<std::uint32_t>(std::min<std::size_t>(P::frameBytes(), audio.size() - at));
        record = record.applying(P::kAudio, size);
        ++frames;
    }
    EXPECT_EQ(record.sequence, frames);
    // Rounds up: 20,000 bytes would give 29,599 / 9,600 = 3 frames, the last of 800 bytes.
    EXPECT_EQ(frames, (audio.size() + 9'599) / 9'600);
    EXPECT_EQ(record.audioBytes, audio.size());
    // 24,000 samples of two bytes a second make 48 bytes per millisecond; the allowed error is one
    // frame, 200 ms.
    const double expected = seconds * 1000 * 48;
    EXPECT_NEAR(static_cast<double>(record.audioBytes), expected, 9'600);
    EXPECT_EQ(record.applying(P::kFinish, 0).finalSequence, frames);
}

} // namespace
} // namespace pelko
