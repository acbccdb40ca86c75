/*
 * Passes project requests and reply bodies to the native core and copies what comes back into
 * owned C++ values. The reply, append and insert calls each build a NativeCall, which holds the
 * request record, the texts it points to and an arena sized from the body, and which must outlive
 * the reading of the result. A native failure goes through NoiseError::check, while output that
 * this layer cannot accept throws CoreSyncError with invalidTransition.
 */
#include "core/project/project_bindings.h"

#include "core/base/utf8.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/repository/repo_bindings.h"

#include <cstddef>
#include <cstring>

namespace pelko {

// The records are shared by memory layout with the native core, so a moved field has to stop the
// build instead of being misread at run time. For example, id, path and revision start at 88, 104
// and 120, 16 bytes apart.
static_assert(offsetof(pelko_project_request, query) == 0);
static_assert(offsetof(pelko_project_request, target) == 4);
static_assert(offsetof(pelko_project_request, reserved) == 52);
static_assert(offsetof(pelko_project_request, id) == 88);
static_assert(offsetof(pelko_project_request, path) == 104);
static_assert(offsetof(pelko_project_request, revision) == 120);
static_assert(offsetof(pelko_project_request, after) == 136);
static_assert(offsetof(pelko_project_request, offset) == 144);
static_assert(offsetof(pelko_project_request, seen) == 152);
static_assert(offsetof(pelko_project_request, search) == 168);
static_assert(offsetof(pelko_project_request, progress) == 184);
static_assert(sizeof(pelko_project_request) == 200);
static_assert(offsetof(pelko_project_entry, kind) == 32);
static_assert(offsetof(pelko_project_entry, matches) == 68);
static_assert(offsetof(pelko_project_entry, descend) == 72);
// The size is also the stride of the entries array: entries[2] is read 160 bytes from its start.
static_assert(sizeof(pelko_project_entry) == 80);
static_assert(offsetof(pelko_project_reply, path) == 8);
static_assert(offsetof(pelko_project_reply, entries) == 40);
static_assert(offsetof(pelko_project_reply, next_after) == 64);
static_assert(offsetof(pelko_project_reply, progress) == 80);
static_assert(offsetof(pelko_project_reply, text) == 96);
static_assert(offsetof(pelko_project_reply, reference) == 152);
static_assert(offsetof(pelko_project_reply, next_cursor) == 232);
static_assert(sizeof(pelko_project_reply) == 248);

namespace {

// Copies a native text, giving an empty string for null, for a length of zero or less and for
// bytes that are not valid UTF-8. Callers therefore cannot tell a refused text from an empty one.
std::string textOf(const pelko_native_bytes& bytes) {
    if (bytes.data == nullptr || bytes.length <= 0)
        return {};
    const ByteView view(bytes.data, static_cast<std::size_t>(bytes.length));
    if (!isValidUTF8(view))
        return {};
    return std::string(reinterpret_cast<const char*>(bytes.data),
                       static_cast<std::size_t>(bytes.length));
}

// One call's request record, its temporary texts and its arena; all are freed when it goes.
struct NativeCall {
    CoreRepoBindings::Strings strings;
    pelko_project_request record;
    std::vector<std::uint8_t> arena;

    NativeCall(const CoreProjectBindings::Request& request, ByteView body)
        : arena(CoreProjectBindings::arenaSize(body.size()), 0) {
        // Clears the fields that are not set below, such as seen and reserved, along with any
        // padding.
        std::memset(&record, 0, sizeof record);
        record.query = static_cast<std::uint32_t>(request.query);
        record.target = request.target.native();
        // The record only points to its texts; the copies live in strings, so the record is usable
        // no longer than this NativeCall.
        record.id = strings.copy(request.id.string());
        record.path = strings.copy(request.path);
        record.revision = strings.copy(request.revision);
        record.after = request.after;
        record.offset = request.offset;
        record.search = strings.copy(request.searchQuery);
        record.progress = {request.progress.scanned, request.progress.directories,
                           request.progress.matched};
    }
};

std::ptrdiff_t lengthOf(ByteView bytes) {
    return static_cast<std::ptrdiff_t>(bytes.size());
}

std::string composed(const std::vector<std::uint8_t>& output, std::uint64_t written) {
    const ByteView view(output.data(), static_cast<std::size_t>(written));
    // The length is compared first, so the UTF-8 check never reads past the buffer. Unlike textOf,
    // a bad text throws here, because an empty result would look like an emptied draft.
    if (written > output.size() || !isValidUTF8(view))
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    return std::string(reinterpret_cast<const char*>(output.data()),
                       static_cast<std::size_t>(written));
}

} // namespace

CoreProjectBindings::Reply CoreProjectBindings::replyOf(const pelko_project_reply& record) {
    Reply reply;
    reply.failure = record.failure;
    reply.path = textOf(record.path);
    reply.revision = textOf(record.revision);
    if (record.entries != nullptr) {
        reply.entries.reserve(static_cast<std::size_t>(record.entry_count));
        for (std::uint64_t i = 0; i < record.entry_count; ++i) {
            const pelko_project_entry& entry = record.entries[i];
            // Refuses a number beyond the last enumerator before the cast, so each Entry holds a
            // kind within the enum's range.
            if (entry.kind > static_cast<std::uint32_t>(CoreProjectKind::other))
                throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
            reply.entries.push_back(Entry{textOf(entry.name), CoreProjectKind(entry.kind),
                                          entry.matches != 0, entry.descend != 0});
        }
    }
    reply.omitted = record.omitted;
    // A separate flag marks presence, so a next position of 0 stays distinct from none. The next
    // offset below works the same way.
    if (record.has_next_after != 0)
        reply.nextAfter = record.next_after;
    reply.text = textOf(record.text);
    reply.binary = record.binary != 0;
    reply.size = record.size;
    reply.offset = record.offset;
    if (record.has_next_offset != 0)
        reply.nextOffset = record.next_offset;
    reply.head = textOf(record.head);
    reply.status = textOf(record.status);
    reply.staged = textOf(record.staged);
    reply.unstaged = textOf(record.unstaged);
    // The cursor has no such flag: an empty or unreadable text leaves nextCursor unset.
    if (std::string cursor = textOf(record.next_cursor); !cursor.empty())
        reply.nextCursor = std::move(cursor);
    reply.progress = {record.progress.scanned, record.progress.directories,
                      record.progress.matched};
    reply.partial = record.partial != 0;
    return reply;
}

CoreProjectBindings::Reply CoreProjectBindings::reply(const Request& request, ByteView body) {
    NativeCall call(request, body);
    pelko_project_reply record;
    std::memset(&record, 0, sizeof record);
    NoiseError::check(pelko_project_reply_decode(&call.record, body.data(), lengthOf(body),
                                                 call.arena.data(), call.arena.size(), &record));
    // Every text is copied while call is still alive, so the Reply does not depend on the body or
    // the arena.
    return replyOf(record);
}

std::string CoreProjectBindings::appendReference(const Request& request, ByteView body,
                                                 std::string_view draft) {
    const ByteView draftBytes = asBytes(draft);
    // Sized from the draft alone; the native call gets this capacity and reports in written how
    // much it used.
    std::vector<std::uint8_t> output(outputSize(draft.size()), 0);
    std::uint64_t written = 0;
    // Takes the raw body and its request again, not a decoded Reply, so the reference comes from
    // the native core's own reading of them.
    NativeCall call(request, body);
    NoiseError::check(pelko_project_reference_append(
        &call.record, body.data(), lengthOf(body), draftBytes.data(), lengthOf(draftBytes),
        call.arena.data(), call.arena.size(), output.data(), output.size(), &written));
    return composed(output, written);
}

CoreProjectBindings::Inserted CoreProjectBindings::insertReference(const Request& request,
                                                                   ByteView body,
                                                                   std::string_view draft,
                                                                   std::int64_t caret) {
    const ByteView draftBytes = asBytes(draft);
    std::vector<std::uint8_t> output(outputSize(draft.size()), 0);
    std::uint64_t written = 0;
    std::uint64_t after = 0;
    NativeCall call(request, body);
    // A negative caret counts as the start of the draft, so -1 is passed as 0. Positions are in
    // UTF-16 units although the draft is sent as UTF-8 bytes, so a caret after one character
    // outside the BMP is 2, not 4.
    NoiseError::check(pelko_project_reference_insert(
        &call.record, body.data(), lengthOf(body), draftBytes.data(), lengthOf(draftBytes),
        caret < 0 ? 0 : static_cast<std::uint64_t>(caret), PELKO_PROJECT_UNIT_UTF16,
        call.arena.data(), call.arena.size(), output.data(), output.size(), &written, &after));
    // The text is checked before Inserted is formed, so a refused output throws and no caret is
    // returned.
    return Inserted{composed(output, written), static_cast<std::int64_t>(after)};
}

} // namespace pelko
