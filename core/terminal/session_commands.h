#pragma once

#include "core/base/bytes.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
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
        friend bool operator==(const List&, const List&) = default;
    };

    // The list the text announces, or none when it announces none. Throws NoiseError when the
    // native reader refuses the text.
    static std::optional<List> parse(ByteView text);
};

} // namespace pelko
