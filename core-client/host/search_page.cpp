/*
 * Decodes a page of search hits and picks out the match ranges that can be applied to a snippet.
 * fromJSON keeps the offsets as sent, signed and unchecked; matchRanges() tests them against the
 * snippet's bytes and character boundaries when asked.
 */
#include "core-client/host/search_page.h"

#include "core-client/protocol/local_core_target.h"
#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/text/unicode_text.h"

#include <algorithm>

namespace pelko {
namespace {

using Role = CoreSearchHit::Role;

constexpr EnumNames<Role, 2> kRoles{{
    {Role::user, "user"},
    {Role::agent, "agent"},
}};

} // namespace

std::vector<CoreSearchHit::TextRange> CoreSearchHit::matchRanges() const {
    std::vector<TextRange> out;
    if (ranges.empty())
        return out;
    // binary_search below needs these offsets in ascending order.
    const auto boundaries = text::characterBoundaries(snippet);
    auto onBoundary = [&](std::size_t offset) {
        return std::binary_search(boundaries.begin(), boundaries.end(), offset);
    };
    for (const auto& match : ranges) {
        // Tested while still signed: a negative offset cast to size_t would become a huge one.
        // With start at least 0 and end above it, both casts keep their value.
        if (match.start < 0 || match.start >= match.end)
            continue;
        const auto start = static_cast<std::size_t>(match.start);
        const auto end = static_cast<std::size_t>(match.end);
        if (end > snippet.size() || !onBoundary(start) || !onBoundary(end))
            continue;
        out.push_back({start, end});
    }
    return out;
}

CoreSearchHit CoreSearchHit::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    CoreSearchHit out;
    out.target = decodeSessionTarget(r.value("target"), r.pathOf("target"));
    out.itemID = r.string("item");
    out.turnID = r.optionalString("turn");
    out.role = r.raw("role", kRoles);
    out.sequence = r.integer<std::uint64_t>("sequence");
    out.snippet = r.string("snippet");
    out.ranges = r.list("ranges", [](const boost::json::value& v, const std::string& at) {
        json::ObjectReader m(v, at);
        return Match{m.integer<std::int64_t>("start"), m.integer<std::int64_t>("end")};
    });
    out.provider = r.string("provider");
    out.project = r.string("project");
    return out;
}

CoreSearchPage CoreSearchPage::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    CoreSearchPage out;
    out.hits = r.list("hits", CoreSearchHit::fromJSON);
    out.nextAfter = r.optionalInteger<std::uint64_t>("next_after");
    return out;
}

} // namespace pelko
