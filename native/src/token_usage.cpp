/*
 * Reads one token usage object from parsed JSON into a pelko_token_usage, refusing anything
 * outside a fixed shape. The member names are checked first, then the optional texts, the
 * identifiers, the basis and the counts. The result's reason starts as invalid and is cleared only
 * at the very end, so fields filled before a refusal mean nothing until reason is 0.
 */
#include "common.h"
#include "event_line_internal.h"

#include <pelko/decimal.h>
#include <pelko/event_line.h>

namespace pelko::native {
namespace {

constexpr std::uint32_t kInvalid = PELKO_LINE_INVALID_FIELD;

// Every member name of `object` is one of `names`.
template <std::size_t N>
bool names_within(const pelko_json_value* object, const char* const (&names)[N]) {
    // Checks in one direction only: a missing name passes and is left to the caller, and an empty
    // object is accepted.
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next) {
        bool known = false;
        for (const char* name : names) {
            if (text_equals(m->name, m->name_length, name)) {
                known = true;
                break;
            }
        }
        if (!known)
            return false;
    }
    return true;
}

// Texts a provider names sessions, records and models with: UTF-8 without control bytes.
bool plain_text(const std::uint8_t* text, std::size_t length) {
    // Bytes from 0x80 up pass this loop and are judged by utf8_valid.
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < 0x20 || text[i] == 0x7f)
            return false;
    }
    return utf8_valid(text, length);
}

bool native_text(const pelko_json_value* value, pelko_event_text* out) {
    // The limits are in bytes, not characters, so a name in a non-Latin script reaches 256 sooner.
    // out is written only when the value is accepted.
    if (value == nullptr || value->kind != PELKO_JSON_STRING || value->length < 1 ||
        value->length > 256 || !plain_text(value->text, value->length)) {
        return false;
    }
    *out = event_text(value);
    return true;
}

bool leap_year(std::uint32_t year) {
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// YYYY-MM-DD of the proleptic Gregorian calendar.
bool calendar_day(const std::uint8_t* text, std::size_t length) {
    // The length test must come first, as the fixed positions read below depend on it.
    if (length != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // Checks the digits up front, so that signs or spaces are refused here whatever the number
    // parsers accept.
    for (std::size_t i = 0; i < 10; ++i) {
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return false;
    }
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    if (pelko_parse_u16(text, 4, &year) != PELKO_OK ||
        pelko_parse_two_digits(text + 5, 2, 10, &month) != 0 ||
        pelko_parse_two_digits(text + 8, 2, 10, &day) != 0) {
        return false;
    }
    if (month < 1 || month > 12)
        return false;
    constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month was checked above, so the index stays within 0 to 11. 2024-02-29 passes and
    // 2023-02-29 fails, because February then ends at 28.
    const std::uint8_t last = month == 2 && leap_year(year) ? 29 : kDays[month - 1];
    return day >= 1 && day <= last;
}

// An absent count is 0; a present one, null included, must be a plain unsigned 64-bit number.
bool count_member(const pelko_json_value* counts, const char* name, std::uint64_t* out) {
    const pelko_json_value* value = json_member(counts, name);
    if (value == nullptr) {
        *out = 0;
        return true;
    }
    // With UINT64_MAX as the limit, the full range of the type is allowed.
    return read_unsigned_number(value, UINT64_MAX, out);
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" uint32_t pelko_projection_read_token_usage(pelko_token_usage* usage,
                                                      const pelko_json_value* value) {
    if (usage == nullptr)
        return kInvalid;
    *usage = pelko_token_usage{};
    // Set before any check, so that each early return below leaves the result marked invalid
    // without setting it again.
    usage->reason = kInvalid;
    static constexpr const char* kKeys[] = {"native_session", "native_id", "basis",
                                            "counts",         "model",     "day"};
    static constexpr const char* kCounts[] = {"input",      "output",      "reasoning",
                                              "cache_read", "cache_write", "total"};
    // An unknown member refuses the whole object, so a new field has to be added to kKeys or
    // kCounts before it can be read.
    if (value == nullptr || value->kind != PELKO_JSON_OBJECT || !names_within(value, kKeys))
        return kInvalid;
    // The counts object itself is required, but it may be empty: every count is then 0 and
    // has_reasoning stays 0.
    const pelko_json_value* counts = json_member(value, "counts");
    if (counts == nullptr || counts->kind != PELKO_JSON_OBJECT || !names_within(counts, kCounts))
        return kInvalid;
    const pelko_json_value* model = json_member(value, "model");
    const pelko_json_value* day = json_member(value, "day");
    // Absent is allowed, but JSON null is not a string and is refused here.
    if ((model != nullptr && model->kind != PELKO_JSON_STRING) ||
        (day != nullptr && day->kind != PELKO_JSON_STRING)) {
        return kInvalid;
    }
    // An empty model counts as not given and leaves the field as initialised; the day below works
    // the same way. The session and record identifiers get no such allowance, since native_text
    // demands at least one byte.
    if (model != nullptr && model->length != 0) {
        if (model->length > 256 || !plain_text(model->text, model->length))
            return kInvalid;
        usage->model = event_text(model);
    }
    if (day != nullptr && day->length != 0) {
        if (!calendar_day(day->text, day->length))
            return kInvalid;
        usage->day = event_text(day);
    }
    if (!native_text(json_member(value, "native_session"), &usage->native_session) ||
        !native_text(json_member(value, "native_id"), &usage->native_id)) {
        return kInvalid;
    }
    const pelko_json_value* basis = json_member(value, "basis");
    if (basis == nullptr || basis->kind != PELKO_JSON_STRING)
        return kInvalid;
    // The basis has no default, and a value other than these two refuses the object.
    if (text_equals(basis->text, basis->length, "message")) {
        usage->basis = PELKO_TOKEN_BASIS_MESSAGE;
    } else if (text_equals(basis->text, basis->length, "session_snapshot")) {
        usage->basis = PELKO_TOKEN_BASIS_SESSION_SNAPSHOT;
    } else {
        return kInvalid;
    }
    // The total is stored as reported and is not compared with the sum of the other counts.
    if (!count_member(counts, "input", &usage->input) ||
        !count_member(counts, "output", &usage->output) ||
        !count_member(counts, "cache_read", &usage->cache_read) ||
        !count_member(counts, "cache_write", &usage->cache_write) ||
        !count_member(counts, "total", &usage->total)) {
        return kInvalid;
    }
    // Providers that do not report reasoning send null, which must not read as zero.
    if (const pelko_json_value* reasoning = json_member(counts, "reasoning"); !absent(reasoning)) {
        if (!read_unsigned_number(reasoning, UINT64_MAX, &usage->reasoning))
            return kInvalid;
        // Separates a reported 0, which sets this flag, from no report, which leaves both fields
        // 0.
        usage->has_reasoning = 1;
    }
    usage->reason = 0;
    return 0;
}
