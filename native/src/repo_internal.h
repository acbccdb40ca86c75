// What the repository request encoder and reply readers share: the path and branch checks, the
// internal outcomes and their statuses, and the reading of the common envelope and members.
#pragma once

#include "json_input_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>
#include <pelko/repo_reply.h>

// Internal refusal codes of the two checks; each entry maps them to its own status.
constexpr std::uint32_t kPathRefused = 289;
constexpr std::uint32_t kBranchRefused = 290;
constexpr std::size_t kRelativePathMax = 4096;

// A clean path relative to a project: at most 4,096 bytes of UTF-8 without a zero byte, whose
// "/"-separated components are neither empty, "." nor ".."; the empty path only when
// `allow_empty` is 1 (any other non-zero flag is refused, a caller's fault). 0 or kPathRefused;
// a null text with a length is refused.
std::uint32_t pelko_path_check_relative(const std::uint8_t* path, std::size_t length,
                                        std::uint32_t allow_empty);

// A branch name safe to hand to the version-control tool. 0 or kBranchRefused.
std::uint32_t pelko_branch_check(const std::uint8_t* name, std::size_t length);

namespace pelko::native {

// The relative path check of a text read from a parsed reply, which the parse has already found
// to be UTF-8 (its escapes decode to whole characters): the rest of the rules only.
std::uint32_t repo_parsed_path_check(const std::uint8_t* path, std::size_t length);
// The components and zero bytes of a path of 1 to 4,096 bytes, as the check above reads them.
std::uint32_t repo_path_components_check(const std::uint8_t* path, std::size_t length);

// Outcomes of the readers, mapped to a status only at each entry.
enum class RepoOutcome : std::uint8_t {
    ok,
    malformed,
    pathRefused,
    branchRefused,
    wrongTarget,
    scratchFull
};

pelko_status repo_status_of(RepoOutcome outcome);

// Parses a reply into the arena: 1 byte to 4 MiB of UTF-8, at most 32 levels, no member name
// twice in one object, an object at the top. Answers a PELKO_REPO_* outcome.
std::uint32_t repo_reply_parse(Arena& arena, const std::uint8_t* reply, std::size_t length,
                               const pelko_json_value** root);

// A reader's first steps: its arguments, the parse, the envelope and, when the host did the
// operation, the target. On ok, `refused` tells whether the host refused, with `kind` and
// `message` set.
struct RepoReading {
    Arena arena{nullptr, 0};
    const pelko_json_value* root = nullptr;
    bool refused = false;
    std::uint32_t kind = 0;
    pelko_native_bytes message{nullptr, 0};
};

RepoOutcome repo_read_begin(const pelko_target* target, const std::uint8_t* request_id,
                            std::size_t request_id_len, const std::uint8_t* reply,
                            std::size_t reply_len, void* scratch, std::size_t scratch_len,
                            const void* out, std::size_t out_size, RepoReading* reading);

// The same steps without the target, for the readers that look at other members before it (the
// ship reply) or name a host instead (the ports reply).
RepoOutcome repo_read_envelope(const std::uint8_t* request_id, std::size_t request_id_len,
                               const std::uint8_t* reply, std::size_t reply_len, void* scratch,
                               std::size_t scratch_len, const void* out, std::size_t out_size,
                               RepoReading* reading);

// The root's "target" against the expected session.
RepoOutcome repo_target_of(const pelko_json_value* root, const pelko_target* target);

// Beyond signed 64 bits but within unsigned 64 bits counts too; absent or null is (0, not
// present). PELKO_REPO_OK or PELKO_REPO_MALFORMED.
std::uint32_t repo_count_of(const pelko_json_value* value, std::uint64_t* count,
                            std::uint8_t* present);

// The rules below for a member's value already found (null when absent), for a reader that
// walks an object's members once instead of looking each one up by name.
// They are read where they are used, without a call, for the many entries of a long list.
inline bool repo_string_value(const pelko_json_value* value, pelko_native_bytes* text) {
    if (value == nullptr || value->kind != PELKO_JSON_STRING)
        return false;
    *text = {value->text, static_cast<std::ptrdiff_t>(value->length)};
    return true;
}

// Any count but absent, null or a plain integer.
bool repo_other_count_value(const pelko_json_value* value, std::int64_t* count);

inline bool repo_count_value(const pelko_json_value* value, std::int64_t* count) {
    if (value == nullptr || value->kind == PELKO_JSON_NULL) {
        *count = -1;
        return true;
    }
    if (value->kind != PELKO_JSON_INTEGER)
        return repo_other_count_value(value, count);
    if (value->integer < 0)
        return false;
    *count = value->integer;
    return true;
}

inline bool repo_flag_value(const pelko_json_value* value, std::uint32_t* flag) {
    if (value == nullptr) {
        *flag = 0;
        return true;
    }
    if (value->kind != PELKO_JSON_BOOL)
        return false;
    *flag = value->integer != 0 ? 1 : 0;
    return true;
}

// Member rules. Each answers false for a malformed member and leaves its outputs alone then.
bool repo_required_string(const pelko_json_value* object, const char* name,
                          pelko_native_bytes* text);
// Absent or null gives (null, 0).
bool repo_optional_text(const pelko_json_value* object, const char* name, std::size_t max,
                        pelko_native_bytes* text);
// Absent or null gives -1.
bool repo_optional_count(const pelko_json_value* object, const char* name, std::int64_t* count);
bool repo_flag(const pelko_json_value* object, const char* name, std::uint32_t* flag);
// Absent or null gives 0.
bool repo_count_or_zero(const pelko_json_value* object, const char* name, std::uint64_t* count);
bool repo_risk_read(const pelko_json_value* object, const char* name, pelko_repo_risk* risk);
bool repo_https_url(const pelko_json_value* object, const char* name, pelko_native_bytes* url);

// Fields that are empty when not given are told from absent ones by a non-null pointer.
pelko_native_bytes repo_or_empty(pelko_native_bytes text);

// The value of a text found in a fixed table, or false.
template <std::size_t N>
bool repo_enum(const NamedEntry (&table)[N], const pelko_json_value* value, std::uint32_t* out) {
    return table_value_of(table, value, out);
}

// Room for `count` records in the arena, or null.
template <typename Record> Record* repo_records(Arena& arena, std::size_t count) {
    if (count == 0)
        return nullptr;
    return static_cast<Record*>(arena.take(sizeof(Record) * count, alignof(Record)));
}

// A JSON array of at most `max` entries read by `read_one` into records placed in the arena, each
// begun zeroed; running out of arena is scratchFull, anything but an array malformed.
template <typename Record, typename ReadOne>
RepoOutcome repo_read_list(Arena& arena, const pelko_json_value* array, std::size_t max,
                           const Record** records_out, std::size_t* count_out, ReadOne read_one) {
    if (array == nullptr || array->kind != PELKO_JSON_ARRAY || array->count > max)
        return RepoOutcome::malformed;
    auto* records = repo_records<Record>(arena, array->count);
    if (array->count != 0 && records == nullptr)
        return RepoOutcome::scratchFull;
    std::size_t n = 0;
    for (const pelko_json_value* entry = array->child; entry != nullptr; entry = entry->next) {
        records[n] = Record{};
        if (const RepoOutcome outcome = read_one(entry, &records[n]); outcome != RepoOutcome::ok)
            return outcome;
        ++n;
    }
    *records_out = records;
    *count_out = n;
    return RepoOutcome::ok;
}

// The end of a reader's entry: a refusal's head, or `read` on a record begun as `empty`; the
// record is written to `out` only when every rule passed.
template <typename Record, typename Read>
pelko_status repo_read_finish(RepoOutcome outcome, RepoReading& reading, Record* out, Record empty,
                              Read read) {
    Record record = empty;
    if (outcome == RepoOutcome::ok && reading.refused) {
        record.kind = reading.kind;
        record.message = reading.message;
    } else if (outcome == RepoOutcome::ok) {
        outcome = read(reading.arena, reading.root, &record);
    }
    if (outcome == RepoOutcome::ok)
        *out = record;
    return repo_status_of(outcome);
}

// A reader's entry: the common steps, then `read` on a record begun as `empty`.
template <typename Record, typename Read>
pelko_status repo_read(const pelko_target* target, const std::uint8_t* request_id,
                       std::size_t request_id_len, const std::uint8_t* reply, std::size_t reply_len,
                       void* scratch, std::size_t scratch_len, Record* out, Record empty,
                       Read read) {
    RepoReading reading;
    const RepoOutcome outcome =
        repo_read_begin(target, request_id, request_id_len, reply, reply_len, scratch, scratch_len,
                        out, sizeof *out, &reading);
    return repo_read_finish(outcome, reading, out, empty, read);
}

} // namespace pelko::native
