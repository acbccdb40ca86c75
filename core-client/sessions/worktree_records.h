#pragma once

// A new session's Git worktree: the one a start asks for, the name the host proposes for it, and
// the reasons a start is refused for, sorted from the host's stable codes.
//
//   auto name = CoreWorktreeName::fromJSON(json::parse(reply.body), "");
//   if (CoreStartRefusal(code).reason == CoreStartRefusal::Reason::worktreeExists) ...

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The Git worktree a new session asks for, sent under "worktree" of a start.
struct CoreWorktreeSpec {
    std::string name;
    std::optional<std::string> base;

    static CoreWorktreeSpec fromJSON(const boost::json::value& value, std::string_view path);
    // "base" only when present.
    boost::json::object toJSON() const;
    friend bool operator==(const CoreWorktreeSpec&, const CoreWorktreeSpec&) = default;
};

// The host's answer to "host.worktree_name": its three keys stand at the top level of the reply
// beside the reply's own, which are ignored.
struct CoreWorktreeName {
    std::string name;
    std::string branch;
    std::string path;

    static CoreWorktreeName fromJSON(const boost::json::value& value, std::string_view path);
    friend bool operator==(const CoreWorktreeName&, const CoreWorktreeName&) = default;
};

// Why a start was refused. Codes are sorted exactly, letter case included; a code of no reason
// below is `other` and keeps its text.
struct CoreStartRefusal {
    enum class Reason {
        other,
        agentNotInstalled,
        projectMissing,
        notGitRepository,
        worktreeExists,
        worktreeInvalid,
        worktreeFailed,
        accountSignedOut,
        accountLimit,
        accountBusy,
        computerPaused,
    };

    Reason reason = Reason::other;
    // The host's code for `other`, empty for every other reason.
    std::string code;

    explicit CoreStartRefusal(std::string_view code);
    friend bool operator==(const CoreStartRefusal&, const CoreStartRefusal&) = default;
};

} // namespace pelko
