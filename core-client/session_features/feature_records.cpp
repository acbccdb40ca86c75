/*
 * Converts project entries to and from JSON, maps the native reader's kinds to the client's, and
 * joins listed names into project paths. One table of kind names serves both directions, so
 * fromJSON accepts the strings toJSON writes.
 */
#include "core-client/session_features/feature_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

namespace pelko {
namespace {

using Kind = CoreProjectEntry::Kind;

constexpr EnumNames<Kind, 4> kKinds{{
    {Kind::file, "file"},
    {Kind::directory, "directory"},
    {Kind::symlink, "symlink"},
    {Kind::other, "other"},
}};

} // namespace

std::string_view CoreProjectEntry::rawValue(Kind kind) {
    return enumName(kind, kKinds);
}

CoreProjectEntry::Kind CoreProjectEntry::kindOf(CoreProjectKind kind) {
    switch (kind) {
    case CoreProjectKind::file:
        return Kind::file;
    case CoreProjectKind::directory:
        return Kind::directory;
    case CoreProjectKind::symlink:
        return Kind::symlink;
    case CoreProjectKind::other:
        return Kind::other;
    }
    // Reached only by a value outside the enumeration, which is then treated as other.
    return Kind::other;
}

CoreProjectEntry CoreProjectEntry::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProjectEntry out;
    out.name = r.string("name");
    out.kind = r.raw("kind", kKinds);
    return out;
}

boost::json::object CoreProjectEntry::toJSON() const {
    return {{"name", name}, {"kind", rawValue(kind)}};
}

std::string CoreProjectPage::joined(std::string_view directory, std::string_view name) {
    // An empty directory is the root, and its names get no leading slash: "" and "a" give "a",
    // while "src" and "a" give "src/a".
    if (directory.empty())
        return std::string(name);
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.append(directory).append("/").append(name);
    return path;
}

} // namespace pelko
