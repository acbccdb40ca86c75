#pragma once

// A stored history item as the history readers hand it out, and the rendering of saved history
// bytes as text.

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <boost/json/value.hpp>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

// Ordered by sequence, then line.
struct CoreHistoryPosition {
    std::uint64_t sequence = 0;
    std::uint32_t line = 0;

    // "sequence" and "line", both required.
    boost::json::value toJSON() const;
    static CoreHistoryPosition fromJSON(const boost::json::value& value,
                                        std::string_view path = {});

    friend auto operator<=>(const CoreHistoryPosition&, const CoreHistoryPosition&) = default;
};

struct CoreHistoryEntry {
    CoreSessionTarget target;
    Bytes id;
    CoreHistoryPosition first;
    CoreHistoryPosition revision;
    CoreHistoryPosition epoch;
    std::uint64_t textBytes = 0;
    bool pending = false;
    bool incomplete = false;

    // The id as lower-case hexadecimal, two digits a byte.
    std::string itemID() const;

    // One key per field, all required; other keys are ignored. This is the stored header of an
    // item revision.
    boost::json::value toJSON() const;
    static CoreHistoryEntry fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreHistoryEntry&, const CoreHistoryEntry&) = default;
};

namespace history_content_view {

// The bytes as UTF-8, else with up to three bytes dropped at the end, then at the start as well
// (a slice may cut a character at either edge); the first cut that decodes wins, so up to six
// undecodable bytes give an empty text. When none decodes, a localized note saying so.
std::string rendered(ByteView bytes);

} // namespace history_content_view

} // namespace pelko
