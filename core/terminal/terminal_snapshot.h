#pragma once

#include "core/base/error.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"
#include "core/terminal/program_status.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// One command the session's shell reported, numbered, with its exit code once it finished.
struct CoreTerminalBlock {
    std::uint64_t index = 0;
    std::optional<std::string> command;
    std::optional<std::int32_t> exitCode;
    bool finished = false;

    static CoreTerminalBlock fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreTerminalBlock&, const CoreTerminalBlock&) = default;
};

enum class CoreTerminalErrorCase {
    invalidSnapshot,
    olderSnapshot,
    savedScreenChanged,
    unavailable
};

// What can go wrong with a terminal's saved screen; its only text is its description.
class CoreTerminalError final : public CaseError<CoreTerminalErrorCase> {
  public:
    using Case = CoreTerminalErrorCase;
    using CaseError::CaseError;

    std::string description() const override;
    std::string_view domain() const override { return "CoreTerminalError"; }
};

// The text of a terminal session's screen at one moment, with what is known about the screen,
// the command blocks its shell reported and the programs' statuses.
struct CoreTerminalSnapshot {
    static constexpr std::size_t kMaxTextBytes = 2097152;

    CoreSessionTarget target;
    std::string text;
    std::uint64_t sequence = 0;
    json::Date observedAt;
    std::optional<bool> alternateScreen;
    std::optional<std::uint16_t> cursorRow;
    std::optional<std::uint16_t> cursorColumn;
    std::optional<std::uint16_t> columns;
    std::optional<std::uint16_t> rows;
    // None when the host sent none; an empty list stays empty.
    std::optional<std::vector<CoreTerminalBlock>> blocks;
    std::vector<CoreProgramStatus> programStatus;

    CoreTerminalSnapshot(CoreSessionTarget target, std::string text, std::uint64_t sequence,
                         json::Date observedAt, std::vector<CoreProgramStatus> programStatus = {});

    // Throws CoreTerminalError (invalidSnapshot) unless the text is at most 2 MiB, the sequence
    // fits a signed 64-bit integer and the time is a finite number.
    void validate() const;

    static CoreTerminalSnapshot fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreTerminalSnapshot&, const CoreTerminalSnapshot&) = default;
};

} // namespace pelko
