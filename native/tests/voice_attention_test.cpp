/*
 * Records attention events in a voice policy block and checks what comes back from it. Events go
 * in through observe, are read with list and next, and leave through dismiss or clear. The block
 * also keeps a high-water mark of sequences per target, which outlives the events, so the order of
 * calls in a test decides whether an event counts as new. The wrapper checks the status of the
 * calls it makes, which leaves the tests to compare results. The last test covers two text
 * comparisons that need no block.
 */
#include "native/tests/voice_policy_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace pelko::test_support;
using Block = VoicePolicyBlock;

// A lower kind is more urgent: next returns a question ahead of an approval, and list puts
// approval before failed before finished. 4 is the first value refused.
constexpr uint32_t kQuestion = 0, kApproval = 1, kFailed = 2, kFinished = 3;
// The tests' closed gates each differ from this one in a single flag.
constexpr pelko_voice_attention_gate kOpen{{1, 1, 0, 0}};

// Items given the same target number belong to the same target, and so share one high-water mark.
pelko_voice_attention item(uint8_t target, uint64_t sequence, uint32_t kind) {
    return {voiceTarget(target), sequence, kind};
}

// Inherits the constructors, so a test can bind the session to one target. Each method presets its
// outputs to values the tests do not expect, so an output left unwritten shows up in a comparison.
struct Attention : Block {
    using Block::Block;

    // Returns 0 when the event was recorded, 1 when it was not recorded, and 2 when the session is
    // bound to another target. Callers that expect a failing status ignore the return value.
    uint32_t observe(const pelko_voice_attention& a, bool quiet = false,
                     pelko_status expected = PELKO_OK) {
        uint32_t result = 99;
        EXPECT_EQ(quiet ? pelko_voice_attention_observe_quietly(block(), &a, &result)
                        : pelko_voice_attention_observe(block(), &a, &result),
                  expected);
        return result;
    }
    // The buffer holds 256 entries, as many as the table itself; a capacity of 257 is refused.
    std::vector<pelko_voice_attention> list(pelko_voice_attention_gate gate = kOpen) {
        std::vector<pelko_voice_attention> out(256);
        size_t count = 99;
        EXPECT_EQ(pelko_voice_attention_list(block(), &gate, out.data(), out.size(), &count),
                  PELKO_OK);
        // Cuts the buffer to the entries the call reported, so size and emptiness can be compared
        // directly.
        out.resize(count);
        return out;
    }
    std::optional<pelko_voice_attention> next(pelko_voice_attention_gate gate = kOpen) {
        pelko_voice_attention out{};
        uint32_t found = 9;
        EXPECT_EQ(pelko_voice_attention_next(block(), &gate, &out, &found), PELKO_OK);
        // The status is PELKO_OK even when nothing is offered; found alone tells the two cases
        // apart.
        if (found == 0)
            return std::nullopt;
        return out;
    }
};

// Reduces a list to its sequences, so that one comparison checks both which items are there and
// their order.
std::vector<uint64_t> sequences(const std::vector<pelko_voice_attention>& items) {
    std::vector<uint64_t> out;
    for (const auto& i : items)
        out.push_back(i.sequence);
    return out;
}

TEST(VoiceAttentionTest, AnEventIsAnnouncedOnceAndQuietOnesAreNotListed) {
    Attention a;
    EXPECT_EQ(a.observe(item(1, 4, kQuestion)), 0u);
    EXPECT_EQ(a.observe(item(1, 4, kQuestion)), 1u);
    EXPECT_EQ(a.list().size(), 1u);

    // A quiet approval is recorded, hence 0, yet the list still shows only sequence 4.
    EXPECT_EQ(a.observe(item(2, 3, kApproval), true), 0u);
    EXPECT_EQ(sequences(a.list()), (std::vector<uint64_t>{4}));
    // A quiet finish is not recorded but still raises the mark of target 3 to 6. That is why 6 and
    // then 5 return 1 below, even when observed aloud.
    EXPECT_EQ(a.observe(item(3, 6, kFinished), true), 1u);
    EXPECT_EQ(a.observe(item(3, 6, kFinished)), 1u);
    EXPECT_EQ(a.observe(item(3, 5, kFinished)), 1u);
    EXPECT_EQ(a.list().size(), 1u);
    EXPECT_EQ(a.next()->sequence, 4u);
}

TEST(VoiceAttentionTest, TheNewestItemOfATargetHidesOlderOnesButNextStillFindsTheUrgent) {
    Attention a;
    EXPECT_EQ(a.observe(item(1, 5, kQuestion)), 0u);
    EXPECT_EQ(a.observe(item(1, 7, kFinished)), 0u);
    EXPECT_EQ(a.observe(item(2, 9, kFailed)), 0u);
    EXPECT_EQ(a.observe(item(4, 2, kApproval)), 0u);
    const auto listed = a.list();
    // Sequence 5 is left out because target 1 has the newer 7. The others run by kind, not by
    // sequence: approval 2, failed 9, finished 7.
    EXPECT_EQ(sequences(listed), (std::vector<uint64_t>{2, 9, 7}));
    EXPECT_EQ(listed[0].kind, kApproval);
    // Next is not limited to the newest item of a target, so the question hidden behind 7 is
    // found.
    const auto urgent = a.next();
    ASSERT_TRUE(urgent);
    EXPECT_EQ(urgent->sequence, 5u);
    EXPECT_EQ(urgent->kind, kQuestion);
}

TEST(VoiceAttentionTest, OnlyTheOpenGateOffersAttention) {
    Attention a;
    a.observe(item(1, 5, kQuestion));
    // The gate with a 2 shows that a flag must be exactly 1 to count as set.
    for (const auto gate :
         {pelko_voice_attention_gate{{1, 1, 0, 1}}, pelko_voice_attention_gate{{0, 1, 0, 0}},
          pelko_voice_attention_gate{{1, 2, 0, 0}}, pelko_voice_attention_gate{{1, 1, 1, 0}}}) {
        EXPECT_TRUE(a.list(gate).empty());
        EXPECT_FALSE(a.next(gate));
    }
    // A closed gate only withholds items; the question is still held afterwards.
    EXPECT_EQ(a.list().size(), 1u);
}

TEST(VoiceAttentionTest, FullTablesAreALimitAndChangeNothing) {
    Attention a;
    // Sequences start at 1 because 0 is refused. One target may fill all 256 places.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(a.observe(item(1, static_cast<uint64_t>(i + 1), kQuestion)), 0u);
    a.observe(item(3, 1, kQuestion), false, PELKO_OVER_LIMIT);
    // Quietly, a full table only raises the high-water mark.
    EXPECT_EQ(a.observe(item(2, 2, kQuestion), true), 1u);
    const pelko_target one = voiceTarget(1);
    // Frees one place, so the results that follow depend on the marks and not on a full table.
    ASSERT_EQ(pelko_voice_attention_dismiss(a.block(), &one, 1), PELKO_OK);
    EXPECT_EQ(a.observe(item(2, 2, kQuestion)), 1u);
    // The refused announcement left no mark behind.
    EXPECT_EQ(a.observe(item(3, 1, kQuestion)), 0u);

    Attention b;
    for (int i = 0; i < 2048; ++i) {
        pelko_voice_attention finished{voiceTarget(0), 1, kFinished};
        // Writing i over the first four host bytes gives 2048 different targets.
        std::memcpy(finished.target.host, &i, sizeof i);
        // A quiet finish leaves a mark but no item, so the limit reached next is the number of
        // targets remembered, while the item table stays empty.
        ASSERT_EQ(b.observe(finished, true), 1u);
    }
    b.observe(item(0x77, 1, kQuestion), false, PELKO_OVER_LIMIT);
    EXPECT_TRUE(b.list().empty());
}

TEST(VoiceAttentionTest, DismissAndClearRemoveExactlyTheirItems) {
    Attention a;
    a.observe(item(1, 5, kQuestion));
    a.observe(item(2, 6, kApproval));
    a.observe(item(1, 8, kFailed));
    const pelko_target one = voiceTarget(1);
    EXPECT_EQ(pelko_voice_attention_dismiss(a.block(), &one, 5), PELKO_OK);
    // The item is already gone, and a second dismissal says so with 3.
    EXPECT_EQ(pelko_voice_attention_dismiss(a.block(), &one, 5), 3u);
    EXPECT_EQ(sequences(a.list()), (std::vector<uint64_t>{6, 8}));
    // The dismissed event is never recorded again.
    EXPECT_EQ(a.observe(item(1, 5, kQuestion)), 1u);

    uint64_t removed = 99;
    // Target 1 now holds only sequence 8. Clearing at 7 succeeds and removes nothing, clearing at
    // 8 removes it, and target 2 keeps its 6.
    EXPECT_EQ(pelko_voice_attention_clear(a.block(), &one, 7, &removed), PELKO_OK);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(pelko_voice_attention_clear(a.block(), &one, 8, &removed), PELKO_OK);
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(sequences(a.list()), (std::vector<uint64_t>{6}));
}

TEST(VoiceAttentionTest, ABoundSessionRecordsOnlyItsTargetAndBadItemsAreRefused) {
    const pelko_target bound = voiceTarget(1);
    Attention a(&bound);
    // Another target is a result and not an error: the status stays PELKO_OK.
    EXPECT_EQ(a.observe(item(2, 5, kQuestion)), 2u);
    EXPECT_EQ(a.observe(item(1, 5, kQuestion)), 0u);
    a.observe(item(1, 0, kQuestion), false, 1);
    a.observe(item(1, 6, 4), false, 1);
    std::vector<pelko_voice_attention> out(257);
    size_t count = 0;
    // The buffer really has 257 places, so it is the capacity itself that is refused.
    EXPECT_EQ(pelko_voice_attention_list(a.block(), &kOpen, out.data(), 257, &count), 1u);
    EXPECT_EQ(pelko_voice_attention_list(a.block(), &kOpen, out.data(), 0, &count), 1u);
}

// Points into the string without copying it, so the string must outlive the call. The terminator
// is not counted.
pelko_voice_bytes view(const char* s) {
    return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

TEST(VoiceAttentionTest, MentionAndSameFolderCompareWholeWordsAndLastComponents) {
    // The name has to stand as a whole word, in any case; an underscore or an accented letter
    // after it continues the word. The two rows with lint in the detail differ in whether the text
    // shares a word with it.
    const struct {
        const char* text;
        const char* agent;
        const char* detail;
        uint8_t kind;
        uint32_t expected;
    } mentions[] = {
        {"CODEX finished the build", "codex", "", kFinished, 1},
        {"CODEX finished the build", "cod", "", kFinished, 0},
        {"CODEX finished the build", "codex", "", kQuestion, 0},
        {"codex: tests broke", "codex", "", kFailed, 1},
        {"codex_bot finished", "codex", "", kFinished, 0},
        {"codex says lint is red", "codex", "  lint checks ", kFailed, 1},
        {"codex says all is well", "codex", "lint", kFailed, 0},
        {"codex\xc3\xa9 finished", "codex", "", kFinished, 0},
    };
    for (const auto& m : mentions) {
        SCOPED_TRACE(m.text);
        uint32_t out = 9;
        EXPECT_EQ(pelko_voice_outcome_mentioned(view(m.text), view(m.agent), view(m.detail), m.kind,
                                                &out),
                  PELKO_OK);
        EXPECT_EQ(out, m.expected);
    }
    uint32_t out = 9;
    // The text does name the agent, so only kind 4 is left to refuse.
    EXPECT_EQ(pelko_voice_outcome_mentioned(view("a"), view("a"), view(""), 4, &out), 1u);

    // Only what follows the last slash is compared, ignoring case. A trailing slash leaves an
    // empty component, which does not match web.
    const struct {
        const char* path;
        const char* other;
        uint32_t expected;
    } folders[] = {
        {"/home/me/Web", "web", 1},
        {"/home/me/Web/", "web", 0},
        {"Web", "/srv/WEB", 1},
        {"/a/web", "/a/webs", 0},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(pelko_voice_same_folder(view(f.path), view(f.other), &out), PELKO_OK);
        EXPECT_EQ(out, f.expected);
    }
}

} // namespace
