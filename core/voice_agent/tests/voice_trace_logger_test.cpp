/*
 * Checks what the voice trace logger writes for a record: log lines with their category, level and
 * exact text, and signpost intervals that a began record opens and the ended record of the same
 * span closes. record() supplies fixed values, each test overwrites the fields it is about, and
 * Captured must be in place before the logger is handed anything. The first test compares whole
 * lines, so a change of wording, field order or level fails it. The other two cover the pairing of
 * intervals and their names.
 */
#include "core/platform/logger.h"
#include "core/platform/signposter.h"
#include "core/voice_agent/voice_trace_logger.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace pelko {
namespace {

using platform::LogLevel;
using VoiceTraceLoggerStage = CoreVoiceTraceStage;
using Event = CoreVoiceTraceEvent;
using Outcome = CoreVoiceTraceOutcome;
using Failure = CoreVoiceTraceFailure;

// The hex letters are upper case because the expected lines spell the ids that way.
const Uuid kTrace = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000F");
const Uuid kSpan = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kRelated = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
// The linked line has to carry all 64 characters, uncut.
const std::string kVoiceTraceLoggerSession(64, 'c');

// The small numbers differ from one another so that swapped fields show in the text: seq=7,
// t_us=1500, code=4, us=250. Span and related ids stay unset and print as a dash in the long form
// until a test fills them.
CoreVoiceTraceRecord record(VoiceTraceLoggerStage stage, Event event,
                            Outcome outcome = Outcome::none, Failure failure = Failure::none) {
    CoreVoiceTraceRecord r;
    r.traceID = kTrace;
    r.sequence = 7;
    r.elapsedMicroseconds = 1500;
    r.stage = stage;
    r.event = event;
    r.outcome = outcome;
    r.failure = failure;
    r.code = 4;
    // The largest unsigned 64-bit value; going through a signed type on the way to the text would
    // print -1.
    r.value = 18446744073709551615u;
    r.durationMicroseconds = 250;
    return r;
}

struct Line {
    std::string category;
    LogLevel level;
    std::string message;
};

// Members are built in order, so each in-memory recorder exists before the scope that takes it,
// and the scopes are destroyed before the fixture's own pointers.
struct Captured {
    std::shared_ptr<platform::MemoryLogSink> sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped{sink};
    std::shared_ptr<platform::MemorySignpostRecorder> signposts =
        std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scopedSignposts{signposts};

    std::vector<Line> lines() const {
        std::vector<Line> out;
        for (const auto& r : sink->records()) {
            // Checked here for every captured record, which is why Line has no subsystem field.
            EXPECT_EQ(r.subsystem, "ai.vornhale.pelko");
            out.push_back({r.category, r.level, r.message});
        }
        return out;
    }
};

TEST(CoreVoiceTraceLoggerTest, LinesAndLevelsOfEachForm) {
    // Written out instead of formatted from kTrace, kSpan and kRelated, so the expected text does
    // not lean on Uuid's own formatting.
    const std::string trace = "0A1B2C3D-0000-4000-8000-00000000000F";
    const std::string span = "11111111-2222-4333-8444-555555555555";
    const std::string related = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    const std::string tail = " code=4 value=18446744073709551615 us=250";

    // A failure alone makes the line an error: the outcome is succeeded, yet the level is error
    // and failure=transport is printed. The system failure then gets a second line, with its code
    // kept signed as -54.
    auto failedWithDomain = record(VoiceTraceLoggerStage::socketStartup, Event::ended,
                                   Outcome::succeeded, Failure::transport);
    failedWithDomain.spanID = kSpan;
    failedWithDomain.systemFailure = {CoreVoiceTraceSystemDomain::posix, -54};
    // A system failure is present here too, but outcome and failure are both none, so the line
    // stays at info and the domain is not written.
    auto quietDomain = record(VoiceTraceLoggerStage::audioInput, Event::phase);
    quietDomain.systemFailure = {CoreVoiceTraceSystemDomain::url, 3};
    // Being cancelled does not count as failing, so the opening keeps its short debug form and
    // drops the outcome and the numbers.
    auto began =
        record(VoiceTraceLoggerStage::tool, Event::began, Outcome::cancelled, Failure::cancelled);
    began.spanID = kSpan;
    began.relatedID = kRelated;
    // The end of a cancelled span stays at info for the same reason, but in the long form. It
    // names the outcome and omits the failure field.
    auto cancelledEnd = record(VoiceTraceLoggerStage::cleanup, Event::ended, Outcome::cancelled,
                               Failure::cancelled);
    // An outcome of failed is enough without a failure value. The opening then switches from the
    // short debug form to the long error form, which prints failure=none.
    auto failedBegan = record(VoiceTraceLoggerStage::tool, Event::began, Outcome::failed);
    failedBegan.spanID = kSpan;
    auto linked = record(VoiceTraceLoggerStage::session, Event::linked);
    linked.serviceSession = CoreVoiceServiceSessionID::make(kVoiceTraceLoggerSession);
    auto core = record(VoiceTraceLoggerStage::core, Event::began);
    core.spanID = kSpan;
    core.relatedID = kRelated;
    // Filled by position: sequence, lost, proposal, operation, status, tool, stage, receipt,
    // observation. The line's seq is this 3, not the record's 7, and none prints as 4294967295,
    // the largest unsigned 32-bit value.
    core.core = CoreVoiceDiagnostic{3,
                                    1,
                                    kRelated,
                                    CoreVoiceDiagnostic::Operation::saveFailed,
                                    -2,
                                    3,
                                    1,
                                    2,
                                    CoreVoiceDiagnostic::none};

    const struct {
        const char* name;
        CoreVoiceTraceRecord record;
        std::vector<Line> expected;
    } rows[] = {
        {"failure with its domain line",
         failedWithDomain,
         {{"voice.trace", LogLevel::error,
           "trace=" + trace +
               " seq=7 t_us=1500 stage=socketStartup event=ended outcome=succeeded"
               " failure=transport span=" +
               span + " related=-" + tail},
          {"voice.trace", LogLevel::error,
           "trace=" + trace + " span=" + span + " domain=posix code=-54"}}},
        {"outcome line without domain line",
         quietDomain,
         {{"voice.trace", LogLevel::info,
           "trace=" + trace +
               " seq=7 t_us=1500 stage=audioInput event=phase outcome=none span=- related=-" +
               tail}}},
        {"short line for a cancelled opening",
         began,
         {{"voice.trace", LogLevel::debug,
           "trace=" + trace + " seq=7 t_us=1500 stage=tool event=began span=" + span +
               " related=" + related}}},
        {"outcome line for a cancelled end",
         cancelledEnd,
         {{"voice.trace", LogLevel::info,
           "trace=" + trace +
               " seq=7 t_us=1500 stage=cleanup event=ended outcome=cancelled span=- related=-" +
               tail}}},
        {"failed opening",
         failedBegan,
         {{"voice.trace", LogLevel::error,
           "trace=" + trace +
               " seq=7 t_us=1500 stage=tool event=began outcome=failed"
               " failure=none span=" +
               span + " related=-" + tail}}},
        {"linked: service session first",
         linked,
         {{"voice.trace", LogLevel::info,
           "trace=" + trace + " serviceSession=" + kVoiceTraceLoggerSession},
          {"voice.trace", LogLevel::info,
           "trace=" + trace +
               " seq=7 t_us=1500 stage=session event=linked outcome=none span=- related=-" +
               tail}}},
        {"core line only",
         core,
         {{"voice.core", LogLevel::notice,
           "trace=" + trace + " seq=3 lost=1 operation=saveFailed proposal=" + related +
               " status=-2 tool=3 stage=1 receipt=2 observation=4294967295"}}},
    };
    for (const auto& row : rows) {
        // A fresh capture and logger for each row keep lines and open intervals from carrying
        // over. The logger is declared second, so it is destroyed while the capture is still in
        // place.
        Captured captured;
        CoreVoiceTraceLogger logger;
        logger.log(row.record);
        const auto lines = captured.lines();
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(lines.size(), row.expected.size()) << row.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].category, row.expected[i].category) << row.name;
            EXPECT_EQ(lines[i].level, row.expected[i].level) << row.name;
            EXPECT_EQ(lines[i].message, row.expected[i].message) << row.name;
        }
        // A core record opens no interval; every other opening does, failed or not.
        EXPECT_EQ(logger.openIntervals(), row.record.event == Event::began && !row.record.core)
            << row.name;
    }
}

TEST(CoreVoiceTraceLoggerTest, OneIntervalPerSpanUnderTheTraceCategory) {
    Captured captured;
    CoreVoiceTraceLogger logger;
    auto began = record(VoiceTraceLoggerStage::bargeIn, Event::began);
    // The shared span id is what ties the end to its opening.
    began.spanID = kSpan;
    auto ended = record(VoiceTraceLoggerStage::bargeIn, Event::ended, Outcome::succeeded);
    ended.spanID = kSpan;
    logger.log(began);
    logger.log(ended);
    logger.log(ended); // no interval left: a line, no second end
    EXPECT_EQ(captured.lines().size(), 3u);
    const auto intervals = captured.signposts->records();
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(intervals[0].name, "Voice barge-in");
    EXPECT_EQ(intervals[0].category, "voice.trace");
    EXPECT_EQ(intervals[0].subsystem, "ai.vornhale.pelko");
    // The text sits in separate begin and end messages, so the interval's general message stays
    // empty.
    EXPECT_EQ(intervals[0].message, "");
    EXPECT_EQ(intervals[0].beginMessage, "trace=0A1B2C3D-0000-4000-8000-00000000000F related=-");
    EXPECT_EQ(intervals[0].endMessage, "outcome=succeeded");
    EXPECT_EQ(logger.openIntervals(), 0u);
}

TEST(CoreVoiceTraceLoggerTest, EveryStageHasItsOwnIntervalName) {
    // Matched by position with the stage table, so a new stage needs its name here at the same
    // place. The names are display text, not the raw stage names: bargeIn becomes "Voice
    // barge-in".
    const std::vector<std::string> expected{
        "Voice session",
        "Voice funding refresh",
        "Voice microphone authorization",
        "Voice audio preparation",
        "Voice audio start",
        "Voice funding open",
        "Voice funding close",
        "Voice socket startup",
        "Voice audio input",
        "Voice audio output",
        "Voice inference",
        "Voice tool",
        "Voice protected readback",
        "Voice confirmation transcription",
        "Voice command receipt",
        "Voice receipt lookup",
        "Voice cleanup",
        "Voice core",
        "Voice proposal",
        "Voice barge-in",
    };
    std::vector<std::string> names;
    // Walking the table instead of a list kept here means an added stage makes the two vectors
    // differ in length and fails the comparison.
    for (VoiceTraceLoggerStage stage : voiceTraceAllCases<VoiceTraceLoggerStage>())
        names.emplace_back(CoreVoiceTraceLogger::intervalName(stage));
    EXPECT_EQ(names, expected);
}

} // namespace
} // namespace pelko
