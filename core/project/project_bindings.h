#pragma once

// The layer between the project browser and the native project reader: a request laid out as the
// native request record, the buffers sized for one call, and the native reply turned back into a
// record or into the new draft text. It keeps no state; every buffer lives for one call.
//
//   auto reply = CoreProjectBindings::reply(request, body);       // NoiseError, CoreSyncError
//   std::string draft = CoreProjectBindings::appendReference(request, body, draft);

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <pelko/project.h>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

enum class CoreProjectKind : std::uint32_t { file = 0, directory = 1, symlink = 2, other = 3 };

struct CoreProjectBindings {
    enum class Query : std::uint32_t { list = 0, read = 1, reference = 2, git = 3 };

    struct Progress {
        std::uint32_t scanned = 0;
        std::uint32_t directories = 0;
        std::uint32_t matched = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    struct Request {
        Query query = Query::list;
        CoreSessionTarget target;
        Uuid id;
        std::string path;
        std::string revision;
        std::uint64_t after = 0;
        std::uint64_t offset = 0;
        std::string searchQuery;
        Progress progress;
    };

    struct Entry {
        std::string name;
        CoreProjectKind kind = CoreProjectKind::file;
        bool matches = false;
        bool descend = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Reply {
        std::uint32_t failure = 0;
        std::string path;
        std::string revision;
        std::vector<Entry> entries;
        std::uint64_t omitted = 0;
        std::optional<std::uint64_t> nextAfter;
        std::string text;
        bool binary = false;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::optional<std::uint64_t> nextOffset;
        std::string head;
        std::string status;
        std::string staged;
        std::string unstaged;
        std::optional<std::string> nextCursor;
        Progress progress;
        bool partial = false;
    };

    struct Inserted {
        std::string text;
        std::int64_t caret = 0; // UTF-16 code units, just after the reference
    };

    // Twice the body plus 256 KiB: enough for any reply the native reader accepts.
    static std::size_t arenaSize(std::size_t bodyLength) { return 2 * bodyLength + 262'144; }
    // The draft plus 64 KiB, the room a reference may take.
    static std::size_t outputSize(std::size_t draftLength) { return draftLength + 65'536; }

    // Reads the host's reply body for `request`. A refused body is NoiseError; an entry of a kind
    // this engine does not know drops the whole reply as CoreSyncError invalidTransition.
    static Reply reply(const Request& request, ByteView body);
    // The record the native reader filled, as the engine's reply; texts that are not UTF-8 read
    // as empty.
    static Reply replyOf(const pelko_project_reply& record);

    // The draft with the reference of a `reference` request's reply after a blank line (or alone
    // for an empty draft).
    static std::string appendReference(const Request& request, ByteView body,
                                       std::string_view draft);
    // The draft with the reference at `caret` (UTF-16 code units; a negative caret is the start).
    static Inserted insertReference(const Request& request, ByteView body, std::string_view draft,
                                    std::int64_t caret);
};

} // namespace pelko
