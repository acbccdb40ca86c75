/*
 * Finds the newest slash command list in a batch of session events by cutting the marked events
 * into lines and parsing these from last to first. The lines are views into the events' data, so
 * nothing is copied before a line is parsed.
 */
#include "core-client/local_client/local_core_announced_commands.h"

#include "core/diagnostics/pelko_log.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

namespace pelko::local_client {

namespace {

constexpr std::string_view kMarker = "pelkoCommands";

// A plain byte search: it finds the marker anywhere, so a hit makes a line a candidate and only
// the parser decides.
bool holdsMarker(ByteView bytes) {
    const auto* marker = reinterpret_cast<const std::uint8_t*>(kMarker.data());
    return std::search(bytes.begin(), bytes.end(), marker, marker + kMarker.size()) != bytes.end();
}

} // namespace

std::optional<CoreSessionCommands::List>
newestAnnouncedCommands(std::span<const storage::CoreSessionEvent> events) {
    std::vector<ByteView> lines;
    for (const auto& event : events) {
        const ByteView data(event.data);
        if (!holdsMarker(data))
            continue;
        std::size_t start = 0;
        // Data "a\n\nb" yields "a" and "b": empty lines are dropped. Without a final newline
        // `stop` equals the size, and `start` then passes it and ends the loop.
        while (start <= data.size()) {
            const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(start),
                                       data.end(), std::uint8_t{10});
            const auto stop = static_cast<std::size_t>(end - data.begin());
            if (stop > start)
                lines.push_back(data.subspan(start, stop - start));
            start = stop + 1;
        }
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // A marked event may also hold unmarked lines.
        if (!holdsMarker(*line))
            continue;
        try {
            if (auto list = CoreSessionCommands::parse(*line))
                return list;
        } catch (...) {
            pelko_log::logFailure(pelko_log::host(), "Read announced slash commands",
                                  std::current_exception());
        }
    }
    return std::nullopt;
}

} // namespace pelko::local_client
