#pragma once

// One change of a session's home: its role (a name and an optional description), its standing
// instructions, its memory replaced, or text appended to the memory. A "home.set" request
// carries exactly one edit, with the keys of its case.
//
//   auto edit = CoreHomeEdit::role("reviewer", "reads every diff twice");
//   LocalCoreRequest request = LocalCoreRequest::homeSet(edit, session, commandID);

#include <optional>
#include <string>
#include <variant>

namespace pelko {

struct CoreHomeEdit {
    struct Role {
        std::string name;
        std::optional<std::string> description;
        friend bool operator==(const Role&, const Role&) = default;
    };
    struct Instructions {
        std::string text;
        friend bool operator==(const Instructions&, const Instructions&) = default;
    };
    struct Memory {
        std::string text;
        friend bool operator==(const Memory&, const Memory&) = default;
    };
    struct AppendMemory {
        std::string text;
        friend bool operator==(const AppendMemory&, const AppendMemory&) = default;
    };

    std::variant<Role, Instructions, Memory, AppendMemory> change;

    static CoreHomeEdit role(std::string name,
                             std::optional<std::string> description = std::nullopt) {
        return {Role{std::move(name), std::move(description)}};
    }
    static CoreHomeEdit instructions(std::string text) { return {Instructions{std::move(text)}}; }
    static CoreHomeEdit memory(std::string text) { return {Memory{std::move(text)}}; }
    static CoreHomeEdit appendMemory(std::string text) { return {AppendMemory{std::move(text)}}; }

    friend bool operator==(const CoreHomeEdit&, const CoreHomeEdit&) = default;
};

} // namespace pelko
