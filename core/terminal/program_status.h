#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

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
};

} // namespace pelko
