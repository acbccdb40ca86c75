/*
 * Turns one JSON line into a pelko_normalized_event, or into a single reason code when the line
 * breaks a rule. The entry point parses the line in the caller's arena, then a LineReader sorts
 * the root's members into slots and runs its steps in a fixed order, each filling part of the
 * event. The first failure ends the work, so the order of the steps decides which reason is
 * reported. The event's lists are taken from that arena, which therefore has to stay in place as
 * long as the event is used. A refused line leaves an emptied event holding only its reason.
 */
#include "common.h"
#include "event_line_internal.h"

#include <initializer_list>
#include <pelko/decimal.h>
#include <pelko/event_line.h>
#include <string>

namespace pelko::native {
namespace {

// The 48 accepted keys; a line's members are sorted into these slots in one pass.
enum Key : std::uint8_t {
    // The values index LineReader's slots, so they have to run from 0 without gaps, with kKeyCount
    // last as the array size.
    kVersion,
    kProvider,
    kKind,
    kScope,
    kSessionId,
    kTurnId,
    kEventId,
    kMessageId,
    kParentToolId,
    kToolId,
    kRequestId,
    kContentId,
    kRequestNumber,
    kBlockIndex,
    kExitStatus,
    kProviderRecordBytes,
    kAt,
    kRole,
    kPhase,
    kToolStatus,
    kControlStatus,
    kOrigin,
    kMode,
    kServerSide,
    kOutcome,
    kDecidedLocally,
    kCanApprove,
    kRisk,
    kName,
    kText,
    kDecidedBy,
    kAnswer,
    kReviewReason,
    kRiskReason,
    kRiskAction,
    kPath,
    kData,
    kNotice,
    kTokenUsage,
    kTokenModels,
    kTruncatedValues,
    kIgnored, // the seven keys accepted and not read share one slot of no meaning
    kKeyCount,
};

// The length is worked out at compile time from the name, so a table entry needs only the name and
// the key.
struct KeyName {
    const char* name;
    Key key;
    std::size_t length = std::char_traits<char>::length(name);
};

// A key missing from this table refuses the whole line, so a new member has to be listed here even
// if nobody reads it.
constexpr KeyName kKeys[] = {
    {"version", kVersion},
    {"provider", kProvider},
    {"kind", kKind},
    {"scope", kScope},
    {"session_id", kSessionId},
    {"turn_id", kTurnId},
    {"event_id", kEventId},
    {"message_id", kMessageId},
    {"parent_tool_id", kParentToolId},
    {"tool_id", kToolId},
    {"request_id", kRequestId},
    {"content_id", kContentId},
    {"request_number", kRequestNumber},
    {"block_index", kBlockIndex},
    {"exit_status", kExitStatus},
    {"provider_record_bytes", kProviderRecordBytes},
    {"at", kAt},
    {"role", kRole},
    {"phase", kPhase},
    {"tool_status", kToolStatus},
    {"control_status", kControlStatus},
    {"origin", kOrigin},
    {"mode", kMode},
    {"server_side", kServerSide},
    {"outcome", kOutcome},
    {"decided_locally", kDecidedLocally},
    {"can_approve", kCanApprove},
    {"risk", kRisk},
    {"name", kName},
    {"text", kText},
    {"decided_by", kDecidedBy},
    {"answer", kAnswer},
    {"review_reason", kReviewReason},
    {"risk_reason", kRiskReason},
    {"risk_action", kRiskAction},
    {"path", kPath},
    {"data", kData},
    {"notice", kNotice},
    {"token_usage", kTokenUsage},
    {"token_models", kTokenModels},
    {"truncated_values", kTruncatedValues},
    {"cost_microusd", kIgnored},
    {"cost_basis", kIgnored},
    {"token_usage_error", kIgnored},
    {"lifecycle_digest", kIgnored},
    {"native_thread", kIgnored},
    {"native_turn", kIgnored},
    {"output", kIgnored},
};
// 41 keys that have a slot of their own plus the 7 ignored ones.
static_assert(sizeof kKeys / sizeof kKeys[0] == 48);

// The readers narrow a table value to one byte, so the values in these word tables have to stay
// within 0 to 255.
constexpr NamedEntry kProviders[] = {
    {"claude", PELKO_PROVIDER_CLAUDE},     {"acp", PELKO_PROVIDER_ACP},
    {"codex", PELKO_PROVIDER_CODEX},       {"opencode", PELKO_PROVIDER_OPENCODE},
    {"terminal", PELKO_PROVIDER_TERMINAL},
};
constexpr NamedEntry kKinds[] = {
    {"session", PELKO_KIND_SESSION},
    {"turn", PELKO_KIND_TURN},
    {"message", PELKO_KIND_MESSAGE},
    {"reasoning", PELKO_KIND_REASONING},
    {"tool_call", PELKO_KIND_TOOL_CALL},
    {"tool_result", PELKO_KIND_TOOL_RESULT},
    {"file_edit", PELKO_KIND_FILE_EDIT},
    {"command", PELKO_KIND_COMMAND},
    {"question", PELKO_KIND_QUESTION},
    {"approval", PELKO_KIND_APPROVAL},
    {"approval_cancelled", PELKO_KIND_APPROVAL_CANCELLED},
    {"status", PELKO_KIND_STATUS},
    {"control", PELKO_KIND_CONTROL},
};
constexpr NamedEntry kScopes[] = {{"turn", PELKO_SCOPE_TURN},
                                  {"session", PELKO_SCOPE_SESSION},
                                  {"historical", PELKO_SCOPE_HISTORICAL}};
constexpr NamedEntry kRoles[] = {{"user", PELKO_ROLE_USER}, {"assistant", PELKO_ROLE_ASSISTANT}};
constexpr NamedEntry kPhases[] = {
    {"working", PELKO_PHASE_WORKING},         {"waiting", PELKO_PHASE_WAITING},
    {"finished", PELKO_PHASE_FINISHED},       {"failed", PELKO_PHASE_FAILED},
    {"interrupted", PELKO_PHASE_INTERRUPTED}, {"stopping", PELKO_PHASE_STOPPING},
    {"uncertain", PELKO_PHASE_UNCERTAIN},
};
constexpr NamedEntry kToolStatuses[] = {
    {"pending", PELKO_TOOL_PENDING},     {"running", PELKO_TOOL_RUNNING},
    {"completed", PELKO_TOOL_COMPLETED}, {"failed", PELKO_TOOL_FAILED},
    {"denied", PELKO_TOOL_DENIED},       {"interrupted", PELKO_TOOL_INTERRUPTED},
    {"unknown", PELKO_TOOL_UNKNOWN},
};
constexpr NamedEntry kControlStatuses[] = {{"request", PELKO_CONTROL_REQUEST},
                                           {"success", PELKO_CONTROL_SUCCESS},
                                           {"failed", PELKO_CONTROL_FAILED},
                                           {"cancelled", PELKO_CONTROL_CANCELLED}};
constexpr NamedEntry kOrigins[] = {{"human", PELKO_ORIGIN_HUMAN},
                                   {"background", PELKO_ORIGIN_BACKGROUND}};
// The value is stored as the event's delta field itself, so these have to stay 0 and 1.
constexpr NamedEntry kModes[] = {{"complete", 0}, {"delta", 1}};
constexpr NamedEntry kOutcomes[] = {{"approved", PELKO_OUTCOME_APPROVED},
                                    {"denied", PELKO_OUTCOME_DENIED},
                                    {"answered", PELKO_OUTCOME_ANSWERED},
                                    {"withdrawn", PELKO_OUTCOME_WITHDRAWN},
                                    {"closed", PELKO_OUTCOME_CLOSED}};
constexpr NamedEntry kRisks[] = {{"normal", PELKO_RISK_NORMAL},
                                 {"destructive", PELKO_RISK_DESTRUCTIVE}};
// The numbers go into the notice as they stand, so reordering the words must not renumber them.
constexpr NamedEntry kNoticeReasons[] = {
    {"usage_limit", 0}, {"rate_limit", 1},     {"model_capacity", 2}, {"authentication", 3},
    {"billing", 4},     {"context_limit", 5},  {"output_limit", 6},   {"budget_limit", 7},
    {"turn_limit", 8},  {"provider_error", 9},
};
constexpr NamedEntry kNoticeRecoveries[] = {
    {"unknown", 0}, {"automatic", 1}, {"stopped", 2}, {"warning", 3}};

// A resets-at in seconds that can still be turned into milliseconds.
constexpr std::int64_t kResetsAtMax = INT64_MAX / 1000;

// The first failing check decides the reason; `Refusal` carries it out of every step.
struct Refusal {
    // Zero means nothing was wrong. The conversion is true for a failure, so a step's result is
    // tested as "if refused, return it".
    std::uint16_t reason = 0;
    explicit operator bool() const { return reason != 0; }
};

// The general reason for a bad field. Version, memory and notice faults have reasons of their own.
constexpr Refusal kInvalid{PELKO_LINE_INVALID_FIELD};
constexpr Refusal kFine{};

// Lengths first: most keys differ in length, so few names reach a byte comparison.
bool find_key(const pelko_json_value* member, Key* key) {
    for (const KeyName& entry : kKeys) {
        // The equal length also keeps the comparison inside both names.
        if (entry.length == member->name_length &&
            std::memcmp(member->name, entry.name, entry.length) == 0) {
            *key = entry.key;
            return true;
        }
    }
    return false;
}

// Good for one line: the slots are filled once and not cleared. After a refusal the event may be
// half filled, and the caller has to empty it. The event and the arena are held by reference and
// must outlive the reader.
class LineReader {
  public:
    LineReader(pelko_normalized_event& event, Arena& arena) : event_(event), arena_(arena) {}

    // The steps depend on their order: identifiers() needs the provider that head() read, and
    // crossFields() needs the whole event. Unknown keys are refused during sorting, so a version 2
    // line with an unknown key reports an invalid field, not an unsupported version.
    Refusal read(const pelko_json_value* root) {
        if (root->kind != PELKO_JSON_OBJECT)
            return kInvalid;
        for (const pelko_json_value* m = root->child; m != nullptr; m = m->next) {
            Key key = kIgnored;
            if (!find_key(m, &key))
                return kInvalid;
            // A member that counts as absent leaves a null slot, just like one that was not
            // written, so the later steps need a single test. The ignored keys overwrite one
            // another in their shared slot, which no step reads.
            slot_[key] = absent(m) ? nullptr : m;
        }
        if (Refusal r = head(); r)
            return r;
        if (Refusal r = usage(); r)
            return r;
        if (Refusal r = lists(); r)
            return r;
        if (Refusal r = identifiers(); r)
            return r;
        if (Refusal r = words(); r)
            return r;
        if (Refusal r = notice(); r)
            return r;
        if (Refusal r = decision(); r)
            return r;
        return crossFields();
    }

  private:
    Refusal head() {
        std::uint64_t version = 0;
        if (!read_unsigned_number(slot_[kVersion], UINT16_MAX, &version))
            return kInvalid;
        // A readable version other than 1 gets its own reason, so version 2 is told apart from a
        // version that is no number.
        if (version != 1)
            return Refusal{PELKO_LINE_UNSUPPORTED_VERSION};
        event_.version = 1;
        // word() accepts a missing member, so the second test is what makes the provider required;
        // the kind below works the same way.
        if (!word(kProvider, kProviders, &event_.provider) || !present(kProvider))
            return kInvalid;
        if (!word(kKind, kKinds, &event_.kind) || !present(kKind))
            return kInvalid;
        return kFine;
    }

    Refusal usage() {
        if (const pelko_json_value* usage = slot_[kTokenUsage]; usage != nullptr) {
            if (pelko_projection_read_token_usage(&event_.token_usage, usage) != 0)
                return kInvalid;
        }
        const pelko_json_value* models = slot_[kTokenModels];
        if (models == nullptr)
            return kFine;
        // The count is limited before memory is asked for. This bounds the multiplication below
        // and matches the share that pelko_event_line_arena_bound sets aside.
        if (models->kind != PELKO_JSON_ARRAY || models->count > PELKO_EVENT_TOKEN_MODELS_MAX)
            return kInvalid;
        auto* records = static_cast<pelko_token_usage*>(
            arena_.take(sizeof(pelko_token_usage) * models->count, alignof(pelko_token_usage)));
        // An empty array asks for 0 bytes, so a null result is a failure only when there are
        // records to hold.
        if (records == nullptr && models->count != 0)
            return Refusal{PELKO_LINE_OUT_OF_MEMORY};
        std::size_t n = 0;
        for (const pelko_json_value* e = models->child; e != nullptr; e = e->next) {
            if (pelko_projection_read_token_usage(&records[n++], e) != 0)
                return kInvalid;
        }
        // Attached only after each record has been read, so the event does not point at a partly
        // read list.
        event_.token_models = records;
        event_.token_model_count = n;
        return kFine;
    }

    Refusal lists() {
        if (const pelko_json_value* bytes = slot_[kProviderRecordBytes]; bytes != nullptr) {
            if (!read_unsigned_number(bytes, UINT64_MAX, &event_.provider_record_bytes))
                return kInvalid;
            event_.has_provider_record_bytes = 1;
        }
        const pelko_json_value* truncated = slot_[kTruncatedValues];
        if (truncated == nullptr)
            return kFine;
        if (truncated->kind != PELKO_JSON_ARRAY)
            return kInvalid;
        // Remembers the fill level so that a bad entry can hand the whole entry array back to the
        // arena.
        const std::size_t mark = arena_.used;
        auto* entries = static_cast<pelko_truncated_value*>(arena_.take(
            sizeof(pelko_truncated_value) * truncated->count, alignof(pelko_truncated_value)));
        // This list has no fixed limit on its count; the line length bounds it, and the arena
        // bound reserves room on that basis.
        if (entries == nullptr && truncated->count != 0)
            return Refusal{PELKO_LINE_OUT_OF_MEMORY};
        std::size_t n = 0;
        for (const pelko_json_value* e = truncated->child; e != nullptr; e = e->next) {
            if (!truncation(e, &entries[n++])) {
                arena_.used = mark;
                return kInvalid;
            }
        }
        event_.truncated_values = entries;
        event_.truncated_count = n;
        return kFine;
    }

    // Reads one entry and refuses unknown members. Each branch picks the destination for a number,
    // which is then read in one place below the chain; "field" is text and skips that step.
    static bool truncation(const pelko_json_value* e, pelko_truncated_value* out) {
        *out = pelko_truncated_value{};
        if (e->kind != PELKO_JSON_OBJECT)
            return false;
        for (const pelko_json_value* m = e->child; m != nullptr; m = m->next) {
            std::uint64_t* number = nullptr;
            if (text_equals(m->name, m->name_length, "start")) {
                number = &out->start;
            } else if (text_equals(m->name, m->name_length, "end")) {
                number = &out->end;
            } else if (text_equals(m->name, m->name_length, "decoded_bytes")) {
                number = &out->decoded_bytes;
            } else if (text_equals(m->name, m->name_length, "kept_bytes")) {
                number = &out->kept_bytes;
            } else if (text_equals(m->name, m->name_length, "wire_bytes")) {
                number = &out->wire_bytes;
                // Set before the number is read, which does no harm because a failed read refuses
                // the whole line.
                out->has_wire_bytes = 1;
            } else if (text_equals(m->name, m->name_length, "field")) {
                if (m->kind != PELKO_JSON_STRING)
                    return false;
                out->field = event_text(m);
                continue;
            } else {
                return false;
            }
            if (!read_unsigned_number(m, UINT64_MAX, number))
                return false;
        }
        // The four required numbers, present exactly once each (repeats were refused earlier).
        for (const char* name : {"start", "end", "decoded_bytes", "kept_bytes"}) {
            // A missing number would stay 0 and could slip through: with only "end" at 5, the
            // final test sees 5 > 0 and 0 <= 0 and would accept the entry.
            if (json_member(e, name) == nullptr)
                return false;
        }
        // The range must not be empty, so start 10 with end 10 is refused. Keeping all the decoded
        // bytes is allowed.
        return out->end > out->start && out->kept_bytes <= out->decoded_bytes;
    }

    Refusal identifiers() {
        // Only the type is checked here; crossFields() tests the length and looks for NUL bytes.
        if (const pelko_json_value* session = slot_[kSessionId]; session != nullptr) {
            if (session->kind != PELKO_JSON_STRING)
                return kInvalid;
            event_.session_id = event_text(session);
        }
        if (!identifier(kTurnId, &event_.turn_id))
            return kInvalid;
        // Set first because word() leaves its target alone when the member is missing, which makes
        // turn the default scope.
        event_.scope = PELKO_SCOPE_TURN;
        if (!word(kScope, kScopes, &event_.scope))
            return kInvalid;
        if (!identifier(kEventId, &event_.event_id) ||
            !identifier(kMessageId, &event_.message_id) ||
            !identifier(kContentId, &event_.content_id)) {
            return kInvalid;
        }
        // Providers whose content ids are digests write them as 64 lower-case hex digits.
        if (event_.content_id.present && event_.provider != PELKO_PROVIDER_CODEX &&
            event_.provider != PELKO_PROVIDER_OPENCODE) {
            // identifier() would allow 1 to 256 bytes. For these providers 63 digits or an
            // upper-case "A" refuse the line, while Codex and OpenCode ids keep to the general
            // rule.
            if (event_.content_id.length != 64)
                return kInvalid;
            for (std::size_t i = 0; i < 64; ++i) {
                if (lowerHexDigit(event_.content_id.data[i]) < 0)
                    return kInvalid;
            }
        }
        if (!identifier(kParentToolId, &event_.parent_tool_id) ||
            !identifier(kToolId, &event_.tool_id) || !identifier(kRequestId, &event_.request_id)) {
            return kInvalid;
        }
        return kFine;
    }

    Refusal words() {
        // Shared by the request number and the exit status; each copies it out before it is used
        // again.
        std::int64_t number = 0;
        if (present(kRequestNumber)) {
            if (!read_signed_number(slot_[kRequestNumber], INT64_MIN, INT64_MAX, &number))
                return kInvalid;
            event_.request_number = number;
            event_.has_request_number = 1;
        }
        if (present(kBlockIndex)) {
            std::uint64_t index = 0;
            // The limit makes the narrowing below lossless.
            if (!read_unsigned_number(slot_[kBlockIndex], UINT32_MAX, &index))
                return kInvalid;
            event_.block_index = static_cast<std::uint32_t>(index);
            event_.has_block_index = 1;
        }
        // Starts at 0, so a line without a mode counts as complete.
        std::uint8_t delta = 0;
        if (!optional_word(kRole, kRoles, &event_.role) ||
            !optional_word(kPhase, kPhases, &event_.phase) ||
            !optional_word(kToolStatus, kToolStatuses, &event_.tool_status) ||
            !optional_word(kControlStatus, kControlStatuses, &event_.control_status) ||
            !optional_word(kOrigin, kOrigins, &event_.origin) || !word(kMode, kModes, &delta)) {
            return kInvalid;
        }
        event_.delta = delta;
        // A missing member and a false one both end as 0 here, unlike the members read through
        // flag().
        if (present(kServerSide)) {
            if (slot_[kServerSide]->kind != PELKO_JSON_BOOL)
                return kInvalid;
            event_.server_side = slot_[kServerSide]->integer != 0 ? 1 : 0;
        }
        if (present(kExitStatus)) {
            // The exit status has to fit 32 signed bits; whether this kind of event may carry one
            // is decided in crossFields().
            if (!read_signed_number(slot_[kExitStatus], INT32_MIN, INT32_MAX, &number))
                return kInvalid;
            event_.exit_status = static_cast<std::int32_t>(number);
            event_.has_exit_status = 1;
        }
        // These two accept a string of any length, even an empty one or one with NUL bytes.
        if (!any_text(kName, &event_.name) || !any_text(kText, &event_.text))
            return kInvalid;
        // Kept as a JSON value of whatever kind, null when missing. It belongs to the parsed tree
        // and is not copied.
        event_.data = slot_[kData];
        return kFine;
    }

    // An absent notice is fine, but one that is present needs both a reason and a recovery. Its
    // faults carry notice reasons in place of the general one.
    Refusal notice() {
        const pelko_json_value* notice = slot_[kNotice];
        if (notice == nullptr)
            return kFine;
        constexpr Refusal kNoticeInvalid{PELKO_LINE_NOTICE_INVALID};
        if (notice->kind != PELKO_JSON_OBJECT)
            return kNoticeInvalid;
        // Unknown names are refused before any value is read, so they win over a missing reason or
        // recovery.
        for (const pelko_json_value* m = notice->child; m != nullptr; m = m->next) {
            if (!text_equals(m->name, m->name_length, "reason") &&
                !text_equals(m->name, m->name_length, "recovery") &&
                !text_equals(m->name, m->name_length, "resets_at") &&
                !text_equals(m->name, m->name_length, "retry_delay_ms")) {
                return kNoticeInvalid;
            }
        }
        pelko_provider_notice& out = event_.notice;
        if (Refusal r = notice_word(notice, "reason", kNoticeReasons, &out.reason); r)
            return r;
        if (Refusal r = notice_word(notice, "recovery", kNoticeRecoveries, &out.recovery); r)
            return r;
        std::int64_t resets_at = 0;
        std::uint32_t has_resets_at = 0;
        // The 9 is the byte length of "resets_at". The value's range is tested further down, after
        // the retry delay.
        if (pelko_notice_resets_at(notice, reinterpret_cast<const std::uint8_t*>("resets_at"), 9,
                                   &resets_at, &has_resets_at) != 0) {
            return kNoticeInvalid;
        }
        if (const pelko_json_value* delay = json_member(notice, "retry_delay_ms"); !absent(delay)) {
            std::uint64_t value = 0;
            if (!read_unsigned_number(delay, UINT32_MAX, &value))
                return kNoticeInvalid;
            out.retry_delay_ms = static_cast<std::uint32_t>(value);
            out.has_retry_delay = 1;
        }
        if (has_resets_at != 0) {
            // The upper bound is 9223372036854775 seconds; one more would overflow 64 signed bits
            // when multiplied by 1000.
            if (resets_at < 0 || resets_at > kResetsAtMax)
                return kNoticeInvalid;
            out.resets_at = resets_at;
            out.has_resets_at = 1;
        }
        // Set last, once all parts have passed. crossFields() relies on it to limit notices to
        // certain kinds.
        out.present = 1;
        return kFine;
    }

    template <std::size_t N>
    static Refusal notice_word(const pelko_json_value* notice, const char* name,
                               const NamedEntry (&table)[N], std::uint8_t* out) {
        // Three faults are kept apart: no value, a value that is no string, and a string that is
        // not in the table.
        const pelko_json_value* value = json_member(notice, name);
        if (absent(value))
            return Refusal{PELKO_LINE_NOTICE_MISSING};
        if (value->kind != PELKO_JSON_STRING)
            return Refusal{PELKO_LINE_NOTICE_INVALID};
        const NamedEntry found = table_find(table, value->text, value->length);
        if (found.name == nullptr)
            return Refusal{PELKO_LINE_NOTICE_WORD};
        *out = static_cast<std::uint8_t>(found.value);
        return kFine;
    }

    Refusal decision() {
        if (present(kAt)) {
            // Any 64-bit value is taken here, so a zero or negative time is refused only in
            // crossFields(), after the other fields.
            if (!read_signed_number(slot_[kAt], INT64_MIN, INT64_MAX, &event_.at))
                return kInvalid;
            event_.has_at = 1;
        }
        // The limits are inclusive and count bytes: a decided_by of 256 bytes passes and one of
        // 257 is refused. The steps run left to right and stop at the first failure.
        if (!optional_word(kOutcome, kOutcomes, &event_.outcome) ||
            !bounded(kDecidedBy, 256, &event_.decided_by) ||
            !bounded(kAnswer, 4096, &event_.answer) ||
            !flag(kDecidedLocally, &event_.decided_locally) ||
            !flag(kCanApprove, &event_.can_approve) ||
            !bounded(kReviewReason, 512, &event_.review_reason) ||
            !optional_word(kRisk, kRisks, &event_.risk) ||
            !bounded(kRiskReason, 512, &event_.risk_reason) ||
            !bounded(kRiskAction, 64, &event_.risk_action) || !bounded(kPath, 1024, &event_.path)) {
            return kInvalid;
        }
        return kFine;
    }

    // Holds the rules that tie fields together, so it has to run after all the steps that fill the
    // event.
    Refusal crossFields() const {
        const std::uint8_t kind = event_.kind;
        // A notice may come only with a turn or status event.
        if (event_.notice.present && kind != PELKO_KIND_TURN && kind != PELKO_KIND_STATUS)
            return kInvalid;
        // A missing time is allowed, but a written one has to be at least 1.
        if (event_.has_at && event_.at < 1)
            return kInvalid;
        // Read last on purpose: an over-long session id refuses a line only once everything
        // else was found sound.
        if (event_.session_id.length > 256 ||
            has_nul(event_.session_id.data, event_.session_id.length)) {
            return kInvalid;
        }
        // Questions, approvals and cancelled approvals have to name the request they belong to.
        if ((kind == PELKO_KIND_QUESTION || kind == PELKO_KIND_APPROVAL ||
             kind == PELKO_KIND_APPROVAL_CANCELLED) &&
            !event_.request_id.present) {
            return kInvalid;
        }
        // A tool result has to name its tool call in the same way.
        if (kind == PELKO_KIND_TOOL_RESULT && !event_.tool_id.present)
            return kInvalid;
        if (event_.has_exit_status && kind != PELKO_KIND_STATUS)
            return kInvalid;
        return kFine;
    }

    bool present(Key key) const { return slot_[key] != nullptr; }

    // A word of `table` when present; an absent one leaves `out` as it was.
    template <std::size_t N>
    bool word(Key key, const NamedEntry (&table)[N], std::uint8_t* out) const {
        const pelko_json_value* value = slot_[key];
        if (value == nullptr)
            return true;
        if (value->kind != PELKO_JSON_STRING)
            return false;
        // An entry without a name means the word is not in the table. The output is written only
        // on a match.
        const NamedEntry found = table_find(table, value->text, value->length);
        if (found.name == nullptr)
            return false;
        *out = static_cast<std::uint8_t>(found.value);
        return true;
    }

    // Adds a present flag to word(), so a reader can tell a missing member from one whose table
    // value is 0.
    template <std::size_t N>
    bool optional_word(Key key, const NamedEntry (&table)[N], pelko_event_word* out) const {
        if (!present(key))
            return true;
        if (!word(key, table, &out->value))
            return false;
        out->present = 1;
        return true;
    }

    // False is stored as present with value 0, so it stays distinct from a missing member.
    bool flag(Key key, pelko_event_word* out) const {
        const pelko_json_value* value = slot_[key];
        if (value == nullptr)
            return true;
        if (value->kind != PELKO_JSON_BOOL)
            return false;
        *out = pelko_event_word{1, static_cast<std::uint8_t>(value->integer != 0 ? 1 : 0)};
        return true;
    }

    // 1 to 256 bytes, no NUL.
    bool identifier(Key key, pelko_event_text* out) const {
        const pelko_json_value* value = slot_[key];
        if (value == nullptr)
            return true;
        if (value->kind != PELKO_JSON_STRING || value->length < 1 || value->length > 256 ||
            has_nul(value->text, value->length)) {
            return false;
        }
        *out = event_text(value);
        return true;
    }

    // Unlike identifier(), this accepts an empty string, which still counts as written.
    bool bounded(Key key, std::size_t limit, pelko_event_text* out) const {
        const pelko_json_value* value = slot_[key];
        if (value == nullptr)
            return true;
        if (value->kind != PELKO_JSON_STRING || value->length > limit ||
            has_nul(value->text, value->length)) {
            return false;
        }
        *out = event_text(value);
        return true;
    }

    bool any_text(Key key, pelko_event_text* out) const {
        const pelko_json_value* value = slot_[key];
        if (value == nullptr)
            return true;
        if (value->kind != PELKO_JSON_STRING)
            return false;
        *out = event_text(value);
        return true;
    }

    pelko_normalized_event& event_;
    Arena& arena_;
    // Starts all null, so a key that the line does not mention reads as absent.
    const pelko_json_value* slot_[kKeyCount] = {};
};

// Translates the parser's error into a line reason. Zero stays zero, which is what lets the caller
// go on to read the fields.
std::uint16_t parse_reason(std::uint32_t error) {
    switch (error) {
    case 0:
        return 0;
    case PELKO_JSON_BAD_SIZE:
        return PELKO_LINE_SIZE;
    case PELKO_JSON_SCRATCH_FULL:
        return PELKO_LINE_OUT_OF_MEMORY;
    case PELKO_JSON_NOT_UTF8:
    case PELKO_JSON_TOO_DEEP:
    case PELKO_JSON_UNBALANCED:
    case PELKO_JSON_REPEATED_MEMBER:
    case PELKO_JSON_SYNTAX_AT:
    case PELKO_JSON_INCOMPLETE:
        // These six codes pass through unchanged, which relies on the line reasons using the same
        // numbers as the parser's errors.
        return static_cast<std::uint16_t>(error);
    default:
        // Any other parser error becomes a plain syntax reason, so an unlisted code still refuses
        // the line.
        return PELKO_LINE_JSON_SYNTAX;
    }
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Adds up the worst case for one line. For 300 bytes that is the parser's own bound, 101
// truncation entries, the full number of token records, 151 pointers and some slack for alignment.
// An arena list added to LineReader needs a share here too.
extern "C" size_t pelko_event_line_arena_bound(size_t length) {
    // An element takes at least three bytes ("{}" and a comma), a member name at least two.
    return pelko_json_scratch_bound(length) + (length / 3 + 1) * sizeof(pelko_truncated_value) +
           PELKO_EVENT_TOKEN_MODELS_MAX * sizeof(pelko_token_usage) +
           (length / 2 + 1) * sizeof(void*) + 4 * alignof(pelko_truncated_value);
}

// Folds the many reasons into a few statuses; the exact reason stays in the event. Reasons not
// listed count as malformed.
extern "C" pelko_status pelko_event_line_status(uint32_t reason) {
    switch (reason) {
    case 0:
        return PELKO_OK;
    case PELKO_LINE_OUT_OF_MEMORY:
    case PELKO_LINE_SIZE:
        return PELKO_OVER_LIMIT;
    case PELKO_LINE_UNSUPPORTED_VERSION:
        return PELKO_UNSUPPORTED_VERSION;
    default:
        return PELKO_MALFORMED;
    }
}

extern "C" pelko_status pelko_projection_normalize_line(pelko_normalized_event* event,
                                                        pelko_line_arena* arena,
                                                        const uint8_t* line, size_t length) {
    // The line must not share memory with the arena, since the parser writes to one while reading
    // the other. A bad argument returns before the event is touched, so its old content and reason
    // remain.
    if (event == nullptr || arena == nullptr || !range_ok(line, length) ||
        !range_ok(arena->base, arena->size) || arena->used > arena->size ||
        overlaps(line, length, arena->base, arena->size)) {
        return PELKO_BAD_ARGUMENT;
    }
    *event = pelko_normalized_event{};
    // The parser works in the free part of the caller's arena and hands back what it used.
    Arena region{arena->base, arena->size, arena->used};
    const pelko_json_value* root = nullptr;
    std::uint16_t reason =
        parse_reason(json_parse_line(region, line, length, PELKO_EVENT_LINE_MAX, &root));
    if (reason == 0) {
        // Runs only after a successful parse, as the root is not usable otherwise.
        LineReader reader(*event, region);
        reason = reader.read(root).reason;
    }
    // Written back for refused lines too, so the space they used stays taken until the caller
    // lowers the mark.
    arena->used = region.used;
    if (reason != 0)
        *event = pelko_normalized_event{};
    // Has to follow the reset above, which would otherwise wipe the reason. An accepted line
    // stores 0.
    event->reason = reason;
    return pelko_event_line_status(reason);
}
