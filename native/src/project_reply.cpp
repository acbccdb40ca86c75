/*
 * Decodes a host's JSON reply to a project request and holds it against that request before
 * anything is handed out. The entry checks the caller's ranges, then the shared decoder checks the
 * request, parses the reply into the arena and matches its id, target, path and revision. One
 * reader per query kind then checks the page's own arithmetic, such as offsets and next positions.
 * Results are gathered in a local page and copied out on success. Their strings are not copied, so
 * the reply and scratch must outlive the decoded result.
 */
#include "common.h"
#include "decimal_internal.h"
#include "identifier_internal.h"
#include "json_writer.h"
#include "project_internal.h"
#include "questions_internal.h"
#include "repo_internal.h"

#include <cstring>
#include <pelko/digest.h>
#include <pelko/identifier.h>

namespace pelko::native {
namespace {

constexpr std::size_t kRevisionMax = 160;
// Bounds the listed entries and the omitted names separately, not their sum.
constexpr std::size_t kPageEntriesMax = 128;
constexpr std::uint64_t kAfterMax = 65536;
// In bytes, for a file page's text and for each of the three git texts.
constexpr std::size_t kTextMax = 65536;
constexpr std::uint64_t kCursorOffsetMax = 67108864;
// This and the next two are the budgets of a search that spans several pages. The request brings
// the counts so far, and a page that uses one up ends the search.
constexpr std::uint32_t kScannedMax = 8192;
constexpr std::uint32_t kDirectoriesMax = 512;
constexpr std::uint32_t kMatchedMax = 256;
// Limits the JSON object alone; the prefix in front of it is not counted.
constexpr std::size_t kReferenceObjectMax = 32768;
constexpr char kReferencePrefix[] = "Project file reference: ";

// Several error names share one failure class. A name missing from this table is still a valid
// refusal and becomes `PELKO_PROJECT_FAILURE_OTHER`.
constexpr NamedEntry kFailureClasses[] = {
    {"GitChanged", PELKO_PROJECT_FAILURE_CHANGED},
    {"ProjectChanged", PELKO_PROJECT_FAILURE_CHANGED},
    {"InvalidGitCursor", PELKO_PROJECT_FAILURE_CHANGED},
    {"InvalidProjectCursor", PELKO_PROJECT_FAILURE_CHANGED},
    {"GitOutputLimit", PELKO_PROJECT_FAILURE_LIMIT},
    {"ProjectDirectoryLimit", PELKO_PROJECT_FAILURE_LIMIT},
    {"GitNonUTF8", PELKO_PROJECT_FAILURE_NOT_TEXT},
};

// Unlike an unlisted error name, an unlisted kind makes the whole reply a bad argument.
constexpr NamedEntry kKinds[] = {
    {"file", PELKO_PROJECT_FILE},
    {"directory", PELKO_PROJECT_DIRECTORY},
    {"symlink", PELKO_PROJECT_SYMLINK},
    {"other", PELKO_PROJECT_OTHER},
};

// The members each reply may carry; any other member is refused, so that a reply cannot say
// something this reader would not look at.
const char* const kRefusalKeys[] = {"id", "ok", "error"};
const char* const kListKeys[] = {"id",       "ok",      "target",        "path",
                                 "revision", "entries", "omitted_names", "next_after"};
const char* const kFileKeys[] = {"id",   "ok",     "target", "path",   "revision",
                                 "size", "offset", "text",   "binary", "next_offset"};
const char* const kGitKeys[] = {
    "id",   "ok",     "target", "path",     "revision",   "filters_disabled",
    "head", "status", "staged", "unstaged", "next_cursor"};
const char* const kEntryKeys[] = {"name", "kind"};

// Looks for unknown members only; whether a needed member is there is left to the readers. A new
// member in the reply has to be added to the matching key list or the reply is refused.
template <std::size_t N>
bool onlyKeys(const pelko_json_value* object, const char* const (&keys)[N]) {
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next) {
        bool known = false;
        for (const char* key : keys)
            known = known || text_equals(m->name, m->name_length, key);
        if (!known)
            return false;
    }
    return true;
}

// Points at the caller's bytes without copying them; an empty text becomes a null pointer with
// length 0.
pelko_native_bytes bytesOf(const std::uint8_t* data, std::size_t length) {
    return pelko_native_bytes{length == 0 ? nullptr : data, static_cast<std::ptrdiff_t>(length)};
}

// Equal lengths are settled first, and two empty texts match without reading either pointer.
bool sameBytes(const std::uint8_t* a, std::size_t a_length, const pelko_native_bytes& b) {
    return a_length == usize(b.length) && (a_length == 0 || std::memcmp(a, b.data, a_length) == 0);
}

// A length limit and no zero byte.
bool textCheck(const std::uint8_t* text, std::size_t length, std::size_t max) {
    return length <= max && (length == 0 || std::memchr(text, 0, length) == nullptr);
}

bool isString(const pelko_json_value* v) {
    return v != nullptr && v->kind == PELKO_JSON_STRING;
}

// An explicit JSON null counts as absent.
bool present(const pelko_json_value* v) {
    return v != nullptr && v->kind != PELKO_JSON_NULL;
}

// A JSON number written as digits only, at most `max`.
bool readCount(const pelko_json_value* v, std::uint64_t max, std::uint64_t* out) {
    // Integers the parser classed as big are let through here, because `max` alone decides whether
    // the value fits.
    if (v == nullptr || (v->kind != PELKO_JSON_INTEGER && v->kind != PELKO_JSON_BIG_INTEGER))
        return false;
    // Refuses a minus sign, so that a count cannot be negative.
    for (std::size_t i = 0; i < v->length; ++i) {
        if (v->text[i] < '0' || v->text[i] > '9')
            return false;
    }
    return parse_unsigned(v->text, v->length, max, out) == DecimalError::none;
}

// Empty text passes, which an empty git `head` relies on.
bool lowerHexText(const std::uint8_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (lowerHexDigit(text[i]) < 0)
            return false;
    }
    return true;
}

// A view into the parsed text: the revision is neither copied nor terminated, so the text has to
// stay alive.
struct GitCursor {
    const std::uint8_t* revision; // 64 digits
    // In the order status, staged, unstaged, the same as the texts in `gitPage`.
    std::uint64_t offsets[3];
};

// "<64 hex digits>:<status>:<staged>:<unstaged>", each offset at most 64 MiB, not all zero.
bool gitCursorParse(const std::uint8_t* text, std::size_t length, GitCursor* out) {
    const std::uint8_t* parts[4];
    std::size_t lengths[4];
    std::size_t count = 0, start = 0;
    // Runs one step past the text so that its end closes the last part as a colon would.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i != length && text[i] != ':')
            continue;
        // A fifth part is refused here, before it could be written past the arrays.
        if (count == 4)
            return false;
        parts[count] = text + start;
        lengths[count] = i - start;
        ++count;
        start = i + 1;
    }
    if (count != 4 || lengths[0] != 64)
        return false;
    for (std::size_t i = 0; i < 64; ++i) {
        if (hexDigit(parts[0][i]) < 0)
            return false;
    }
    // Filled aside so that `out` stays untouched when an offset is refused.
    GitCursor cursor{parts[0], {}};
    for (std::size_t k = 0; k < 3; ++k) {
        if (parse_unsigned(parts[k + 1], lengths[k + 1], kCursorOffsetMax, &cursor.offsets[k]) !=
            DecimalError::none) {
            return false;
        }
    }
    if (cursor.offsets[0] == 0 && cursor.offsets[1] == 0 && cursor.offsets[2] == 0)
        return false;
    *out = cursor;
    return true;
}

bool pathOk(const std::uint8_t* path, std::size_t length, bool allow_empty) {
    return pelko_path_check_relative(path, length, allow_empty ? 1 : 0) == 0;
}

pelko_status requestCheck(const pelko_project_request& request) {
    // An empty path stands for the top of the project, which can be listed or asked for its git
    // state but not read as a file.
    const bool empty_allowed =
        request.query == PELKO_PROJECT_LIST || request.query == PELKO_PROJECT_GIT;
    if (std::memcmp(request.reserved[0], request.reserved[1], 16) != 0 ||
        !pathOk(request.path.data, usize(request.path.length), empty_allowed) ||
        request.after > kAfterMax || request.offset > static_cast<std::uint64_t>(INT64_MAX) ||
        request.seen_count > PELKO_PROJECT_SEEN_MAX || request.progress.scanned > kScannedMax ||
        request.progress.directories > kDirectoriesMax || request.progress.matched > kMatchedMax) {
        return PELKO_BAD_ARGUMENT;
    }
    // A reference quotes the revision it was observed at and covers the file from its start, so
    // the request must name a revision and no offset.
    if (request.query == PELKO_PROJECT_REFERENCE &&
        (request.offset != 0 || request.revision.length == 0)) {
        return PELKO_BAD_ARGUMENT;
    }
    return PELKO_OK;
}

// Reads one page of a directory listing, in one of two modes. With a search text it marks matching
// files and directories to descend into, within the search budgets; without one it returns entries
// up to the walk limit. It keeps references to its arguments, so it is built and read in a single
// expression.
class ListPage {
  public:
    ListPage(const pelko_project_request& request, const pelko_json_value* reply, Arena& arena,
             pelko_project_reply& out)
        : request_(request), reply_(reply), arena_(arena), out_(out) {}

    pelko_status read() {
        // A continued page has to name the revision it continues, and a first page cannot have
        // entries seen before it.
        if (!onlyKeys(reply_, kListKeys) || request_.offset != 0 ||
            (request_.after != 0 && request_.revision.length == 0) ||
            (request_.after == 0 && request_.seen_count != 0)) {
            return PELKO_BAD_ARGUMENT;
        }
        const pelko_json_value* entries = json_member(reply_, "entries");
        const pelko_json_value* omitted = json_member(reply_, "omitted_names");
        // Either member may be missing, but not both, so an empty page must be stated.
        if (entries == nullptr && omitted == nullptr)
            return PELKO_BAD_ARGUMENT;
        if (entries != nullptr &&
            (entries->kind != PELKO_JSON_ARRAY || entries->count > kPageEntriesMax)) {
            return PELKO_BAD_ARGUMENT;
        }
        std::uint64_t omitted_count = 0;
        if (omitted != nullptr && !readCount(omitted, kPageEntriesMax, &omitted_count))
            return PELKO_BAD_ARGUMENT;
        const std::uint64_t entry_count = entries == nullptr ? 0 : entries->count;
        const pelko_json_value* next = json_member(reply_, "next_after");
        bool has_next = false;
        std::uint64_t next_after = 0;
        // The next position has to equal the current one plus what this page accounts for: from
        // 128, with 100 entries and 28 omitted names, it must be 256. It must also move forward,
        // so paging cannot stand still.
        if (present(next)) {
            if (!readCount(next, kAfterMax, &next_after) || next_after <= request_.after ||
                next_after != request_.after + entry_count + omitted_count) {
                return PELKO_BAD_ARGUMENT;
            }
            has_next = true;
        }
        const bool search = request_.search.length != 0;
        // `query_` stays null without a search, and `readEntry` takes that as the sign not to
        // count or match.
        if (search) {
            if (const pelko_status status = projectQueryCompile(
                    arena_, request_.search.data, usize(request_.search.length), &query_);
                status != PELKO_OK) {
                return status;
            }
        } else if (request_.seen_count > PELKO_PROJECT_WALK_LIMIT) {
            return PELKO_BAD_ARGUMENT;
        }
        // Starts from the counts of earlier pages, so the budgets hold over the whole search.
        progress_ = request_.progress;
        auto* list = static_cast<pelko_project_entry*>(
            arena_.take(entry_count * sizeof(pelko_project_entry), alignof(pelko_project_entry)));
        // A null pointer is a failure only when there were entries to hold.
        if (list == nullptr && entry_count != 0)
            return PELKO_OUTPUT_TOO_SMALL;
        std::size_t index = 0;
        for (const pelko_json_value* e = entries == nullptr ? nullptr : entries->child;
             e != nullptr; e = e->next, ++index) {
            // Entries are read in order because the duplicate test looks back over the digests
            // already in `list`.
            if (const pelko_status status = readEntry(e, list, index); status != PELKO_OK)
                return status;
        }
        std::uint64_t returned = entry_count;
        std::uint32_t partial = 0;
        if (search) {
            // Omitted names use up the scan budget too. The sum is made in 64 bits and held at the
            // limit: 8190 + 5 becomes 8192.
            const std::uint64_t scanned = progress_.scanned + omitted_count;
            progress_.scanned =
                static_cast<std::uint32_t>(scanned < kScannedMax ? scanned : kScannedMax);
            // One spent budget ends the search: the page is marked partial and the next position
            // is withheld, even if the host offered one.
            if (progress_.scanned > kScannedMax - 1 ||
                progress_.directories > kDirectoriesMax - 1 || progress_.matched >= kMatchedMax) {
                partial = 1;
                has_next = false;
            }
        } else {
            // Cannot go below zero, since a larger `seen_count` was refused above for listings
            // without a search.
            const std::uint64_t room = PELKO_PROJECT_WALK_LIMIT - request_.seen_count;
            if (entry_count > room) {
                // With room for 3 and 5 entries on the page, the first 3 are returned. The others
                // were still checked, so a bad entry among them refuses the page.
                returned = room;
                partial = 1;
                has_next = false;
            } else if (entry_count == room) {
                // The page fills the room exactly, so the listing is partial only if the host had
                // more to give.
                partial = has_next ? 1 : 0;
                has_next = false;
            }
        }
        out_.entries = returned == 0 ? nullptr : list;
        out_.entry_count = returned;
        out_.omitted = omitted_count;
        out_.next_after = has_next ? next_after : 0;
        out_.has_next_after = has_next ? 1 : 0;
        out_.partial = partial;
        out_.progress = progress_;
        return PELKO_OK;
    }

  private:
    pelko_status readEntry(const pelko_json_value* e, pelko_project_entry* list,
                           std::size_t index) {
        if (e->kind != PELKO_JSON_OBJECT || !onlyKeys(e, kEntryKeys))
            return PELKO_BAD_ARGUMENT;
        const pelko_json_value* name = json_member(e, "name");
        // A name must be a single path component: a valid relative path, not empty and without a
        // slash.
        if (!isString(name) || !pathOk(name->text, name->length, false) ||
            std::memchr(name->text, '/', name->length) != nullptr) {
            return PELKO_BAD_ARGUMENT;
        }
        const std::size_t base = usize(request_.path.length);
        // `a.c` under `src` gives 3 + 1 + 3 = 7 bytes. At the top of the project the name is the
        // path, and no copy is made.
        const std::size_t path_length = base == 0 ? name->length : base + 1 + name->length;
        const std::uint8_t* path = name->text;
        if (base != 0) {
            auto* joined = static_cast<std::uint8_t*>(arena_.take(path_length, 1));
            if (joined == nullptr)
                return PELKO_OUTPUT_TOO_SMALL;
            std::memcpy(joined, request_.path.data, base);
            joined[base] = '/';
            std::memcpy(joined + base + 1, name->text, name->length);
            path = joined;
        }
        const pelko_json_value* kind = json_member(e, "kind");
        if (!isString(kind))
            return PELKO_BAD_ARGUMENT;
        const NamedEntry found = table_find(kKinds, kind->text, kind->length);
        // The directory and the name passed on their own; the joined path has to pass as a whole.
        if (found.name == nullptr || !pathOk(path, path_length, false))
            return PELKO_BAD_ARGUMENT;
        pelko_project_entry& entry = list[index];
        // Clearing the entry first leaves `descend` and `matches` at 0 unless the search sets
        // them.
        entry = pelko_project_entry{};
        entry.name = bytesOf(name->text, name->length);
        entry.path = bytesOf(path, path_length);
        entry.kind = found.value;
        // Taken over the full path, so equal names in different directories stay distinct.
        if (pelko_digest_sha256(path, static_cast<std::ptrdiff_t>(path_length), entry.digest) !=
            PELKO_OK) {
            return PELKO_BAD_ARGUMENT;
        }
        // `seen` is a run of 32-byte digests from the request. An entry found there is a repeat,
        // which refuses the whole page.
        for (std::uint64_t i = 0; i < request_.seen_count; ++i) {
            if (std::memcmp(request_.seen + 32 * i, entry.digest, 32) == 0)
                return PELKO_BAD_ARGUMENT;
        }
        for (std::size_t i = 0; i < index; ++i) {
            if (std::memcmp(list[i].digest, entry.digest, 32) == 0)
                return PELKO_BAD_ARGUMENT;
        }
        // Once a budget is spent, later entries on the page are still listed but no longer
        // counted, matched or marked for descent.
        if (query_ != nullptr && progress_.scanned < kScannedMax &&
            progress_.directories < kDirectoriesMax && progress_.matched < kMatchedMax) {
            ++progress_.scanned;
            // A directory is marked for descent and is not itself matched. A file is matched on
            // its full path, so a search can hit a directory part of it.
            if (entry.kind == PELKO_PROJECT_DIRECTORY) {
                entry.descend = 1;
                ++progress_.directories;
            } else if (entry.kind == PELKO_PROJECT_FILE &&
                       projectNameContains(*query_, path, path_length)) {
                entry.matches = 1;
                ++progress_.matched;
            }
        }
        return PELKO_OK;
    }

    const pelko_project_request& request_;
    const pelko_json_value* reply_;
    Arena& arena_;
    pelko_project_reply& out_;
    const pelko_project_query* query_ = nullptr;
    pelko_project_progress progress_{};
};

// Serves both reading a file and building a reference, so a reference gets the same checks as a
// page of text.
pelko_status filePage(const pelko_project_request& request, const pelko_json_value* reply,
                      pelko_project_reply& out) {
    if (!onlyKeys(reply, kFileKeys) || request.after != 0 ||
        (request.offset != 0 && request.revision.length == 0)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint64_t size = 0, offset = 0;
    const pelko_json_value* text = json_member(reply, "text");
    const pelko_json_value* binary = json_member(reply, "binary");
    // The order matters: `size` is read first and then bounds `offset`, which keeps `size -
    // offset` from wrapping when the text length is tested.
    if (!readCount(json_member(reply, "size"), INT64_MAX, &size) ||
        !readCount(json_member(reply, "offset"), size, &offset) || offset != request.offset ||
        !isString(text) || text->length > kTextMax || text->length > size - offset ||
        binary == nullptr || binary->kind != PELKO_JSON_BOOL) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_json_value* next = json_member(reply, "next_offset");
    std::uint64_t next_offset = 0;
    const bool has_next = present(next);
    // The next offset must follow directly on the text and stay inside the file. With a size of
    // 100000, an offset of 0 and 65536 bytes of text, it has to be 65536.
    if (has_next && (!readCount(next, INT64_MAX, &next_offset) || next_offset <= offset ||
                     next_offset >= size || next_offset != offset + text->length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const bool is_binary = binary->integer == 1;
    // A binary file brings no text and no next page. A text page without a next offset must reach
    // the end exactly: 65536 + 34464 = 100000.
    if (is_binary ? (text->length != 0 || has_next)
                  : (!has_next && offset + text->length != size)) {
        return PELKO_BAD_ARGUMENT;
    }
    out.text = bytesOf(text->text, text->length);
    out.binary = is_binary ? 1 : 0;
    out.size = size;
    out.offset = offset;
    out.next_offset = next_offset;
    out.has_next_offset = has_next ? 1 : 0;
    return PELKO_OK;
}

// "Project file reference: " and {"project_file":…,"observed_revision":…}, in the arena.
pelko_status referenceText(Arena& arena, pelko_project_reply& out) {
    // The array's size includes its terminator, which is not part of the text.
    constexpr std::size_t prefix = sizeof kReferencePrefix - 1;
    // Room for the largest object the limit allows; what is left over is given back.
    auto* data = static_cast<std::uint8_t*>(arena.take(prefix + kReferenceObjectMax + 1, 1));
    if (data == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(data, kReferencePrefix, prefix);
    JsonWriter writer(data + prefix, kReferenceObjectMax + 1);
    writer.beginObject();
    writer.key("project_file");
    writer.string(out.path.data, usize(out.path.length));
    writer.key("observed_revision");
    writer.string(out.revision.data, usize(out.revision.length));
    writer.endObject();
    if (writer.failed() || writer.length() > kReferenceObjectMax)
        return PELKO_OVER_LIMIT;
    const std::size_t length = prefix + writer.length();
    // Gives back the unused room by setting the arena's end to the end of the text. This holds
    // only while nothing else is taken from the arena after `data`.
    arena.used = static_cast<std::size_t>(data - arena.base) + length;
    out.reference = bytesOf(data, length);
    return PELKO_OK;
}

// Reads one page of git state, where three texts advance side by side under one cursor. For this
// query the request's `revision` carries the cursor of the previous page, not a bare revision.
pelko_status gitPage(const pelko_project_request& request, const pelko_json_value* reply,
                     pelko_project_reply& out) {
    if (!onlyKeys(reply, kGitKeys) || request.after != 0 || request.offset != 0)
        return PELKO_BAD_ARGUMENT;
    const pelko_json_value* filters = json_member(reply, "filters_disabled");
    // The revision must be 64 lower-case hex digits because the cursor comparisons below read
    // exactly 64 bytes of it.
    if (filters == nullptr || filters->kind != PELKO_JSON_BOOL || filters->integer != 1 ||
        out.revision.length != 64 || !lowerHexText(out.revision.data, 64)) {
        return PELKO_BAD_ARGUMENT;
    }
    // With no cursor in the request the three texts start at offset 0.
    GitCursor from{nullptr, {0, 0, 0}};
    if (request.revision.length != 0) {
        if (!gitCursorParse(request.revision.data, usize(request.revision.length), &from))
            return PELKO_BAD_ARGUMENT;
        // A well-formed cursor for another revision means that the state moved on between pages,
        // so it is answered as a change and not as a bad argument.
        if (std::memcmp(from.revision, out.revision.data, 64) != 0)
            return PELKO_CHANGED;
    }
    const pelko_json_value* head = json_member(reply, "head");
    if (!isString(head) || !(head->length == 0 || head->length == 40 || head->length == 64) ||
        !lowerHexText(head->text, head->length)) {
        return PELKO_BAD_ARGUMENT;
    }
    // The order has to match the offsets in the cursor, since the check below pairs them by index.
    const pelko_json_value* texts[3] = {json_member(reply, "status"), json_member(reply, "staged"),
                                        json_member(reply, "unstaged")};
    for (const pelko_json_value* t : texts) {
        if (!isString(t) || !textCheck(t->text, t->length, kTextMax))
            return PELKO_BAD_ARGUMENT;
    }
    const pelko_json_value* next = json_member(reply, "next_cursor");
    // Null, a missing member and an empty string all mean that there is no further page.
    if (present(next) && !(isString(next) && next->length == 0)) {
        GitCursor to{};
        if (!isString(next) || !textCheck(next->text, next->length, kRevisionMax) ||
            !gitCursorParse(next->text, next->length, &to) ||
            std::memcmp(to.revision, out.revision.data, 64) != 0 ||
            sameBytes(next->text, next->length, request.revision)) {
            return PELKO_BAD_ARGUMENT;
        }
        // Each offset must grow by the length of its own text. From 0, 0, 0 with texts of 100, 20
        // and 0 bytes, the cursor has to end in `:100:20:0`.
        for (std::size_t k = 0; k < 3; ++k) {
            if (to.offsets[k] != from.offsets[k] + texts[k]->length)
                return PELKO_BAD_ARGUMENT;
        }
        out.next_cursor = bytesOf(next->text, next->length);
    }
    out.head = bytesOf(head->text, head->length);
    out.status = bytesOf(texts[0]->text, texts[0]->length);
    out.staged = bytesOf(texts[1]->text, texts[1]->length);
    out.unstaged = bytesOf(texts[2]->text, texts[2]->length);
    return PELKO_OK;
}

} // namespace

// Runs from the general to the particular: request, JSON, id, refusal, target, path and revision,
// then the page itself. `out` is written only together with `PELKO_OK`.
pelko_status projectReplyDecode(const pelko_project_request& request, const std::uint8_t* reply,
                                std::size_t reply_length, Arena& arena, pelko_project_reply* out) {
    if (const pelko_status status = requestCheck(request); status != PELKO_OK)
        return status;
    // The question family's parse: 1 MiB at most, an object at the top, repeated names refused,
    // with the JSON step's errors as the statuses this entry answers too.
    static_assert(PELKO_PROJECT_REPLY_MAX == PELKO_JSON_MAX_INPUT);
    const pelko_json_value* root = nullptr;
    if (const pelko_status status = family_parse(arena, reply, reply_length, &root);
        status != PELKO_OK) {
        return status;
    }
    // Done before the first lookup, so that a member fetched by name is the sole one of that name.
    if (const pelko_status status = repeated_members_status(arena, root); status != PELKO_OK)
        return status;
    const pelko_json_value* id = json_member(root, "id");
    const pelko_json_value* ok = json_member(root, "ok");
    if (!isString(id) || !sameBytes(id->text, id->length, request.id) || ok == nullptr ||
        ok->kind != PELKO_JSON_BOOL) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_project_reply page{};
    // A refusal by the host is a successful decode: the status is `PELKO_OK` and the reason stands
    // in `failure`. It is handled before the target and path, which a refusal may not carry.
    if (ok->integer == 0) {
        const pelko_json_value* error = json_member(root, "error");
        if (!isString(error) || !onlyKeys(root, kRefusalKeys))
            return PELKO_BAD_ARGUMENT;
        const NamedEntry found = table_find(kFailureClasses, error->text, error->length);
        page.failure = found.name != nullptr ? found.value : PELKO_PROJECT_FAILURE_OTHER;
        *out = page;
        return PELKO_OK;
    }
    // Zeroed first because the comparison covers the whole struct as raw bytes.
    pelko_target target{};
    if (parseTarget(json_member(root, "target"), &target) != 0 ||
        std::memcmp(&target, &request.target, sizeof target) != 0) {
        return PELKO_WRONG_TARGET;
    }
    const pelko_json_value* path = json_member(root, "path");
    const pelko_json_value* revision = json_member(root, "revision");
    if (!isString(path) || !sameBytes(path->text, path->length, request.path) ||
        !isString(revision) || revision->length == 0 ||
        !textCheck(revision->text, revision->length, kRevisionMax)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Git is left out because its request holds a cursor here, which `gitPage` compares itself.
    if (request.query != PELKO_PROJECT_GIT && request.revision.length != 0 &&
        !sameBytes(revision->text, revision->length, request.revision)) {
        return PELKO_CHANGED;
    }
    // Set before the readers run, because `gitPage` and `referenceText` take the path and revision
    // from the page.
    page.path = bytesOf(path->text, path->length);
    page.revision = bytesOf(revision->text, revision->length);
    pelko_status status = PELKO_OK;
    switch (request.query) {
    case PELKO_PROJECT_LIST:
        status = ListPage(request, root, arena, page).read();
        break;
    case PELKO_PROJECT_READ:
        status = filePage(request, root, page);
        break;
    case PELKO_PROJECT_REFERENCE:
        status = filePage(request, root, page);
        if (status == PELKO_OK)
            status = referenceText(arena, page);
        break;
    // Stands for git: both callers refuse a larger query number before they get here.
    default:
        status = gitPage(request, root, page);
        break;
    }
    if (status == PELKO_OK)
        *out = page;
    return status;
}

// Adds one range for the record, four for its strings and one for the digests, which makes the six
// of `kProjectRequestRanges`. Another string here needs that constant raised, since callers size
// their arrays by it. `count` moves only on success.
bool projectRequestRanges(const pelko_project_request& request, CallerRange* ranges,
                          std::size_t* count) {
    const pelko_native_bytes* strings[] = {&request.id, &request.path, &request.revision,
                                           &request.search};
    std::size_t n = *count;
    ranges[n++] = CallerRange{&request, sizeof request};
    for (const pelko_native_bytes* s : strings) {
        if (!range_ok(s->data, s->length))
            return false;
        ranges[n++] = CallerRange{s->data, usize(s->length)};
    }
    // The count is bounded before it is multiplied by 32, so the product stays in range.
    if (request.seen_count > PELKO_PROJECT_SEEN_MAX ||
        !range_ok(request.seen, static_cast<std::size_t>(request.seen_count * 32))) {
        return false;
    }
    ranges[n++] = CallerRange{request.seen, static_cast<std::size_t>(request.seen_count * 32)};
    *count = n;
    return true;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_project_reply_decode(const pelko_project_request* request,
                                                   const uint8_t* reply, ptrdiff_t reply_length,
                                                   void* scratch, size_t scratch_length,
                                                   pelko_project_reply* out) {
    if (request == nullptr || out == nullptr || reply_length < 0 ||
        request->query > PELKO_PROJECT_GIT) {
        return PELKO_BAD_ARGUMENT;
    }
    // Three more places: reply, scratch and `out`.
    CallerRange ranges[kProjectRequestRanges + 3];
    std::size_t count = 0;
    if (!projectRequestRanges(*request, ranges, &count))
        return PELKO_BAD_ARGUMENT;
    ranges[count++] = CallerRange{reply, usize(reply_length)};
    ranges[count++] = CallerRange{scratch, scratch_length};
    ranges[count++] = CallerRange{out, sizeof *out};
    // Comes before the arena is set up, because parsing writes to scratch while the request and
    // reply are still being read.
    if (!rangesApart(ranges, count))
        return PELKO_BAD_ARGUMENT;
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    return projectReplyDecode(*request, reply, usize(reply_length), arena, out);
}
