#pragma once

#include "core/base/bytes.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <pelko/session_commands.h>
#include <string>
#include <vector>

namespace pelko {

// A session's slash commands, read from a reply body or an event's data by the native reader.
struct CoreSessionCommands {
    enum class Source : std::uint32_t { acp = 0, claude = 1 };

    struct Command {
        std::string name;
        std::string description;
        std::string hint;
        const std::string& id() const { return name; }
        friend bool operator==(const Command&, const Command&) = default;
    };

    struct List {
        Source source = Source::acp;
        std::vector<Command> commands;
        // The list as JSON ({"source", "commands": [{"name", "description", "hint"}]}), which
        // the users that do not read the records yet keep as it was announced.
        boost::json::value announced;
        // The source and the commands, in order; `announced` is only their JSON form.
        friend bool operator==(const List& a, const List& b) {
            return a.source == b.source && a.commands == b.commands;
        }
    };

    // The list the text announces, or none when it announces none. Throws NoiseError when the
    // native reader refuses the text.
    static std::optional<List> parse(ByteView text);

    // The scratch sizes parse offers the native reader for a document of `length` bytes, in
    // order, while the reader asks for more: 4 times the length (at least 65,536 bytes), grown
    // fourfold up to 64 times the length.
    static std::vector<std::size_t> scratchSizes(std::size_t length);

    // One native record as a command: a text with a null address, no bytes or bytes that are not
    // UTF-8 is the empty text.
    static Command commandOf(const pelko_session_command& record);
};

} // namespace pelko
