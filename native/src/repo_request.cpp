// The body of a repository request: every field checked against fixed rules, the whole request
// refused when one fails, and otherwise one compact JSON object in a fixed member order.
#include "caller_ranges.h"
#include "common.h"
#include "json_input_internal.h"
#include "json_writer.h"
#include "repo_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

namespace {

using namespace pelko::native;

#if UINTPTR_MAX == UINT64_MAX
// These asserts pin the layout that C callers fill in, so moving or resizing a field stops the
// 64-bit build instead of shifting what callers wrote. A text argument is an eight-byte pointer
// plus an eight-byte length, which is why message at 8 puts force at 24.
static_assert(sizeof(pelko_native_bytes) == 16);
static_assert(offsetof(pelko_repo_ship_step, message) == 8);
static_assert(offsetof(pelko_repo_ship_step, force) == 24);
static_assert(offsetof(pelko_repo_ship_step, title) == 32);
static_assert(offsetof(pelko_repo_ship_step, body) == 48);
static_assert(offsetof(pelko_repo_ship_step, reviewers) == 64);
static_assert(offsetof(pelko_repo_ship_step, reviewer_count) == 72);
static_assert(offsetof(pelko_repo_ship_step, draft) == 80);
static_assert(offsetof(pelko_repo_ship_step, base) == 88);
static_assert(offsetof(pelko_repo_ship_step, method) == 104);
// Two four-byte fields share one eight-byte slot here: method at 104 and delete_branch at 108,
// with confirm following at 112.
static_assert(offsetof(pelko_repo_ship_step, delete_branch) == 108);
static_assert(offsetof(pelko_repo_ship_step, confirm) == 112);
static_assert(offsetof(pelko_repo_ship_step, head) == 128);
static_assert(offsetof(pelko_repo_ship_step, revision) == 144);
static_assert(offsetof(pelko_repo_ship_step, paths) == 160);
static_assert(offsetof(pelko_repo_ship_step, path_count) == 168);
static_assert(sizeof(pelko_repo_ship_step) == 176);
#endif

// Indexed directly by the op number, so the order must follow the PELKO_REPO_OP_ values. The entry
// function refuses an op above PELKO_REPO_OP_PORTS before it looks here.
const char* const kMethods[] = {"repo.status", "repo.forge", "repo.ship", "host.ports"};
// Indexed by the step's action, which stepOf has already bounded by PELKO_REPO_SHIP_CHECKS_RERUN.
// A new action needs its word at the matching position.
const char* const kActions[] = {"commit", "push", "pr_create", "pr_merge", "checks_rerun"};
// Indexed by the merge method. PELKO_REPO_MERGE_NONE has no word here, so writeStep must test for
// it before indexing.
const char* const kMerges[] = {"merge", "squash", "rebase"};

// A text argument after the three cases: absent (null data), empty or present.
struct Field {
    // Only the pointer tells absent from empty; a length of 0 alone says nothing about presence.
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    bool present() const { return data != nullptr; }
};

bool fieldOf(const std::uint8_t* data, std::size_t length, Field* field) {
    // Null with length 0 is the absent case and passes. Null with any other length is a caller
    // error.
    if (data == nullptr && length != 0)
        return false;
    if (!range_ok(data, length))
        return false;
    *field = {data, length};
    return true;
}

// The sign is tested before the conversion, so a length of -1 is refused and never turns into a
// huge unsigned size.
bool fieldOf(const pelko_native_bytes& bytes, Field* field) {
    return bytes.length >= 0 && fieldOf(bytes.data, usize(bytes.length), field);
}

// A list element is always present: a null pointer with length 0 is the empty text.
const std::uint8_t kEmpty[1] = {0};

// Only these four ASCII bytes count as blank. A no-break space, bytes C2 A0 in UTF-8, therefore
// counts as visible text.
bool isSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bounds count bytes, not characters: a title limited to 256 holds at most 128 two-byte
// letters. With min above 0 the text must also contain something other than white space.
bool textOk(const Field& text, std::size_t min, std::size_t max, bool lines) {
    if (!text.present() || text.length < min || text.length > max ||
        !utf8_valid(text.data, text.length)) {
        return false;
    }
    // A minimum of 0 starts this as true, so an empty or blank body passes. With a minimum of 1, a
    // message of two spaces has an allowed length but ends with visible still false and is
    // refused.
    bool visible = min == 0;
    for (std::size_t i = 0; i < text.length; ++i) {
        const std::uint8_t c = text.data[i];
        // A byte-wise test is enough because every byte of a multi-byte UTF-8 character is 0x80 or
        // higher and cannot look like a control character. Tab is accepted in any text, line
        // breaks only where lines is true.
        if (c < 0x20 && c != '\t' && !(lines && (c == '\n' || c == '\r')))
            return false;
        visible = visible || !isSpace(c);
    }
    return visible;
}

bool reviewerOk(const Field& name) {
    // The length test has to come first, since it guards the read of data[0]. A hyphen is refused
    // only in front: "-team" fails, "my-team" passes.
    if (name.length < 1 || name.length > 100 || name.data[0] == '-')
        return false;
    for (std::size_t i = 0; i < name.length; ++i) {
        const std::uint8_t c = name.data[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool objectNameOk(const Field& name, bool only64) {
    // With only64 false, 40 and 64 digits both pass; with it true, 40 is refused too. A length of
    // 41 fails either way.
    if (name.length != 64 && (only64 || name.length != 40))
        return false;
    for (std::size_t i = 0; i < name.length; ++i) {
        if (lowerHexDigit(name.data[i]) < 0)
            return false;
    }
    return true;
}

bool pathOk(const Field& path) {
    // The shared path check answers 0 for a path it accepts, so the comparison turns its status
    // into a yes or no.
    return pelko_path_check_relative(path.data, path.length, 0) == 0;
}

// The step's fields after the pointer rules, with its lists copied into the scratch.
struct Step {
    std::uint32_t action = 0;
    // These still point at the caller's bytes. Only the arrays behind reviewers and paths are
    // copies, and even their elements refer to the caller's text, which must stay unchanged until
    // the request is written.
    Field message, title, body, base, confirm, head, revision;
    bool force = false, draft = false, delete_branch = false;
    std::int32_t method = PELKO_REPO_MERGE_NONE;
    const Field* reviewers = nullptr;
    std::size_t reviewer_count = 0;
    const Field* paths = nullptr;
    std::size_t path_count = 0;
};

// Applies the pointer rules to each element and leaves its content to stepOk. An empty list
// becomes a null pointer with count 0, whatever pointer the caller passed.
bool copyList(Arena& arena, const pelko_native_bytes* list, std::size_t count, const Field** out) {
    if (count == 0) {
        *out = nullptr;
        return true;
    }
    if (list == nullptr)
        return false;
    // The multiplication relies on stepOf having capped the count first.
    auto* copies = static_cast<Field*>(arena.take(sizeof(Field) * count, alignof(Field)));
    if (copies == nullptr)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!fieldOf(list[i], &copies[i]))
            return false;
        // Keeps the element present with length 0, so later checks judge it as an empty text. An
        // empty reviewer then fails the minimum length in reviewerOk.
        if (copies[i].data == nullptr)
            copies[i].data = kEmpty;
    }
    *out = copies;
    return true;
}

bool stepOf(Arena& arena, const pelko_repo_ship_step& in, Step* step) {
    // These bounds come before anything else because the counts size the copies in the scratch,
    // and the action and method later index the name tables.
    if (in.reviewer_count > PELKO_REPO_REVIEWERS_MAX || in.path_count > PELKO_REPO_SHIP_PATHS_MAX ||
        in.action > PELKO_REPO_SHIP_CHECKS_RERUN || in.method < PELKO_REPO_MERGE_NONE ||
        in.method > PELKO_REPO_MERGE_REBASE) {
        return false;
    }
    if (!copyList(arena, in.reviewers, in.reviewer_count, &step->reviewers) ||
        !copyList(arena, in.paths, in.path_count, &step->paths)) {
        return false;
    }
    step->reviewer_count = in.reviewer_count;
    step->path_count = in.path_count;
    step->action = in.action;
    step->method = in.method;
    // Any nonzero value counts as set, so a flag of 2 is written as true.
    step->force = in.force != 0;
    step->draft = in.draft != 0;
    step->delete_branch = in.delete_branch != 0;
    return fieldOf(in.message, &step->message) && fieldOf(in.title, &step->title) &&
           fieldOf(in.body, &step->body) && fieldOf(in.base, &step->base) &&
           fieldOf(in.confirm, &step->confirm) && fieldOf(in.head, &step->head) &&
           fieldOf(in.revision, &step->revision);
}

// Whether a field's presence suits its column of the table: required, optional or absent.
enum class Use : std::uint8_t { absent, optional, required };

// Optional accepts both cases. Otherwise presence must match exactly: a present field under
// Use::absent compares true with false and is refused, as is a missing one under Use::required.
bool presenceOk(bool present, Use use) {
    return use == Use::optional || present == (use == Use::required);
}

// Checks which fields the action may carry, then the content of those that are there. It expects a
// step that stepOf has filled, with its lists already copied.
bool stepOk(const Step& s) {
    const std::uint32_t a = s.action;
    const bool commit = a == PELKO_REPO_SHIP_COMMIT, push = a == PELKO_REPO_SHIP_PUSH,
               create = a == PELKO_REPO_SHIP_PR_CREATE, merge = a == PELKO_REPO_SHIP_PR_MERGE;
    // A field outside its own action falls back to Use::absent. A push with a title is thus
    // refused, not sent with the title dropped.
    const auto only = [](bool when, Use use) { return when ? use : Use::absent; };
    // The confirmation text has no row in this table, so any action may carry one. A checks_rerun
    // matches none of the rows and may carry none of the fields listed here.
    if (!presenceOk(s.message.present(), only(commit, Use::required)) ||
        !presenceOk(s.title.present(), only(create, Use::required)) ||
        !presenceOk(s.body.present(), only(create, Use::optional)) ||
        !presenceOk(s.reviewer_count != 0, only(create, Use::optional)) ||
        !presenceOk(s.base.present(), only(create, Use::optional)) ||
        !presenceOk(s.method != PELKO_REPO_MERGE_NONE, only(merge, Use::required)) ||
        !presenceOk(s.head.present(), only(commit || push, Use::required)) ||
        !presenceOk(s.revision.present(), only(commit, Use::required)) ||
        !presenceOk(s.path_count != 0, only(commit, Use::required))) {
        return false;
    }
    // A false flag is the same as one left unset, so only a true flag outside its action is an
    // error.
    if ((s.force && !push) || (s.draft && !create) || (s.delete_branch && !merge))
        return false;
    // Only message and body may contain line breaks, and only body may be empty. A revision must
    // have exactly 64 digits, while head below may also have 40.
    if ((s.message.present() && !textOk(s.message, 1, 8192, true)) ||
        (s.title.present() && !textOk(s.title, 1, 256, false)) ||
        (s.body.present() && !textOk(s.body, 0, 65536, true)) ||
        (s.confirm.present() && !textOk(s.confirm, 1, 64, false)) ||
        (s.base.present() && pelko_branch_check(s.base.data, s.base.length) != 0) ||
        (s.revision.present() && !objectNameOk(s.revision, true))) {
        return false;
    }
    // A repository without commits has no head yet, so a commit may name the empty one.
    if (s.head.present() && !(commit && s.head.length == 0) && !objectNameOk(s.head, false))
        return false;
    // For actions other than pr_create the table above has already forced this count to 0, so the
    // loop does nothing. One bad entry refuses the whole step.
    for (std::size_t i = 0; i < s.reviewer_count; ++i) {
        if (!reviewerOk(s.reviewers[i]))
            return false;
    }
    for (std::size_t i = 0; i < s.path_count; ++i) {
        if (!pathOk(s.paths[i]))
            return false;
    }
    return true;
}

// The array reference fixes the size at compile time: 16 bytes give exactly the 32 digits in the
// buffer. No terminator is needed, as the length is passed along.
void hexMember(JsonWriter& w, const char* name, const std::uint8_t (&id)[16]) {
    std::uint8_t digits[32];
    writeLowerHex(id, 16, digits);
    w.key(name);
    w.string(digits, 32);
}

void textMember(JsonWriter& w, const char* name, const Field& text) {
    // An absent text leaves the member out, while an empty one is written as "". The host can so
    // tell a missing body from an empty one.
    if (!text.present())
        return;
    w.key(name);
    w.string(text.data, text.length);
}

void listMember(JsonWriter& w, const char* name, const Field* items, std::size_t count) {
    // An empty list is left out altogether, never written as an empty array.
    if (count == 0)
        return;
    w.key(name);
    w.beginArray();
    for (std::size_t i = 0; i < count; ++i)
        w.string(items[i].data, items[i].length);
    w.endArray();
}

// Expects a step that stepOk accepted. The three flags are written for every action, even when
// false, while texts, lists and the method appear only when given.
void writeStep(JsonWriter& w, const Step& s) {
    w.key("ship");
    w.beginObject();
    w.key("action");
    w.string(kActions[s.action]);
    textMember(w, "message", s.message);
    w.key("force");
    w.boolean(s.force);
    textMember(w, "title", s.title);
    textMember(w, "body", s.body);
    listMember(w, "reviewers", s.reviewers, s.reviewer_count);
    w.key("draft");
    w.boolean(s.draft);
    textMember(w, "base", s.base);
    if (s.method != PELKO_REPO_MERGE_NONE) {
        w.key("method");
        w.string(kMerges[s.method]);
    }
    w.key("delete_branch");
    w.boolean(s.delete_branch);
    textMember(w, "confirm", s.confirm);
    textMember(w, "head", s.head);
    textMember(w, "revision", s.revision);
    listMember(w, "paths", s.paths, s.path_count);
    w.endObject();
}

} // namespace

extern "C" pelko_status pelko_repo_request(uint32_t op, const pelko_target* target,
                                           const uint8_t* request_id, size_t request_id_len,
                                           const uint8_t* command_id, size_t command_id_len,
                                           const uint8_t* path, size_t path_len, uint32_t port,
                                           const pelko_repo_ship_step* step, void* scratch,
                                           size_t scratch_len, uint8_t* out, size_t out_cap,
                                           size_t* written) {
    // Nothing can be reported without this pointer, so it is tested first. The length is then
    // zeroed, which leaves it 0 on each later failure return.
    if (written == nullptr)
        return PELKO_BAD_ARGUMENT;
    *written = 0;
    // The length is stored after the text has been copied, so written may not lie inside out,
    // where it would overwrite part of the result.
    if (op > PELKO_REPO_OP_PORTS || !range_ok(scratch, scratch_len) || !range_ok(out, out_cap) ||
        overlaps(scratch, scratch_len, out, out_cap) ||
        overlaps(written, sizeof *written, scratch, scratch_len) ||
        overlaps(written, sizeof *written, out, out_cap) || port > 65535) {
        return PELKO_BAD_ARGUMENT;
    }
    // The inputs are read while the text is written, so none may lie in the scratch or `out`.
    const CallerRange inputs[] = {{target, target != nullptr ? sizeof *target : 0},
                                  {request_id, request_id_len},
                                  {command_id, command_id_len},
                                  {path, path_len},
                                  {step, step != nullptr ? sizeof *step : 0}};
    // A null target or step is listed with length 0, because sizeof applies only when there is a
    // structure to read.
    for (const CallerRange& input : inputs) {
        if (overlaps(input.data, input.length, scratch, scratch_len) ||
            overlaps(input.data, input.length, out, out_cap)) {
            return PELKO_BAD_ARGUMENT;
        }
    }
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_len};
    Step ship;
    // Without a step, ship keeps its defaults. Neither stepOk nor writeStep is called on it in
    // that case.
    if (step != nullptr && !stepOf(arena, *step, &ship))
        return PELKO_BAD_ARGUMENT;
    Field id, command, project_path;
    if (!fieldOf(request_id, request_id_len, &id) ||
        !fieldOf(command_id, command_id_len, &command) || !fieldOf(path, path_len, &project_path)) {
        return PELKO_BAD_ARGUMENT;
    }
    const bool ports = op == PELKO_REPO_OP_PORTS, shipping = op == PELKO_REPO_OP_SHIP;
    // Each operation has a fixed shape. "host.ports" takes no target and the others need one; a
    // step and a command id come with "repo.ship" and nowhere else; a path goes only with
    // "repo.status" and a nonzero port only with "host.ports".
    if (!identifier_valid(id.data, id.length) || (target != nullptr) == ports ||
        (step != nullptr) != shipping || command.present() != shipping ||
        (command.present() && !identifier_valid(command.data, command.length)) ||
        (project_path.present() && (op != PELKO_REPO_OP_STATUS || !pathOk(project_path))) ||
        (step != nullptr && !stepOk(ship)) || (port != 0 && !ports)) {
        return PELKO_BAD_ARGUMENT;
    }

    // The text grows in what is left of the scratch, bounded by the request's own limit.
    const std::size_t room = arena.size - arena.used;
    // Remembers which bound applies, because it decides the error below. With the full
    // PELKO_REPO_REQUEST_MAX available a larger scratch would not help; with less, it might.
    const bool limited = room >= PELKO_REPO_REQUEST_MAX;
    // Alignment 1 needs no padding, so the whole remaining room can be taken.
    auto* text = static_cast<std::uint8_t*>(arena.take(limited ? PELKO_REPO_REQUEST_MAX : room, 1));
    // Single writes are not checked. The one test of w.failed() after the last write stands for
    // them all, so nothing may use the text before it.
    JsonWriter w(text, limited ? PELKO_REPO_REQUEST_MAX : room);
    w.beginObject();
    w.key("id");
    w.string(id.data, id.length);
    w.key("op");
    w.string(kMethods[op]);
    if (target != nullptr) {
        w.key("target");
        w.beginObject();
        hexMember(w, "host", target->host);
        hexMember(w, "session", target->session);
        hexMember(w, "incarnation", target->incarnation);
        w.endObject();
    }
    textMember(w, "command_id", command);
    textMember(w, "path", project_path);
    // Port 0 means none was given, so "host.ports" without a port simply lacks this member.
    if (port != 0) {
        w.key("port");
        w.unsignedInteger(port);
    }
    if (ports) {
        w.key("probe");
        w.boolean(true);
    }
    if (step != nullptr)
        writeStep(w, ship);
    w.endObject();
    // Too little room in the scratch and too little in out share PELKO_OUTPUT_TOO_SMALL;
    // PELKO_OVER_LIMIT is kept for a text that outgrew the request limit itself.
    if (w.failed())
        return limited ? PELKO_OVER_LIMIT : PELKO_OUTPUT_TOO_SMALL;
    if (w.length() > out_cap)
        return PELKO_OUTPUT_TOO_SMALL;
    // The finished text is copied only now, so a failed call leaves out untouched. memcpy needs
    // separate buffers, which the overlap test at the top ensures.
    std::memcpy(out, w.data(), w.length());
    *written = w.length();
    return PELKO_OK;
}
