// The bodies of the account commands: each text is checked, the body written once into the
// arena and copied once into the caller's buffer.
#include "accounts_internal.h"

namespace pelko::native {
namespace {

// Bounds a typed code to 1 to 512 bytes of printable ASCII without the space, which is 0x20 and so
// just under the lower bound. "AB-12" passes; "AB 12", a trailing newline or a byte from 0x7f up
// is refused. The length test comes first, so an empty code is turned away before its pointer is
// read.
bool codeValid(const std::uint8_t* code, std::size_t length) {
    if (length < 1 || length > 512)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (code[i] < 0x21 || code[i] > 0x7e)
            return false;
    }
    return true;
}

// A borrowed range of the caller's bytes. Nothing is copied or owned, which suffices because the
// build lambdas that capture it run inside runBuilder, before the entry returns.
struct Text {
    const std::uint8_t* data;
    std::size_t length;
};

// Command ids, account ids and login attempts all go through this one identifier test; a code has
// its own rule in codeValid.
bool idValid(const Text& t) {
    return identifier_valid(t.data, t.length);
}

void member(JsonWriter& w, const char* key, const Text& t) {
    w.key(key);
    w.string(t.data, t.length);
}

// "id" and "command_id" carry the same text; a refresh has no "command_id".
void head(JsonWriter& w, const Text& command, bool with_command_id, const char* op) {
    // Leaves the object open on purpose: each build adds its own members after this and must call
    // endObject itself.
    w.beginObject();
    member(w, "id", command);
    if (with_command_id)
        member(w, "command_id", command);
    w.key("op");
    w.string(op);
}

// The checks, the build and the copy every builder shares. `inputs` are the entry's text
// ranges, already known to be well formed.
template <std::size_t N, class Build>
pelko_status runBuilder(const Range (&inputs)[N], std::uint8_t* arena, std::ptrdiff_t arena_length,
                        std::uint8_t* out, std::ptrdiff_t capacity, std::ptrdiff_t* out_length,
                        Build&& build) {
    // These checks, like those in the entries before them, return without touching *out_length.
    // Once they have passed, *out_length is zeroed, so a later failure leaves 0 there, not a stale
    // length.
    if (out_length == nullptr || !range_ok(arena, arena_length) || !range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    // All the memory this call writes, the length variable included. It is tested together with
    // the inputs before the first write, because the build still reads the caller's texts while
    // the arena fills up.
    const Range written[] = {
        {arena, usize(arena_length)}, {out, usize(capacity)}, {out_length, sizeof *out_length}};
    if (!writableApart(written, inputs))
        return PELKO_BAD_ARGUMENT;
    *out_length = 0;
    Arena region{arena, usize(arena_length)};
    std::uint32_t error = 0;
    // Whatever the build leaves of the arena holds the body, up to the largest one allowed.
    auto writeBody = [&](JsonWriter* body) {
        // Takes the smaller of what is left and PELKO_ACCOUNTS_BODY_MAX, so an arena with less
        // than the maximum left is used up entirely here. A build that needs arena memory for
        // anything else has to take it before calling writeBody.
        const std::size_t left = region.size - region.used;
        const std::size_t room = left < PELKO_ACCOUNTS_BODY_MAX ? left : PELKO_ACCOUNTS_BODY_MAX;
        auto* buffer = static_cast<std::uint8_t*>(region.take(room, 1));
        // A refused take is reported as a full scratch and *body keeps its empty writer, so a
        // build must return this error before writing anything.
        if (buffer == nullptr)
            return std::uint32_t{PELKO_JSON_SCRATCH_FULL};
        *body = JsonWriter{buffer, room};
        return std::uint32_t{0};
    };
    // A placeholder with no buffer. The build receives this same object as its writer, and
    // writeBody replaces it in place, so writes made after that call land in the arena.
    JsonWriter body{nullptr, 0};
    error = build(region, writeBody, body);
    // Single writes are not checked in the builds; a writer that ran into trouble is caught here
    // once. A failed body whose length stands at PELKO_ACCOUNTS_BODY_MAX is too large for the
    // protocol limit, while a shorter one failed because the arena gave it less room, which a
    // larger arena can cure.
    if (error == 0 && body.failed()) {
        error = body.length() == PELKO_ACCOUNTS_BODY_MAX ? PELKO_ACCOUNT_OUTPUT_TOO_LARGE
                                                         : PELKO_JSON_SCRATCH_FULL;
    }
    if (error != 0)
        return accountsStatus(error);
    // A body exactly as long as the capacity still fits. When it does not fit, nothing is copied
    // and *out_length stays 0, so the caller learns that the buffer is too small but not how much
    // is needed.
    if (usize(capacity) < body.length())
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(out, body.data(), body.length());
    *out_length = static_cast<std::ptrdiff_t>(body.length());
    return PELKO_OK;
}

// The method of each action code.
constexpr const char* kOps[] = {"host.accounts.refresh", "host.accounts.login",
                                "host.accounts.disconnect", "host.accounts.cancel",
                                "host.accounts.login"};

// Tests the form of a range only; what the text contains is judged later, inside the build. That
// is why a malformed range gives PELKO_BAD_ARGUMENT and a bad identifier gives an account error
// passed through accountsStatus.
bool textOk(const std::uint8_t* data, std::ptrdiff_t length) {
    return range_ok(data, length);
}

// Call this after textOk has accepted the same pair: the signed length is converted to an unsigned
// one here without a check of its own.
Text text(const std::uint8_t* data, std::ptrdiff_t length) {
    return {data, usize(length)};
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Builds the command that cancels one login: it names both the account and the login attempt, and
// either one failing the identifier test refuses the whole command.
extern "C" pelko_status pelko_accounts_cancel_command(
    const uint8_t* command_id, ptrdiff_t command_id_length, const uint8_t* account_id,
    ptrdiff_t account_id_length, const uint8_t* attempt, ptrdiff_t attempt_length, uint8_t* arena,
    ptrdiff_t arena_length, uint8_t* out, ptrdiff_t capacity, ptrdiff_t* out_length) {
    if (!textOk(command_id, command_id_length) || !textOk(account_id, account_id_length) ||
        !textOk(attempt, attempt_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const Text command = text(command_id, command_id_length);
    const Text account = text(account_id, account_id_length);
    const Text login = text(attempt, attempt_length);
    const Range inputs[] = {
        {command.data, command.length}, {account.data, account.length}, {login.data, login.length}};
    return runBuilder(inputs, arena, arena_length, out, capacity, out_length,
                      [&](Arena&, auto& writeBody, JsonWriter& w) -> std::uint32_t {
                          // Contents are checked before writeBody, so a refused command takes
                          // nothing from the arena.
                          if (!idValid(command) || !idValid(account) || !idValid(login))
                              return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
                          if (const std::uint32_t error = writeBody(&w); error != 0)
                              return error;
                          head(w, command, true, "host.accounts.cancel");
                          member(w, "account_id", account);
                          member(w, "login_attempt", login);
                          w.endObject();
                          return 0;
                      });
}

extern "C" pelko_status pelko_accounts_action_command(const uint8_t* command_id,
                                                      ptrdiff_t command_id_length, uint32_t action,
                                                      const uint8_t* account_id,
                                                      ptrdiff_t account_id_length, uint8_t* arena,
                                                      ptrdiff_t arena_length, uint8_t* out,
                                                      ptrdiff_t capacity, ptrdiff_t* out_length) {
    // The action is bounded here because the build uses it as an index into kOps; a new action
    // code needs its entry in that table as well as a new bound.
    if (action > PELKO_ACCOUNTS_ACTION_DEVICE_LOGIN || !textOk(command_id, command_id_length) ||
        !textOk(account_id, account_id_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const Text command = text(command_id, command_id_length);
    const Text account = text(account_id, account_id_length);
    const Range inputs[] = {{command.data, command.length}, {account.data, account.length}};
    return runBuilder(inputs, arena, arena_length, out, capacity, out_length,
                      [&](Arena&, auto& writeBody, JsonWriter& w) -> std::uint32_t {
                          if (!idValid(command) || !idValid(account))
                              return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
                          if (const std::uint32_t error = writeBody(&w); error != 0)
                              return error;
                          // Entries 1 and 4 of kOps hold the same method, so the op alone does not
                          // tell a device login from a plain one; the "device_code" member added
                          // below does.
                          head(w, command, action != PELKO_ACCOUNTS_ACTION_REFRESH, kOps[action]);
                          member(w, "account_id", account);
                          if (action == PELKO_ACCOUNTS_ACTION_DEVICE_LOGIN) {
                              w.key("device_code");
                              w.boolean(true);
                          }
                          w.endObject();
                          return 0;
                      });
}

// Unlike the other builders, this one parses a whole document in the arena first and then writes
// it back out in normalized form, so the arena has to hold the parsed value, its lists and the
// body together.
extern "C" pelko_status
pelko_accounts_configure_command(const uint8_t* command_id, ptrdiff_t command_id_length,
                                 const uint8_t* document, ptrdiff_t document_length, uint8_t* arena,
                                 ptrdiff_t arena_length, uint8_t* out, ptrdiff_t capacity,
                                 ptrdiff_t* out_length) {
    if (!textOk(command_id, command_id_length) || !textOk(document, document_length))
        return PELKO_BAD_ARGUMENT;
    const Text command = text(command_id, command_id_length);
    const Text doc = text(document, document_length);
    const Range inputs[] = {{command.data, command.length}, {doc.data, doc.length}};
    return runBuilder(
        inputs, arena, arena_length, out, capacity, out_length,
        [&](Arena& region, auto& writeBody, JsonWriter& w) -> std::uint32_t {
            // A bad command id has its own error here, which keeps it apart from the errors that
            // the document can raise.
            if (!idValid(command))
                return PELKO_ACCOUNT_INVALID_COMMAND_ID;
            pelko_account_configuration c{};
            // Runs before writeBody because the parse and its lists need arena space, and
            // writeBody may take all that is left.
            if (const std::uint32_t error = parseDocument(region, doc.data, doc.length, &c);
                error != 0) {
                return error;
            }
            // The host numbers the next revision r + 1, which must stay representable.
            if (c.revision >= static_cast<std::uint64_t>(INT64_MAX))
                return PELKO_ACCOUNT_OVER_LIMIT;
            // A shallow copy that shares the account and pool lists with c. It exists to check the
            // configuration under the number it would get, and is not what is written.
            pelko_account_configuration next = c;
            next.revision = c.revision + 1;
            if (const std::uint32_t error = pelko_account_configuration_validate(&next); error != 0)
                return error;
            if (const std::uint32_t error = writeBody(&w); error != 0)
                return error;
            // The body carries the revision that was read, not the raised one: a document at
            // revision 7 is validated again as 8 and sent with "expected_revision" 7.
            head(w, command, true, "host.accounts.configure");
            w.key("account_configuration");
            writeConfiguration(w, c, "expected_revision");
            w.endObject();
            return 0;
        });
}

namespace {

// The shared body of the two code entries. with_attempt, not the length of the attempt, decides
// whether "login_attempt" is checked and written, so an empty attempt passed with the flag set is
// still put to the identifier test and not taken as absent.
pelko_status codeCommand(const uint8_t* command_id, ptrdiff_t command_id_length,
                         const uint8_t* account_id, ptrdiff_t account_id_length,
                         const uint8_t* code, ptrdiff_t code_length, const uint8_t* attempt,
                         ptrdiff_t attempt_length, bool with_attempt, uint8_t* arena,
                         ptrdiff_t arena_length, uint8_t* out, ptrdiff_t capacity,
                         ptrdiff_t* out_length) {
    if (!textOk(command_id, command_id_length) || !textOk(account_id, account_id_length) ||
        !textOk(code, code_length) || !textOk(attempt, attempt_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const Text command = text(command_id, command_id_length);
    const Text account = text(account_id, account_id_length);
    const Text typed = text(code, code_length);
    const Text login = text(attempt, attempt_length);
    const Range inputs[] = {{command.data, command.length},
                            {account.data, account.length},
                            {typed.data, typed.length},
                            {login.data, login.length}};
    return runBuilder(inputs, arena, arena_length, out, capacity, out_length,
                      [&](Arena&, auto& writeBody, JsonWriter& w) -> std::uint32_t {
                          // One error covers all four texts, so the caller cannot tell from it
                          // whether the code or an id was refused.
                          if (!idValid(command) || !idValid(account) ||
                              !codeValid(typed.data, typed.length) ||
                              (with_attempt && !idValid(login))) {
                              return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
                          }
                          if (const std::uint32_t error = writeBody(&w); error != 0)
                              return error;
                          head(w, command, true, "host.accounts.code");
                          member(w, "account_id", account);
                          // The typed code travels under the key "data".
                          member(w, "data", typed);
                          if (with_attempt)
                              member(w, "login_attempt", login);
                          w.endObject();
                          return 0;
                      });
}

} // namespace

// Sends a code that is not tied to a login attempt: the false flag leaves the null attempt
// unchecked and out of the body.
extern "C" pelko_status pelko_accounts_code_command(
    const uint8_t* command_id, ptrdiff_t command_id_length, const uint8_t* account_id,
    ptrdiff_t account_id_length, const uint8_t* code, ptrdiff_t code_length, uint8_t* arena,
    ptrdiff_t arena_length, uint8_t* out, ptrdiff_t capacity, ptrdiff_t* out_length) {
    return codeCommand(command_id, command_id_length, account_id, account_id_length, code,
                       code_length, nullptr, 0, false, arena, arena_length, out, capacity,
                       out_length);
}

// Sends a code bound to one login attempt, which must then be a valid identifier.
extern "C" pelko_status pelko_accounts_code_attempt_command(
    const uint8_t* command_id, ptrdiff_t command_id_length, const uint8_t* account_id,
    ptrdiff_t account_id_length, const uint8_t* code, ptrdiff_t code_length, const uint8_t* attempt,
    ptrdiff_t attempt_length, uint8_t* arena, ptrdiff_t arena_length, uint8_t* out,
    ptrdiff_t capacity, ptrdiff_t* out_length) {
    return codeCommand(command_id, command_id_length, account_id, account_id_length, code,
                       code_length, attempt, attempt_length, true, arena, arena_length, out,
                       capacity, out_length);
}
