#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

// Where a session runs.
struct LocalCoreSessionPlace {
    std::string host;
    std::string kind;
    std::string vm;

    static LocalCoreSessionPlace fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const LocalCoreSessionPlace&, const LocalCoreSessionPlace&) = default;
};

// The host's wake record of a session.
struct CoreSessionWake {
    std::string state;
    std::int64_t attempts = 0;
    std::string grant;
    std::string rule;
    std::string sender;

    static CoreSessionWake fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionWake&, const CoreSessionWake&) = default;
};

// One task queued for a session on the host.
struct CoreSessionQueuedTask {
    enum class State { queued, held };

    // The id of the command that queued the task, as UUID text.
    std::string command;
    State state = State::queued;
    std::string text;
    // Required on the wire and always written: a missing flag is an error, not false.
    bool truncated = false;

    static CoreSessionQueuedTask fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionQueuedTask&, const CoreSessionQueuedTask&) = default;
};

// The account a session runs under.
struct CoreSessionAccount {
    enum class Source { managed, computer };

    Source source = Source::managed;
    std::optional<std::string> id;
    std::optional<std::string> label;

    static CoreSessionAccount fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionAccount&, const CoreSessionAccount&) = default;
};

std::string_view rawValue(CoreSessionQueuedTask::State state);
std::optional<CoreSessionQueuedTask::State> queuedTaskState(std::string_view raw);
std::string_view rawValue(CoreSessionAccount::Source source);
std::optional<CoreSessionAccount::Source> sessionAccountSource(std::string_view raw);

} // namespace pelko
