/*
 * Feeds JSON messages and dictation records to P::read and checks the failure case, or the flags
 * and fields of the reading. The builders at the top make valid documents and records that match
 * them; a test changes something in either and lists the pair as a DocumentCase, which expectCases
 * runs through read. Documents and records repeat the same account, operation, target, deadline
 * and frame count, so a value changed in one builder must be changed in its partner, or cases fail
 * for a reason other than their name.
 */
#include "core/base/testing/error_case.h"
#include "core/voice/dictation_protocol.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Case = CoreDictationFailureCase;
using P = CoreDictationProtocol;
using Kind = P::ReadingKind;
using boost::json::object;

const std::string kOperation = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2d";

// The deadline lies 1,500 ms after now and no flag is set, which is the state a ready message
// needs; once the record is listening, ready is refused.
P::Context newRecord() {
    P::Context record("account-1", kOperation, "session-7", 60'000);
    record.now = 10'000;
    record.deadline = 11'500;
    return record;
}

P::Context listening() {
    P::Context record = newRecord();
    record.flags = P::kListening;
    // Three full frames of 9,600 bytes make 28,800, or 600 ms at 48 bytes per millisecond, in step
    // with lastSequence and usedMilliseconds in status().
    record.sequence = 3;
    record.audioBytes = 28'800;
    return record;
}

// A record that has finished after three frames.
P::Context finished() {
    P::Context record = listening();
    // The listening flag stays set beside the finishing one, and the final sequence equals the
    // frame count, so a transcript with finalSequence 3 matches.
    record.flags |= P::kFinishing;
    record.finalSequence = 3;
    return record;
}

object setup() {
    return {{"model", "gpt-live-transcribe"},
            {"audio", {{"encoding", "pcm_s16le"}, {"sampleRate", 24'000}, {"channels", 1}}}};
}

object availability() {
    // The reader expects 24,000 for maximumFrameBytes, not the 9,600 that frameBytes() gives; a
    // case below shows that value refused.
    object doc{{"accountId", "account-1"},
               {"scope", "pelko.core.dictation.v1"},
               {"protocolVersion", 1},
               {"maximumFrameBytes", 24'000},
               {"maximumDurationMilliseconds", 60'000},
               {"available", true}};
    for (const auto& member : setup())
        doc[member.key()] = member.value();
    return doc;
}

object status() {
    // Fits listening(): the same deadline and last sequence, and no finalSequence or transcript,
    // both of which the reader refuses in this phase.
    object doc{{"accountId", "account-1"},
               {"operationId", kOperation},
               {"target", "session-7"},
               {"phase", "listening"},
               {"settlement", "pending"},
               {"maximumDurationMilliseconds", 60'000},
               {"usedMilliseconds", 600},
               {"deadline", 11'500},
               {"revision", 0},
               {"lastSequence", 3}};
    for (const auto& member : setup())
        doc[member.key()] = member.value();
    return doc;
}

// A completed status carrying the transcript of the finished record.
object completed(std::int64_t revision, std::string text) {
    // Starts from the listening status, so settlement stays pending until a test sets it, and
    // lastSequence 3 already equals the final sequence.
    object doc = status();
    doc["phase"] = "completed";
    doc["finalSequence"] = 3;
    doc["revision"] = revision;
    doc["transcript"] = text;
    return doc;
}

object live(std::string type) {
    return {{"type", type}, {"operationId", kOperation}};
}

object transcript(std::string type, std::int64_t revision, std::string text) {
    object doc = live(type);
    doc["revision"] = revision;
    doc["text"] = text;
    if (type == "dictation.final")
        doc["finalSequence"] = 3;
    return doc;
}

std::string text(const object& doc) {
    return boost::json::serialize(doc);
}

struct Outcome {
    std::optional<Case> failure;
    P::Reading reading;
};

Outcome read(const std::string& message, std::uint32_t kind, const P::Context& record) {
    Outcome outcome;
    // Compared after the call whether or not it threw, so each case also shows that reading leaves
    // the record as it was.
    const P::Context before = record;
    outcome.failure =
        errorCaseOf<P::Failure>([&] { outcome.reading = P::read(message, kind, record); });
    EXPECT_EQ(record, before);
    return outcome;
}

struct DocumentCase {
    std::string name;
    std::string message;
    std::uint32_t kind;
    P::Context record;
    std::optional<Case> failure; // nothing: read
    // Compared only for a message that should be read; a case that leaves it out expects no flag
    // at all.
    std::uint32_t flags = 0;
};

void expectCases(const std::vector<DocumentCase>& cases) {
    for (const DocumentCase& c : cases) {
        const Outcome outcome = read(c.message, c.kind, c.record);
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        if (!c.failure && !outcome.failure) {
            EXPECT_EQ(outcome.reading.flags, c.flags) << c.name;
        }
    }
}

// An availability document padded to exactly `size` bytes with a string member.
std::string padded(std::size_t size, std::string_view filler = "") {
    // Measures the document with an empty pad, then fills the gap: if it took 262 bytes, a size of
    // 300 would add 38 characters. The letter p needs no JSON escape, so one character is one
    // byte; a filler must keep to that too. The size must be at least the unpadded length plus the
    // filler, or the unsigned subtractions wrap.
    object doc = availability();
    doc["pad"] = "";
    std::string message = text(doc);
    const std::size_t missing = size - message.size();
    std::string pad(filler);
    pad.append(missing - filler.size(), 'p');
    doc["pad"] = pad;
    return text(doc);
}

std::string nested(std::size_t levels) {
    std::string message = text(availability());
    // The object itself is level one, so 32 levels are this object and 31 arrays inside one
    // another. Call it with 2 or more: with 1 there is no array and the member has no value.
    message.pop_back();
    message += ",\"pad\":";
    message += std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    return message;
}

TEST(CoreDictationRead, TheMessageItselfIsCheckedBeforeItsMembers) {
    const auto record = newRecord();
    const std::string longest = padded(262'144);
    ASSERT_EQ(longest.size(), 262'144u);
    std::string notUTF8 = padded(300);
    // The message ends in pad characters, a quote and a brace, so the fourth byte from the end is
    // inside the string and the JSON structure stays whole.
    notUTF8[notUTF8.size() - 4] = '\xff';
    std::string quoted = text(availability());
    quoted.pop_back();
    // The string begins with an escaped quote and goes on with 40 opening brackets. A depth count
    // that took this quote for the end of the string, or counted brackets inside strings, would
    // pass 32 and refuse a valid message.
    quoted += ",\"pad\":\"\\\"" + std::string(40, '[') + "\"}";
    std::string repeated = text(availability());
    repeated.pop_back();
    repeated += ",\"available\":false}";
    // The limits are tested in pairs, the last accepted value and the next one: 262,144 and
    // 262,145 bytes, 32 and 33 levels. The refusals share the malformed case, so a caller cannot
    // tell from it which rule was broken. Kind 3 comes with a valid document, so the kind alone
    // causes that refusal.
    expectCases({
        {"262,144 bytes", longest, P::kAvailability, record, std::nullopt},
        {"262,145 bytes", padded(262'145), P::kAvailability, record, Case::malformed},
        {"empty", "", P::kAvailability, record, Case::malformed},
        {"not UTF-8", notUTF8, P::kAvailability, record, Case::malformed},
        {"32 levels", nested(32), P::kAvailability, record, std::nullopt},
        {"33 levels", nested(33), P::kAvailability, record, Case::malformed},
        {"brackets in a string after an escaped quote", quoted, P::kAvailability, record,
         std::nullopt},
        {"a closer with nothing open", "]{}", P::kAvailability, record, Case::malformed},
        {"not JSON", "{\"accountId\":", P::kAvailability, record, Case::malformed},
        {"not an object", "[1]", P::kAvailability, record, Case::malformed},
        {"a repeated key", repeated, P::kAvailability, record, Case::malformed},
        {"kind 3", text(availability()), 3, record, Case::malformed},
    });
}

TEST(CoreDictationRead, AvailabilityOffersTermsOrNothing) {
    const auto record = newRecord();
    auto with = [](std::function<void(object&)> change) {
        object doc = availability();
        change(doc);
        return text(doc);
    };
    // Two answers mean that dictation is not offered and give unavailable: available set to false,
    // and a duration of 0. The other refusals are malformed, because terms that differ from the
    // expected ones cannot be used, such as another sample rate or a duration of 60,001, one over
    // the record's 60,000. An available member that is missing or is a text is malformed too and
    // does not count as a no.
    expectCases({
        {"offered", text(availability()), P::kAvailability, record, std::nullopt},
        {"not available", with([](object& d) { d["available"] = false; }), P::kAvailability, record,
         Case::unavailable},
        {"duration 0", with([](object& d) { d["maximumDurationMilliseconds"] = 0; }),
         P::kAvailability, record, Case::unavailable},
        {"duration 60,001", with([](object& d) { d["maximumDurationMilliseconds"] = 60'001; }),
         P::kAvailability, record, Case::malformed},
        {"frame bytes 9600", with([](object& d) { d["maximumFrameBytes"] = 9'600; }),
         P::kAvailability, record, Case::malformed},
        {"protocol version 2", with([](object& d) { d["protocolVersion"] = 2; }), P::kAvailability,
         record, Case::malformed},
        {"sample rate 16,000",
         with([](object& d) { d["audio"].as_object()["sampleRate"] = 16'000; }), P::kAvailability,
         record, Case::malformed},
        {"two channels", with([](object& d) { d["audio"].as_object()["channels"] = 2; }),
         P::kAvailability, record, Case::malformed},
        {"another model", with([](object& d) { d["model"] = "other"; }), P::kAvailability, record,
         Case::malformed},
        {"another account", with([](object& d) { d["accountId"] = "account-2"; }), P::kAvailability,
         record, Case::malformed},
        {"available missing", with([](object& d) { d.erase("available"); }), P::kAvailability,
         record, Case::malformed},
        {"available as text", with([](object& d) { d["available"] = "true"; }), P::kAvailability,
         record, Case::malformed},
    });
    const auto reading = P::read(text(availability()), P::kAvailability, record);
    EXPECT_EQ(reading.kind, static_cast<std::uint32_t>(Kind::availability));
    // Taken from maximumDurationMilliseconds; this document has no deadline that could shorten it.
    EXPECT_EQ(reading.captureMilliseconds, 60'000);
}

TEST(CoreDictationRead, StatusFieldsAndTheFinalSequenceByPhase) {
    auto with = [](object doc, std::function<void(object&)> change) {
        change(doc);
        return text(doc);
    };
    const object base = status();
    const auto record = listening();
    const auto done = finished();
    // A null finalSequence or transcriptExpiresAt is accepted like an absent one, but 0 is
    // refused. Revision 3.0 is malformed although its value is whole, while a deadline may have a
    // fraction. That deadline, 3.5, is also far behind the record's now of 10,000, so a status is
    // not held to the record's clock as a ready message is. A listening phase may carry no final
    // sequence, not even the 3 that fits a finished record; a completed one needs it, and both it
    // and lastSequence must equal the record's 3.
    expectCases({
        {"listening", text(base), P::kStatus, record, std::nullopt},
        {"revision 3.0", with(base, [](object& d) { d["revision"] = 3.0; }), P::kStatus, record,
         Case::malformed},
        {"deadline 3.5", with(base, [](object& d) { d["deadline"] = 3.5; }), P::kStatus, record,
         std::nullopt},
        {"deadline 0", with(base, [](object& d) { d["deadline"] = 0; }), P::kStatus, record,
         Case::malformed},
        {"unknown phase", with(base, [](object& d) { d["phase"] = "Listening"; }), P::kStatus,
         record, Case::malformed},
        {"another operation",
         with(base, [](object& d) { d["operationId"] = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2e"; }),
         P::kStatus, record, Case::malformed},
        {"longer than the record",
         with(base, [](object& d) { d["maximumDurationMilliseconds"] = 60'001; }), P::kStatus,
         record, Case::malformed},
        {"used more than allowed", with(base, [](object& d) { d["usedMilliseconds"] = 60'001; }),
         P::kStatus, record, Case::malformed},
        {"expiry 0", with(base, [](object& d) { d["transcriptExpiresAt"] = 0; }), P::kStatus,
         record, Case::malformed},
        {"expiry null", with(base, [](object& d) { d["transcriptExpiresAt"] = nullptr; }),
         P::kStatus, record, std::nullopt},
        {"socket as number", with(base, [](object& d) { d["webSocketURL"] = 1; }), P::kStatus,
         record, Case::malformed},
        {"completed without final sequence",
         with(base, [](object& d) { d["phase"] = "completed"; }), P::kStatus, done,
         Case::malformed},
        {"listening with final sequence 0", with(base, [](object& d) { d["finalSequence"] = 0; }),
         P::kStatus, record, Case::malformed},
        {"listening with final sequence null",
         with(base, [](object& d) { d["finalSequence"] = nullptr; }), P::kStatus, record,
         std::nullopt},
        {"listening with a transcript", with(base, [](object& d) { d["transcript"] = "x"; }),
         P::kStatus, record, Case::malformed},
        {"final sequence in a listening phase",
         with(base, [](object& d) { d["finalSequence"] = 3; }), P::kStatus, done, Case::malformed},
        {"completed at the final sequence", text(completed(1, "hello")), P::kStatus, done,
         std::nullopt, P::kTranscript},
        {"completed at another final sequence",
         with(completed(1, "hello"), [](object& d) { d["finalSequence"] = 2; }), P::kStatus, done,
         Case::malformed},
        {"completed with another last sequence",
         with(completed(1, "hello"), [](object& d) { d["lastSequence"] = 2; }), P::kStatus, done,
         Case::malformed},
        {"a transcript at revision 0", text(completed(0, "hello")), P::kStatus, done,
         Case::malformed},
        {"a record that is not one", text(base), P::kStatus,
         [] {
             // The message is the one the first case reads, so the refusal comes from the record's
             // flags.
             auto broken = listening();
             broken.flags = 32;
             return broken;
         }(),
         Case::malformed},
    });
    const auto reading = P::read(text(completed(2, "hello")), P::kStatus, done);
    EXPECT_EQ(reading.kind, static_cast<std::uint32_t>(Kind::status));
    EXPECT_EQ(reading.text, "hello");
    EXPECT_EQ(reading.revision, 2u);
    EXPECT_EQ(reading.finalSequence, 3u);
    EXPECT_EQ(reading.deadline, 11'500);
    // The document's allowed duration, not a figure worked out from the deadline as for a ready
    // message.
    EXPECT_EQ(reading.captureMilliseconds, 60'000);
}

TEST(CoreDictationRead, SettledAndTranscriptFlagsFollowTheRecord) {
    auto settled = [](object doc, std::string phase) {
        doc["settlement"] = "settled";
        doc["phase"] = phase;
        return text(doc);
    };
    // The held flag fixes the text of the transcript, and the acknowledged flag decides whether a
    // completed status can count as settled.
    auto held = [](std::uint64_t revision, std::string previous, bool acknowledged = false) {
        auto record = finished();
        record.revision = revision;
        record.previousText = std::move(previous);
        record.flags |= P::kTranscriptHeld | (acknowledged ? P::kAcknowledged : 0);
        return record;
    };
    // Has a revision and text like held() but not the held flag, so a newer text may still replace
    // the old one.
    auto atRevision = [](std::uint64_t revision, std::string previous) {
        auto record = finished();
        record.revision = revision;
        record.previousText = std::move(previous);
        return record;
    };
    // Settled follows the phase: cancelled and rejected count at once, completed only with the
    // acknowledged flag in the record. For a transcript the revision comes first. With 5 in the
    // record, 3 is stale whatever it says, 5 must repeat the text, and 6 may bring a new one. Once
    // the transcript is held, 6 must repeat the text as well and is then stale. A stale transcript
    // still carries kTranscript here, so a caller has to look at both flags.
    expectCases({
        {"settled and cancelled", settled(status(), "cancelled"), P::kStatus, listening(),
         std::nullopt, P::kSettled},
        {"settled and rejected", settled(status(), "rejected"), P::kStatus, listening(),
         std::nullopt, P::kSettled},
        {"pending and cancelled", text([] {
             object d = status();
             d["phase"] = "cancelled";
             return d;
         }()),
         P::kStatus, listening(), std::nullopt, 0},
        {"settled and completed, not acknowledged", settled(completed(1, "a"), "completed"),
         P::kStatus, finished(), std::nullopt, P::kTranscript},
        {"settled and completed, acknowledged", settled(completed(1, "a"), "completed"), P::kStatus,
         held(1, "a", true), std::nullopt, P::kSettled | P::kTranscript | P::kStale},
        {"an older transcript, whatever its text", text(completed(3, "other")), P::kStatus,
         atRevision(5, "mine"), std::nullopt, P::kTranscript | P::kStale},
        {"the record's revision, another text", text(completed(5, "other")), P::kStatus,
         atRevision(5, "mine"), Case::malformed},
        {"the record's revision and text", text(completed(5, "mine")), P::kStatus,
         atRevision(5, "mine"), std::nullopt, P::kTranscript},
        {"held, a newer revision of another text", text(completed(6, "other")), P::kStatus,
         held(5, "mine"), Case::malformed},
        {"held, the same text", text(completed(6, "mine")), P::kStatus, held(5, "mine"),
         std::nullopt, P::kTranscript | P::kStale},
        {"a newer transcript", text(completed(6, "new")), P::kStatus, atRevision(5, "mine"),
         std::nullopt, P::kTranscript},
    });
}

TEST(CoreDictationRead, LiveMessagesFollowTheRecordsPhase) {
    auto ready = [](double deadline) {
        object doc = live("dictation.ready");
        doc["deadline"] = deadline;
        return text(doc);
    };
    // Moves the record's deadline to that of the message, so the time left decides the case and
    // not a mismatch.
    auto at = [](double deadline) {
        auto record = newRecord();
        record.deadline = deadline;
        return record;
    };
    auto cancelled = [](P::Context record) {
        record.flags |= P::kCancelled;
        return record;
    };
    auto heldAt = [](P::Context record, std::uint64_t revision, std::string previous) {
        record.revision = revision;
        record.previousText = std::move(previous);
        record.flags |= P::kTranscriptHeld;
        return record;
    };
    // As heldAt, but without the held flag, which separates what the revision decides from what
    // holding decides.
    auto atRevision = [](P::Context record, std::uint64_t revision, std::string previous) {
        record.revision = revision;
        record.previousText = std::move(previous);
        return record;
    };
    // Four frames are counted against a final sequence of 3, so the message fits the record's
    // final sequence but not its frame count.
    auto moreFrames = [] {
        auto record = finished();
        record.sequence = 4;
        return record;
    };
    object wrongError = live("dictation.error");
    wrongError["operationId"] = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2e";
    // A ready message needs a record that is neither listening nor cancelled, the record's own
    // deadline, and enough time left. A message with a missing or wrong member is malformed; a
    // well-formed one that comes at the wrong moment is wrongPhase. Once a transcript is held, a
    // partial is stale whatever its text, even at revision 9 against 2, but a final must repeat
    // the held text. An error is taken even after a cancel, provided that it names this operation.
    expectCases({
        {"ready at +1,500 ms", ready(11'500), P::kLive, at(11'500), std::nullopt},
        {"ready at +1,050 ms", ready(11'050), P::kLive, at(11'050), Case::wrongPhase},
        {"ready while listening", ready(11'500), P::kLive, listening(), Case::wrongPhase},
        {"ready after cancel", ready(11'500), P::kLive, cancelled(newRecord()), Case::wrongPhase},
        {"ready with another deadline", ready(11'600), P::kLive, at(11'500), Case::wrongPhase},
        {"ready in the past", ready(9'000), P::kLive, at(9'000), Case::wrongPhase},
        {"ready without a deadline", text(live("dictation.ready")), P::kLive, newRecord(),
         Case::malformed},
        {"final at the final sequence", text(transcript("dictation.final", 1, "done")), P::kLive,
         finished(), std::nullopt},
        {"final with more frames than finished", text(transcript("dictation.final", 1, "done")),
         P::kLive, moreFrames(), Case::wrongPhase},
        {"final before finishing", text(transcript("dictation.final", 1, "done")), P::kLive,
         listening(), Case::wrongPhase},
        {"final without final sequence", text([] {
             object d = transcript("dictation.final", 1, "done");
             d.erase("finalSequence");
             return d;
         }()),
         P::kLive, finished(), Case::malformed},
        {"partial", text(transcript("dictation.partial", 1, "he")), P::kLive, listening(),
         std::nullopt},
        {"partial at revision 0", text(transcript("dictation.partial", 0, "he")), P::kLive,
         listening(), Case::malformed},
        {"partial of 65,537 bytes",
         text(transcript("dictation.partial", 1, std::string(65'537, 'x'))), P::kLive, listening(),
         Case::malformed},
        {"partial after cancel", text(transcript("dictation.partial", 1, "he")), P::kLive,
         cancelled(listening()), Case::wrongPhase},
        {"partial before listening", text(transcript("dictation.partial", 1, "he")), P::kLive,
         newRecord(), Case::wrongPhase},
        {"partial on a held transcript", text(transcript("dictation.partial", 9, "x")), P::kLive,
         heldAt(listening(), 2, "mine"), std::nullopt, P::kStale},
        {"partial older than the record", text(transcript("dictation.partial", 1, "x")), P::kLive,
         atRevision(listening(), 2, "mine"), std::nullopt, P::kStale},
        {"partial at the record's revision, another text",
         text(transcript("dictation.partial", 2, "x")), P::kLive,
         atRevision(listening(), 2, "mine"), Case::malformed},
        {"final on a held transcript, the same text",
         text(transcript("dictation.final", 3, "mine")), P::kLive, heldAt(finished(), 2, "mine"),
         std::nullopt, P::kStale},
        {"final on a held transcript, another text", text(transcript("dictation.final", 3, "x")),
         P::kLive, heldAt(finished(), 2, "mine"), Case::malformed},
        {"error", text(live("dictation.error")), P::kLive, cancelled(newRecord()), std::nullopt},
        {"error of another operation", text(wrongError), P::kLive, newRecord(), Case::malformed},
        {"status", text(object{{"type", "dictation.status"}, {"status", status()}}), P::kLive,
         listening(), std::nullopt},
        {"status without status", text(object{{"type", "dictation.status"}}), P::kLive, listening(),
         Case::malformed},
        {"another type", text(live("dictation.other")), P::kLive, listening(), Case::malformed},
        {"a type that is a number", text(object{{"type", 5}, {"operationId", kOperation}}),
         P::kLive, listening(), Case::malformed},
    });

    const auto granted = P::read(ready(11'500), P::kLive, at(11'500));
    EXPECT_EQ(granted.kind, static_cast<std::uint32_t>(Kind::ready));
    // The record has 1,500 ms left and 500 are granted, so 1,000 are kept back. With 1,050 left
    // only 50 would remain, which the table shows refused.
    EXPECT_EQ(granted.captureMilliseconds, 500);
    EXPECT_EQ(granted.deadline, 11'500);
    const auto final =
        P::read(text(transcript("dictation.final", 4, "done")), P::kLive, finished());
    EXPECT_EQ(final.kind, static_cast<std::uint32_t>(Kind::final));
    EXPECT_EQ(final.text, "done");
    EXPECT_EQ(final.revision, 4u);
    EXPECT_EQ(final.finalSequence, 3u);
    const auto error = P::read(text(live("dictation.error")), P::kLive, listening());
    EXPECT_EQ(error.kind, static_cast<std::uint32_t>(Kind::error));
    // The wrapper has no operationId of its own; the status inside names the operation, and the
    // reading gets the same kind as a status read directly.
    const auto embedded = P::read(text(object{{"type", "dictation.status"}, {"status", status()}}),
                                  P::kLive, listening());
    EXPECT_EQ(embedded.kind, static_cast<std::uint32_t>(Kind::status));
}

} // namespace
} // namespace pelko
