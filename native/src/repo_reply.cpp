#include "common.h"
#include "decimal_internal.h"
#include "json_input_internal.h"

#include <pelko/identifier.h>
#include <pelko/repo_reply.h>

namespace {

using namespace pelko::native;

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

extern "C" uint32_t pelko_repo_reply_parse(void* arena, size_t arena_length, const uint8_t* reply,
                                           ptrdiff_t length, const pelko_json_value** root) {
    if (root == nullptr || !range_ok(reply, length) || !range_ok(arena, arena_length) ||
        overlaps(reply, usize(length), arena, arena_length) ||
        overlaps(root, sizeof *root, arena, arena_length)) {
        return PELKO_REPO_MALFORMED;
    }
    Arena scratch{static_cast<std::uint8_t*>(arena), arena_length};
    const pelko_json_value* value = nullptr;
    switch (json_parse_value(scratch, reply, usize(length), PELKO_REPO_REPLY_MAX, &value)) {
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

extern "C" uint32_t pelko_repo_reply_check(const pelko_json_value* reply, const uint8_t* request_id,
                                           ptrdiff_t request_id_length,
                                           pelko_repo_reply_result* result) {
    if (result == nullptr)
        return PELKO_REPO_MALFORMED;
    *result = pelko_repo_reply_result{};
    result->outcome = PELKO_REPO_MALFORMED;
    if (!is_object(reply) || !range_ok(request_id, request_id_length))
        return result->outcome;
    const pelko_json_value* id = json_member(reply, "id");
    const pelko_json_value* ok = json_member(reply, "ok");
    const auto id_length = usize(request_id_length);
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
    const pelko_json_value* error = json_member(reply, "error");
    if (error == nullptr || error->kind != PELKO_JSON_STRING ||
        error->length > PELKO_REPO_ERROR_MAX) {
        return result->outcome;
    }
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
    pelko_target target{};
    if (pelko_parse_target(json_member(reply, "target"), &target) != PELKO_OK) {
        return PELKO_REPO_MALFORMED;
    }
    return pelko_equal_values(&target, expected) ? PELKO_REPO_OK : PELKO_REPO_WRONG_TARGET;
}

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
    const pelko_json_value* value = member(reply, name, name_length);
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
    if (value->kind != PELKO_JSON_STRING || value->length > usize(max_length) ||
        (value->length != 0 && std::memchr(value->text, 0, value->length) != nullptr)) {
        return PELKO_REPO_MALFORMED;
    }
    *text = value->text;
    *text_length = static_cast<ptrdiff_t>(value->length);
    *present = 1;
    return PELKO_REPO_OK;
}

extern "C" pelko_status pelko_path_check_relative(const uint8_t* path, ptrdiff_t length,
                                                  uint32_t allow_empty) {
    if (!range_ok(path, length) || allow_empty > 1)
        return PELKO_BAD_ARGUMENT;
    const auto size = usize(length);
    if (size == 0)
        return allow_empty == 1 ? PELKO_OK : PELKO_MALFORMED;
    if (size > PELKO_RELATIVE_PATH_MAX || std::memchr(path, 0, size) != nullptr ||
        !utf8_valid(path, size)) {
        return PELKO_MALFORMED;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i != size && path[i] != '/')
            continue;
        const std::size_t component = i - start;
        if (component == 0 || (component == 1 && path[start] == '.') ||
            (component == 2 && path[start] == '.' && path[start + 1] == '.')) {
            return PELKO_MALFORMED;
        }
        start = i + 1;
    }
    return PELKO_OK;
}
