/* Provider accounts: the configuration's rules and document, the account command bodies, and the
 * strict reader of a host's accounts reply with its per-account statuses and sign-in prompt.
 *
 * Every entry takes a caller arena and allocates nothing else; texts of the records point into
 * the input, the arena or the core's constant tables. The helpers below the entries answer
 * internal error numbers (0 for success) in the number space of json_input.h. */
#ifndef PELKO_ACCOUNTS_H
#define PELKO_ACCOUNTS_H

#include <pelko/json_input.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_ACCOUNTS_MAX_ACCOUNTS 32u
#define PELKO_ACCOUNTS_MAX_POOLS 16u
#define PELKO_ACCOUNTS_MAX_MEMBERS 32u
#define PELKO_ACCOUNTS_MAX_PROJECTS 32u
#define PELKO_ACCOUNTS_MAX_WINDOWS 16u
#define PELKO_ACCOUNTS_DOCUMENT_MAX 32768u
#define PELKO_ACCOUNTS_BODY_MAX 65536u
#define PELKO_ACCOUNTS_REPLY_MAX 524288u
#define PELKO_ACCOUNTS_ADAPTERS 3u

/* Refusals of the accounts model, beside the shared kinds of json_input.h (NotAnObject,
 * MissingMember, WrongType, OutOfMemory, InvalidIdentifier). */
#define PELKO_ACCOUNT_OVER_LIMIT 180u
#define PELKO_ACCOUNT_INVALID_ACCOUNT_DATA 181u
#define PELKO_ACCOUNT_INVALID_POOL 182u
#define PELKO_ACCOUNT_UNKNOWN_ADAPTER 183u
#define PELKO_ACCOUNT_DUPLICATE_ACCOUNT 184u
#define PELKO_ACCOUNT_DUPLICATE_POOL 185u
#define PELKO_ACCOUNT_UNKNOWN_MEMBER 186u
#define PELKO_ACCOUNT_MIXED_ADAPTERS 187u
#define PELKO_ACCOUNT_INVALID_PROJECT_PATH 188u
#define PELKO_ACCOUNT_POOL_CONFLICT 189u
#define PELKO_ACCOUNT_UNKNOWN_KEY 190u
#define PELKO_ACCOUNT_OUTPUT_TOO_LARGE 191u
#define PELKO_ACCOUNT_INVALID_COMMAND_ID 192u
#define PELKO_ACCOUNT_WRONG_HOST 193u
#define PELKO_ACCOUNT_INVALID_REPLY 194u
#define PELKO_ACCOUNT_UNKNOWN_WORD 195u
#define PELKO_ACCOUNT_INVALID_NUMBER 196u
#define PELKO_ACCOUNT_INVALID_HEALTH 197u
#define PELKO_ACCOUNT_INVALID_TEXT 198u

/* Sign-in kinds of the adapter table. */
#define PELKO_ACCOUNT_SIGN_IN_DEVICE_CODE 0u
#define PELKO_ACCOUNT_SIGN_IN_AUTHORIZATION_CODE 1u
#define PELKO_ACCOUNT_SIGN_IN_API_KEY 2u

/* One row of the adapter table, with what every snapshot reports about it. */
typedef struct pelko_account_adapter {
    pelko_native_bytes id;
    pelko_native_bytes provider;
    uint32_t revision;
    uint32_t identity;
    uint32_t usage;
    uint32_t continuation;
} pelko_account_adapter;

/* The native account configuration; texts refer to the parsed document. */
typedef struct pelko_account_config_account {
    pelko_native_bytes id;
    pelko_native_bytes adapter;
    pelko_native_bytes label;
    uint32_t enabled;
    uint32_t exclusive_credentials;
} pelko_account_config_account;

typedef struct pelko_account_config_pool {
    pelko_native_bytes id;
    pelko_native_bytes label;
    const pelko_native_bytes* members;
    uint64_t member_count;
    const pelko_native_bytes* projects;
    uint64_t project_count;
    uint32_t allow_unknown_capacity;
    uint32_t default_for_host;
} pelko_account_config_pool;

typedef struct pelko_account_configuration {
    uint64_t revision;
    const pelko_account_config_account* accounts;
    uint64_t account_count;
    const pelko_account_config_pool* pools;
    uint64_t pool_count;
} pelko_account_configuration;

/* The rules every configuration passing through the core must meet; reads only. */
uint32_t pelko_account_configuration_validate(const pelko_account_configuration* configuration);

/* The adapter row for an id compared byte for byte, or null (UnknownAdapter). */
const pelko_account_adapter* pelko_account_adapter_lookup(const uint8_t* id, ptrdiff_t length);

/* An absolute path of 1 to 4,096 bytes without empty, "." or ".." components. */
uint32_t pelko_account_project_path_check(const uint8_t* path, ptrdiff_t length);

/* Reads a configuration document's value into `configuration`, its lists in `arena`; the result
 * has passed the rules. */
uint32_t pelko_account_configuration_read(const pelko_json_value* value, void* arena,
                                          size_t arena_length,
                                          pelko_account_configuration* configuration);

/* The document without one account: the account leaves every pool, a pool left empty is
 * dropped, and the rest is written in the fixed minified form. 1 for every refusal (also over a
 * limit), 2 for an arena or output that is too small; the length is written only on success. */
pelko_status pelko_account_configuration_remove(const uint8_t* document, ptrdiff_t document_length,
                                                const uint8_t* account_id,
                                                ptrdiff_t account_id_length, uint8_t* arena,
                                                ptrdiff_t arena_length, uint8_t* out,
                                                ptrdiff_t capacity, ptrdiff_t* out_length);

/* The command bodies. Each checks its texts, writes the body into the arena and copies it out;
 * the output length is 0 after any failure. 1 for a refused text, 2 for an arena or output that
 * is too small, 6 over a limit. */
#define PELKO_ACCOUNTS_ACTION_REFRESH 0u
#define PELKO_ACCOUNTS_ACTION_LOGIN 1u
#define PELKO_ACCOUNTS_ACTION_DISCONNECT 2u
#define PELKO_ACCOUNTS_ACTION_CANCEL 3u
#define PELKO_ACCOUNTS_ACTION_DEVICE_LOGIN 4u

pelko_status pelko_accounts_cancel_command(const uint8_t* command_id, ptrdiff_t command_id_length,
                                           const uint8_t* account_id, ptrdiff_t account_id_length,
                                           const uint8_t* attempt, ptrdiff_t attempt_length,
                                           uint8_t* arena, ptrdiff_t arena_length, uint8_t* out,
                                           ptrdiff_t capacity, ptrdiff_t* out_length);

pelko_status pelko_accounts_action_command(const uint8_t* command_id, ptrdiff_t command_id_length,
                                           uint32_t action, const uint8_t* account_id,
                                           ptrdiff_t account_id_length, uint8_t* arena,
                                           ptrdiff_t arena_length, uint8_t* out, ptrdiff_t capacity,
                                           ptrdiff_t* out_length);

pelko_status pelko_accounts_configure_command(const uint8_t* command_id,
                                              ptrdiff_t command_id_length, const uint8_t* document,
                                              ptrdiff_t document_length, uint8_t* arena,
                                              ptrdiff_t arena_length, uint8_t* out,
                                              ptrdiff_t capacity, ptrdiff_t* out_length);

/* The code form without an attempt writes no "login_attempt". */
pelko_status pelko_accounts_code_command(const uint8_t* command_id, ptrdiff_t command_id_length,
                                         const uint8_t* account_id, ptrdiff_t account_id_length,
                                         const uint8_t* code, ptrdiff_t code_length, uint8_t* arena,
                                         ptrdiff_t arena_length, uint8_t* out, ptrdiff_t capacity,
                                         ptrdiff_t* out_length);

/* The code form with an attempt, which must then be a valid id. */
pelko_status pelko_accounts_code_attempt_command(
    const uint8_t* command_id, ptrdiff_t command_id_length, const uint8_t* account_id,
    ptrdiff_t account_id_length, const uint8_t* code, ptrdiff_t code_length, const uint8_t* attempt,
    ptrdiff_t attempt_length, uint8_t* arena, ptrdiff_t arena_length, uint8_t* out,
    ptrdiff_t capacity, ptrdiff_t* out_length);

/* One usage window as the snapshot reports it; observed_at and fresh_until fall back to the
 * account status's own. Capacity: 0 unknown, 1 available, 2 exhausted. */
typedef struct pelko_account_window_entry {
    pelko_native_bytes key;
    pelko_native_bytes label;
    uint32_t used_basis_points;
    uint32_t has_used_basis_points;
    uint64_t window_seconds;
    uint32_t has_window_seconds;
    int64_t resets_at;
    uint32_t has_resets_at;
    uint32_t capacity;
    int64_t observed_at;
    int64_t fresh_until;
} pelko_account_window_entry;

/* What a host last observed of one account. */
typedef struct pelko_account_status {
    uint32_t authentication; /* disconnected 0, signed_in 1, identity_changed 2, unavailable 3,
                                reconnect_required 4 */
    uint32_t has_runtime_limit;
    int64_t observed_at;
    int64_t fresh_until;
    int64_t retry_at;
    int64_t resets_at;
    uint32_t has_resets_at;
    uint32_t has_health;
    int64_t checked_at;
    pelko_native_bytes correlation;
    pelko_native_bytes reason; /* empty when absent */
    pelko_native_bytes provider_message;
    uint32_t health_code;
    uint32_t operation; /* check 0, login 1, logout 2, admission 3, runtime 4 */
    uint32_t provider;  /* unknown 0, codex 1, claude 2, groq 3 */
    uint32_t has_identity;
    pelko_native_bytes subject;
    pelko_native_bytes workspace;
    pelko_native_bytes workspace_label;
    pelko_native_bytes email;
    pelko_native_bytes plan;
    pelko_account_window_entry* windows;
    uint64_t window_count;
    uint32_t reset_credits;
    uint32_t has_reset_credits;
    uint32_t paid_usage_active;
    uint32_t has_paid_usage_active;
} pelko_account_status;

/* Reads one account's "snapshot" object; windows are stored in the arena. */
uint32_t pelko_account_status_read(const pelko_json_value* value, void* arena, size_t arena_length,
                                   pelko_account_status* status);

/* The word of a failure code 0 to 19, or null. */
const char* pelko_account_failure_code_name(uint32_t code);

/* The sign-in page checks: a provider ("codex", "claude", "groq") and its page, an authorize
 * page's query (the bytes after the first "?") and a device code. 1 when accepted, else 0. */
uint32_t pelko_login_url_check(const uint8_t* provider, ptrdiff_t provider_length,
                               const uint8_t* url, ptrdiff_t url_length);
uint32_t pelko_login_query_check(const uint8_t* query, ptrdiff_t length);
uint32_t pelko_login_user_code_check(const uint8_t* code, ptrdiff_t length);

/* The request an accounts reply must answer. */
typedef struct pelko_accounts_reply_context {
    uint8_t host[16];
    uint8_t request_id[16];
    uint8_t correlation[16];
    pelko_native_bytes request_id_text;
} pelko_accounts_reply_context;

typedef struct pelko_accounts_account_entry {
    pelko_native_bytes id;
    pelko_native_bytes adapter;
    pelko_native_bytes label;
    uint32_t enabled;
    uint32_t authentication;
    uint32_t exclusive_credentials;
    pelko_native_bytes subject;
    pelko_native_bytes workspace;
    pelko_native_bytes email;
    pelko_native_bytes plan;
    int64_t observed_at;
    int64_t fresh_until;
    uint32_t reset_credits;
    uint32_t has_reset_credits;
    const pelko_account_window_entry* windows;
    uint64_t window_count;
    pelko_native_bytes usage_page;
    uint32_t paid_usage_active;
    uint32_t has_paid_usage_active;
    uint32_t health_code;
    uint32_t operation;
    uint32_t recovery;
    int64_t checked_at;
    pelko_native_bytes correlation;
} pelko_accounts_account_entry;

typedef struct pelko_accounts_account_extra {
    pelko_native_bytes reason; /* the health's reason, else its code's word; "none" without */
    pelko_native_bytes provider_message;
    pelko_native_bytes executable;
} pelko_accounts_account_extra;

typedef struct pelko_accounts_pool_entry {
    pelko_native_bytes id;
    pelko_native_bytes label;
    const pelko_native_bytes* members;
    uint64_t member_count;
    uint32_t allow_unknown_capacity;
    uint32_t default_for_host;
    const pelko_native_bytes* projects;
    uint64_t project_count;
} pelko_accounts_pool_entry;

typedef struct pelko_accounts_launch_choice {
    pelko_native_bytes id;
    pelko_native_bytes label;
    pelko_native_bytes provider;
    uint32_t is_pool;
} pelko_accounts_launch_choice;

typedef struct pelko_accounts_snapshot {
    uint64_t revision;
    const pelko_accounts_account_entry* accounts;
    uint64_t account_count;
    const pelko_accounts_pool_entry* pools;
    uint64_t pool_count;
    pelko_native_bytes login_account;
    const pelko_account_adapter* adapters;
    uint64_t adapter_count;
    const pelko_accounts_launch_choice* launch_choices;
    uint64_t launch_choice_count;
    pelko_native_bytes prompt_url;
    pelko_native_bytes user_code;
    uint32_t expects_code;
    int64_t expires_at;
    int64_t expires_in_ms;
    uint32_t secret_input;
    const pelko_accounts_account_extra* extras;
    pelko_native_bytes login_attempt;
} pelko_accounts_snapshot;

/* The enabled accounts, then the pools with an enabled member, of a configuration that passes
 * the rules; the choices are taken from the arena. */
uint32_t pelko_account_launch_choices(const pelko_account_configuration* configuration, void* arena,
                                      size_t arena_length,
                                      const pelko_accounts_launch_choice** choices,
                                      uint64_t* count);

/* Reads a host's accounts reply of at most 524,288 bytes. 7 for a reply of another host, 6 over
 * a limit, 2 when the area is exhausted, 1 for every other refusal; the record is written only
 * on success and its texts and arrays live in `area`. */
pelko_status pelko_accounts_snapshot_read(const pelko_accounts_reply_context* context,
                                          const uint8_t* reply, ptrdiff_t reply_length,
                                          uint8_t* area, ptrdiff_t area_length,
                                          pelko_accounts_snapshot* snapshot);

#ifdef __cplusplus
}
#endif

#endif
