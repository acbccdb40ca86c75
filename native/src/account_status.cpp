// One account's "snapshot" object, read strictly: fixed types and ranges, closed vocabularies
// turned into numbers.
#include "accounts_internal.h"

namespace pelko::native {
namespace {

// A code is its position here: failureCode turns a word into its index and
// pelko_account_failure_code_name turns the index back into the word, so "timeout" is 7.
// Reordering or inserting in the middle renumbers codes that callers hold; a new word belongs at
// the end.
constexpr const char* kFailureCodes[] = {
    "none",
    "provider_missing",
    "version_unsupported",
    "version_unavailable",
    "credential_busy",
    "secure_storage_required",
    "storage_unavailable",
    "timeout",
    "provider_unavailable",
    "protocol_changed",
    "identity_changed",
    "reconnect_required",
    "login_failed",
    "logout_failed",
    "cancelled",
    "verification_pending",
    "permission_denied",
    "rate_limited",
    "provider_capacity",
    "credential_uncertain",
};
// The index of "provider_unavailable" above, counted from 0. Nothing ties the two together, so an
// entry inserted before that word must move this number as well.
constexpr std::uint32_t kProviderUnavailable = 8;

constexpr NamedEntry kAuthentication[] = {{"disconnected", 0},
                                          {"signed_in", 1},
                                          {"identity_changed", 2},
                                          {"unavailable", 3},
                                          {"reconnect_required", 4}};
constexpr NamedEntry kOperations[] = {
    {"check", 0}, {"login", 1}, {"logout", 2}, {"admission", 3}, {"runtime", 4}};
constexpr NamedEntry kProviders[] = {{"unknown", 0}, {"codex", 1}, {"claude", 2}, {"groq", 3}};
constexpr NamedEntry kCapacities[] = {{"unknown", 0}, {"available", 1}, {"exhausted", 2}};

// Optional members treat a missing member and an explicit null alike. The required readers test
// only for nullptr, so a null there is refused for its type instead of as missing.
bool absent(const pelko_json_value* v) {
    return v == nullptr || v->kind == PELKO_JSON_NULL;
}

// A word of a closed table; `found` false for any other word.
template <std::size_t N>
std::uint32_t wordOf(const NamedEntry (&table)[N], const pelko_native_bytes& word, bool* found) {
    const NamedEntry entry = table_find(table, word.data, lengthOf(word));
    *found = entry.name != nullptr;
    // For a word outside the table this is just what the nameless entry carries, so a caller that
    // must refuse unknown words has to test `found`.
    return entry.value;
}

// Never fails: a word outside the table gives 8, the same as "provider_unavailable" itself, so one
// unfamiliar code does not cost the caller the whole status.
std::uint32_t failureCode(const pelko_native_bytes& word) {
    for (std::uint32_t i = 0; i < std::size(kFailureCodes); ++i) {
        if (sameBytes(word, kFailureCodes[i]))
            return i;
    }
    return kProviderUnavailable; // a code this client does not know yet
}

// A required string member: MissingMember, WrongType.
std::uint32_t requiredText(const pelko_json_value* object, const char* name,
                           pelko_native_bytes* out) {
    const pelko_json_value* v = json_member(object, name);
    if (v == nullptr)
        return PELKO_JSON_MISSING;
    if (v->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *out = bytesOf(v);
    return 0;
}

// An optional string member (absent or null: not present): WrongType.
std::uint32_t optionalText(const pelko_json_value* object, const char* name,
                           pelko_native_bytes* out, bool* present) {
    const pelko_json_value* v = json_member(object, name);
    *present = false;
    *out = {nullptr, 0};
    if (absent(v))
        return 0;
    if (v->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *out = bytesOf(v);
    *present = true;
    return 0;
}

// Reads v without a null test, so callers rule out nullptr first. On refusal `out` keeps its
// value.
bool nonNegative(const pelko_json_value* v, std::int64_t* out) {
    if (v->kind != PELKO_JSON_INTEGER || v->integer < 0)
        return false;
    *out = v->integer;
    return true;
}

// A null value counts as present but not an integer, so it gives InvalidNumber, not Missing.
std::uint32_t requiredTime(const pelko_json_value* object, const char* name, std::int64_t* out) {
    const pelko_json_value* v = json_member(object, name);
    if (v == nullptr)
        return PELKO_JSON_MISSING;
    return nonNegative(v, out) ? 0 : PELKO_ACCOUNT_INVALID_NUMBER;
}

// When the member is absent `out` is left as it was, unlike optionalText, which clears its output.
// Callers set a default beforehand or look at `present`.
std::uint32_t optionalTime(const pelko_json_value* object, const char* name, std::int64_t* out,
                           std::uint32_t* present) {
    const pelko_json_value* v = json_member(object, name);
    *present = 0;
    if (absent(v))
        return 0;
    if (!nonNegative(v, out))
        return PELKO_ACCOUNT_INVALID_NUMBER;
    *present = 1;
    return 0;
}

// Either empty or exactly 32 lowercase hex digits. The member itself is still required: readHealth
// takes "" but refuses a health object without it.
bool correlationValid(const pelko_native_bytes& text) {
    if (text.length == 0)
        return true;
    if (text.length != 32)
        return false;
    for (std::size_t i = 0; i < 32; ++i) {
        if (lowerHexDigit(text.data[i]) < 0)
            return false;
    }
    return true;
}

// One to 64 characters, each a lowercase letter or an underscore: "rate_limited" passes, while
// "http_429" fails on its digits.
bool reasonValid(const pelko_native_bytes& text) {
    if (text.length < 1 || text.length > 64)
        return false;
    for (std::size_t i = 0; i < lengthOf(text); ++i) {
        const std::uint8_t c = text.data[i];
        if (!((c >= 'a' && c <= 'z') || c == '_'))
            return false;
    }
    return true;
}

std::uint32_t readRuntimeLimit(const pelko_json_value* v, pelko_account_status* s) {
    if (absent(v))
        return 0;
    if (v->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    // The times go straight into s, even if the second one then fails. That does no harm, since
    // accountStatusRead drops its local s on any error.
    std::uint32_t error = requiredTime(v, "retry_at", &s->retry_at);
    if (error == 0)
        error = optionalTime(v, "resets_at", &s->resets_at, &s->has_resets_at);
    s->has_runtime_limit = error == 0 ? 1 : 0;
    return error;
}

std::uint32_t readHealth(const pelko_json_value* v, pelko_account_status* s) {
    if (absent(v))
        return 0;
    if (v->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    // checked_at is tested ahead of the other members, so its absence or wrong type is the error
    // told even when others are bad too.
    const pelko_json_value* checked = json_member(v, "checked_at");
    if (checked == nullptr)
        return PELKO_JSON_MISSING;
    if (checked->kind != PELKO_JSON_INTEGER)
        return PELKO_ACCOUNT_INVALID_HEALTH;
    pelko_native_bytes code{}, operation{}, provider{};
    bool has_provider = false, has_reason = false, has_message = false;
    std::uint32_t error = requiredText(v, "code", &code);
    if (error == 0)
        error = requiredText(v, "operation", &operation);
    if (error == 0)
        error = optionalText(v, "provider", &provider, &has_provider);
    if (error == 0)
        error = requiredText(v, "correlation", &s->correlation);
    if (error == 0)
        error = optionalText(v, "reason", &s->reason, &has_reason);
    if (error == 0)
        error = optionalText(v, "provider_message", &s->provider_message, &has_message);
    if (error != 0)
        return error;
    // Contents are judged only once every member has been read with the right type, so a
    // provider_message of the wrong type is reported before a negative checked_at. The message may
    // be empty, but a reason that is present needs at least one character.
    if (checked->integer < 0 || !correlationValid(s->correlation) ||
        (has_reason && !reasonValid(s->reason)) ||
        (has_message && !printableText(s->provider_message, 0, 192))) {
        return PELKO_ACCOUNT_INVALID_HEALTH;
    }
    bool known = false;
    s->checked_at = checked->integer;
    s->health_code = failureCode(code);
    // Here `known` is not looked at: unlike authentication and capacity, an unfamiliar operation
    // or provider does not refuse the status. An absent provider becomes 0, the number of
    // "unknown".
    s->operation = wordOf(kOperations, operation, &known);
    s->provider = has_provider ? wordOf(kProviders, provider, &known) : 0;
    s->has_health = 1;
    return 0;
}

// A required identity text, read and tested at once.
std::uint32_t identityText(const pelko_json_value* v, const char* name, std::size_t max,
                           pelko_native_bytes* out) {
    if (const std::uint32_t error = requiredText(v, name, out); error != 0)
        return error;
    return printableText(*out, 1, max) ? 0 : PELKO_ACCOUNT_INVALID_TEXT;
}

std::uint32_t readIdentity(const pelko_json_value* v, pelko_account_status* s) {
    if (absent(v))
        return 0;
    if (v->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    std::uint32_t error = identityText(v, "subject", 128, &s->subject);
    if (error == 0)
        error = identityText(v, "workspace", 128, &s->workspace);
    bool has_email = false, has_plan = false, has_label = false;
    if (error == 0)
        error = optionalText(v, "email", &s->email, &has_email);
    if (error == 0)
        error = optionalText(v, "plan", &s->plan, &has_plan);
    if (error != 0)
        return error;
    // The types of email and plan are both settled before either text is tested, while
    // workspace_label is read only afterwards. With a bad email text and a label of the wrong
    // type, the answer is therefore InvalidText.
    if ((has_email && !printableText(s->email, 1, 256)) ||
        (has_plan && !printableText(s->plan, 1, 64))) {
        return PELKO_ACCOUNT_INVALID_TEXT;
    }
    if ((error = optionalText(v, "workspace_label", &s->workspace_label, &has_label)) != 0)
        return error;
    if (has_label && !printableText(s->workspace_label, 1, 256))
        return PELKO_ACCOUNT_INVALID_TEXT;
    s->has_identity = 1;
    return 0;
}

// Reads one window into `w`. `s` must already hold the status's own observed_at and fresh_until,
// which stand in for missing ones, and `earlier` holds the windows finished so far, for the rule
// that keys are unique.
std::uint32_t readWindow(const pelko_json_value* v, const pelko_account_status& s,
                         const pelko_account_window_entry* earlier, std::size_t earlier_count,
                         pelko_account_window_entry* w) {
    if (v->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    std::uint32_t error = requiredText(v, "key", &w->key);
    if (error == 0 && !printableText(w->key, 1, 256))
        error = PELKO_ACCOUNT_INVALID_TEXT;
    if (error == 0)
        error = requiredText(v, "label", &w->label);
    if (error == 0 && !printableText(w->label, 1, 128))
        error = PELKO_ACCOUNT_INVALID_TEXT;
    pelko_native_bytes capacity{};
    if (error == 0)
        error = requiredText(v, "capacity", &capacity);
    if (error != 0)
        return error;
    bool known = false;
    w->capacity = wordOf(kCapacities, capacity, &known);
    if (!known)
        return PELKO_ACCOUNT_UNKNOWN_WORD;
    // Keys are compared byte for byte, and a repeated key is told as InvalidNumber, not with a
    // code of its own.
    for (std::size_t i = 0; i < earlier_count; ++i) {
        if (sameBytes(earlier[i].key, w->key))
            return PELKO_ACCOUNT_INVALID_NUMBER;
    }
    std::int64_t used = 0, seconds = 0, retry = 0;
    std::uint32_t has_retry = 0, has_observed = 0, has_fresh = 0;
    error = optionalTime(v, "used_basis_points", &used, &w->has_used_basis_points);
    // This bound also makes the later cast to 32 bits lossless.
    if (error == 0 && used > 100000000)
        error = PELKO_ACCOUNT_INVALID_NUMBER;
    if (error == 0)
        error = optionalTime(v, "window_seconds", &seconds, &w->has_window_seconds);
    if (error == 0)
        error = optionalTime(v, "resets_at", &w->resets_at, &w->has_resets_at);
    if (error == 0)
        error = optionalTime(v, "retry_at", &retry, &has_retry);
    if (error == 0)
        error = optionalTime(v, "observed_at", &w->observed_at, &has_observed);
    if (error == 0)
        error = optionalTime(v, "fresh_until", &w->fresh_until, &has_fresh);
    if (error != 0)
        return error;
    w->used_basis_points = static_cast<std::uint32_t>(used);
    w->window_seconds = static_cast<std::uint64_t>(seconds);
    // A window without its own times takes the status's. The order test below runs on the result:
    // with a status observed at 100, a window giving only fresh_until 50 is refused, while one
    // giving 100 passes.
    if (has_observed == 0)
        w->observed_at = s.observed_at;
    if (has_fresh == 0)
        w->fresh_until = s.fresh_until;
    if (w->fresh_until < w->observed_at)
        return PELKO_ACCOUNT_INVALID_NUMBER;
    // Only the type is tested; the value is not kept in `w`.
    const pelko_json_value* routes = json_member(v, "routes_tasks");
    if (!absent(routes) && routes->kind != PELKO_JSON_BOOL)
        return PELKO_ACCOUNT_INVALID_NUMBER;
    return 0;
}

std::uint32_t readWindows(const pelko_json_value* v, Arena& arena, pelko_account_status* s) {
    if (v == nullptr)
        return PELKO_JSON_MISSING;
    // The count is bounded before any arena space is taken. A value that is not an array gets the
    // same OverLimit answer as one that is too long.
    if (v->kind != PELKO_JSON_ARRAY || v->count > PELKO_ACCOUNTS_MAX_WINDOWS)
        return PELKO_ACCOUNT_OVER_LIMIT;
    pelko_account_window_entry* windows = nullptr;
    if (!takeArray(arena, v->count, &windows))
        return PELKO_JSON_SCRATCH_FULL;
    std::size_t n = 0;
    // `n` is both the slot being filled and the number of finished windows before it, so
    // readWindow never compares a key with its own slot.
    for (const pelko_json_value* e = v->child; e != nullptr; e = e->next, ++n) {
        if (const std::uint32_t error = readWindow(e, *s, windows, n, &windows[n]); error != 0)
            return error;
    }
    // Set only after every window has passed. The entries lie in the arena, so its memory must
    // outlive the use of the status.
    s->windows = windows;
    s->window_count = n;
    return 0;
}

std::uint32_t readCredits(const pelko_json_value* v, pelko_account_status* s) {
    if (absent(v))
        return 0;
    // A whole number past 64 bits is over the limit like any past 32.
    if (v->kind == PELKO_JSON_BIG_INTEGER && v->length > 0 && v->text[0] != '-')
        return PELKO_ACCOUNT_OVER_LIMIT;
    std::int64_t credits = 0;
    if (!nonNegative(v, &credits))
        return PELKO_ACCOUNT_INVALID_NUMBER;
    // 4294967295 is the largest value that fits the 32-bit field; 4294967296 is OverLimit.
    // Negative numbers, big ones included, have already been answered with InvalidNumber.
    if (credits > 4294967295)
        return PELKO_ACCOUNT_OVER_LIMIT;
    s->reset_credits = static_cast<std::uint32_t>(credits);
    s->has_reset_credits = 1;
    return 0;
}

} // namespace

// Everything is gathered in a local status and copied to `out` only at the end, so on any error
// `out` is untouched, though arena space may already be taken. The readers run in a fixed order
// and the first error stops the rest, so that order decides which fault is reported.
std::uint32_t accountStatusRead(const pelko_json_value* v, Arena& arena,
                                pelko_account_status* out) {
    if (v == nullptr || v->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    pelko_account_status s{};
    pelko_native_bytes authentication{};
    std::uint32_t error = requiredText(v, "authentication", &authentication);
    if (error != 0)
        return error;
    bool known = false;
    s.authentication = wordOf(kAuthentication, authentication, &known);
    if (!known)
        return PELKO_ACCOUNT_UNKNOWN_WORD;
    // Both times must be read before the windows, which fall back on them.
    error = requiredTime(v, "observed_at", &s.observed_at);
    if (error == 0)
        error = requiredTime(v, "fresh_until", &s.fresh_until);
    if (error == 0)
        error = readRuntimeLimit(json_member(v, "runtime_limit"), &s);
    if (error == 0)
        error = readHealth(json_member(v, "health"), &s);
    // Tested after the runtime limit and health, so their errors come first, but before the
    // windows: a window that takes both times from the status then meets its own order test.
    if (error == 0 && s.observed_at > s.fresh_until)
        error = PELKO_ACCOUNT_INVALID_NUMBER;
    if (error == 0)
        error = readIdentity(json_member(v, "identity"), &s);
    if (error == 0)
        error = readWindows(json_member(v, "windows"), arena, &s);
    if (error == 0)
        error = readCredits(json_member(v, "reset_credits"), &s);
    if (error != 0)
        return error;
    const pelko_json_value* paid = json_member(v, "paid_usage_active");
    if (!absent(paid)) {
        if (paid->kind != PELKO_JSON_BOOL)
            return PELKO_ACCOUNT_INVALID_NUMBER;
        // The separate flag lets a caller tell an explicit false from a member that was absent or
        // null.
        s.paid_usage_active = paid->integer != 0 ? 1 : 0;
        s.has_paid_usage_active = 1;
    }
    *out = s;
    return 0;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" uint32_t pelko_account_status_read(const pelko_json_value* value, void* arena,
                                              size_t arena_length, pelko_account_status* status) {
    // Only the output and the arena range are checked here; a null `value` goes through and comes
    // back as NotObject.
    if (status == nullptr || !range_ok(arena, arena_length))
        return PELKO_JSON_BAD_ARGUMENT;
    Arena region{static_cast<std::uint8_t*>(arena), arena_length};
    return accountStatusRead(value, region, status);
}

// The inverse of failureCode for the table's words. The code is unsigned, so one bound is enough:
// 19 gives "credential_uncertain", 20 and above give nullptr.
extern "C" const char* pelko_account_failure_code_name(uint32_t code) {
    return code < std::size(kFailureCodes) ? kFailureCodes[code] : nullptr;
}
