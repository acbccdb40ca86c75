/*
 * Converts a terminal's saved screen and its command blocks between JSON and C++ values, and gives
 * the localized text for each screen error. Reading goes through an ObjectReader that carries the
 * JSON path, with nested targets, blocks and program statuses read by their own fromJSON. Decoding
 * and the limits are separate steps: fromJSON builds the snapshot, and validate() is the call that
 * checks size, sequence and time.
 */
#include "core/terminal/terminal_snapshot.h"

#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"

#include <boost/json/array.hpp>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelko {
namespace {

constexpr platform::LocalizedText kInvalidSnapshot{
    "g.7de167513addbbab514c",
    "The host returned an invalid terminal screen. The saved screen remains available.",
    "CoreTerminalSnapshot: errorDescription."};
constexpr platform::LocalizedText kOlderSnapshot{
    "g.a440d2cd6e578632bf0c",
    "The host returned an older terminal screen. The newer saved screen was kept.",
    "CoreTerminalSnapshot: errorDescription."};
constexpr platform::LocalizedText kSavedScreenChanged{
    "g.e88421c31b7350020bf8",
    "Another view saved a newer screen. Refresh to review its current state.",
    "CoreTerminalSnapshot: errorDescription."};
constexpr platform::LocalizedText kUnavailable{
    "g.f849350631b8b1518536", "This terminal is unavailable. Its saved screen remains available.",
    "CoreTerminalSnapshot: errorDescription."};

} // namespace

// The command and the exit code are optional, so a block still running can be read without either.
// The key is exit_code, unlike the camel-case keys of the snapshot that holds the blocks.
CoreTerminalBlock CoreTerminalBlock::fromJSON(const boost::json::value& value,
                                              const std::string& path) {
    json::ObjectReader r(value, path);
    CoreTerminalBlock block;
    block.index = r.integer<std::uint64_t>("index");
    block.command = r.optionalString("command");
    block.finished = r.boolean("finished");
    block.exitCode = r.optionalInteger<std::int32_t>("exit_code");
    return block;
}

boost::json::object CoreTerminalBlock::toJSON() const {
    boost::json::object o;
    o["index"] = index;
    json::setIfPresent(o, "command", command);
    o["finished"] = finished;
    json::setIfPresent(o, "exit_code", exitCode);
    return o;
}

std::string CoreTerminalError::description() const {
    switch (errorCase()) {
    case Case::invalidSnapshot:
        return platform::localized(kInvalidSnapshot);
    case Case::olderSnapshot:
        return platform::localized(kOlderSnapshot);
    case Case::savedScreenChanged:
        return platform::localized(kSavedScreenChanged);
    case Case::unavailable:
        return platform::localized(kUnavailable);
    }
    // Reached only by a value outside the four cases; with no default in the switch, a compiler
    // can warn when a new case is not handled.
    return platform::localized(kInvalidSnapshot);
}

// In the initialiser list the inner names are the parameters, which are moved from; the screen
// facts that are not parameters start as none.
CoreTerminalSnapshot::CoreTerminalSnapshot(CoreSessionTarget target, std::string text,
                                           std::uint64_t sequence, json::Date observedAt,
                                           std::vector<CoreProgramStatus> programStatus)
    : target(std::move(target)), text(std::move(text)), sequence(sequence), observedAt(observedAt),
      programStatus(std::move(programStatus)) {}

void CoreTerminalSnapshot::validate() const {
    // The sequence is unsigned here but limited to the signed maximum: 9223372036854775807 passes
    // and one more is refused.
    constexpr auto kMaxSequence =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The size counts bytes, not characters: 2097152 bytes pass and 2097153 do not. isfinite
    // refuses NaN as well as both infinities.
    if (text.size() > kMaxTextBytes || sequence > kMaxSequence ||
        !std::isfinite(observedAt.unixSeconds())) {
        throw CoreTerminalError(CoreTerminalError::Case::invalidSnapshot);
    }
}

// Fills the four constructor values first, then the optional ones. It does not call validate(), so
// a decoded snapshot can still exceed the limits until a caller checks it.
CoreTerminalSnapshot CoreTerminalSnapshot::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    json::ObjectReader r(value, path);
    CoreTerminalSnapshot snapshot(
        CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target")), r.string("text"),
        r.integer<std::uint64_t>("sequence"), r.date("observedAt"));
    snapshot.alternateScreen = r.optionalBoolean("alternateScreen");
    snapshot.cursorRow = r.optionalInteger<std::uint16_t>("cursorRow");
    snapshot.cursorColumn = r.optionalInteger<std::uint16_t>("cursorColumn");
    snapshot.columns = r.optionalInteger<std::uint16_t>("columns");
    snapshot.rows = r.optionalInteger<std::uint16_t>("rows");
    snapshot.blocks = r.optionalList("blocks", CoreTerminalBlock::fromJSON);
    // Without the key the list stays empty, whereas a missing blocks list stays none.
    if (r.has("programStatus"))
        snapshot.programStatus = r.list("programStatus", CoreProgramStatus::fromJSON);
    return snapshot;
}

boost::json::object CoreTerminalSnapshot::toJSON() const {
    boost::json::object o;
    o["target"] = target.toJSON();
    o["text"] = text;
    o["sequence"] = sequence;
    o["observedAt"] = json::fromDate(observedAt);
    json::setIfPresent(o, "alternateScreen", alternateScreen);
    json::setIfPresent(o, "cursorRow", cursorRow);
    json::setIfPresent(o, "cursorColumn", cursorColumn);
    json::setIfPresent(o, "columns", columns);
    json::setIfPresent(o, "rows", rows);
    // Written whenever a list is present, even an empty one, which keeps "none sent" apart from
    // "no blocks".
    json::setIfPresent(o, "blocks", blocks, [](const std::vector<CoreTerminalBlock>& list) {
        return json::toJSONArray(list);
    });
    // Written unconditionally, so a snapshot read without this key writes it back as an empty
    // array.
    o["programStatus"] = json::toJSONArray(programStatus);
    return o;
}

} // namespace pelko
