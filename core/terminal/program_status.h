#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// One status a program running in a session announced.
struct CoreProgramStatus {
    enum class State { idle, working, done, blocked, error, clear };
    enum class Kind { permission, question, auth };

    std::string id;
    State state = State::idle;
    std::optional<Kind> kind;
    // Percent done, kept within 0 to 100.
    std::optional<std::int64_t> progress;
    std::string app;
    std::string title;
    std::string message;
    bool trusted = false;

    CoreProgramStatus() = default;
    CoreProgramStatus(std::string id, State state, std::optional<Kind> kind,
                      std::optional<std::int64_t> progress, std::string app, std::string title,
                      std::string message, bool trusted);

    static CoreProgramStatus fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreProgramStatus&, const CoreProgramStatus&) = default;

    // Neither idle nor cleared.
    bool isActive() const;
    // The first of title, app, message and id that is not empty once trimmed of white space, or
    // the state's name capitalised ("Blocked").
    std::string displayTitle() const;
    // The trimmed message, else the trimmed app, when not empty and not the title.
    std::optional<std::string> displayDetail() const;
    // The active status that stands for the list: blocked over error over working over done,
    // then one with a progress, then one with a title; the first of equal ones.
    static std::optional<CoreProgramStatus> primary(const std::vector<CoreProgramStatus>& list);
};

// A command of a session that can be run again, with the host's risk verdict on it.
struct CoreProgramResume {
    std::optional<std::uint32_t> pid;
    std::string command;
    std::optional<std::string> cwd;
    std::string risk;
    std::optional<std::string> riskReason;
    bool resumable = false;
    bool failed = false;
    std::optional<std::int64_t> count;

    static CoreProgramResume fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreProgramResume&, const CoreProgramResume&) = default;

    // The risk is the approval risk's level "destructive", compared exactly.
    bool isDestructive() const;
    // The command as the owner is shown it before running it again: see displayText.
    std::string displayCommand() const { return displayText(command); }
    // The text with every character that could hide or reorder what is read written out as a
    // backslash, "u" and its value in braces: controls, the bidirectional marks, embeddings,
    // overrides and isolates, and the invisible separators and joiners (U+200B, U+2060, U+FEFF,
    // U+2028, U+2029).
    static std::string displayText(std::string_view text);
};

} // namespace pelko
