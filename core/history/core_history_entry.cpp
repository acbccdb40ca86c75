/*
 * Converts history positions and entries to and from JSON, and turns saved bytes into displayable
 * text. An entry nests the JSON of its target and its three positions, and reading goes through an
 * ObjectReader that is given the path of each nested value. Rendering is separate from this: it
 * tries small cuts at both edges until the rest is valid UTF-8.
 */
#include "core/history/core_history_entry.h"

#include "core/base/utf8.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <boost/json.hpp>

namespace pelko {

boost::json::value CoreHistoryPosition::toJSON() const {
    boost::json::object o;
    o["sequence"] = sequence;
    o["line"] = line;
    return o;
}

CoreHistoryPosition CoreHistoryPosition::fromJSON(const boost::json::value& value,
                                                  std::string_view path) {
    json::ObjectReader reader(value, path);
    return {reader.integer<std::uint64_t>("sequence"), reader.integer<std::uint32_t>("line")};
}

std::string CoreHistoryEntry::itemID() const {
    return coreHexString(id);
}

// The keys must match those in fromJSON, which requires all of them. A field added to both would
// therefore make headers stored without it unreadable.
boost::json::value CoreHistoryEntry::toJSON() const {
    boost::json::object o;
    o["target"] = target.toJSON();
    o["id"] = json::fromBytes(id);
    o["first"] = first.toJSON();
    o["revision"] = revision.toJSON();
    o["epoch"] = epoch.toJSON();
    o["textBytes"] = textBytes;
    o["pending"] = pending;
    o["incomplete"] = incomplete;
    return o;
}

CoreHistoryEntry CoreHistoryEntry::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader reader(value, path);
    auto position = [&](std::string_view key) {
        return CoreHistoryPosition::fromJSON(reader.value(key), reader.pathOf(key));
    };
    CoreHistoryEntry entry;
    entry.target = CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target"));
    entry.id = reader.bytes("id");
    entry.first = position("first");
    entry.revision = position("revision");
    entry.epoch = position("epoch");
    entry.textBytes = reader.integer<std::uint64_t>("textBytes");
    entry.pending = reader.boolean("pending");
    entry.incomplete = reader.boolean("incomplete");
    return entry;
}

} // namespace pelko

namespace pelko::history_content_view {

namespace {

constexpr platform::LocalizedText kUndecodable{"g.0e591ba176ccdc61b766",
                                               "Saved text could not be decoded.",
                                               "CoreHistoryContentView: rendered."};
// A UTF-8 character has at most four bytes, so a cut through one leaves at most three stray bytes
// at that edge.
constexpr std::size_t kMostDropped = 3;

} // namespace

// Example: 82 AC followed by "abcd" begins inside a three-byte character. The four tries with
// front 0 and the four with front 1 fail, then front 2 with back 0 yields "abcd". Empty input is
// valid at once and gives an empty text.
std::string rendered(ByteView bytes) {
    // Cuts at the end are tried before cuts at the start, so a text cut only at its end keeps
    // its start.
    const std::size_t n = bytes.size();
    for (std::size_t front = 0; front <= std::min(n, kMostDropped); ++front) {
        // Bounding back by what front leaves over keeps the length passed to subspan from wrapping
        // below zero.
        for (std::size_t back = 0; back <= std::min(n - front, kMostDropped); ++back) {
            const ByteView kept = bytes.subspan(front, n - front - back);
            if (isValidUTF8(kept))
                return std::string(kept.begin(), kept.end());
        }
    }
    // Reached with seven bytes or more, since for shorter input some pair of cuts leaves nothing,
    // which counts as valid.
    return platform::localized(kUndecodable);
}

} // namespace pelko::history_content_view
