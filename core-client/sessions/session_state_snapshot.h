#pragma once

#include "core/json/json_reader.h"

#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// What a session waits on for input.
struct CoreSessionBlockingRequest {
    std::string id;
    std::string kind;
    std::string source;
    std::string sourceID;
    std::optional<std::string> sourceName;
    std::optional<std::string> sourceHost;

    static CoreSessionBlockingRequest fromJSON(const boost::json::value& value,
                                               const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionBlockingRequest&,
                           const CoreSessionBlockingRequest&) = default;
};

// One sub-agent running inside a session.
struct CoreSessionRunningChild {
    std::string id;
    std::string name;
    std::string kind;
    std::string host;
    std::int64_t startedAt = 0;
    std::optional<bool> uncertain;

    static CoreSessionRunningChild fromJSON(const boost::json::value& value,
                                            const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionRunningChild&,
                           const CoreSessionRunningChild&) = default;
};

// The host's canonical state of a session. It has no object of its own on the wire: its keys
// sit in the enclosing record's object (a session entry, a status reply).
struct CoreSessionStateSnapshot {
    // The sub-agents the session waits for; `count` is the host's and is not tied to the list.
    struct Children {
        std::int64_t count = 0;
        std::vector<CoreSessionRunningChild> children;

        static Children fromJSON(const boost::json::value& value, const std::string& path);
        boost::json::object toJSON() const;
        friend bool operator==(const Children&, const Children&) = default;
    };

    std::string sessionState;
    std::uint64_t stateSeq = 0;
    std::optional<std::string> idleOutcome;
    std::optional<CoreSessionBlockingRequest> waitingInput;
    std::optional<Children> waitingSubagents;

    // No snapshot when the enclosing object has no "session_state" key (a null counts as
    // present, and then fails as a wrong type).
    static std::optional<CoreSessionStateSnapshot> fromEnclosing(const json::ObjectReader& object);
    // Writes the snapshot's keys into the enclosing object.
    void encodeInto(boost::json::object& object) const;

    friend bool operator==(const CoreSessionStateSnapshot&,
                           const CoreSessionStateSnapshot&) = default;
};

// The step a session's turn is at.
struct CoreSessionStep {
    enum class Kind { command, edit, tool };

    std::int64_t number = 0;
    Kind kind = Kind::command;
    std::string title;

    static CoreSessionStep fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    // Combines the number, the kind's raw text and the title, in that order.
    std::size_t hashValue() const;
    friend bool operator==(const CoreSessionStep&, const CoreSessionStep&) = default;
};

} // namespace pelko

template <> struct std::hash<pelko::CoreSessionStep> {
    std::size_t operator()(const pelko::CoreSessionStep& step) const { return step.hashValue(); }
};
