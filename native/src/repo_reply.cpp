/*
 * Turns a host's JSON reply into checked values and holds the path and branch checks, which work
 * on bare bytes and need no reply. A reply is parsed into the caller's arena, its envelope is
 * matched to the request id, its target is compared, and only then are members read;
 * repo_read_begin runs these steps in that order and stops early when the host refused. The extern
 * "C" functions answer PELKO_REPO_* codes, and the repo_* functions wrap them as RepoOutcome or
 * bool for the record readers. Texts are handed out as pointers taken from the parsed values, so
 * they last only as long as the memory behind the parse.
 */
#include "common.h"
#include "decimal_internal.h"
#include "json_input_internal.h"
#include "repo_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <pelko/identifier.h>
#include <pelko/repo_reply.h>

namespace {

using namespace pelko::native;

// Several names may share one value: "RepoTimeout" and "GitTimeout" both give PELKO_REPO_TIMEOUT.
// A name not listed here is no error; pelko_repo_reply_check gives it PELKO_REPO_OTHER.
constexpr NamedEntry kErrorClasses[] = {
    {"NotGitRepository", PELKO_REPO_NOT_GIT_REPOSITORY},
    {"ForgeUnavailable", PELKO_REPO_FORGE_UNAVAILABLE},
    {"ForgeAuthMissing", PELKO_REPO_FORGE_AUTH_MISSING},
    {"NetworkUnavailable", PELKO_REPO_NETWORK_UNAVAILABLE},
    {"NoRemote", PELKO_REPO_NO_REMOTE},
    {"RepoPathUnchanged", PELKO_REPO_PATH_UNCHANGED},
    {"RepoTimeout", PELKO_REPO_TIMEOUT},
    {"GitTimeout", PELKO_REPO_TIMEOUT},
    {"GitUnavailable", PELKO_REPO_UNAVAILABLE},
    {"RepoFailed", PELKO_REPO_UNAVAILABLE},
    {"RepoBusy", PELKO_REPO_UNAVAILABLE},
    {"NothingListening", PELKO_REPO_NOTHING_LISTENING},
};

bool is_object(const pelko_json_value* value) {
    return value != nullptr && value->kind == PELKO_JSON_OBJECT;
}

const pelko_json_value* member(const pelko_json_value* reply, const uint8_t* name,
                               ptrdiff_t name_length) {
    return json_member(reply, name, usize(name_length));
}

} // namespace

namespace pelko::native {

// `*root` is written only on success, so a caller's earlier value survives a failed parse. The
// arena may have been partly used by then.
std::uint32_t repo_reply_parse(Arena& arena, const std::uint8_t* reply, std::size_t length,
                               const pelko_json_value** root) {
    const pelko_json_value* value = nullptr;
    // The line form refuses a name twice in one object: a reader where the last of two names
    // wins would see another reply than this one.
    switch (json_parse_line(arena, reply, length, PELKO_REPO_REPLY_MAX, &value)) {
    case 0:
        break;
    case PELKO_JSON_TOO_DEEP:
        return PELKO_REPO_TOO_DEEP;
    case PELKO_JSON_UNBALANCED:
        return PELKO_REPO_UNBALANCED;
    default:
        return PELKO_REPO_MALFORMED;
    }
    if (!is_object(value))
        return PELKO_REPO_MALFORMED;
    *root = value;
    return PELKO_REPO_OK;
}

// Both outputs are written only when the answer is PELKO_REPO_OK. `present` tells a given 0 from
// an absent count, as both give a `count` of 0.
std::uint32_t repo_count_of(const pelko_json_value* value, std::uint64_t* count,
                            std::uint8_t* present) {
    if (value == nullptr || value->kind == PELKO_JSON_NULL) {
        *count = 0;
        *present = 0;
        return PELKO_REPO_OK;
    }
    std::uint64_t result = 0;
    if (value->kind == PELKO_JSON_INTEGER && value->integer >= 0) {
        result = static_cast<std::uint64_t>(value->integer);
    } else if (value->kind == PELKO_JSON_BIG_INTEGER && value->text[0] != '-') {
        // Beyond signed 64 bits but perhaps within unsigned 64 bits.
        if (parse_unsigned(value->text, value->length, UINT64_MAX, &result) != DecimalError::none) {
            return PELKO_REPO_MALFORMED;
        }
    } else {
        return PELKO_REPO_MALFORMED;
    }
    *count = result;
    *present = 1;
    return PELKO_REPO_OK;
}

} // namespace pelko::native

extern "C" uint32_t pelko_repo_reply_parse(void* arena, size_t arena_length, const uint8_t* reply,
                                           ptrdiff_t length, const pelko_json_value** root) {
    // The parse writes the arena while it reads the reply, so the two must be apart. `root` must
    // lie outside as well, or storing the result would overwrite parsed values.
    if (root == nullptr || !range_ok(reply, length) || !range_ok(arena, arena_length) ||
        overlaps(reply, usize(length), arena, arena_length) ||
        overlaps(root, sizeof *root, arena, arena_length)) {
        return PELKO_REPO_MALFORMED;
    }
    Arena scratch{static_cast<std::uint8_t*>(arena), arena_length};
    return repo_reply_parse(scratch, reply, usize(length), root);
}

// PELKO_REPO_OK here means that the envelope is well formed, not that the host did the operation:
// a refusal also answers OK, with `failed` set to 1. Callers have to look at both.
extern "C" uint32_t pelko_repo_reply_check(const pelko_json_value* reply, const uint8_t* request_id,
                                           ptrdiff_t request_id_length,
                                           pelko_repo_reply_result* result) {
    if (result == nullptr)
        return PELKO_REPO_MALFORMED;
    *result = pelko_repo_reply_result{};
    // Malformed is stored first, so each early return below reports it without setting it again.
    result->outcome = PELKO_REPO_MALFORMED;
    if (!is_object(reply) || !range_ok(request_id, request_id_length))
        return result->outcome;
    const pelko_json_value* id = json_member(reply, "id");
    const pelko_json_value* ok = json_member(reply, "ok");
    const auto id_length = usize(request_id_length);
    // A reply with another id answers some other request and is not read. The lengths are compared
    // first, so memcmp stays within both texts, and it is skipped for an empty id, whose pointer
    // may be null.
    if (id == nullptr || id->kind != PELKO_JSON_STRING || id->length != id_length ||
        (id_length != 0 && std::memcmp(id->text, request_id, id_length) != 0)) {
        return result->outcome;
    }
    if (ok == nullptr || ok->kind != PELKO_JSON_BOOL)
        return result->outcome;
    if (ok->integer == 1) {
        result->outcome = PELKO_REPO_OK;
        return result->outcome;
    }
    // Reached only when "ok" is false; the reason is then required. With "ok" true, an "error"
    // member is not looked at.
    const pelko_json_value* error = json_member(reply, "error");
    if (error == nullptr || error->kind != PELKO_JSON_STRING ||
        error->length > PELKO_REPO_ERROR_MAX) {
        return result->outcome;
    }
    // The text is kept beside its class, so that a caller can still show a reason whose name the
    // table lacks.
    const NamedEntry entry = table_find(kErrorClasses, error->text, error->length);
    result->error = error->text;
    result->error_length = static_cast<ptrdiff_t>(error->length);
    result->error_class =
        static_cast<uint8_t>(entry.name != nullptr ? entry.value : PELKO_REPO_OTHER);
    result->failed = 1;
    result->outcome = PELKO_REPO_OK;
    return result->outcome;
}

extern "C" uint32_t pelko_repo_reply_target(const pelko_json_value* reply,
                                            const pelko_target* expected) {
    if (expected == nullptr || !is_object(reply))
        return PELKO_REPO_MALFORMED;
    // Parsing into a local target keeps two failures apart: one that cannot be read is malformed,
    // while one that reads well but differs from `expected` is PELKO_REPO_WRONG_TARGET.
    pelko_target target{};
    if (pelko_parse_target(json_member(reply, "target"), &target) != PELKO_OK) {
        return PELKO_REPO_MALFORMED;
    }
    return pelko_equal_values(&target, expected) ? PELKO_REPO_OK : PELKO_REPO_WRONG_TARGET;
}

// Unlike pelko_repo_reply_text, an absent member or a null is malformed here, and neither a length
// limit nor a zero byte check applies.
extern "C" uint32_t pelko_repo_reply_string(const pelko_json_value* reply, const uint8_t* name,
                                            ptrdiff_t name_length, const uint8_t** text,
                                            ptrdiff_t* text_length) {
    if (text == nullptr || text_length == nullptr || !range_ok(name, name_length)) {
        return PELKO_REPO_MALFORMED;
    }
    const pelko_json_value* value = member(reply, name, name_length);
    if (value == nullptr || value->kind != PELKO_JSON_STRING)
        return PELKO_REPO_MALFORMED;
    *text = value->text;
    *text_length = static_cast<ptrdiff_t>(value->length);
    return PELKO_REPO_OK;
}

extern "C" uint32_t pelko_repo_reply_count(const pelko_json_value* reply, const uint8_t* name,
                                           ptrdiff_t name_length, uint64_t* count,
                                           uint8_t* present) {
    if (count == nullptr || present == nullptr || !range_ok(name, name_length) ||
        !is_object(reply)) {
        return PELKO_REPO_MALFORMED;
    }
    return repo_count_of(member(reply, name, name_length), count, present);
}

// An empty string counts as given: `present` is 1 with length 0, while absent or null gives 0 and
// a null pointer. `max_length` counts bytes, not characters.
extern "C" uint32_t pelko_repo_reply_text(const pelko_json_value* reply, const uint8_t* name,
                                          ptrdiff_t name_length, ptrdiff_t max_length,
                                          const uint8_t** text, ptrdiff_t* text_length,
                                          uint8_t* present) {
    if (text == nullptr || text_length == nullptr || present == nullptr || max_length < 0 ||
        !range_ok(name, name_length) || !is_object(reply)) {
        return PELKO_REPO_MALFORMED;
    }
    const pelko_json_value* value = member(reply, name, name_length);
    if (value == nullptr || value->kind == PELKO_JSON_NULL) {
        *text = nullptr;
        *text_length = 0;
        *present = 0;
        return PELKO_REPO_OK;
    }
    // A zero byte is refused because a reader that takes the text as a C string would stop there
    // and see a shorter one.
    if (value->kind != PELKO_JSON_STRING || value->length > usize(max_length) ||
        (value->length != 0 && std::memchr(value->text, 0, value->length) != nullptr)) {
        return PELKO_REPO_MALFORMED;
    }
    *text = value->text;
    *text_length = static_cast<ptrdiff_t>(value->length);
    *present = 1;
    return PELKO_REPO_OK;
}

std::uint32_t pelko_path_check_relative(const std::uint8_t* path, std::size_t length,
                                        std::uint32_t allow_empty) {
    // The order matters: range and length are settled before utf8_valid reads any byte, so at most
    // 4,096 bytes are scanned.
    if (!range_ok(path, length) || allow_empty > 1 || length > kRelativePathMax ||
        !utf8_valid(path, length)) {
        return kPathRefused;
    }
    if (length == 0)
        return allow_empty == 1 ? 0 : kPathRefused;
    return pelko::native::repo_path_components_check(path, length);
}

// The empty path is refused without an option, and the components check relies on that: it needs a
// length of at least 1.
std::uint32_t pelko::native::repo_parsed_path_check(const std::uint8_t* path, std::size_t length) {
    if (length == 0 || length > kRelativePathMax)
        return kPathRefused;
    return repo_path_components_check(path, length);
}

std::uint32_t pelko::native::repo_path_components_check(const std::uint8_t* path,
                                                        std::size_t length) {
    // Each "/" and the end close a component; a zero byte is refused in the same pass.
    std::size_t start = 0;
    // `start` is where the open component begins and `at` is where it ends. For "a/../b",
    // closes(1) accepts "a" and moves `start` to 2, then closes(4) finds the two bytes ".." and
    // refuses. A leading or doubled "/" gives a length of 0. "..." passes, being three bytes long.
    const auto closes = [&](std::size_t at) {
        const std::size_t component = at - start;
        const bool bad = component == 0 || (component == 1 && path[start] == '.') ||
                         (component == 2 && path[start] == '.' && path[start + 1] == '.');
        start = at + 1;
        return !bad;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, the last block ending at the end (its bytes before `i` dropped
    // from the masks), so that most paths take one or two blocks and no byte loop.
    const auto blocks = [&](std::size_t at, unsigned skip) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path + at));
        if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()))) >>
             skip) != 0) {
            return false;
        }
        // Shifting right and back left clears the low `skip` bits but keeps the others in place,
        // so bit positions still give offsets. A slash seen twice would close a component again
        // from a wrong `start`.
        unsigned slashes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('/')))) >>
            skip << skip;
        // Lowest bit first, then cleared: slashes must be closed from left to right, because each
        // one sets the `start` of the next component.
        for (; slashes != 0; slashes &= slashes - 1) {
            if (!closes(at + static_cast<std::size_t>(std::countr_zero(slashes))))
                return false;
        }
        return true;
    };
    for (; length - i >= 16; i += 16) {
        if (!blocks(i, 0))
            return kPathRefused;
    }
    // With 20 bytes, the loop above ends at 16, and this block loads bytes 4 to 19 with a `skip`
    // of 12, leaving 16 to 19. Paths under 16 bytes are left to the byte loop, as a block would
    // read outside them.
    if (i != length && length >= 16) {
        if (!blocks(length - 16, static_cast<unsigned>(i - (length - 16))))
            return kPathRefused;
        i = length;
    }
#endif
    for (; i < length; ++i) {
        if (path[i] == 0 || (path[i] == '/' && !closes(i)))
            return kPathRefused;
    }
    // The last component has no "/" after it, so the end closes it. This is what refuses "a/",
    // where nothing follows the slash, and a path that is just "..".
    return closes(length) ? 0 : kPathRefused;
}

std::uint32_t pelko_branch_check(const std::uint8_t* name, std::size_t length) {
    // 1 to 255 bytes. A leading "-" could be taken for an option on a command line, and git
    // reserves the ".lock" ending for its lock files. The length test comes before `name[length -
    // 1]`, which would otherwise read before the name when it is empty.
    if (!range_ok(name, length) || length < 1 || length > 255 || name[0] == '-' || name[0] == '/' ||
        name[length - 1] == '/' ||
        (length >= 5 && std::memcmp(name + length - 5, ".lock", 5) == 0)) {
        return kBranchRefused;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = name[i];
        // Below 0x21 are the control bytes and the space. Bytes from 0x80 up pass, so names beyond
        // ASCII are allowed.
        if (c < 0x21 || c == 0x7f || c == '*' || c == ':' || c == '?' || c == '[' || c == '\\' ||
            c == '^' || c == '~') {
            return kBranchRefused;
        }
        // Pairs refused anywhere in the name: "a..b", "a@{1" and "a//b". The last byte has no
        // follower, hence the bound.
        if (i + 1 < length) {
            const std::uint8_t d = name[i + 1];
            if ((c == '.' && d == '.') || (c == '@' && d == '{') || (c == '/' && d == '/'))
                return kBranchRefused;
        }
    }
    return 0;
}

namespace pelko::native {

pelko_status repo_status_of(RepoOutcome outcome) {
    switch (outcome) {
    case RepoOutcome::ok:
        return PELKO_OK;
    case RepoOutcome::wrongTarget:
        return PELKO_WRONG_TARGET;
    case RepoOutcome::scratchFull:
        return PELKO_OUTPUT_TOO_SMALL;
    // Malformed input and a refused path or branch share one status, so callers of an entry cannot
    // tell them apart.
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

RepoOutcome repo_read_envelope(const std::uint8_t* request_id, std::size_t request_id_len,
                               const std::uint8_t* reply, std::size_t reply_len, void* scratch,
                               std::size_t scratch_len, const void* out, std::size_t out_size,
                               RepoReading* reading) {
    // Everything is checked before the scratch is touched. `out` must be apart from it because the
    // final record is written while the data it points to still lies in the scratch. The limit on
    // the id's length keeps the cast to ptrdiff_t below from turning negative.
    if (out == nullptr || !range_ok(request_id, request_id_len) || !range_ok(reply, reply_len) ||
        !range_ok(scratch, scratch_len) || !range_ok(out, out_size) ||
        overlaps(reply, reply_len, scratch, scratch_len) ||
        overlaps(out, out_size, scratch, scratch_len) ||
        request_id_len > static_cast<std::size_t>(PTRDIFF_MAX)) {
        return RepoOutcome::malformed;
    }
    reading->arena = Arena{static_cast<std::uint8_t*>(scratch), scratch_len};
    if (repo_reply_parse(reading->arena, reply, reply_len, &reading->root) != PELKO_REPO_OK)
        return RepoOutcome::malformed;
    pelko_repo_reply_result envelope{};
    if (pelko_repo_reply_check(reading->root, request_id, static_cast<ptrdiff_t>(request_id_len),
                               &envelope) != PELKO_REPO_OK) {
        return RepoOutcome::malformed;
    }
    // A refusal is still an ok outcome; repo_read_finish then fills only `kind` and `message` and
    // skips the reader.
    if (envelope.failed != 0) {
        reading->refused = true;
        reading->kind = envelope.error_class;
        reading->message = {envelope.error, envelope.error_length};
    }
    return RepoOutcome::ok;
}

RepoOutcome repo_target_of(const pelko_json_value* root, const pelko_target* target) {
    switch (pelko_repo_reply_target(root, target)) {
    case PELKO_REPO_OK:
        return RepoOutcome::ok;
    case PELKO_REPO_WRONG_TARGET:
        return RepoOutcome::wrongTarget;
    default:
        return RepoOutcome::malformed;
    }
}

RepoOutcome repo_read_begin(const pelko_target* target, const std::uint8_t* request_id,
                            std::size_t request_id_len, const std::uint8_t* reply,
                            std::size_t reply_len, void* scratch, std::size_t scratch_len,
                            const void* out, std::size_t out_size, RepoReading* reading) {
    if (target == nullptr)
        return RepoOutcome::malformed;
    const RepoOutcome outcome = repo_read_envelope(request_id, request_id_len, reply, reply_len,
                                                   scratch, scratch_len, out, out_size, reading);
    // A refused reply returns before the target is looked at, so it need not carry one.
    if (outcome != RepoOutcome::ok || reading->refused)
        return outcome;
    return repo_target_of(reading->root, target);
}

namespace {

const std::uint8_t* bytesOf(const char* name) {
    return reinterpret_cast<const std::uint8_t*>(name);
}

ptrdiff_t lengthOf(const char* name) {
    return static_cast<ptrdiff_t>(std::strlen(name));
}

} // namespace

// Called by repo_count_value for what its short path does not settle. A count such as
// 9223372036854775808 passes repo_count_of but not INT64_MAX, and is refused, since the signed
// result keeps -1 for absent.
bool repo_other_count_value(const pelko_json_value* value, std::int64_t* count) {
    std::uint64_t read = 0;
    std::uint8_t present = 0;
    if (repo_count_of(value, &read, &present) != PELKO_REPO_OK ||
        read > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    *count = present != 0 ? static_cast<std::int64_t>(read) : -1;
    return true;
}

bool repo_required_string(const pelko_json_value* object, const char* name,
                          pelko_native_bytes* text) {
    return pelko_repo_reply_string(object, bytesOf(name), lengthOf(name), &text->data,
                                   &text->length) == PELKO_REPO_OK;
}

// `present` is dropped: callers tell an absent text by its null `data`, as repo_risk_read does for
// "action".
bool repo_optional_text(const pelko_json_value* object, const char* name, std::size_t max,
                        pelko_native_bytes* text) {
    std::uint8_t present = 0;
    pelko_native_bytes found{nullptr, 0};
    if (pelko_repo_reply_text(object, bytesOf(name), lengthOf(name), static_cast<ptrdiff_t>(max),
                              &found.data, &found.length, &present) != PELKO_REPO_OK) {
        return false;
    }
    *text = found;
    return true;
}

bool repo_optional_count(const pelko_json_value* object, const char* name, std::int64_t* count) {
    return is_object(object) && repo_count_value(json_member(object, name), count);
}

// Absent gives 0, but a JSON null is refused, unlike in the optional texts and counts.
bool repo_flag(const pelko_json_value* object, const char* name, std::uint32_t* flag) {
    return repo_flag_value(json_member(object, name), flag);
}

// An absent member gives an all-zero risk, the same as the level "normal". "destructive" must come
// with an "action" of at most 64 bytes; its "reason" may be absent. Any other level is refused
// rather than taken as harmless.
bool repo_risk_read(const pelko_json_value* object, const char* name, pelko_repo_risk* risk) {
    pelko_repo_risk read{};
    const pelko_json_value* value = json_member(object, name);
    if (value != nullptr) {
        const pelko_json_value* level = json_member(value, "level");
        if (!is_object(value) || level == nullptr || level->kind != PELKO_JSON_STRING)
            return false;
        if (text_equals(level->text, level->length, "destructive")) {
            read.destructive = 1;
            if (!repo_optional_text(value, "action", 64, &read.action) ||
                read.action.data == nullptr ||
                !repo_optional_text(value, "reason", 256, &read.reason)) {
                return false;
            }
        } else if (!text_equals(level->text, level->length, "normal")) {
            return false;
        }
    }
    *risk = read;
    return true;
}

bool repo_https_url(const pelko_json_value* object, const char* name, pelko_native_bytes* url) {
    pelko_native_bytes read{nullptr, 0};
    // An absent URL is refused too, although the text is read as optional. The length is tested
    // before memcmp, which reads 8 bytes.
    if (!repo_optional_text(object, name, 2048, &read) || read.data == nullptr || read.length < 8 ||
        std::memcmp(read.data, "https://", 8) != 0) {
        return false;
    }
    *url = read;
    return true;
}

} // namespace pelko::native

namespace pelko::native {

// Goes through the signed count, so a value above INT64_MAX is refused although the output is
// unsigned. Absent arrives as -1 and becomes 0.
bool repo_count_or_zero(const pelko_json_value* object, const char* name, std::uint64_t* count) {
    std::int64_t read = -1;
    if (!repo_optional_count(object, name, &read))
        return false;
    *count = read < 0 ? 0 : static_cast<std::uint64_t>(read);
    return true;
}

namespace {
// One static byte that gives empty texts an address; with a length of 0 its content is not part of
// the text.
const std::uint8_t kNothing[1] = {0};
} // namespace

pelko_native_bytes repo_or_empty(pelko_native_bytes text) {
    return text.data != nullptr ? text : pelko_native_bytes{kNothing, 0};
}

} // namespace pelko::native
