/*
 * Builds CoreNarrationPolicy values from a target, a turn, a message ID and stored bytes, moves
 * them on with applying, and checks the resulting fields or the error thrown. Empty bytes give a
 * fresh policy; a stored state is read back if it has 216 bytes, belongs to the same answer and
 * holds numbers that agree with each other. The helpers share one answer: claimedState lays out a
 * valid stored state for the damage table to spoil, while fresh and answerItem feed the tests of
 * transitions. In those, a claim comes first and the actions after it are expected to carry the
 * claim's generation. Two further tests pin the texts and keys of CoreNarrationError.
 */
#include "core/base/testing/error_case.h"
#include "core/voice/narration_policy.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Stage = CoreNarrationPolicy::Stage;

// Fills all 16 bytes with one value, so filled(2) is sixteen times 0x02 and identities built from
// different numbers can't be equal.
CoreIdentity filled(std::uint8_t value) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(value);
    return CoreIdentity(raw);
}

// Three different identities, so that mixing up two of them would show. Their 3 × 16 bytes are the
// 48 that open a stored state.
const CoreSessionTarget kTarget(filled(1), filled(2), filled(3));
// Upper case here, while answerItem spells the same UUID in lower case: a match must depend on the
// parsed value, not on the spelling. The dereference relies on the literal being a UUID that
// parses.
const Uuid kTurn = *Uuid::parse("0B7E1A2C-3D4F-4A5B-8C6D-7E8F9A0B1C2D");
// Two hex digits make one byte, so this ID packs into 32 bytes of 0xAA, the value expected at 64
// to 95 of the state.
const std::string kMessage(64, 'a');

// Writes a number big-endian, lowest byte last: put(state, 176, 8, 4) leaves 176 to 182 zero and
// sets byte 183 to 4. The range at to at + width must lie inside the state, as nothing here checks
// it.
void put(Bytes& state, std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i)
        state[at + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A claimed state of the answer: section 4 to 9 at sequence 7, the first section completed.
Bytes claimedState() {
    // Starting from the fresh state supplies the right target, turn, message and version, so just
    // the fields of a claim are left to write.
    Bytes state = CoreNarrationPolicy(kTarget, kTurn, kMessage, {}).bytes;
    std::fill(state.begin() + 96, state.begin() + 112, 0x5A); // generation
    // Start 4, end 9, sequence 7 and completed end 4 are 64-bit numbers in a row; the 32-bit stage
    // follows at 208, where 1 reads as claimed. Start and completed end may not exceed end, and
    // the sequence may not be 0, or the constructor refuses the state.
    put(state, 176, 8, 4);
    put(state, 184, 8, 9);
    put(state, 192, 8, 7);
    put(state, 200, 8, 4);
    put(state, 208, 4, 1);
    return state;
}

// An empty state is no error: it means nothing was stored yet, and the policy then writes out its
// own 216 bytes, ready to be stored.
TEST(CoreNarrationPolicy, NoStoredStateGivesTheAnswersFreshState) {
    const auto policy = CoreNarrationPolicy(kTarget, kTurn, kMessage, {});
    ASSERT_EQ(policy.bytes.size(), 216u);
    EXPECT_EQ(policy.stage, Stage::ready);
    EXPECT_EQ(policy.start, 0);
    EXPECT_EQ(policy.end, 0);
    EXPECT_EQ(policy.sequence, 0u);
    EXPECT_EQ(policy.completedEnd, 0);
    EXPECT_EQ(Bytes(policy.bytes.begin(), policy.bytes.begin() + 48), kTarget.data());
    EXPECT_EQ(Bytes(policy.bytes.begin() + 64, policy.bytes.begin() + 96), Bytes(32, 0xAA));
    // The version takes the last four bytes, 212 to 215, and is 1. The "version 2" case further
    // down overwrites the same place.
    EXPECT_EQ(Bytes(policy.bytes.end() - 4, policy.bytes.end()), (Bytes{0, 0, 0, 1}));
    // A fresh state read back is the same policy.
    EXPECT_EQ(CoreNarrationPolicy(kTarget, kTurn, kMessage, policy.bytes), policy);
}

// The ID is given in upper case although the state was made from the lower-case one. Both decode
// to the same 32 bytes, so the state still belongs to the answer, and messageID keeps the spelling
// it was given.
TEST(CoreNarrationPolicy, AStoredStateIsReadWithoutChange) {
    const Bytes state = claimedState();
    const auto policy = CoreNarrationPolicy(kTarget, kTurn, std::string(64, 'A'), state);
    EXPECT_EQ(policy.bytes, state);
    EXPECT_EQ(policy.stage, Stage::claimed);
    EXPECT_EQ(policy.start, 4);
    EXPECT_EQ(policy.end, 9);
    EXPECT_EQ(policy.sequence, 7u);
    EXPECT_EQ(policy.completedEnd, 4);
    EXPECT_EQ(policy.messageID, std::string(64, 'A'));
}

// Each entry breaks one rule of a state that is otherwise valid, so an error can be traced to that
// rule. The first two miss the exact size by one byte, the last three keep sound numbers but name
// another answer, and the rest spoil the version, stage, turn, offsets, sequence or generation.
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
        // The state is built anew for each entry, because the damage is done in place and would
        // otherwise pile up.
        Bytes state = claimedState();
        damage(state);
        EXPECT_EQ(errorCaseOf<CoreNarrationError>(
                      [&] { CoreNarrationPolicy(kTarget, kTurn, kMessage, state); }),
                  CoreNarrationErrorCase::invalid)
            << name;
    }
    // The counterpart of "end past the answer": 524,288 is still accepted as an end and 524,289 is
    // not, so the bound is inclusive.
    Bytes longest = claimedState();
    put(longest, 184, 8, 524'288);
    EXPECT_EQ(CoreNarrationPolicy(kTarget, kTurn, kMessage, longest).end, 524'288);
}

// One digit too few, one too many and a letter outside a to f are refused. So are sixty-four
// zeros, although each of them is a hex digit. The state is empty, so the error can come from the
// ID alone.
TEST(CoreNarrationPolicy, AMessageIdMustBeSixtyFourHexDigits) {
    for (const std::string& id : {std::string(63, 'a'), std::string(65, 'a'),
                                  std::string(62, 'a') + "g0", std::string(64, '0')}) {
        EXPECT_EQ(
            errorCaseOf<CoreNarrationError>([&] { CoreNarrationPolicy(kTarget, kTurn, id, {}); }),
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

using Action = CoreNarrationPolicy::Action;

const std::string kAnswer = "First part. Second part.";

// The defaults give an item that matches kTurn and kMessage. Tests pass another text to imitate a
// revised answer, or spoil one field to imitate an item that belongs elsewhere.
CoreConversationItem answerItem(std::string text = kAnswer, std::uint64_t sequence = 1) {
    CoreConversationItem item;
    item.id = kMessage;
    item.turnID = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2d";
    item.kind = CoreConversationItemKind::message;
    item.role = "assistant";
    item.text = std::move(text);
    item.sequence = sequence;
    return item;
}

// Offsets are half-open and the sections touch: "First part." fills 0 to 11. The second range is
// 13 long for a text of 12 because it also takes in the space between the sentences, which its
// text leaves out.
const CoreNarrationSegment kFirst{0, 11, "First part."};
const CoreNarrationSegment kSecond{11, 24, "Second part."};

CoreNarrationPolicy fresh() {
    return CoreNarrationPolicy(kTarget, kTurn, kMessage, {});
}

// Follows one reading through its stages. applying returns a new policy and leaves the old one as
// it was, which is why done can serve both for the second claim and for the correction at the end.
TEST(CoreNarrationPolicy, AReaderClaimsCompletesAndMovesOn) {
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    const auto claimed = fresh().applying(Action::claim, answerItem(), kFirst, first);
    EXPECT_EQ(claimed.stage, Stage::claimed);
    EXPECT_EQ(claimed.end, 11);
    EXPECT_EQ(claimed.sequence, 1u);
    // Completing needs no item: the segment and the generation must fit the claim, and
    // completedEnd then moves up to the segment's end, 11.
    const auto done = claimed.applying(Action::complete, std::nullopt, kFirst, first);
    EXPECT_EQ(done.stage, Stage::completed);
    EXPECT_EQ(done.completedEnd, 11);
    // The second claim starts at 11, where the completed section ended, and brings a generation of
    // its own; later actions have to use that one.
    const auto next = done.applying(Action::claim, answerItem(kAnswer, 2), kSecond, second);
    EXPECT_EQ(next.start, 11);
    EXPECT_EQ(next.sequence, 2u);
    // Stopped mid-section, then acknowledged: reading may go on after it.
    const auto stopped = next.applying(Action::stop, std::nullopt, std::nullopt, second);
    EXPECT_EQ(stopped.stage, Stage::uncertain);
    EXPECT_EQ(stopped.applying(Action::acknowledge, std::nullopt, std::nullopt, second).stage,
              Stage::acknowledged);
    // The stored bytes rebuild the same policy.
    EXPECT_EQ(CoreNarrationPolicy(kTarget, kTurn, kMessage, stopped.bytes), stopped);
    // A rewritten first section is a correction, not an error.
    const auto corrected = done.applying(Action::observe, answerItem("First word. Second part.", 3),
                                         std::nullopt, first);
    // "First word." is as long as "First part.", so the range 0 to 11 still fits and the changed
    // wording alone gives the correction. Observing doesn't count as a claim: the sequence stays 1
    // although the item's is 3.
    EXPECT_EQ(corrected.stage, Stage::corrected);
    EXPECT_EQ(corrected.sequence, 1u);
}

// Stopping makes even a fresh policy uncertain, so a claim on it is refused until the stop is
// dealt with. Completing under a generation other than the claim's is stale.
TEST(CoreNarrationPolicy, RefusalsBecomeTheirErrors) {
    const Uuid first = Uuid::random();
    const auto claimed = fresh().applying(Action::claim, answerItem(), kFirst, first);
    const auto paused = fresh().applying(Action::stop, std::nullopt, std::nullopt, first);
    auto caseOf = [](const CoreNarrationPolicy& policy, Action action,
                     std::optional<CoreConversationItem> item,
                     std::optional<CoreNarrationSegment> segment, Uuid generation) {
        return errorCaseOf<CoreNarrationError>(
            [&] { (void)policy.applying(action, item, segment, generation); });
    };
    EXPECT_EQ(caseOf(paused, Action::claim, answerItem(), kFirst, first),
              CoreNarrationErrorCase::uncertain);
    EXPECT_EQ(caseOf(claimed, Action::complete, std::nullopt, kFirst, Uuid::random()),
              CoreNarrationErrorCase::stale);
    // Negative offsets must end in the invalid error, whether they stand at the start or at the
    // end of the segment.
    EXPECT_EQ(
        caseOf(fresh(), Action::claim, answerItem(), CoreNarrationSegment{-1, 5, "First"}, first),
        CoreNarrationErrorCase::invalid);
    EXPECT_EQ(
        caseOf(fresh(), Action::claim, answerItem(), CoreNarrationSegment{0, -5, "First"}, first),
        CoreNarrationErrorCase::invalid);
    // Observing has nothing to compare without an item, so a missing one is refused instead of
    // leaving the policy unchanged.
    EXPECT_EQ(caseOf(fresh(), Action::observe, std::nullopt, std::nullopt, first),
              CoreNarrationErrorCase::invalid);
}

// matches and applying have to agree: an item that matches turns down is also refused by the three
// actions that take one. The message ID is compared as text here, so upper case fails, unlike in
// the constructor.
TEST(CoreNarrationPolicy, OnlyThisAnswersAssistantMessageIsObserved) {
    const std::vector<std::pair<std::string, std::function<void(CoreConversationItem&)>>> items{
        {"the user's message", [](CoreConversationItem& i) { i.role = "user"; }},
        {"no role", [](CoreConversationItem& i) { i.role.reset(); }},
        {"another kind",
         [](CoreConversationItem& i) { i.kind = CoreConversationItemKind::reasoning; }},
        {"another turn",
         [](CoreConversationItem& i) { i.turnID = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2e"; }},
        {"no turn id", [](CoreConversationItem& i) { i.turnID.reset(); }},
        {"a turn id that is no UUID", [](CoreConversationItem& i) { i.turnID = "turn-1"; }},
        {"another message", [](CoreConversationItem& i) { i.id = std::string(64, 'b'); }},
        {"the message id in upper case",
         [](CoreConversationItem& i) { i.id = std::string(64, 'A'); }},
    };
    for (const auto& [name, change] : items) {
        CoreConversationItem item = answerItem();
        change(item);
        EXPECT_FALSE(CoreNarrationPolicy::matches(item, kTurn, kMessage)) << name;
        for (Action action : {Action::observe, Action::claim, Action::repeatSection}) {
            EXPECT_EQ(errorCaseOf<CoreNarrationError>(
                          [&] { (void)fresh().applying(action, item, kFirst, Uuid::random()); }),
                      CoreNarrationErrorCase::invalid)
                << name;
        }
    }
    EXPECT_TRUE(CoreNarrationPolicy::matches(answerItem(), kTurn, kMessage));
}

TEST(CoreNarrationPolicy, PoliciesDifferingOnlyInTheirBytesDiffer) {
    const auto a = fresh();
    auto b = a;
    // Byte 100 lies within the generation, 96 to 111. The decoded fields of b are left as they
    // were, so the inequality shows that the bytes take part in the comparison.
    b.bytes[100] ^= 1;
    EXPECT_NE(a, b);
}

TEST(CoreNarrationError, TheFiveTextsByKey) {
    const std::tuple<CoreNarrationErrorCase, std::string_view, std::string_view> texts[] = {
        {CoreNarrationErrorCase::invalid, "g.05dffd3ae16f470c38d3",
         "This answer cannot be read aloud safely. Review its text."},
        {CoreNarrationErrorCase::changed, "g.090aecef8984ccb21f94",
         "The agent revised text already attempted aloud. Review the correction on screen."},
        {CoreNarrationErrorCase::uncertain, "g.10c3430b94309841ad31",
         "Playback may have stopped partway through this section. Review it before continuing."},
        {CoreNarrationErrorCase::stale, "g.33ffd4e2c7abe32815f3",
         "This speech attempt is no longer current."},
        {CoreNarrationErrorCase::competing, "g.c4da239a9b909b4149eb",
         "Another readback owns this response. Close it before continuing."},
    };
    for (const auto& [errorCase, key, text] : texts) {
        const CoreNarrationError error(errorCase);
        EXPECT_EQ(error.descriptionKey(), key);
        EXPECT_EQ(error.description(), text);
    }
}

} // namespace
} // namespace pelko
