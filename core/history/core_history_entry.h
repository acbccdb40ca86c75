#pragma once

// A stored history item as the history readers hand it out, and the rendering of saved history
// bytes as text.

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <string>

namespace pelko {

struct CoreHistoryPosition {
    std::uint64_t sequence = 0;
    std::uint32_t line = 0;

    friend bool operator==(const CoreHistoryPosition&, const CoreHistoryPosition&) = default;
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

    friend bool operator==(const CoreHistoryEntry&, const CoreHistoryEntry&) = default;
};

namespace CoreHistoryContentView {

// The bytes as UTF-8, else with up to three bytes dropped at the start and at the end (a slice
// may cut a character at either edge); when none decodes, a localized note saying so.
std::string rendered(ByteView bytes);

} // namespace CoreHistoryContentView

} // namespace pelko
