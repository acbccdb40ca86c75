// The configuration document: the strict reading of its JSON value, its written form, and the
// removal of one account.
#include "accounts_internal.h"

namespace pelko::native {
namespace {

// Makes an absent member and an explicit null the same thing. Readers that must tell them apart,
// such as requiredString, test the pointer themselves.
bool isNull(const pelko_json_value* v) {
    return v == nullptr || v->kind == PELKO_JSON_NULL;
}

// The position of a member name in `names`, or -1.
template <std::size_t N>
int nameIndex(const pelko_json_value* member, const char* const (&names)[N]) {
    // The position returned is also the slot in sortMembers' `found`, so the order of a key table
    // is part of the code that reads it.
    for (std::size_t i = 0; i < N; ++i) {
        if (text_equals(member->name, member->name_length, names[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// Sorts an object's members into `found` by name (the first of duplicates wins); UnknownKey
// for a name outside `names`.
template <std::size_t N>
std::uint32_t sortMembers(const pelko_json_value* object, const char* const (&names)[N],
                          const pelko_json_value* (&found)[N]) {
    // Cleared first because the callers pass uninitialized arrays, and a null slot is how an
    // absent member is recognized.
    for (auto& f : found)
        f = nullptr;
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next) {
        const int at = nameIndex(m, names);
        if (at < 0)
            return PELKO_ACCOUNT_UNKNOWN_KEY;
        // A repeated name is dropped without a look at its value: {"id":"a","id":5} reads as "a".
        // The name itself still has to be a known one.
        if (found[at] == nullptr)
            found[at] = m;
    }
    return 0;
}

// An absent member and one of another type get different errors, and an explicit null counts as
// the wrong type. An empty string passes here; limits on the content are left to the validation.
std::uint32_t requiredString(const pelko_json_value* v, pelko_native_bytes* out) {
    if (v == nullptr)
        return PELKO_JSON_MISSING;
    if (v->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *out = bytesOf(v);
    return 0;
}

// A flag that defaults when absent or null; `refusal` for any other type.
std::uint32_t optionalFlag(const pelko_json_value* v, std::uint32_t fallback, std::uint32_t refusal,
                           std::uint32_t* out) {
    if (isNull(v)) {
        *out = fallback;
        return 0;
    }
    // The caller chooses the refusal because a wrong type is reported differently from field to
    // field. Numbers are not taken as flags: 1 in place of true is refused.
    if (v->kind != PELKO_JSON_BOOL)
        return refusal;
    *out = v->integer != 0 ? 1 : 0;
    return 0;
}

// An array of at most 32 strings; absent or null reads as empty only when `null_ok`.
std::uint32_t stringList(Arena& arena, const pelko_json_value* v, bool null_ok,
                         const pelko_native_bytes** list, std::uint64_t* count) {
    *list = nullptr;
    *count = 0;
    // With null_ok false, null is reported as over the limit, the same error as a non-array or a
    // list of 33. The output is already an empty list by then.
    if (isNull(v))
        return null_ok ? 0 : PELKO_ACCOUNT_OVER_LIMIT;
    if (v->kind != PELKO_JSON_ARRAY || v->count > 32)
        return PELKO_ACCOUNT_OVER_LIMIT;
    // Sized from the array's own count, which was bounded to 32 just above, so an oversized list
    // is refused before it costs any arena memory.
    pelko_native_bytes* items = nullptr;
    if (!takeArray(arena, v->count, &items))
        return PELKO_JSON_SCRATCH_FULL;
    std::size_t n = 0;
    for (const pelko_json_value* e = v->child; e != nullptr; e = e->next) {
        // A null element is refused like any other non-string; the list is published only after
        // every element has passed.
        if (e->kind != PELKO_JSON_STRING)
            return PELKO_JSON_WRONG_TYPE;
        items[n++] = bytesOf(e);
    }
    *list = items;
    *count = n;
    return 0;
}

// The readers address members by position in these tables: top[1] is "accounts", and m[2] of a
// pool is "members". Reordering a table means changing those indexes too.
constexpr const char* kDocumentKeys[] = {"revision", "accounts", "pools"};
constexpr const char* kAccountKeys[] = {"id", "adapter", "label", "enabled",
                                        "exclusive_credentials"};
constexpr const char* kPoolKeys[] = {
    "id", "label", "members", "allow_unknown_capacity", "default_for_host", "projects"};

// Absent or null reads as revision 0. A negative number, a string or any other type is invalid
// data: -1 is refused as invalid, while 9223372036854775808 falls under the limit rule below.
std::uint32_t readRevision(const pelko_json_value* v, std::uint64_t* revision) {
    *revision = 0;
    if (isNull(v))
        return 0;
    if (v->kind == PELKO_JSON_INTEGER && v->integer >= 0) {
        *revision = static_cast<std::uint64_t>(v->integer);
        return 0;
    }
    // A whole number past 2^63 - 1 is a revision over the limit, not a malformed one.
    if (v->kind == PELKO_JSON_BIG_INTEGER && v->length > 0 && v->text[0] != '-')
        return PELKO_ACCOUNT_OVER_LIMIT;
    return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
}

// Fields are read in a fixed order and the first error stops the chain, so an account with several
// mistakes reports the earliest one. An unknown key comes before all of them. Both flags default
// to 1 when left out.
std::uint32_t readAccount(const pelko_json_value* v, pelko_account_config_account* out) {
    if (v->kind != PELKO_JSON_OBJECT)
        return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
    const pelko_json_value* m[std::size(kAccountKeys)];
    if (const std::uint32_t error = sortMembers(v, kAccountKeys, m); error != 0)
        return error;
    std::uint32_t error = requiredString(m[0], &out->id);
    if (error == 0)
        error = requiredString(m[1], &out->adapter);
    if (error == 0)
        error = requiredString(m[2], &out->label);
    if (error == 0)
        error = optionalFlag(m[3], 1, PELKO_ACCOUNT_INVALID_ACCOUNT_DATA, &out->enabled);
    if (error == 0)
        error =
            optionalFlag(m[4], 1, PELKO_ACCOUNT_INVALID_ACCOUNT_DATA, &out->exclusive_credentials);
    return error;
}

// Both flags default to 0 here, the reverse of an account's. The lists go into the arena and the
// pool keeps pointers to them, so the arena memory must outlive the pool.
std::uint32_t readPool(Arena& arena, const pelko_json_value* v, pelko_account_config_pool* out) {
    if (v->kind != PELKO_JSON_OBJECT)
        return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
    const pelko_json_value* m[std::size(kPoolKeys)];
    if (const std::uint32_t error = sortMembers(v, kPoolKeys, m); error != 0)
        return error;
    // Separates a pool without "members", which is missing a field, from one with "members": null,
    // which stringList refuses as over the limit. Members are read before the id, so their error
    // is reported first when both are wrong.
    if (m[2] == nullptr)
        return PELKO_JSON_MISSING;
    std::uint32_t error = stringList(arena, m[2], false, &out->members, &out->member_count);
    if (error == 0)
        error = requiredString(m[0], &out->id);
    if (error == 0)
        error = requiredString(m[1], &out->label);
    if (error == 0)
        error =
            optionalFlag(m[3], 0, PELKO_ACCOUNT_INVALID_ACCOUNT_DATA, &out->allow_unknown_capacity);
    // A wrong type here is reported as an invalid pool, not as invalid account data like the flag
    // before it.
    if (error == 0)
        error = optionalFlag(m[4], 0, PELKO_ACCOUNT_INVALID_POOL, &out->default_for_host);
    if (error == 0)
        error = stringList(arena, m[5], true, &out->projects, &out->project_count);
    return error;
}

// The elements of an optional array of objects, at most `max`; absent or null is empty.
const pelko_json_value* arrayOrNone(const pelko_json_value* v, std::uint32_t max,
                                    std::uint32_t* count, std::uint32_t* error) {
    *count = 0;
    *error = 0;
    // A null return can mean an absent array, an empty one or a refused one, so the caller has to
    // look at *error before relying on the count of 0.
    if (isNull(v))
        return nullptr;
    if (v->kind != PELKO_JSON_ARRAY || v->count > max) {
        *error = PELKO_ACCOUNT_OVER_LIMIT;
        return nullptr;
    }
    *count = v->count;
    return v->child;
}

void writeStrings(JsonWriter& w, const pelko_native_bytes* list, std::uint64_t count) {
    w.beginArray();
    for (std::uint64_t i = 0; i < count; ++i)
        w.string(list[i].data, lengthOf(list[i]));
    w.endArray();
}

void writeText(JsonWriter& w, const char* key, const pelko_native_bytes& text) {
    w.key(key);
    w.string(text.data, lengthOf(text));
}

} // namespace

// Reads the tree in two passes over arena-backed arrays, accounts and then pools, and validates
// the result as a whole. The configuration points into the arena and is usable only as long as
// that memory is.
std::uint32_t configurationRead(const pelko_json_value* value, Arena& arena,
                                pelko_account_configuration* configuration) {
    if (value == nullptr || value->kind != PELKO_JSON_OBJECT)
        return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
    const pelko_json_value* top[std::size(kDocumentKeys)];
    if (const std::uint32_t error = sortMembers(value, kDocumentKeys, top); error != 0)
        return error;
    // Built in a local and copied out after validation, so the caller's configuration is unchanged
    // on any error.
    pelko_account_configuration c{};
    if (const std::uint32_t error = readRevision(top[0], &c.revision); error != 0)
        return error;

    std::uint32_t count = 0, error = 0;
    const pelko_json_value* element =
        arrayOrNone(top[1], PELKO_ACCOUNTS_MAX_ACCOUNTS, &count, &error);
    if (error != 0)
        return error;
    pelko_account_config_account* accounts = nullptr;
    if (!takeArray(arena, count, &accounts))
        return PELKO_JSON_SCRATCH_FULL;
    // The loop runs on the count and advances through `next`, so it relies on the count matching
    // the array's child list.
    for (std::uint32_t i = 0; i < count; ++i, element = element->next) {
        if ((error = readAccount(element, &accounts[i])) != 0)
            return error;
    }
    c.accounts = accounts;
    c.account_count = count;

    // count and error are reused for the pools, which is why the account count had to be stored
    // first.
    element = arrayOrNone(top[2], PELKO_ACCOUNTS_MAX_POOLS, &count, &error);
    if (error != 0)
        return error;
    pelko_account_config_pool* pools = nullptr;
    if (!takeArray(arena, count, &pools))
        return PELKO_JSON_SCRATCH_FULL;
    for (std::uint32_t i = 0; i < count; ++i, element = element->next) {
        if ((error = readPool(arena, element, &pools[i])) != 0)
            return error;
    }
    c.pools = pools;
    c.pool_count = count;

    // The readers above check types and list sizes; rules that concern the configuration as a
    // whole are left to this call.
    if ((error = pelko_account_configuration_validate(&c)) != 0)
        return error;
    *configuration = c;
    return 0;
}

// The revision key is the one difference between a stored document ("revision") and a configure
// command ("expected_revision"). The second form does not read back through configurationRead,
// which refuses that key as unknown.
void writeConfiguration(JsonWriter& w, const pelko_account_configuration& c,
                        const char* revision_key) {
    w.beginObject();
    w.key(revision_key);
    w.unsignedInteger(c.revision);
    w.key("accounts");
    writeAccounts(w, c);
    w.key("pools");
    writePools(w, c);
    w.endObject();
}

// Writes all five members for each account, so a flag that was left out of the document comes back
// with its default spelled out, such as "enabled": true.
void writeAccounts(JsonWriter& w, const pelko_account_configuration& c) {
    w.beginArray();
    for (std::uint64_t i = 0; i < c.account_count; ++i) {
        const auto& a = c.accounts[i];
        w.beginObject();
        writeText(w, "id", a.id);
        writeText(w, "adapter", a.adapter);
        writeText(w, "label", a.label);
        w.key("enabled");
        w.boolean(a.enabled != 0);
        w.key("exclusive_credentials");
        w.boolean(a.exclusive_credentials != 0);
        w.endObject();
    }
    w.endArray();
}

// Writes absent or null projects as an empty array. The member names must stay those of kPoolKeys,
// or a written document would be refused when it is read again.
void writePools(JsonWriter& w, const pelko_account_configuration& c) {
    w.beginArray();
    for (std::uint64_t i = 0; i < c.pool_count; ++i) {
        const auto& p = c.pools[i];
        w.beginObject();
        writeText(w, "id", p.id);
        writeText(w, "label", p.label);
        w.key("members");
        writeStrings(w, p.members, p.member_count);
        w.key("allow_unknown_capacity");
        w.boolean(p.allow_unknown_capacity != 0);
        w.key("default_for_host");
        w.boolean(p.default_for_host != 0);
        w.key("projects");
        writeStrings(w, p.projects, p.project_count);
        w.endObject();
    }
    w.endArray();
}

namespace {

// The configuration without one account, its lists new in the arena.
std::uint32_t withoutAccount(Arena& arena, const pelko_account_configuration& c,
                             const pelko_native_bytes& id, pelko_account_configuration* out) {
    *out = c;
    pelko_account_config_account* accounts = nullptr;
    pelko_account_config_pool* pools = nullptr;
    // Sized for the case where nothing is removed, so the compaction below cannot run past either
    // array.
    if (!takeArray(arena, c.account_count, &accounts) || !takeArray(arena, c.pool_count, &pools))
        return PELKO_JSON_SCRATCH_FULL;
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < c.account_count; ++i) {
        // Compares by content and does not require a match: with an id that no account has, the
        // list is copied unchanged and no error is raised.
        if (!sameBytes(c.accounts[i].id, id))
            accounts[kept++] = c.accounts[i];
    }
    out->accounts = accounts;
    out->account_count = kept;
    kept = 0;
    for (std::uint64_t i = 0; i < c.pool_count; ++i) {
        const auto& pool = c.pools[i];
        pelko_native_bytes* members = nullptr;
        if (!takeArray(arena, pool.member_count, &members))
            return PELKO_JSON_SCRATCH_FULL;
        std::uint64_t n = 0;
        for (std::uint64_t m = 0; m < pool.member_count; ++m) {
            if (!sameBytes(pool.members[m], id))
                members[n++] = pool.members[m];
        }
        // A pool is dropped with its last member. Removing x from pools A [x, y] and B [x] leaves
        // A [y] and no B; the next kept pool takes the place B would have had.
        if (n == 0)
            continue;
        // Copies the pool and then replaces its members; the projects list is still the one of the
        // original configuration, so both share the same arena memory.
        pools[kept] = pool;
        pools[kept].members = members;
        pools[kept].member_count = n;
        ++kept;
    }
    out->pools = pools;
    out->pool_count = kept;
    // Validated again because taking out an account and its pools may leave a combination that the
    // first validation did not cover. The revision is carried over unchanged.
    return pelko_account_configuration_validate(out);
}

// Writes `c` as a whole document into arena memory of at most `limit` bytes.
std::uint32_t writeDocument(Arena& arena, const pelko_account_configuration& c, std::size_t limit,
                            JsonWriter* result) {
    // Caps the text at `limit`, which the caller sets to PELKO_ACCOUNTS_DOCUMENT_MAX, so a written
    // document stays within the length that parseDocument accepts.
    const std::size_t room = arena.size - arena.used < limit ? arena.size - arena.used : limit;
    auto* buffer = static_cast<std::uint8_t*>(arena.take(room, 1));
    if (buffer == nullptr)
        return PELKO_JSON_SCRATCH_FULL;
    JsonWriter w{buffer, room};
    writeConfiguration(w, c, "revision");
    // A failure with the full limit available means the document is too large; with less room, the
    // arena is blamed, and a larger one may succeed.
    if (w.failed())
        return room == limit ? PELKO_ACCOUNT_OUTPUT_TOO_LARGE : PELKO_JSON_SCRATCH_FULL;
    *result = w;
    return 0;
}

} // namespace

// Turns document bytes into a validated configuration. The length is tested before parsing, so an
// oversized document uses no arena memory, and the parsed tree stays in the arena beside the lists
// built from it.
std::uint32_t parseDocument(Arena& arena, const std::uint8_t* document, std::size_t length,
                            pelko_account_configuration* c) {
    if (length > PELKO_ACCOUNTS_DOCUMENT_MAX)
        return PELKO_ACCOUNT_OVER_LIMIT;
    const pelko_json_value* root = nullptr;
    if (const std::uint32_t error =
            json_parse_value(arena, document, length, PELKO_ACCOUNTS_DOCUMENT_MAX, &root);
        error != 0) {
        return error;
    }
    return configurationRead(root, arena, c);
}

} // namespace pelko::native

using namespace pelko::native;

// Takes an already parsed value and returns the detailed error code, not a pelko_status. A null
// value is not a bad argument here; it is refused as invalid account data by configurationRead.
extern "C" uint32_t pelko_account_configuration_read(const pelko_json_value* value, void* arena,
                                                     size_t arena_length,
                                                     pelko_account_configuration* configuration) {
    if (configuration == nullptr || !range_ok(arena, arena_length))
        return PELKO_JSON_BAD_ARGUMENT;
    Arena region{static_cast<std::uint8_t*>(arena), arena_length};
    return configurationRead(value, region, configuration);
}

// Reads, filters and rewrites a document in one call. *out_length is written only on success, so
// after a failure it holds whatever the caller had there.
extern "C" pelko_status
pelko_account_configuration_remove(const uint8_t* document, ptrdiff_t document_length,
                                   const uint8_t* account_id, ptrdiff_t account_id_length,
                                   uint8_t* arena, ptrdiff_t arena_length, uint8_t* out,
                                   ptrdiff_t capacity, ptrdiff_t* out_length) {
    if (out_length == nullptr || !range_ok(document, document_length) ||
        !range_ok(account_id, account_id_length) || !range_ok(arena, arena_length) ||
        !range_ok(out, capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    const Range inputs[] = {{document, usize(document_length)},
                            {account_id, usize(account_id_length)}};
    const Range outputs[] = {
        {arena, usize(arena_length)}, {out, usize(capacity)}, {out_length, sizeof *out_length}};
    // Tested before the arena is used, because the document is still being read while the arena is
    // written.
    if (!writableApart(outputs, inputs))
        return PELKO_BAD_ARGUMENT;
    Arena region{arena, usize(arena_length)};
    pelko_account_configuration read{}, kept{};
    // One region serves all three steps and is not rewound between them: `kept` shares lists with
    // `read`, and the writer needs both intact. The arena therefore has to hold the parsed
    // document, the filtered lists and the new text at once.
    std::uint32_t error = parseDocument(region, document, usize(document_length), &read);
    if (error == 0)
        error = withoutAccount(region, read, bytesOf(account_id, usize(account_id_length)), &kept);
    JsonWriter written{nullptr, 0};
    if (error == 0)
        error = writeDocument(region, kept, PELKO_ACCOUNTS_DOCUMENT_MAX, &written);
    // Only a full arena becomes PELKO_OUTPUT_TOO_SMALL, which tells the caller that a retry with
    // more memory can help. Every other error, from broken JSON to a remainder that fails
    // validation, becomes PELKO_BAD_ARGUMENT.
    if (error != 0)
        return error == PELKO_JSON_SCRATCH_FULL ? PELKO_OUTPUT_TOO_SMALL : PELKO_BAD_ARGUMENT;
    // Gives the same status as a full arena, so a caller that retries cannot tell which of the two
    // buffers to enlarge.
    if (usize(capacity) < written.length())
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(out, written.data(), written.length());
    *out_length = static_cast<ptrdiff_t>(written.length());
    return PELKO_OK;
}
