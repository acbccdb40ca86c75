/*
 * Drives a dictation record through its events, checks the fixed limits, and checks how dictated
 * text is merged into a draft. A record takes audio frames that raise its sequence and byte count,
 * then a finish that fixes the final sequence, then an acknowledge; a cancel may also come after
 * the finish. The step tests start from a valid Record, alter it, apply an event and compare it
 * with a copy, because a refused event must change nothing. The merge table goes through a helper
 * that marks the output beforehand to show the same for refused merges.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/dictation.h>
#include <string>
#include <vector>

namespace {

// Record points into these strings instead of copying them, so they have to outlive it; at
// namespace scope they do.
const std::string kAccount = "account-1";
// The damage table further down relies on this layout: it replaces the character at index 8, which
// must be a dash, and shortens the text by one.
const std::string kOperation = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2d";
const std::string kTarget = "session-7";

// Borrows the string's memory. The result is stale once the string changes length or is destroyed,
// and must then be taken again.
pelko_native_bytes view(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), static_cast<ptrdiff_t>(text.size())};
}

// A valid record that is listening and has no audio yet. The operation is a member of its own so
// that a test can spoil it. Pass a Record by reference: in a copy, context.operation would still
// point into the string of the first one.
struct Record {
    std::string operation = kOperation;
    pelko_dictation_context context{};

    Record() {
        context.account = view(kAccount);
        context.operation = view(operation);
        context.target = view(kTarget);
        // The longest duration accepted, as 60'001 is malformed. It sets the audio budget at 48
        // bytes a millisecond: 60'000 * 48 = 2,880,000 bytes.
        context.duration = 60'000;
        context.flags = PELKO_DICTATION_LISTENING;
    }
};

// A record that asked to finish after `frames` frames.
void finishAfter(Record& record, uint64_t frames) {
    record.context.flags |= PELKO_DICTATION_FINISHING;
    record.context.final_sequence = frames;
    record.context.sequence = frames;
}

// Compares raw bytes, so a change in a field that no test names is still seen. The texts compare
// by address and length, not by content.
bool sameRecord(const pelko_dictation_context& a, const pelko_dictation_context& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DictationStep, EachEventOnEachRecordGivesItsStatusAndRefusalsChangeNothing) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; one with a
        // capture would not convert.
        void (*prepare)(Record&);
        uint32_t event;
        // The size of the audio frame in bytes. The finish, acknowledge and cancel cases pass 0.
        uint32_t frame;
        pelko_status status;
    };
    // A frame must be even, not empty and at most 9'600 bytes. State is judged before size, so an
    // odd frame on a new record is PELKO_REFUSED_STATE and not PELKO_OVER_LIMIT. The limits
    // include their last value: from 999'999 one more frame fits, and from two bytes under the
    // budget a frame of 2 fills it exactly. A finish needs 4'800 bytes, which is 100 milliseconds
    // at 48 bytes each. A repeated cancel succeeds.
    const Case cases[] = {
        {"frame of 9600", [](Record&) {}, PELKO_DICTATION_AUDIO, 9'600, PELKO_OK},
        {"frame of 9601", [](Record&) {}, PELKO_DICTATION_AUDIO, 9'601, PELKO_OVER_LIMIT},
        {"odd frame of 9599", [](Record&) {}, PELKO_DICTATION_AUDIO, 9'599, PELKO_OVER_LIMIT},
        {"empty frame", [](Record&) {}, PELKO_DICTATION_AUDIO, 0, PELKO_OVER_LIMIT},
        {"frame on a new record", [](Record& r) { r.context.flags = 0; }, PELKO_DICTATION_AUDIO,
         9'600, PELKO_REFUSED_STATE},
        {"odd frame on a new record", [](Record& r) { r.context.flags = 0; }, PELKO_DICTATION_AUDIO,
         9'599, PELKO_REFUSED_STATE},
        {"frame while finishing", [](Record& r) { r.context.flags |= PELKO_DICTATION_FINISHING; },
         PELKO_DICTATION_AUDIO, 2, PELKO_REFUSED_STATE},
        {"frame after cancel", [](Record& r) { r.context.flags |= PELKO_DICTATION_CANCELLED; },
         PELKO_DICTATION_AUDIO, 2, PELKO_REFUSED_STATE},
        {"frame 1,000,000", [](Record& r) { r.context.sequence = 999'999; }, PELKO_DICTATION_AUDIO,
         2, PELKO_OK},
        {"frame 1,000,001", [](Record& r) { r.context.sequence = 1'000'000; },
         PELKO_DICTATION_AUDIO, 2, PELKO_OVER_LIMIT},
        {"audio to the budget", [](Record& r) { r.context.audio_bytes = 60'000 * 48 - 2; },
         PELKO_DICTATION_AUDIO, 2, PELKO_OK},
        {"audio past the budget", [](Record& r) { r.context.audio_bytes = 60'000 * 48; },
         PELKO_DICTATION_AUDIO, 2, PELKO_OVER_LIMIT},
        {"finish after 4800 bytes", [](Record& r) { r.context.audio_bytes = 4'800; },
         PELKO_DICTATION_FINISH, 0, PELKO_OK},
        {"finish after 4798 bytes", [](Record& r) { r.context.audio_bytes = 4'798; },
         PELKO_DICTATION_FINISH, 0, PELKO_OVER_LIMIT},
        {"finish on a new record", [](Record& r) { r.context.flags = 0; }, PELKO_DICTATION_FINISH,
         0, PELKO_REFUSED_STATE},
        {"acknowledge before finish", [](Record&) {}, PELKO_DICTATION_ACKNOWLEDGE, 0,
         PELKO_REFUSED_STATE},
        {"acknowledge after finish", [](Record& r) { finishAfter(r, 3); },
         PELKO_DICTATION_ACKNOWLEDGE, 0, PELKO_OK},
        {"cancel while finishing", [](Record& r) { finishAfter(r, 1); }, PELKO_DICTATION_CANCEL, 0,
         PELKO_OK},
        {"cancel twice", [](Record& r) { r.context.flags = PELKO_DICTATION_CANCELLED; },
         PELKO_DICTATION_CANCEL, 0, PELKO_OK},
        {"event 5", [](Record&) {}, 5, 2, PELKO_MALFORMED},
        {"event of all bits", [](Record&) {}, 0xffffffffu, 2, PELKO_MALFORMED},
    };
    for (const Case& c : cases) {
        Record record;
        c.prepare(record);
        // Taken after prepare, so it holds the state that the event met and not the fresh record.
        const pelko_dictation_context before = record.context;
        EXPECT_EQ(pelko_dictation_step(&record.context, c.event, c.frame), c.status) << c.name;
        if (c.status != PELKO_OK) {
            EXPECT_TRUE(sameRecord(record.context, before)) << c.name;
        }
    }
}

TEST(DictationStep, CountsFramesFixesTheFinalSequenceAndKeepsFinishingOnCancel) {
    Record record;
    // The sequence counts frames and not bytes: two frames give 2, and 9'600 + 2 bytes are well
    // past the 4'800 that a finish needs.
    ASSERT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_AUDIO, 9'600), PELKO_OK);
    ASSERT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_AUDIO, 2), PELKO_OK);
    EXPECT_EQ(record.context.sequence, 2u);
    EXPECT_EQ(record.context.audio_bytes, 9'602u);
    ASSERT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_FINISH, 0), PELKO_OK);
    EXPECT_EQ(record.context.final_sequence, 2u);
    EXPECT_EQ(record.context.flags, PELKO_DICTATION_LISTENING | PELKO_DICTATION_FINISHING);
    // A second finish finds the record finishing, so the final sequence is fixed once.
    EXPECT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_FINISH, 0),
              PELKO_REFUSED_STATE);
    // Cancel adds its flag to the others instead of replacing them. Audio is refused afterwards,
    // but the acknowledge below still succeeds on this record that had asked to finish.
    ASSERT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_CANCEL, 0), PELKO_OK);
    EXPECT_EQ(record.context.flags,
              PELKO_DICTATION_LISTENING | PELKO_DICTATION_FINISHING | PELKO_DICTATION_CANCELLED);
    EXPECT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_AUDIO, 2), PELKO_REFUSED_STATE);
    ASSERT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_ACKNOWLEDGE, 0), PELKO_OK);
    EXPECT_NE(record.context.flags & PELKO_DICTATION_ACKNOWLEDGED, 0u);
}

TEST(DictationStep, ABrokenRecordIsMalformedForEveryEvent) {
    struct Damage {
        const char* name;
        void (*apply)(Record&);
    };
    // Each entry spoils one part of a valid record. The numbers lie just past values that are
    // legal to store: a record at sequence 1'000'000 is sound and refuses the next frame with
    // PELKO_OVER_LIMIT, while one that already holds 1'000'001 is malformed.
    const Damage damages[] = {
        {"upper-case operation", [](Record& r) { r.operation[0] = 'B'; }},
        {"operation without dash", [](Record& r) { r.operation[8] = 'a'; }},
        {"short operation", [](Record& r) { r.operation.pop_back(); }},
        {"duration 0", [](Record& r) { r.context.duration = 0; }},
        {"duration 60001", [](Record& r) { r.context.duration = 60'001; }},
        {"flags 32", [](Record& r) { r.context.flags = 32; }},
        {"empty account", [](Record& r) { r.context.account.length = 0; }},
        {"sequence past the limit", [](Record& r) { r.context.sequence = 1'000'001; }},
        {"final sequence past the limit", [](Record& r) { r.context.final_sequence = 1'000'001; }},
        {"revision past the limit", [](Record& r) { r.context.revision = 1'000'001; }},
        {"audio past the budget", [](Record& r) { r.context.audio_bytes = 60'000 * 48 + 1; }},
    };
    for (const Damage& damage : damages) {
        // Runs through the event codes below 5, the first code that is itself malformed. The
        // record is therefore checked before the event is weighed, even for events its state would
        // refuse.
        for (uint32_t event = 0; event <= 4; ++event) {
            Record record;
            damage.apply(record);
            // The view made in the constructor keeps its old length, so after pop_back the short
            // operation would still be passed as 36 characters. Taking it again passes the 35 that
            // are left.
            record.context.operation = view(record.operation);
            const pelko_dictation_context before = record.context;
            EXPECT_EQ(pelko_dictation_step(&record.context, event, 2), PELKO_MALFORMED)
                << damage.name << " event " << event;
            EXPECT_TRUE(sameRecord(record.context, before)) << damage.name;
        }
    }
    // Bad pointers are told apart from bad contents: they give PELKO_BAD_ARGUMENT where the table
    // above gives PELKO_MALFORMED.
    Record record;
    record.context.target = {nullptr, 3};
    EXPECT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_CHECK, 0), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_dictation_step(nullptr, PELKO_DICTATION_CHECK, 0), PELKO_BAD_ARGUMENT);
    // A text lying inside the record itself.
    record.context.target = {reinterpret_cast<const uint8_t*>(&record.context.duration), 4};
    EXPECT_EQ(pelko_dictation_step(&record.context, PELKO_DICTATION_CHECK, 0), PELKO_BAD_ARGUMENT);
}

TEST(DictationLimits, AreTheFixedSet) {
    // The step and merge cases use several of these numbers at their edges, such as 9'600, 60'000
    // and 65'536, so a changed limit needs new cases there too.
    pelko_dictation_limit_values limits{};
    ASSERT_EQ(pelko_dictation_limits(&limits), PELKO_OK);
    EXPECT_EQ(limits.sample_rate, 24'000u);
    EXPECT_EQ(limits.channels, 1u);
    EXPECT_EQ(limits.frame_bytes, 9'600u);
    EXPECT_EQ(limits.max_duration_ms, 60'000u);
    EXPECT_EQ(limits.max_message_bytes, 262'144u);
    EXPECT_EQ(limits.max_text_bytes, 65'536u);
    EXPECT_EQ(limits.arena_bytes, 2'097'152u);
    EXPECT_EQ(pelko_dictation_limits(nullptr), PELKO_BAD_ARGUMENT);
}

// Table rows fill these members by position, so their order must not change. The defaults describe
// a merge that may succeed: equal revisions, a final dictation, and room for the longest result
// allowed.
struct Merge {
    std::string draft, dictated, base = "r1", current = "r1";
    uint32_t final = 1;
    size_t out = 1'048'576;
};

struct Merged {
    pelko_status status;
    std::string text;
    uint64_t written;
};

// Fills the output with 0xEE and the count with 12345 before the call. After a refusal the whole
// buffer must still hold the marker, and the caller can check that the count was left alone.
Merged merge(const Merge& m) {
    std::vector<uint8_t> out(m.out, 0xEE);
    uint64_t written = 12345;
    const auto u = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    const auto n = [](const std::string& s) { return static_cast<ptrdiff_t>(s.size()); };
    const pelko_status status = pelko_dictation_merge(
        u(m.draft), n(m.draft), u(m.dictated), n(m.dictated), u(m.base), n(m.base), u(m.current),
        n(m.current), m.final, out.data(), static_cast<ptrdiff_t>(out.size()), &written);
    // After a refusal the count is still 12345, which would reach past the end of a small buffer
    // such as the 6 bytes of the last case, so no text is taken.
    const size_t kept = status == PELKO_OK ? static_cast<size_t>(written) : 0;
    if (status != PELKO_OK) {
        for (uint8_t b : out)
            EXPECT_EQ(b, 0xEE) << "output written on a refusal";
    }
    return {status, std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(kept)), written};
}

TEST(DictationMerge, JoinsWithOneLineFeedOrRefusesWithItsStatus) {
    struct Case {
        const char* name;
        Merge input;
        pelko_status status;
        std::string text;
    };
    // The line feed is added only when both sides have text, and then always, even after a draft
    // that already ends in one. Revisions must agree in length and bytes. "abc" and "def" need 3 +
    // 1 + 3 = 7 bytes, so 6 are too few. The merged text that is too long comes to 983'040 + 1 +
    // 65'536 = 1'048'577, one past the limit, and is malformed rather than short of output.
    const Case cases[] = {
        {"three and three", {"abc", "def"}, PELKO_OK, "abc\ndef"},
        {"empty draft", {"", "def"}, PELKO_OK, "def"},
        {"empty dictation", {"abc", ""}, PELKO_OK, "abc"},
        {"both empty", {"", ""}, PELKO_OK, ""},
        {"draft ending in a line feed", {"abc\n", "def"}, PELKO_OK, "abc\n\ndef"},
        {"no trimming", {" a ", " b "}, PELKO_OK, " a \n b "},
        {"empty revisions", {"a", "b", "", ""}, PELKO_OK, "a\nb"},
        {"revision differs in a byte", {"a", "b", "r1", "r2"}, PELKO_CHANGED, ""},
        {"revision differs in length", {"a", "b", "r1", "r11"}, PELKO_CHANGED, ""},
        {"not final", {"a", "b", "r1", "r1", 0}, PELKO_MALFORMED, ""},
        {"final flag 2", {"a", "b", "r1", "r1", 2}, PELKO_BAD_ARGUMENT, ""},
        {"dictation not UTF-8", {"a", "\x80"}, PELKO_MALFORMED, ""},
        {"draft not UTF-8", {"\xC3", "b"}, PELKO_MALFORMED, ""},
        {"dictation too long", {"", std::string(65'537, 'x')}, PELKO_MALFORMED, ""},
        {"merged too long",
         {std::string(983'040, 'd'), std::string(65'536, 'x')},
         PELKO_MALFORMED,
         ""},
        {"output one byte short", {"abc", "def", "r1", "r1", 1, 6}, PELKO_OUTPUT_TOO_SMALL, ""},
    };
    for (const Case& c : cases) {
        const Merged merged = merge(c.input);
        EXPECT_EQ(merged.status, c.status) << c.name;
        if (c.status == PELKO_OK) {
            EXPECT_EQ(merged.text, c.text) << c.name;
        } else {
            EXPECT_EQ(merged.written, 12345u) << c.name;
        }
    }
    const Merged longestDictation = merge({"", std::string(65'536, 'x')});
    EXPECT_EQ(longestDictation.written, 65'536u);
    // The longest result that fits: 983'039 + 1 + 65'536 = 1'048'576. The line feed sits at index
    // 983'039, straight after the draft.
    const Merged longest = merge({std::string(983'039, 'd'), std::string(65'536, 'x')});
    ASSERT_EQ(longest.status, PELKO_OK);
    EXPECT_EQ(longest.written, 1'048'576u);
    EXPECT_EQ(longest.text[983'039], '\n');
}

TEST(DictationMerge, RefusesNullAndOverlappingRanges) {
    uint8_t out[16] = {};
    uint64_t written = 0;
    const uint8_t text[] = {'a', 'b'};
    EXPECT_EQ(pelko_dictation_merge(text, 2, text, 2, nullptr, 0, nullptr, 0, 1, out, 16, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(
        pelko_dictation_merge(nullptr, 2, text, 2, nullptr, 0, nullptr, 0, 1, out, 16, &written),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_dictation_merge(out, 2, text, 2, nullptr, 0, nullptr, 0, 1, out, 16, &written),
              PELKO_BAD_ARGUMENT);
    // The count would lie in bytes 8 to 15 of the output. The result needs only 5 bytes, so
    // overlap is judged against the whole buffer offered and not the part used.
    EXPECT_EQ(pelko_dictation_merge(text, 2, text, 2, nullptr, 0, nullptr, 0, 1, out, 16,
                                    reinterpret_cast<uint64_t*>(out + 8)),
              PELKO_BAD_ARGUMENT);
    // The control case: null revisions of length 0 are accepted, and so are two inputs that share
    // memory.
    EXPECT_EQ(pelko_dictation_merge(text, 2, text, 2, nullptr, 0, nullptr, 0, 1, out, 16, &written),
              PELKO_OK);
    EXPECT_EQ(written, 5u);
}

} // namespace
