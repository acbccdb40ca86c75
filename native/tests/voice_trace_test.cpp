#include <array>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/voice_trace.h>
#include <string>
#include <vector>

namespace {

using Id = std::array<uint8_t, 16>;

constexpr uint32_t kBegan = 0, kEnded = 1, kPhase = 2;

Id idOf(uint8_t n) {
    Id id{};
    id[0] = n;
    id[15] = 0xA5;
    return id;
}

struct Trace {
    Trace()
        : memory(static_cast<uint8_t*>(std::aligned_alloc(8, PELKO_VOICE_TRACE_SIZE)), &std::free) {
        std::memset(memory.get(), 0, PELKO_VOICE_TRACE_SIZE);
        const Id trace = idOf(0xEE);
        EXPECT_EQ(pelko_voice_trace_init(block(), PELKO_VOICE_TRACE_SIZE, trace.data(), 1000, 1),
                  PELKO_OK);
    }
    void* block() { return memory.get(); }

    uint32_t begin(uint8_t span, uint32_t stage, const Id* related = nullptr, uint64_t at = 0,
                   pelko_voice_trace_record* out = nullptr) {
        uint32_t found = 9;
        const Id id = idOf(span);
        EXPECT_EQ(pelko_voice_trace_begin_span(block(), id.data(), stage,
                                               related ? related->data() : nullptr, at, out,
                                               &found),
                  PELKO_OK);
        return found;
    }
    uint32_t end(uint8_t span, uint64_t at = 0, pelko_voice_trace_record* out = nullptr) {
        uint32_t found = 9;
        const Id id = idOf(span);
        EXPECT_EQ(pelko_voice_trace_end_span(block(), id.data(), 2, 1, 3, -5, at, out, &found),
                  PELKO_OK);
        return found;
    }
    pelko_status point(pelko_voice_trace_record record, pelko_voice_trace_record* out = nullptr) {
        return pelko_voice_trace_append(block(), &record, out);
    }
    pelko_voice_trace_summary summary() {
        pelko_voice_trace_summary s{};
        EXPECT_EQ(pelko_voice_trace_summarize(block(), &s), PELKO_OK);
        return s;
    }
    pelko_voice_trace_record at(uint32_t index) {
        pelko_voice_trace_record r{};
        EXPECT_EQ(pelko_voice_trace_read(block(), index, &r), PELKO_OK);
        return r;
    }

    std::unique_ptr<uint8_t, decltype(&std::free)> memory;
};

pelko_voice_trace_record phaseRecord(uint64_t value = 0) {
    pelko_voice_trace_record r{};
    r.stage = 8;
    r.event = kPhase;
    r.value = value;
    return r;
}

TEST(VoiceTraceRingTest, FullRingOverwritesTheOldestRecord) {
    Trace t;
    for (uint64_t i = 0; i < 257; ++i)
        ASSERT_EQ(t.point(phaseRecord(i)), PELKO_OK);
    const auto s = t.summary();
    EXPECT_EQ(s.records, 256u);
    EXPECT_EQ(s.overwritten, 1u);
    EXPECT_EQ(s.sequence, 257u);
    EXPECT_EQ(t.at(0).sequence, 2u);
    EXPECT_EQ(t.at(0).value, 1u);
    EXPECT_EQ(t.at(255).sequence, 257u);
    pelko_voice_trace_record r{};
    EXPECT_EQ(pelko_voice_trace_read(t.block(), 256, &r), PELKO_BAD_ARGUMENT);
}

TEST(VoiceTraceRingTest, SpanTableRefusesPastItsLimitAndRepeatedIds) {
    Trace t;
    for (uint8_t i = 0; i < 32; ++i)
        ASSERT_EQ(t.begin(i, 3), 1u);
    EXPECT_EQ(t.begin(32, 3), 0u);
    auto s = t.summary();
    EXPECT_EQ(s.refused_spans, 1u);
    EXPECT_EQ(s.sequence, 32u);
    EXPECT_EQ(s.active_spans, 32u);

    EXPECT_EQ(t.end(5), 1u);
    EXPECT_EQ(t.end(5), 0u);      // closing twice gives one ended record
    EXPECT_EQ(t.begin(7, 3), 0u); // already open: refused, not counted
    s = t.summary();
    EXPECT_EQ(s.refused_spans, 1u);
    EXPECT_EQ(s.sequence, 33u);
    EXPECT_EQ(t.begin(32, 3), 1u);
}

TEST(VoiceTraceRingTest, EndedRecordCarriesTheOpeningAndTheLastEntryMovesUp) {
    Trace t;
    const Id related = idOf(0x44);
    ASSERT_EQ(t.begin(1, 11, &related, 100), 1u);
    ASSERT_EQ(t.begin(2, 12, nullptr, 150), 1u);
    ASSERT_EQ(t.begin(3, 13, nullptr, 200), 1u);
    pelko_voice_trace_record ended{};
    ASSERT_EQ(t.end(1, 350, &ended), 1u);
    EXPECT_EQ(ended.event, kEnded);
    EXPECT_EQ(ended.stage, 11u);
    EXPECT_EQ(ended.has_related, 1u);
    EXPECT_EQ(0, std::memcmp(ended.related_id, related.data(), 16));
    EXPECT_EQ(ended.duration_us, 250u);
    EXPECT_EQ(ended.outcome, 2u);
    EXPECT_EQ(ended.system_domain, 3u);
    EXPECT_EQ(ended.system_code, -5);
    EXPECT_EQ(ended.sequence, 4u);

    Id peeked{};
    uint32_t found = 0;
    ASSERT_EQ(pelko_voice_trace_peek_span(t.block(), peeked.data(), &found), PELKO_OK);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(peeked, idOf(3));

    ASSERT_EQ(t.end(3, 10, &ended), 1u); // before its opening: no negative length
    EXPECT_EQ(ended.duration_us, 0u);
}

TEST(VoiceTraceRingTest, AppendRefusesSpanShapesAndCodesOutsideTheVocabularies) {
    Trace t;
    ASSERT_EQ(t.point(phaseRecord()), PELKO_OK);
    const struct {
        const char* name;
        void (*bend)(pelko_voice_trace_record&);
    } rows[] = {
        {"began", [](pelko_voice_trace_record& r) { r.event = kBegan; }},
        {"ended", [](pelko_voice_trace_record& r) { r.event = kEnded; }},
        {"span flag", [](pelko_voice_trace_record& r) { r.has_span = 1; }},
        {"related flag 2", [](pelko_voice_trace_record& r) { r.has_related = 2; }},
        {"event 20", [](pelko_voice_trace_record& r) { r.event = 20; }},
        {"stage 20", [](pelko_voice_trace_record& r) { r.stage = 20; }},
        {"outcome 4", [](pelko_voice_trace_record& r) { r.outcome = 4; }},
        {"failure 17", [](pelko_voice_trace_record& r) { r.failure = 17; }},
        {"domain 5", [](pelko_voice_trace_record& r) { r.system_domain = 5; }},
    };
    for (const auto& row : rows) {
        auto r = phaseRecord();
        row.bend(r);
        EXPECT_EQ(t.point(r), PELKO_BAD_ARGUMENT) << row.name;
    }
    EXPECT_EQ(t.summary().sequence, 1u);

    // The core numbers the record and drops what the caller put in sequence and duration.
    auto r = phaseRecord(9);
    r.sequence = 77;
    r.duration_us = 5;
    r.span_id[0] = 1;
    r.has_related = 1;
    r.related_id[3] = 7;
    pelko_voice_trace_record out{};
    ASSERT_EQ(t.point(r, &out), PELKO_OK);
    EXPECT_EQ(out.sequence, 2u);
    EXPECT_EQ(out.duration_us, 0u);
    EXPECT_EQ(out.span_id[0], 0u);
    EXPECT_EQ(out.related_id[3], 7u);
    EXPECT_EQ(out.value, 9u);
}

TEST(VoiceTraceRingTest, InitRefusesBrokenPreconditions) {
    auto memory = std::unique_ptr<uint8_t, decltype(&std::free)>(
        static_cast<uint8_t*>(std::aligned_alloc(8, PELKO_VOICE_TRACE_SIZE + 8)), &std::free);
    const Id id = idOf(1);
    const Id zero{};
    const struct {
        const char* name;
        void* block;
        size_t size;
        const uint8_t* id;
        int64_t origin;
        uint32_t batching;
    } rows[] = {
        {"zero id", memory.get(), PELKO_VOICE_TRACE_SIZE, zero.data(), 1, 0},
        {"origin 0", memory.get(), PELKO_VOICE_TRACE_SIZE, id.data(), 0, 0},
        {"short block", memory.get(), PELKO_VOICE_TRACE_SIZE - 1, id.data(), 1, 0},
        {"no block", nullptr, PELKO_VOICE_TRACE_SIZE, id.data(), 1, 0},
        {"unaligned", memory.get() + 4, PELKO_VOICE_TRACE_SIZE, id.data(), 1, 0},
        {"no id", memory.get(), PELKO_VOICE_TRACE_SIZE, nullptr, 1, 0},
        {"id in block", memory.get(), PELKO_VOICE_TRACE_SIZE, memory.get() + 64, 1, 0},
        {"batching 2", memory.get(), PELKO_VOICE_TRACE_SIZE, id.data(), 1, 2},
    };
    std::memset(memory.get() + 64, 1, 16);
    for (const auto& row : rows)
        EXPECT_EQ(pelko_voice_trace_init(row.block, row.size, row.id, row.origin, row.batching),
                  PELKO_BAD_ARGUMENT)
            << row.name;
    EXPECT_EQ(pelko_voice_trace_init(memory.get(), PELKO_VOICE_TRACE_SIZE, id.data(), 1, 0),
              PELKO_OK);
    EXPECT_EQ(pelko_voice_trace_size(), 176520u);
}

TEST(VoiceTraceRingTest, ForeignOrMovedBlocksAreRefused) {
    Trace t;
    auto copy = std::unique_ptr<uint8_t, decltype(&std::free)>(
        static_cast<uint8_t*>(std::aligned_alloc(8, PELKO_VOICE_TRACE_SIZE)), &std::free);
    std::memcpy(copy.get(), t.block(), PELKO_VOICE_TRACE_SIZE);
    Trace wrongMagic;
    static_cast<uint8_t*>(wrongMagic.block())[0] ^= 1;
    const auto record = phaseRecord();
    // An absent state is no trace state either.
    for (void* block :
         {static_cast<void*>(copy.get()), wrongMagic.block(), static_cast<void*>(nullptr)}) {
        pelko_voice_trace_summary s{};
        EXPECT_EQ(pelko_voice_trace_summarize(block, &s), PELKO_REFUSED_STATE);
        EXPECT_EQ(pelko_voice_trace_append(block, &record, nullptr), PELKO_REFUSED_STATE);
        uint32_t found = 0;
        const Id id = idOf(1);
        EXPECT_EQ(pelko_voice_trace_begin_span(block, id.data(), 0, nullptr, 0, nullptr, &found),
                  PELKO_REFUSED_STATE);
        EXPECT_EQ(pelko_voice_trace_end_span(block, id.data(), 0, 0, 0, 0, 0, nullptr, &found),
                  PELKO_REFUSED_STATE);
        Id open{};
        EXPECT_EQ(pelko_voice_trace_peek_span(block, open.data(), &found), PELKO_REFUSED_STATE);
        pelko_voice_trace_record read{};
        EXPECT_EQ(pelko_voice_trace_read(block, 0, &read), PELKO_REFUSED_STATE);
    }
}

TEST(VoiceTraceRingTest, BatchIsDueOnceAPointRecordIsHeld) {
    Trace t;
    EXPECT_EQ(t.summary().batch_due, 0u);
    ASSERT_EQ(t.begin(1, 0), 1u);
    EXPECT_EQ(t.summary().batch_due, 0u);
    ASSERT_EQ(t.point(phaseRecord()), PELKO_OK);
    EXPECT_EQ(t.summary().batch_due, 1u);
    EXPECT_EQ(t.summary().batching, 1u);
}

TEST(VoiceTraceRingTest, RedactionHidesSecretsAndRefusesAShortBuffer) {
    const struct {
        std::string text, expected;
    } rows[] = {
        {"Authorization: Bearer Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7bC0",
         "Authorization: Bearer [redacted]"},
        {R"({"password": "hunter2"})", R"({"password": "[redacted]"})"},
        {"", ""},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> out(row.text.size() + 4096);
        uint64_t written = 0;
        ASSERT_EQ(pelko_voice_trace_redact(reinterpret_cast<const uint8_t*>(row.text.data()),
                                           row.text.size(), out.data(), out.size(), &written),
                  PELKO_OK);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(written)), row.expected);
    }
    const std::string text = "plain words";
    std::vector<uint8_t> small(4);
    uint64_t written = 99;
    EXPECT_EQ(pelko_voice_trace_redact(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                       small.data(), small.size(), &written),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(pelko_voice_trace_redact(nullptr, 3, small.data(), small.size(), &written),
              PELKO_BAD_ARGUMENT);
}

TEST(VoiceDiagnosticRingTest, ThirtyThreeStepsLoseTheFirstEntry) {
    pelko_voice_diagnostic_ring ring{};
    const Id proposal = idOf(3);
    for (int i = 0; i < 33; ++i)
        pelko_voice_diagnostic_ring_write(&ring, 2, 0, proposal.data(), 3, 1, 2);
    pelko_voice_diagnostic out{};
    uint32_t read = 0;
    for (uint64_t expected = 2; expected <= 33; ++expected) {
        ASSERT_EQ(pelko_voice_diagnostic_ring_read(&ring, &out, &read), PELKO_OK);
        ASSERT_EQ(read, 1u);
        EXPECT_EQ(out.sequence, expected);
        EXPECT_EQ(out.overwritten, 1u);
        EXPECT_EQ(out.tool, 3u);
        EXPECT_EQ(out.observation, PELKO_VOICE_DIAGNOSTIC_NONE);
    }
    ASSERT_EQ(pelko_voice_diagnostic_ring_read(&ring, &out, &read), PELKO_OK);
    EXPECT_EQ(read, 0u);
}

TEST(VoiceDiagnosticRingTest, StepWithoutProposalRecordsNone) {
    pelko_voice_diagnostic_ring ring{};
    pelko_voice_diagnostic_ring_write(&ring, 1, 13, nullptr, 3, 0, 0);
    pelko_voice_diagnostic out{};
    uint32_t read = 0;
    ASSERT_EQ(pelko_voice_diagnostic_ring_read(&ring, &out, &read), PELKO_OK);
    ASSERT_EQ(read, 1u);
    EXPECT_EQ(out.sequence, 1u);
    EXPECT_EQ(out.status, 13);
    EXPECT_EQ(out.operation, 1u);
    EXPECT_EQ(Id{}, std::to_array(out.proposal_id));
    for (uint32_t none : {out.tool, out.proposal_stage, out.command_state, out.observation})
        EXPECT_EQ(none, 4294967295u);
    EXPECT_EQ(pelko_voice_diagnostic_ring_read(&ring, nullptr, &read), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_voice_diagnostic_ring_read(
                  &ring, reinterpret_cast<pelko_voice_diagnostic*>(&ring.entries[1]), &read),
              PELKO_BAD_ARGUMENT);
}

} // namespace
