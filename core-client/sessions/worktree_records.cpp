/*
 * Reads and writes the worktree records as JSON and sorts a host's refusal code into a reason by
 * looking it up in a fixed table.
 */
#include "core-client/sessions/worktree_records.h"

#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <array>

namespace pelko {
namespace {

using Reason = CoreStartRefusal::Reason;

struct Sorted {
    std::string_view code;
    Reason reason;
};

// Several codes may share a reason, but a code should stand here once, since the first match wins.
// A code not listed becomes `other`.
constexpr std::array kStartRefusals{
    Sorted{"ProviderNotReady", Reason::agentNotInstalled},
    Sorted{"InvalidExecutable", Reason::agentNotInstalled},
    Sorted{"LaunchFailed", Reason::agentNotInstalled},
    Sorted{"InvalidPath", Reason::projectMissing},
    Sorted{"ProjectMissing", Reason::projectMissing},
    Sorted{"NotGitRepository", Reason::notGitRepository},
    Sorted{"WorktreeExists", Reason::worktreeExists},
    Sorted{"WorktreeNamesExhausted", Reason::worktreeExists},
    Sorted{"InvalidWorktree", Reason::worktreeInvalid},
    Sorted{"WorktreeCreateFailed", Reason::worktreeFailed},
    Sorted{"WorktreeTimeout", Reason::worktreeFailed},
    Sorted{"GitUnavailable", Reason::worktreeFailed},
    Sorted{"AccountUnavailable", Reason::accountSignedOut},
    Sorted{"AccountRefreshRequired", Reason::accountSignedOut},
    Sorted{"AccountIdentityChanged", Reason::accountSignedOut},
    Sorted{"AccountCapacityUnavailable", Reason::accountLimit},
    Sorted{"AccountCapacityUnknown", Reason::accountLimit},
    Sorted{"AccountCredentialBusy", Reason::accountBusy},
    Sorted{"HostPaused", Reason::computerPaused},
};

} // namespace

CoreWorktreeSpec CoreWorktreeSpec::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader r(value, path);
    // The values are matched to the members by position, so their order must follow the struct's.
    // The same holds for CoreWorktreeName.
    return {r.string("name"), r.optionalString("base")};
}

boost::json::object CoreWorktreeSpec::toJSON() const {
    boost::json::object o;
    o["name"] = name;
    json::setIfPresent(o, "base", base);
    return o;
}

CoreWorktreeName CoreWorktreeName::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader r(value, path);
    return {r.string("name"), r.string("branch"), r.string("path")};
}

// For a listed code only the reason is set and the text is dropped, which makes refusals of one
// reason equal whatever code brought them.
CoreStartRefusal::CoreStartRefusal(std::string_view code) {
    for (const auto& sorted : kStartRefusals) {
        if (sorted.code == code) {
            reason = sorted.reason;
            return;
        }
    }
    // The parameter hides the member, hence `this->`. The text is copied because a string_view
    // does not own it.
    this->code = std::string(code);
}

} // namespace pelko
