// The reading of the transcription service's documents (availability, operation status, live
// messages) against the client's dictation record. A document that does not fit the record is
// refused whole; the record is never changed.
#include "common.h"
#include "dictation_internal.h"
#include "json_input_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pelko::native::dictation {
namespace {

using Value = pelko_json_value;

// A refusal carried out of the nested readers.
struct Outcome {
    // Success is the default, so the readers end with an empty Outcome and a refusal names its
    // status.
    pelko_status status = PELKO_OK;
    bool ok() const { return status == PELKO_OK; }
};
constexpr Outcome kMalformed{PELKO_MALFORMED};

// kCompleted, kCancelledPhase and kRejected repeat codes from this table, and the caller receives
// the code in reading->phase, so a renumbering affects all of them.
constexpr NamedEntry kPhases[] = {
    {"reserving", 0}, {"prepared", 1},  {"connecting", 2}, {"listening", 3},  {"finishing", 4},
    {"completed", 5}, {"cancelled", 6}, {"rejected", 7},   {"unresolved", 8},
};
constexpr std::uint32_t kCompleted = 5;
constexpr std::uint32_t kCancelledPhase = 6;
constexpr std::uint32_t kRejected = 7;

constexpr NamedEntry kSettlements[] = {{"pending", 0}, {"settled", 1}, {"unresolved", 2}};
constexpr std::uint32_t kSettled = 1;

// A member that is present and not null: the optional lookup every native reader shares.
const Value* present(const Value* object, const char* name) {
    return pelko_json_string_field(object, reinterpret_cast<const std::uint8_t*>(name),
                                   static_cast<std::ptrdiff_t>(std::strlen(name)));
}

bool integer_of(const Value* value, std::int64_t* out) {
    if (value == nullptr || value->kind != PELKO_JSON_INTEGER)
        return false;
    *out = value->integer;
    return true;
}

// A count that must be an integer of at least 0 (and at most `most`).
bool count_of(const Value* value, std::uint64_t most, std::uint64_t* out) {
    // The sign is tested before the cast, since a negative number would become a huge unsigned
    // one.
    std::int64_t number = 0;
    if (!integer_of(value, &number) || number < 0 || static_cast<std::uint64_t>(number) > most)
        return false;
    *out = static_cast<std::uint64_t>(number);
    return true;
}

// Any JSON number as a 64-bit float; only finite values above 0 are wanted here.
bool positive_number_of(const Value* value, double* out) {
    if (value == nullptr)
        return false;
    double number = 0;
    // The integer kind already holds a parsed value. Floats and big integers are read from their
    // text, so a whole number beyond 64 bits can still be used, with the precision of a double.
    if (value->kind == PELKO_JSON_INTEGER) {
        number = static_cast<double>(value->integer);
    } else if (value->kind == PELKO_JSON_FLOAT || value->kind == PELKO_JSON_BIG_INTEGER) {
        const char* first = reinterpret_cast<const char*>(value->text);
        const auto parsed = std::from_chars(first, first + value->length, number);
        // Past the float's range a number is infinite or vanishingly small: neither is wanted.
        if (parsed.ec != std::errc{})
            return false;
    } else {
        return false;
    }
    // Zero and negative numbers are refused along with those that are not finite, and *out keeps
    // its old value.
    if (!std::isfinite(number) || !(number > 0))
        return false;
    *out = number;
    return true;
}

// Kind and length are tested before the bytes, so a missing member or another JSON type is simply
// unequal. An empty string matches an empty expected text without a memcmp, because that text's
// pointer may be null.
bool string_is(const Value* value, const pelko_native_bytes& expected) {
    return value != nullptr && value->kind == PELKO_JSON_STRING &&
           value->length == size_of(expected) &&
           (value->length == 0 || std::memcmp(value->text, expected.data, value->length) == 0);
}

bool string_is(const Value* value, const char* expected) {
    return value != nullptr && value->kind == PELKO_JSON_STRING &&
           text_equals(value->text, value->length, expected);
}

// The value must have the integer kind; a string with the same digits does not match.
bool integer_is(const Value* value, std::int64_t expected) {
    std::int64_t number = 0;
    return integer_of(value, &number) && number == expected;
}

// Availability and status documents must both state this setup exactly. It is also what the byte
// counts rest on: 24,000 samples of 2 bytes a second on one channel make the 48 bytes of
// kBytesPerMs.
bool session_setup_ok(const Value* root) {
    const Value* audio = json_member(root, "audio");
    return string_is(json_member(root, "model"), "gpt-live-transcribe") && audio != nullptr &&
           audio->kind == PELKO_JSON_OBJECT &&
           string_is(json_member(audio, "encoding"), "pcm_s16le") &&
           integer_is(json_member(audio, "sampleRate"), kSampleRate) &&
           integer_is(json_member(audio, "channels"), kChannels);
}

// Gives a view of the parsed string, not a copy. The caller must keep the arena and the message
// unchanged while it uses the text or URL of a reading.
pelko_native_bytes bytes_of(const Value* value) {
    if (value == nullptr)
        return {nullptr, 0};
    return {value->text, static_cast<std::ptrdiff_t>(value->length)};
}

// A document of the wrong form, or for another account, is malformed. A well-formed one that
// reports false or allows 0 ms gives PELKO_UNAVAILABLE instead, so the caller can tell a refusal
// of service from a bad document.
Outcome read_availability(const Value* root, const pelko_dictation_context& context,
                          pelko_dictation_reading* reading) {
    std::uint64_t longest = 0;
    const Value* available = json_member(root, "available");
    if (!string_is(json_member(root, "accountId"), context.account) ||
        !string_is(json_member(root, "scope"), "pelko.core.dictation.v1") ||
        !integer_is(json_member(root, "protocolVersion"), 1) ||
        !integer_is(json_member(root, "maximumFrameBytes"), kSampleRate) ||
        !session_setup_ok(root) ||
        !count_of(json_member(root, "maximumDurationMilliseconds"), kMaxDurationMs, &longest) ||
        available == nullptr || available->kind != PELKO_JSON_BOOL)
        return kMalformed;
    if (available->integer == 0 || longest == 0)
        return {PELKO_UNAVAILABLE};
    reading->kind = PELKO_DICTATION_READING_AVAILABILITY;
    // The cast loses nothing because count_of capped the value at kMaxDurationMs, which is 60,000.
    reading->milliseconds = static_cast<std::uint32_t>(longest);
    return {};
}

// Checks the form of all members first, then their bounds, then how they agree with one another
// and with the record. The root may be null, since read_live passes on a status member that can be
// missing.
Outcome read_status(const Value* root, const pelko_dictation_context& context,
                    pelko_dictation_reading* reading) {
    if (root == nullptr || root->kind != PELKO_JSON_OBJECT)
        return kMalformed;
    // With this limit count_of tests just for a non-negative integer; the tighter bounds follow
    // below.
    constexpr std::uint64_t kAny = INT64_MAX;
    std::uint32_t phase = 0;
    std::uint32_t settlement = 0;
    std::uint64_t longest = 0, used = 0, revision = 0, last = 0, final_sequence = 0;
    double deadline = 0;
    const Value* transcript = present(root, "transcript");
    const Value* final_value = present(root, "finalSequence");
    if (!string_is(json_member(root, "accountId"), context.account) ||
        !string_is(json_member(root, "operationId"), context.operation) ||
        !string_is(json_member(root, "target"), context.target) || !session_setup_ok(root) ||
        !table_value_of(kPhases, json_member(root, "phase"), &phase) ||
        !table_value_of(kSettlements, json_member(root, "settlement"), &settlement) ||
        !count_of(json_member(root, "maximumDurationMilliseconds"), kAny, &longest) ||
        !count_of(json_member(root, "usedMilliseconds"), kAny, &used) ||
        !positive_number_of(json_member(root, "deadline"), &deadline) ||
        !count_of(json_member(root, "revision"), kAny, &revision) ||
        !count_of(json_member(root, "lastSequence"), kAny, &last) ||
        (transcript != nullptr && transcript->kind != PELKO_JSON_STRING) ||
        (final_value != nullptr && !count_of(final_value, kAny, &final_sequence)))
        return kMalformed;

    // The service may shorten the record's duration but not extend it. As context_valid limits
    // that duration to 60,000, longest also fits the 32-bit milliseconds field.
    if (longest < 1 || longest > context.duration || used > longest || revision > kMaxSequence ||
        last > kMaxSequence || (transcript != nullptr && transcript->length > kMaxTextBytes))
        return kMalformed;
    // The expiry time has to be a positive number when it is given, but it is not passed on in the
    // reading.
    double expires = 0;
    if (const Value* at = present(root, "transcriptExpiresAt");
        at != nullptr && !positive_number_of(at, &expires))
        return kMalformed;
    // The completed phase and a final sequence of at least 1 go together. After a finish at frame
    // 12, a completed document must give 12 as both finalSequence and lastSequence. In another
    // phase, a transcript or a finalSequence refuses the document.
    if (final_sequence >= 1) {
        if (phase != kCompleted || final_sequence != context.final_sequence ||
            last != final_sequence)
            return kMalformed;
    } else if (phase == kCompleted || transcript != nullptr || final_value != nullptr) {
        // An explicit 0 is no final sequence at all.
        return kMalformed;
    }

    std::uint32_t flags = 0;
    const bool acknowledged = (context.flags & PELKO_DICTATION_ACKNOWLEDGED) != 0;
    const bool held = (context.flags & PELKO_DICTATION_TRANSCRIPT_HELD) != 0;
    // A completed operation gets the settled flag once the record is acknowledged as well; a
    // cancelled or rejected one needs no acknowledgement.
    if (settlement == kSettled &&
        ((phase == kCompleted && acknowledged) || phase == kCancelledPhase || phase == kRejected))
        flags |= PELKO_DICTATION_READ_SETTLED;
    if (transcript != nullptr) {
        if (revision < 1)
            return kMalformed;
        flags |= PELKO_DICTATION_READ_TRANSCRIPT;
        // With the record at revision 4 and no transcript held, 3 is stale, 4 must repeat
        // previous_text and 5 is taken as new. With one held, 4 and 5 must both repeat
        // previous_text and are marked stale, so a different text refuses the document.
        if (context.revision > revision) {
            flags |= PELKO_DICTATION_READ_STALE;
        } else if (revision == context.revision || held) {
            if (!string_is(transcript, context.previous_text))
                return kMalformed;
            if (held)
                flags |= PELKO_DICTATION_READ_STALE;
        }
    }
    // A missing or null URL is allowed and reaches the caller as a null pointer with length 0.
    const Value* url = present(root, "webSocketURL");
    if (url != nullptr && url->kind != PELKO_JSON_STRING)
        return kMalformed;

    reading->kind = PELKO_DICTATION_READING_STATUS;
    reading->phase = phase;
    reading->settlement = settlement;
    reading->flags = flags;
    reading->milliseconds = static_cast<std::uint32_t>(longest);
    reading->deadline = deadline;
    reading->revision = revision;
    reading->last_sequence = last;
    reading->final_sequence = final_sequence;
    reading->text = bytes_of(transcript);
    reading->web_socket_url = bytes_of(url);
    return {};
}

Outcome read_ready(const Value* root, const pelko_dictation_context& context,
                   pelko_dictation_reading* reading) {
    double deadline = 0;
    if (!positive_number_of(json_member(root, "deadline"), &deadline))
        return kMalformed;
    // Ready is refused once listening has begun or after a cancel. The deadline is compared
    // exactly, so the record must hold the very number that the service sends here.
    if ((context.flags & (PELKO_DICTATION_LISTENING | PELKO_DICTATION_CANCELLED)) != 0 ||
        deadline != context.deadline || !(deadline > context.now))
        return {PELKO_REFUSED_STATE};
    // One second is kept back for the finish to reach the service before its deadline.
    const double left = deadline - context.now - 1000;
    // With a duration of 60,000, a deadline of 70,000 and now at 5,000, 64,000 ms are left and the
    // capture is 60,000. With now at 20,000 it is 49,000. With now at 68,950 only 50 are left,
    // which is below the 100 ms that a finish needs, so it is refused.
    const double capture = left < context.duration ? left : static_cast<double>(context.duration);
    if (!(capture >= 100))
        return {PELKO_REFUSED_STATE};
    reading->kind = PELKO_DICTATION_READING_READY;
    reading->deadline = deadline;
    // Drops the fraction, so the capture time is rounded down and does not pass the deadline.
    reading->milliseconds = static_cast<std::uint32_t>(capture);
    return {};
}

Outcome read_transcript(const Value* root, bool final, const pelko_dictation_context& context,
                        pelko_dictation_reading* reading) {
    // The finishing flag is not looked at here, so a partial text is still read after a finish;
    // the final one requires that flag below.
    if ((context.flags & (PELKO_DICTATION_LISTENING | PELKO_DICTATION_CANCELLED)) !=
        PELKO_DICTATION_LISTENING)
        return {PELKO_REFUSED_STATE};
    std::int64_t revision = 0;
    const Value* text = json_member(root, "text");
    if (!integer_of(json_member(root, "revision"), &revision) || text == nullptr ||
        text->kind != PELKO_JSON_STRING)
        return kMalformed;
    if (revision < 1 || static_cast<std::uint64_t>(revision) > kMaxSequence ||
        text->length > kMaxTextBytes)
        return kMalformed;
    std::uint64_t final_sequence = 0;
    if (final) {
        if (!count_of(json_member(root, "finalSequence"), INT64_MAX, &final_sequence))
            return kMalformed;
        // Every frame sent must have been counted before the finish.
        if ((context.flags & PELKO_DICTATION_FINISHING) == 0 || final_sequence == 0 ||
            final_sequence != context.final_sequence || final_sequence != context.sequence)
            return {PELKO_REFUSED_STATE};
    }
    const bool held = (context.flags & PELKO_DICTATION_TRANSCRIPT_HELD) != 0;
    // The range test above ruled out values below 1, so the cast keeps the number.
    const auto ours = static_cast<std::uint64_t>(revision);
    std::uint32_t flags = 0;
    // A partial text that arrives while a transcript is held is stale whatever its revision, and
    // its text is not compared.
    if (!final && held) {
        flags = PELKO_DICTATION_READ_STALE;
    } else if (ours < context.revision) {
        flags = PELKO_DICTATION_READ_STALE;
    } else if (ours > context.revision && !held) {
        flags = 0;
    } else {
        // Reached by a repeated revision, or by a newer final text while a transcript is held. One
        // revision may not carry two texts: with the record at 7 and nothing held, another 7 must
        // equal previous_text. With one held, a final 8 must equal it too and is marked stale.
        if (!string_is(text, context.previous_text))
            return kMalformed;
        flags = held ? PELKO_DICTATION_READ_STALE : 0;
    }
    reading->kind = final ? PELKO_DICTATION_READING_FINAL : PELKO_DICTATION_READING_PARTIAL;
    reading->flags = flags;
    reading->revision = ours;
    reading->text = bytes_of(text);
    reading->final_sequence = final_sequence;
    return {};
}

Outcome read_live(const Value* root, const pelko_dictation_context& context,
                  pelko_dictation_reading* reading) {
    const Value* type = json_member(root, "type");
    if (type == nullptr || type->kind != PELKO_JSON_STRING)
        return kMalformed;
    // Handled before the operationId check because the id of a status message sits in the nested
    // document, where read_status compares it. A missing status arrives there as null and is
    // refused.
    if (string_is(type, "dictation.status")) {
        const Value* status = present(root, "status");
        return read_status(status, context, reading);
    }
    if (!string_is(json_member(root, "operationId"), context.operation))
        return kMalformed;
    if (string_is(type, "dictation.ready"))
        return read_ready(root, context, reading);
    if (string_is(type, "dictation.error")) {
        // Sets the kind alone and does not look at the record's flags, so an error is reported in
        // every phase.
        reading->kind = PELKO_DICTATION_READING_ERROR;
        return {};
    }
    if (string_is(type, "dictation.partial"))
        return read_transcript(root, false, context, reading);
    if (string_is(type, "dictation.final"))
        return read_transcript(root, true, context, reading);
    // A type outside the five above refuses the message instead of skipping it.
    return kMalformed;
}

// The reader's status for an error of the JSON step: only a full working area is told apart.
pelko_status status_of(std::uint32_t json_error) {
    if (json_error == 0)
        return PELKO_OK;
    return json_error == PELKO_JSON_SCRATCH_FULL ? PELKO_OUTPUT_TOO_SMALL : PELKO_MALFORMED;
}

// The arena is written during the parse and out at the end, so neither may share bytes with the
// message or the record, nor with each other. The arena must also stay clear of the record's four
// texts, which the readers compare after parsing. range_ok comes before the lengths are cast.
bool read_arguments_ok(const pelko_dictation_context* context, const uint8_t* message,
                       ptrdiff_t message_length, const uint8_t* arena, ptrdiff_t arena_length,
                       const pelko_dictation_reading* out) {
    if (!context_arguments_ok(context) || out == nullptr || !range_ok(message, message_length) ||
        !range_ok(arena, arena_length))
        return false;
    const std::size_t message_size = static_cast<std::size_t>(message_length);
    const std::size_t arena_size = static_cast<std::size_t>(arena_length);
    const pelko_native_bytes* texts[] = {&context->account, &context->operation, &context->target,
                                         &context->previous_text};
    for (const pelko_native_bytes* text : texts) {
        if (overlaps(arena, arena_size, text->data, size_of(*text)))
            return false;
    }
    return !overlaps(arena, arena_size, message, message_size) &&
           !overlaps(arena, arena_size, context, sizeof(*context)) &&
           !overlaps(arena, arena_size, out, sizeof(*out)) &&
           !overlaps(out, sizeof(*out), message, message_size) &&
           !overlaps(out, sizeof(*out), context, sizeof(*context));
}

} // namespace
} // namespace pelko::native::dictation

using namespace pelko::native;
using namespace pelko::native::dictation;

// Parses the message, refuses repeated keys and hands the root to the reader for the given kind.
// The strings in a successful reading still point at parsed data, so the arena may not be reused
// until the caller is done with them.
extern "C" pelko_status pelko_dictation_read(uint32_t kind, const pelko_dictation_context* context,
                                             const uint8_t* message, ptrdiff_t message_length,
                                             uint8_t* arena, ptrdiff_t arena_length,
                                             pelko_dictation_reading* out) {
    if (!read_arguments_ok(context, message, message_length, arena, arena_length, out))
        return PELKO_BAD_ARGUMENT;
    // The parse and the search for repeated members both draw on this arena. When it runs full,
    // status_of gives PELKO_OUTPUT_TOO_SMALL, so a caller can tell that case from a malformed
    // document.
    Arena scratch{arena, static_cast<std::size_t>(arena_length)};
    const pelko_json_value* root = nullptr;
    if (const pelko_status parsed = status_of(json_parse_value(
            scratch, message, static_cast<std::size_t>(message_length), kMaxMessageBytes, &root));
        parsed != PELKO_OK)
        return parsed;
    // The readers look up members by name, so an array or a bare value at the top is refused.
    if (root->kind != PELKO_JSON_OBJECT)
        return PELKO_MALFORMED;
    // A repeated key could be read one way here and another way by the service.
    if (const pelko_status repeated = status_of(json_repeated_member(scratch, root));
        repeated != PELKO_OK)
        return repeated;
    // Starts zeroed, so fields that a reader does not set come out as zero. The readers fill this
    // local copy and *out is written on success alone, so a refused document leaves the caller's
    // reading unchanged.
    pelko_dictation_reading reading{};
    Outcome outcome;
    switch (kind) {
    // Availability skips context_valid because its reader uses nothing from the record but the
    // account; the operation and target need not be filled in yet. The status and live readers
    // rely on the record's bounds, so they run after that check.
    case PELKO_DICTATION_DOCUMENT_AVAILABILITY:
        outcome = read_availability(root, *context, &reading);
        break;
    case PELKO_DICTATION_DOCUMENT_STATUS:
        outcome = context_valid(*context) ? read_status(root, *context, &reading) : kMalformed;
        break;
    case PELKO_DICTATION_DOCUMENT_LIVE:
        outcome = context_valid(*context) ? read_live(root, *context, &reading) : kMalformed;
        break;
    default:
        outcome = kMalformed;
    }
    if (!outcome.ok())
        return outcome.status;
    *out = reading;
    return PELKO_OK;
}
