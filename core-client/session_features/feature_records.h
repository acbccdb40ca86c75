#pragma once

// What a client sees of a session's project, one bounded piece at a time: the entries of one
// listing page, the progress of a filename search, and one window of one file. Plain values; the
// native project reader has checked every reply they are made from.

#include "core/identity/core_identity.h"
#include "core/project/project_bindings.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// One directory entry; two entries of one directory never share a name.
struct CoreProjectEntry {
    enum class Kind { file, directory, symlink, other };

    std::string name;
    Kind kind = Kind::file;

    static std::string_view rawValue(Kind kind);
    // The native reader's kind, case for case.
    static Kind kindOf(CoreProjectKind kind);

    // An object of "name" and "kind"; a kind outside the four raw strings is refused.
    static CoreProjectEntry fromJSON(const boost::json::value& value, std::string_view path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreProjectEntry&, const CoreProjectEntry&) = default;
};

// A filename search under way: the counters are only ever advanced by the native reader, each
// page handing them back to be carried into the next request.
struct CoreProjectSearch {
    std::string query;
    CoreProjectBindings::Progress progress;
    friend bool operator==(const CoreProjectSearch&, const CoreProjectSearch&) = default;
};

// One page of one directory listing. The search fields stay empty for a plain listing.
struct CoreProjectPage {
    CoreSessionTarget target; // the target of the request
    std::string path;         // the listed directory as requested; empty for the root
    std::string revision;
    std::vector<CoreProjectEntry> entries;
    std::int64_t omittedNames = 0; // names left out as not valid Unicode
    std::optional<std::uint64_t> next;

    // Project-relative paths of this page's matching files and of the directories the search
    // must walk, in page order.
    std::vector<std::string> matched;
    std::vector<std::string> descend;
    std::optional<CoreProjectSearch> search;
    bool partial = false; // the search limit was reached

    // The project-relative path of `name` listed in `directory`.
    static std::string joined(std::string_view directory, std::string_view name);
    friend bool operator==(const CoreProjectPage&, const CoreProjectPage&) = default;
};

// One window of one file.
struct CoreProjectPreview {
    CoreSessionTarget target; // the target of the request
    std::string path;         // the file as requested
    std::string revision;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> next; // absent when this window reaches the end
    bool binary = false;
    std::string text;
    friend bool operator==(const CoreProjectPreview&, const CoreProjectPreview&) = default;
};

} // namespace pelko
