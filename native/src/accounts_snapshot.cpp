// The host's accounts reply: checked against the request and the host, read strictly, and laid
// out as fixed records in the caller's area. Texts point into the parsed reply or the core's
// constant tables; only the arrays are built anew.
#include "accounts_internal.h"
#include "login_prompt.h"

#include <pelko/identifier.h>

// These records are read through the C interface, so a field that is added, resized or moved has
// to stop the build here, before a caller reads the wrong bytes. The numbers assume 64-bit
// pointers.
static_assert(sizeof(pelko_account_window_entry) == 88 &&
              offsetof(pelko_account_window_entry, window_seconds) == 40 &&
              offsetof(pelko_account_window_entry, resets_at) == 56 &&
              offsetof(pelko_account_window_entry, fresh_until) == 80);
static_assert(sizeof(pelko_account_status) == 232 &&
              offsetof(pelko_account_status, windows) == 200);
// Three 16-byte identifiers (request id, correlation and host) fill bytes 0 to 47, and the request
// id's text takes the last 16, which makes 64.
static_assert(sizeof(pelko_accounts_reply_context) == 64 &&
              offsetof(pelko_accounts_reply_context, request_id_text) == 48);
static_assert(sizeof(pelko_accounts_account_entry) == 232 &&
              offsetof(pelko_accounts_account_entry, subject) == 64 &&
              offsetof(pelko_accounts_account_entry, reset_credits) == 144 &&
              offsetof(pelko_accounts_account_entry, usage_page) == 168 &&
              offsetof(pelko_accounts_account_entry, checked_at) == 208 &&
              offsetof(pelko_accounts_account_entry, correlation) == 216);
static_assert(sizeof(pelko_accounts_account_extra) == 48);
// Two texts (32 bytes), the members with their count (16) and two flags (8) reach offset 56, where
// the projects start; that pointer and its count end the record at 72. The positional initialiser
// in readReply depends on this field order.
static_assert(sizeof(pelko_accounts_pool_entry) == 72 &&
              offsetof(pelko_accounts_pool_entry, projects) == 56);
static_assert(sizeof(pelko_accounts_launch_choice) == 56);
static_assert(sizeof(pelko_accounts_snapshot) == 176 &&
              offsetof(pelko_accounts_snapshot, login_account) == 40 &&
              offsetof(pelko_accounts_snapshot, prompt_url) == 88 &&
              offsetof(pelko_accounts_snapshot, expires_at) == 128 &&
              offsetof(pelko_accounts_snapshot, secret_input) == 144 &&
              offsetof(pelko_accounts_snapshot, login_attempt) == 160);

namespace pelko::native {
namespace {

// A missing member and a JSON null count as the same thing. The pointer is tested first, so a
// json_member result can be passed in unchecked.
bool absent(const pelko_json_value* v) {
    return v == nullptr || v->kind == PELKO_JSON_NULL;
}

// What a reply may do with the health check's outcome, from its code and operation.
std::uint32_t recoveryOf(std::uint32_t code, std::uint32_t operation) {
    // The operation matters only for codes 7, 8, 16, 17 and 18: code 7 under operation 1 gives 7,
    // while the same code under operation 0 gives 1.
    switch (code) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 2:
    case 3:
    case 9:
        return 3;
    case 4:
        return 4;
    case 5:
    case 10:
    case 11:
        return 5;
    case 6:
        return 6;
    case 7:
    case 8:
    case 16:
    case 17:
    case 18:
        return operation == 1 || operation == 2 ? 7 : 1;
    case 15:
        return 1;
    // Codes 12, 13, 14 and anything above 18 land here, so a new code yields 7 until it gets a
    // case of its own.
    default: // login_failed, logout_failed, cancelled, credential_uncertain
        return 7;
    }
}

// Accepts an absolute path of 1 to 4,096 bytes without control characters: "/opt/tool" passes,
// "opt/tool" does not. Bytes from 0x80 up pass, as UTF-8 is not checked here.
bool executableValid(const pelko_native_bytes& path) {
    // The length test has to come first, because an empty path has no first byte to read.
    if (path.length < 1 || path.length > 4096 || path.data[0] != '/')
        return false;
    for (std::size_t i = 0; i < lengthOf(path); ++i) {
        if (path.data[i] < 0x20 || path.data[i] == 0x7f)
            return false;
    }
    return true;
}

// Both arrays are indexed by an account's position in the configuration, not by the order of the
// reply's status list. A null status means the reply gave none for that account.
struct Statuses {
    const pelko_account_status* status[PELKO_ACCOUNTS_MAX_ACCOUNTS] = {};
    pelko_native_bytes executable[PELKO_ACCOUNTS_MAX_ACCOUNTS] = {};
};

// Reads one element of the status list and files it under its account. The element's shape is
// checked before its id is looked up, so a malformed snapshot reports its own error even when the
// id is unknown.
std::uint32_t readStatusElement(const pelko_json_value* e, Arena& arena,
                                const pelko_account_configuration& c, Statuses* out) {
    if (e->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    const pelko_json_value* id = json_member(e, "id");
    if (id == nullptr)
        return PELKO_JSON_MISSING;
    if (id->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    const pelko_json_value* snapshot = json_member(e, "snapshot");
    if (snapshot == nullptr)
        return PELKO_JSON_MISSING;
    // The record comes from the arena because the pointer kept in Statuses has to outlive this
    // call.
    auto* status = takeArray<pelko_account_status>(arena, 1);
    if (status == nullptr)
        return PELKO_JSON_SCRATCH_FULL;
    if (const std::uint32_t error = accountStatusRead(snapshot, arena, status); error != 0)
        return error;
    const pelko_json_value* executable = json_member(e, "executable");
    pelko_native_bytes path{nullptr, 0};
    // No executable is allowed and leaves an empty path, but an empty string is refused by
    // executableValid.
    if (!absent(executable)) {
        if (executable->kind != PELKO_JSON_STRING)
            return PELKO_JSON_WRONG_TYPE;
        path = bytesOf(executable);
        if (!executableValid(path))
            return PELKO_ACCOUNT_INVALID_REPLY;
    }
    const pelko_account_config_account* account = accountFind(c, bytesOf(id));
    if (account == nullptr)
        return PELKO_ACCOUNT_INVALID_REPLY;
    // accountFind returns a pointer into c.accounts, so the subtraction gives the account's index.
    const auto at = static_cast<std::size_t>(account - c.accounts);
    // A filled place means the same id came twice. Refusing it is also what lets the count check
    // in readStatuses prove that no account was left out.
    if (out->status[at] != nullptr)
        return PELKO_ACCOUNT_INVALID_REPLY;
    out->status[at] = status;
    out->executable[at] = path;
    return 0;
}

// The list may be missing altogether, which leaves every status null. When present it has to cover
// each configured account exactly once.
std::uint32_t readStatuses(const pelko_json_value* v, Arena& arena,
                           const pelko_account_configuration& c, Statuses* out) {
    if (absent(v))
        return 0;
    if (v->kind != PELKO_JSON_ARRAY)
        return PELKO_JSON_WRONG_TYPE;
    // Equal counts, known ids and no duplicates together mean full coverage: with 3 accounts, 3
    // elements that each fill a different place leave none empty.
    if (v->count != c.account_count)
        return PELKO_ACCOUNT_INVALID_REPLY;
    for (const pelko_json_value* e = v->child; e != nullptr; e = e->next) {
        if (const std::uint32_t error = readStatusElement(e, arena, c, out); error != 0)
            return error;
    }
    return 0;
}

// An optional string member at the top of the reply; `present` false when absent or null.
std::uint32_t optionalTop(const pelko_json_value* root, const char* name, pelko_native_bytes* out,
                          bool* present) {
    // An empty string counts as present with length 0, so it still goes through the caller's
    // checks, unlike a missing member.
    const pelko_json_value* v = json_member(root, name);
    *present = false;
    if (absent(v))
        return 0;
    if (v->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *out = bytesOf(v);
    *present = true;
    return 0;
}

// Joins one configured account with its status. Both output records must arrive zeroed, since the
// early returns leave the remaining fields untouched and those zeros are what the caller sees.
void fillAccount(const pelko_account_config_account& a, const pelko_account_status* s,
                 const pelko_native_bytes& executable, pelko_accounts_account_entry* e,
                 pelko_accounts_account_extra* x) {
    e->id = a.id;
    e->adapter = a.adapter;
    e->label = a.label;
    e->enabled = a.enabled;
    e->exclusive_credentials = a.exclusive_credentials;
    const AdapterRow* adapter = adapterRowFind(a.adapter);
    e->usage_page = adapter != nullptr ? adapter->usage_page : pelko_native_bytes{nullptr, 0};
    x->executable = executable;
    // This stays the reason when there is no status or no health check; the health part below
    // replaces it.
    x->reason = bytesOf("none");
    if (s == nullptr)
        return;
    e->authentication = s->authentication;
    // Without an identity the four texts stay empty, whatever the status record holds in them.
    if (s->has_identity != 0) {
        e->subject = s->subject;
        e->workspace = s->workspace;
        e->email = s->email;
        e->plan = s->plan;
    }
    e->observed_at = s->observed_at;
    e->fresh_until = s->fresh_until;
    e->reset_credits = s->reset_credits;
    e->has_reset_credits = s->has_reset_credits;
    e->windows = s->windows;
    e->window_count = s->window_count;
    e->paid_usage_active = s->paid_usage_active;
    e->has_paid_usage_active = s->has_paid_usage_active;
    if (s->has_health == 0)
        return;
    e->health_code = s->health_code;
    e->operation = s->operation;
    e->recovery = recoveryOf(s->health_code, s->operation);
    e->checked_at = s->checked_at;
    e->correlation = s->correlation;
    // A health check without its own reason text falls back to the name of its code, so the reason
    // is not simply left blank.
    x->reason =
        s->reason.length > 0 ? s->reason : bytesOf(pelko_account_failure_code_name(s->health_code));
    x->provider_message = s->provider_message;
}

// The choices of a configuration that has passed the rules.
std::uint32_t launchChoices(const pelko_account_configuration& c, Arena& arena,
                            const pelko_accounts_launch_choice** choices, std::uint64_t* count) {
    pelko_accounts_launch_choice* out = nullptr;
    // Room is taken for the largest possible result, and the count then reports how much was used.
    // With 3 accounts, one of them disabled, and a pool whose members are all disabled, 4 records
    // are reserved and 2 counted. No accounts and no pools gives a null array and count 0.
    if (!takeArray(arena, c.account_count + c.pool_count, &out))
        return PELKO_JSON_SCRATCH_FULL;
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < c.account_count; ++i) {
        const auto& a = c.accounts[i];
        // The adapter lookup is used without a null test, which is why the configuration must have
        // passed the rules before this function runs.
        if (a.enabled != 0)
            out[n++] = {a.id, a.label, adapterRowFind(a.adapter)->row.provider, 0};
    }
    for (std::uint64_t i = 0; i < c.pool_count; ++i) {
        const auto& p = c.pools[i];
        bool offered = false;
        // One enabled member is enough to offer a pool, and the search stops at the first one
        // found.
        for (std::uint64_t m = 0; m < p.member_count && !offered; ++m)
            offered = accountFind(c, p.members[m])->enabled != 0;
        if (offered) {
            // An offered pool has at least one member, so the first exists. It supplies the
            // provider even when it is itself disabled. The closing 1 marks a pool, where accounts
            // carry 0.
            const auto* first = accountFind(c, p.members[0]);
            out[n++] = {p.id, p.label, adapterRowFind(first->adapter)->row.provider, 1};
        }
    }
    *choices = out;
    *count = n;
    return 0;
}

// Confirms that the reply belongs to this request and this host before reading the configuration,
// then resolves statuses and sign-in details against that configuration. The snapshot is assigned
// only as the last step, so a failure leaves the caller's record as it was, though the arena may
// already have been written.
std::uint32_t readReply(const pelko_accounts_reply_context& context, const std::uint8_t* reply,
                        std::size_t length, Arena& arena, pelko_accounts_snapshot* out) {
    // The request id and the correlation must be the same 16 bytes; a mismatch is refused before
    // any parsing.
    if (length > PELKO_ACCOUNTS_REPLY_MAX ||
        std::memcmp(context.request_id, context.correlation, 16) != 0) {
        return PELKO_ACCOUNT_INVALID_REPLY;
    }
    const pelko_json_value* root = nullptr;
    if (const std::uint32_t error =
            json_parse_value(arena, reply, length, PELKO_ACCOUNTS_REPLY_MAX, &root);
        error != 0) {
        return error;
    }
    if (root->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    const pelko_json_value* id = json_member(root, "id");
    if (id == nullptr)
        return PELKO_JSON_MISSING;
    if (id->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    if (!sameBytes(bytesOf(id), context.request_id_text))
        return PELKO_ACCOUNT_INVALID_REPLY;
    const pelko_json_value* ok = json_member(root, "ok");
    if (ok == nullptr)
        return PELKO_JSON_MISSING;
    // A reply with "ok" false is refused like a malformed one, so nothing else in it is read.
    if (ok->kind != PELKO_JSON_BOOL || ok->integer == 0)
        return PELKO_ACCOUNT_INVALID_REPLY;
    const pelko_json_value* host = json_member(root, "host");
    if (host == nullptr)
        return PELKO_JSON_MISSING;
    if (host->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    std::uint8_t host_bytes[16];
    // The host is written as 32 lowercase hex digits, two for each of its 16 bytes; uppercase
    // digits are refused.
    if (host->length != 32 || !readLowerHex(host->text, 16, host_bytes))
        return PELKO_ERROR_INVALID_IDENTIFIER;
    // A well-formed but different host has its own error, which accountsStatus turns into
    // PELKO_WRONG_TARGET rather than PELKO_BAD_ARGUMENT.
    if (std::memcmp(host_bytes, context.host, 16) != 0)
        return PELKO_ACCOUNT_WRONG_HOST;
    const pelko_json_value* configuration = json_member(root, "account_configuration");
    if (configuration == nullptr)
        return PELKO_JSON_MISSING;
    pelko_account_configuration c{};
    // From here to the shared return, each step runs only while error is 0, so the first failure
    // is the one reported.
    std::uint32_t error = configurationRead(configuration, arena, &c);
    Statuses statuses;
    if (error == 0)
        error = readStatuses(json_member(root, "account_statuses"), arena, c, &statuses);
    pelko_native_bytes login_account{nullptr, 0}, login_attempt{nullptr, 0};
    bool has_account = false, has_attempt = false;
    if (error == 0)
        error = optionalTop(root, "login_account", &login_account, &has_account);
    // A sign-in can only name an account that the same reply configures.
    if (error == 0 && has_account && accountFind(c, login_account) == nullptr)
        error = PELKO_ACCOUNT_INVALID_REPLY;
    if (error == 0)
        error = optionalTop(root, "login_attempt", &login_attempt, &has_attempt);
    if (error == 0 && has_attempt && !identifierValid(login_attempt))
        error = PELKO_ACCOUNT_INVALID_REPLY;
    const pelko_json_value* prompt_value = json_member(root, "login_prompt");
    LoginPrompt prompt{};
    const bool has_prompt = !absent(prompt_value);
    // The prompt reader gets null when the reply names no sign-in account, which keeps that case
    // apart from an empty name.
    if (error == 0 && has_prompt)
        error = loginPromptRead(prompt_value, has_account ? &login_account : nullptr, c, &prompt);
    if (error != 0)
        return error;

    pelko_accounts_snapshot s{};
    pelko_accounts_account_entry* accounts = nullptr;
    pelko_accounts_account_extra* extras = nullptr;
    pelko_accounts_pool_entry* pools = nullptr;
    pelko_account_adapter* adapters = nullptr;
    // takeArray succeeds for a count of 0 with a null pointer, so a host without accounts or pools
    // is no error. The records come zeroed, as fillAccount requires.
    if (!takeArray(arena, c.account_count, &accounts) ||
        !takeArray(arena, c.account_count, &extras) || !takeArray(arena, c.pool_count, &pools) ||
        !takeArray(arena, PELKO_ACCOUNTS_ADAPTERS, &adapters)) {
        return PELKO_JSON_SCRATCH_FULL;
    }
    for (std::uint64_t i = 0; i < c.account_count; ++i)
        fillAccount(c.accounts[i], statuses.status[i], statuses.executable[i], &accounts[i],
                    &extras[i]);
    for (std::uint64_t i = 0; i < c.pool_count; ++i) {
        const auto& p = c.pools[i];
        // The members and projects are not copied again: the entry points at the arrays that
        // configurationRead produced.
        pools[i] = {p.id,
                    p.label,
                    p.members,
                    p.member_count,
                    p.allow_unknown_capacity,
                    p.default_for_host,
                    p.projects,
                    p.project_count};
    }
    // Only the public part of each row is copied; the sign-in kind and the login provider stay
    // inside the core.
    for (std::uint32_t i = 0; i < PELKO_ACCOUNTS_ADAPTERS; ++i)
        adapters[i] = adapterRows()[i].row;
    // The configuration was checked as it was read, so the choices need no second check.
    if ((error = launchChoices(c, arena, &s.launch_choices, &s.launch_choice_count)) != 0)
        return error;
    s.revision = c.revision;
    s.accounts = accounts;
    s.account_count = c.account_count;
    s.pools = pools;
    s.pool_count = c.pool_count;
    s.login_account = login_account;
    s.adapters = adapters;
    s.adapter_count = PELKO_ACCOUNTS_ADAPTERS;
    s.extras = extras;
    if (has_prompt) {
        s.prompt_url = prompt.url;
        s.user_code = prompt.user_code;
        s.expects_code = prompt.expects_code;
        s.expires_at = prompt.expires_at;
        s.expires_in_ms = prompt.expires_in_ms;
        s.secret_input = prompt.secret_input;
    }
    // The attempt at the top of the reply wins over the one inside the prompt. With neither, the
    // text stays empty.
    s.login_attempt = has_attempt  ? login_attempt
                      : has_prompt ? prompt.login_attempt
                                   : login_attempt;
    *out = s;
    return 0;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Returns the detailed error number, where pelko_accounts_snapshot_read maps its outcome to a
// pelko_status.
extern "C" uint32_t pelko_account_launch_choices(const pelko_account_configuration* configuration,
                                                 void* arena, size_t arena_length,
                                                 const pelko_accounts_launch_choice** choices,
                                                 uint64_t* count) {
    if (configuration == nullptr || choices == nullptr || count == nullptr ||
        !range_ok(arena, arena_length)) {
        return PELKO_JSON_BAD_ARGUMENT;
    }
    // launchChoices follows account and adapter lookups without null tests, so a configuration
    // from the caller is validated first.
    if (const std::uint32_t error = pelko_account_configuration_validate(configuration);
        error != 0) {
        return error;
    }
    Arena region{static_cast<std::uint8_t*>(arena), arena_length};
    return launchChoices(*configuration, region, choices, count);
}

extern "C" pelko_status pelko_accounts_snapshot_read(const pelko_accounts_reply_context* context,
                                                     const uint8_t* reply, ptrdiff_t reply_length,
                                                     uint8_t* area, ptrdiff_t area_length,
                                                     pelko_accounts_snapshot* snapshot) {
    // The null tests stand before the last range check because that one reads through context.
    if (context == nullptr || snapshot == nullptr || !range_ok(reply, reply_length) ||
        !range_ok(area, area_length) ||
        !range_ok(context->request_id_text.data, context->request_id_text.length)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Parsing writes into the area while the reply and the context are still being read, so
    // neither the area nor the snapshot may share bytes with them.
    const Range inputs[] = {
        {context, sizeof *context},
        {reply, usize(reply_length)},
        {context->request_id_text.data, usize(context->request_id_text.length)}};
    const Range written[] = {{area, usize(area_length)}, {snapshot, sizeof *snapshot}};
    if (!writableApart(written, inputs))
        return PELKO_BAD_ARGUMENT;
    Arena region{area, usize(area_length)};
    // A full arena comes back as PELKO_OUTPUT_TOO_SMALL, so a caller can tell that a larger area
    // is needed.
    return accountsStatus(readReply(*context, reply, usize(reply_length), region, snapshot));
}
