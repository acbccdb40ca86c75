#include "core/base/testing/error_case.h"
#include "core/voice/narration_policy.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Stage = CoreNarrationPolicy::Stage;

CoreIdentity filled(std::uint8_t value) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(value);
    return CoreIdentity(raw);
}

const CoreSessionTarget kTarget(filled(1), filled(2), filled(3));
const Uuid kTurn = *Uuid::parse("0B7E1A2C-3D4F-4A5B-8C6D-7E8F9A0B1C2D");
const std::string kMessage(64, 'a');

void put(Bytes& state, std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i)
        state[at + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A claimed state of the answer: section 4 to 9 at sequence 7, the first section completed.
Bytes claimedState() {
    Bytes state = CoreNarrationPolicy::request(kTarget, kTurn, kMessage, {}).bytes;
    std::fill(state.begin() + 96, state.begin() + 112, 0x5A); // generation
    put(state, 176, 8, 4);
    put(state, 184, 8, 9);
    put(state, 192, 8, 7);
    put(state, 200, 8, 4);
    put(state, 208, 4, 1);
    return state;
}

TEST(CoreNarrationPolicy, NoStoredStateGivesTheAnswersFreshState) {
    const auto policy = CoreNarrationPolicy::request(kTarget, kTurn, kMessage, {});
    ASSERT_EQ(policy.bytes.size(), 216u);
    EXPECT_EQ(policy.stage, Stage::ready);
    EXPECT_EQ(policy.start, 0);
    EXPECT_EQ(policy.end, 0);
    EXPECT_EQ(policy.sequence, 0u);
    EXPECT_EQ(policy.completedEnd, 0);
    EXPECT_EQ(Bytes(policy.bytes.begin(), policy.bytes.begin() + 48), kTarget.data());
    EXPECT_EQ(Bytes(policy.bytes.begin() + 64, policy.bytes.begin() + 96), Bytes(32, 0xAA));
    EXPECT_EQ(Bytes(policy.bytes.end() - 4, policy.bytes.end()), (Bytes{0, 0, 0, 1}));
    // A fresh state read back is the same policy.
    EXPECT_EQ(CoreNarrationPolicy::request(kTarget, kTurn, kMessage, policy.bytes), policy);
}

TEST(CoreNarrationPolicy, AStoredStateIsReadWithoutChange) {
    const Bytes state = claimedState();
    const auto policy = CoreNarrationPolicy::request(kTarget, kTurn, std::string(64, 'A'), state);
    EXPECT_EQ(policy.bytes, state);
    EXPECT_EQ(policy.stage, Stage::claimed);
    EXPECT_EQ(policy.start, 4);
    EXPECT_EQ(policy.end, 9);
    EXPECT_EQ(policy.sequence, 7u);
    EXPECT_EQ(policy.completedEnd, 4);
    EXPECT_EQ(policy.messageID, std::string(64, 'A'));
}

TEST(CoreNarrationPolicy, StatesThatAreUnreadableOrOfAnotherAnswerAreInvalid) {
    const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> damages{
        {"215 bytes", [](Bytes& s) { s.pop_back(); }},
        {"217 bytes", [](Bytes& s) { s.push_back(0); }},
        {"version 2", [](Bytes& s) { put(s, 212, 4, 2); }},
        {"stage 7", [](Bytes& s) { put(s, 208, 4, 7); }},
        {"zero turn", [](Bytes& s) { std::fill(s.begin() + 48, s.begin() + 64, 0); }},
        {"start after end", [](Bytes& s) { put(s, 176, 8, 10); }},
        {"end past the answer", [](Bytes& s) { put(s, 184, 8, 524'289); }},
        {"completed past end", [](Bytes& s) { put(s, 200, 8, 10); }},
        {"no sequence", [](Bytes& s) { put(s, 192, 8, 0); }},
        {"no generation", [](Bytes& s) { std::fill(s.begin() + 96, s.begin() + 112, 0); }},
        {"another host", [](Bytes& s) { s[0] = 9; }},
        {"another turn", [](Bytes& s) { s[50] ^= 1; }},
        {"another message", [](Bytes& s) { s[95] = 0xAB; }},
    };
    for (const auto& [name, damage] : damages) {
        Bytes state = claimedState();
        damage(state);
        EXPECT_EQ(errorCaseOf<CoreNarrationError>(
                      [&] { CoreNarrationPolicy::request(kTarget, kTurn, kMessage, state); }),
                  CoreNarrationErrorCase::invalid)
            << name;
    }
    Bytes longest = claimedState();
    put(longest, 184, 8, 524'288);
    EXPECT_EQ(CoreNarrationPolicy::request(kTarget, kTurn, kMessage, longest).end, 524'288);
}

TEST(CoreNarrationPolicy, AMessageIdMustBeSixtyFourHexDigits) {
    for (const std::string& id : {std::string(63, 'a'), std::string(65, 'a'),
                                  std::string(62, 'a') + "g0", std::string(64, '0')}) {
        EXPECT_EQ(errorCaseOf<CoreNarrationError>(
                      [&] { CoreNarrationPolicy::request(kTarget, kTurn, id, {}); }),
                  CoreNarrationErrorCase::invalid)
            << id;
    }
}

TEST(CoreNarrationError, EachCaseHasItsTextAndKey) {
    const CoreNarrationError competing(CoreNarrationErrorCase::competing);
    EXPECT_EQ(competing.description(),
              "Another readback owns this response. Close it before continuing.");
    EXPECT_EQ(competing.descriptionKey(), "g.c4da239a9b909b4149eb");
    EXPECT_EQ(CoreNarrationError(CoreNarrationErrorCase::invalid).description(),
              "This answer cannot be read aloud safely. Review its text.");
    EXPECT_EQ(CoreNarrationError(CoreNarrationErrorCase::stale).descriptionKey(),
              "g.33ffd4e2c7abe32815f3");
}

} // namespace
} // namespace pelko
