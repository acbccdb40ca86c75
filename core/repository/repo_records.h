/*
 * Plain value types that carry repository state, ship steps and results between the bindings and
 * the rest of the engine. A status yields a review, which a commit step carries back to the host,
 * and a ship result answers the step. An optional field marks something the reply may lack, while
 * a plain string is empty when its text was absent or ill-formed. Several enumerations are cast to
 * or from native numbers, so the order of their cases matters.
 */
#pragma once

// The engine's values for a session's repository: its status, the shipping steps the owner asks
// for and their results, the forge's pull request with its checks, the host's listening ports
// and the errors of these operations. The native core reads the host's JSON; these are what the
// bindings make of its records.

#include "core/base/error.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/repository/repo_risk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelko {

// The bindings cast native numbers to these cases and use conflicted as the upper bound. A case
// added after it would read as modified until that bound is moved.
enum class CoreRepoFileStatus : std::uint32_t {
    modified,
    added,
    deleted,
    typeChanged,
    untracked,
    conflicted
};

// The state a commit was reviewed against.
struct CoreRepoReview {
    std::string head;
    std::string revision;
    std::vector<std::string> paths;

    // Compares the paths in order, so the same files listed differently make an unequal review.
    friend bool operator==(const CoreRepoReview&, const CoreRepoReview&) = default;
};

struct CoreRepoStatus {
    // The numbers come from the native record; anything past upToDate (3) reads as unknown.
    enum class Mergeable : std::uint32_t { unknown, clean, conflicts, upToDate };

    struct File {
        std::string path;
        CoreRepoFileStatus status = CoreRepoFileStatus::modified;
        // No value when the native count is negative, which differs from 0 lines.
        std::optional<std::uint64_t> added;
        std::optional<std::uint64_t> removed;
        bool binary = false;
        bool uncommitted = false;

        // The path alone identifies a file, so two entries with the same path would share an id.
        const std::string& id() const { return path; }
        friend bool operator==(const File&, const File&) = default;
    };

    struct Conflict {
        std::string path;
        std::string hunks;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };

    struct Push {
        std::string remote;
        // Can be absent while the push itself is present; the remote and branch are then still
        // given as texts.
        std::optional<std::string> url;
        std::string branch;
        CoreRepoRisk risk;
        friend bool operator==(const Push&, const Push&) = default;
    };

    struct Diff {
        std::string path;
        std::string text;
        bool binary = false;
        bool untracked = false;
        bool truncated = false;
        friend bool operator==(const Diff&, const Diff&) = default;
    };

    // Has no absent state: without a draft the subject and body are empty.
    struct Draft {
        std::string subject;
        std::string body;
        bool fromAgent = false;
        friend bool operator==(const Draft&, const Draft&) = default;
    };

    CoreSessionTarget target;
    std::optional<std::string> branch;
    std::string head;
    std::optional<std::string> upstream;
    // No value means the count is not known; 0 means there is nothing ahead.
    std::optional<std::uint64_t> upstreamAhead;
    std::optional<std::uint64_t> upstreamBehind;
    std::optional<std::string> base;
    std::optional<std::string> baseBranch;
    std::optional<std::string> mergeBase;
    std::optional<std::uint64_t> ahead;
    std::optional<std::uint64_t> behind;
    Mergeable mergeable = Mergeable::unknown;
    std::vector<File> files;
    std::uint64_t filesOmitted = 0;
    std::uint64_t uncommitted = 0;
    std::vector<Conflict> conflicts;
    std::optional<Push> push;
    std::optional<Diff> diff;
    Draft draft;
    // Returned to the host through review(), so it must stay exactly as it was read.
    std::string revision;

    // What a commit of this state carries: head, revision and every listed file's path.
    CoreRepoReview review() const;

    friend bool operator==(const CoreRepoStatus&, const CoreRepoStatus&) = default;
};

// Cast from native numbers with cancelled as the upper bound; a number past it reads as queued.
enum class CoreForgeCheckState : std::uint32_t {
    queued,
    running,
    passed,
    failed,
    skipped,
    cancelled
};

struct CoreForgeStatus {
    // Always an "https" address; the bindings refuse any other.
    struct Link {
        std::uint64_t number = 0;
        std::string url;
        friend bool operator==(const Link&, const Link&) = default;
    };

    struct Check {
        std::string name;
        std::optional<std::string> workflow;
        CoreForgeCheckState state = CoreForgeCheckState::queued;
        std::optional<std::string> url;
        std::optional<std::uint64_t> run;
        std::optional<std::string> log;
        friend bool operator==(const Check&, const Check&) = default;
    };

    struct PullRequest {
        Link link;
        std::string title;
        std::string state;
        bool draft = false;
        std::string base;
        std::string head;
        // Free text from the forge, not an enumeration; this default is also what an absent value
        // decodes to.
        std::string mergeable = "UNKNOWN";
        std::optional<std::string> review;
        std::vector<Check> checks;
        // Reported by the host, not derived from `checks`, so these totals need not add up to its
        // size: checks can also be queued, skipped or cancelled.
        std::uint64_t passed = 0;
        std::uint64_t failed = 0;
        std::uint64_t running = 0;
        CoreRepoRisk mergeRisk;
        friend bool operator==(const PullRequest&, const PullRequest&) = default;
    };

    CoreSessionTarget target;
    // Empty when the session has no pull request, which is not an error.
    std::optional<PullRequest> pullRequest;

    friend bool operator==(const CoreForgeStatus&, const CoreForgeStatus&) = default;
};

// One step the owner asks the host to take.
struct CoreShipStep {
    // Sent to the native encoder as these numbers, so the order can't be changed on this side
    // alone.
    enum class Method : std::uint32_t { merge, squash, rebase };

    struct Commit {
        std::string message;
        // The reviewed state goes along with the message, giving the host the head, revision and
        // paths the commit was based on.
        CoreRepoReview review;
        friend bool operator==(const Commit&, const Commit&) = default;
    };
    struct Push {
        std::string head;
        bool force = false;
        // Absent and empty differ on the way out: no value is sent as a null address, "" as a
        // valid address with length 0.
        std::optional<std::string> confirm;
        friend bool operator==(const Push&, const Push&) = default;
    };
    struct CreatePullRequest {
        std::string title;
        std::string body;
        std::vector<std::string> reviewers;
        bool draft = false;
        std::optional<std::string> base;
        friend bool operator==(const CreatePullRequest&, const CreatePullRequest&) = default;
    };
    struct Merge {
        Method method = Method::merge;
        bool deleteBranch = false;
        std::optional<std::string> confirm;
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    // Empty because the choice of this type is the whole request.
    struct RerunChecks {
        friend bool operator==(const RerunChecks&, const RerunChecks&) = default;
    };

    // The encoder goes by type, not by position, so reordering leaves requests unchanged. The
    // first alternative is what a default-constructed step holds: a commit with an empty message.
    std::variant<Commit, Push, CreatePullRequest, Merge, RerunChecks> value;

    friend bool operator==(const CoreShipStep&, const CoreShipStep&) = default;
};

// The receipt and failure always have a value, with a fallback for unrecognised numbers, while
// action and state stay empty when the reply gives none or an unrecognised one.
struct CoreShipResult {
    enum class Receipt : std::uint32_t { pending, dispatched, failed, uncertain };
    enum class State : std::uint32_t { done, refused, failed, unconfirmed };
    enum class Action : std::uint32_t { commit, push, createPullRequest, merge, rerunChecks };
    // The case `unknown` must stay last: the bindings use it both as the upper bound and as the
    // fallback for larger numbers.
    enum class Failure : std::uint32_t {
        none,
        notGitRepository,
        nothingToCommit,
        hookRejected,
        detachedHead,
        noRemote,
        pushRejected,
        authMissing,
        networkUnavailable,
        forgeUnavailable,
        forgeAuthMissing,
        noPullRequest,
        pullRequestExists,
        checksFailing,
        nothingToRerun,
        mergeConflicts,
        confirmationRequired,
        busy,
        timeout,
        repoChanged,
        reviewIncomplete,
        identityMissing,
        unknown,
    };

    Uuid commandID;
    Receipt receipt = Receipt::pending;
    std::optional<Action> action;
    std::optional<State> state;
    Failure failure = Failure::none;
    std::optional<std::string> sha;
    std::optional<std::string> branch;
    std::optional<std::string> remote;
    std::optional<std::string> url;
    // Set only when the reply flags a pull request; its address has then passed the https check.
    std::optional<CoreForgeStatus::Link> pullRequest;
    CoreRepoRisk risk;
    std::string detail;

    friend bool operator==(const CoreShipResult&, const CoreShipResult&) = default;
};

// One listening socket on the host.
struct CoreHostPort {
    std::uint16_t port = 0;
    bool ipv6 = false;
    bool loopback = false;
    std::int32_t pid = 0;
    std::string process;
    // When set, its host equals the one the ports were read from; the decoder refuses any other.
    std::optional<CoreSessionTarget> target;
    std::optional<std::string> agent;
    std::optional<std::string> project;
    // No value means it isn't known whether the port speaks HTTP, which differs from false.
    std::optional<bool> http;

    // "<port>-<true|false>-<pid>": a socket is told apart by where it listens and who owns it.
    std::string id() const;

    friend bool operator==(const CoreHostPort&, const CoreHostPort&) = default;
};

// Numbered independently of the native kinds, which throwIfFailed maps one by one.
enum class CoreRepoErrorCase {
    nothingListening,
    host,
    notGitRepository,
    forgeUnavailable,
    forgeAuthMissing,
    networkUnavailable,
    noRemote,
    pathUnchanged,
    timeout,
    unavailable,
};

// One error type for all cases. The port and the list are filled only by nothingListening() and
// the code only by host(); in other errors they stay 0 or empty.
class CoreRepoError final : public CaseError<CoreRepoErrorCase> {
  public:
    using Case = CoreRepoErrorCase;
    using CaseError::CaseError;

    static CoreRepoError nothingListening(std::uint16_t port, std::vector<CoreHostPort> listening);
    static CoreRepoError host(std::string code);

    std::uint16_t port() const { return port_; }
    const std::vector<CoreHostPort>& listening() const { return listening_; }
    // The host's code text of a `host` failure.
    const std::string& hostCode() const { return code_; }

    static std::string_view name(Case c);
    std::string description() const override;
    std::string_view domain() const override { return "CoreRepoError"; }

    // The payload counts too: two host errors with different codes are unequal.
    friend bool operator==(const CoreRepoError& a, const CoreRepoError& b) {
        return a.errorCase() == b.errorCase() && a.port_ == b.port_ &&
               a.listening_ == b.listening_ && a.code_ == b.code_;
    }

  private:
    std::uint16_t port_ = 0;
    std::vector<CoreHostPort> listening_;
    std::string code_;
};

} // namespace pelko
