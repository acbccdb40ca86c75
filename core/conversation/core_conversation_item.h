#pragma once

// The conversation of one agent session as the projection leaves it: items, turns and the
// snapshot of the whole, with the small vocabularies they carry. Plain values: equality compares
// every field in declaration order.

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"
#include "core/provider_accounts/provider_notice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

enum class CoreConversationItemKind : std::uint32_t {
    session = 0,
    turn = 1,
    message = 2,
    reasoning = 3,
    toolCall = 4,
    toolResult = 5,
    fileEdit = 6,
    command = 7,
    question = 8,
    approval = 9,
    approvalCancelled = 10,
    status = 11,
    control = 12,
};

enum class CoreRequestState : std::uint32_t {
    waiting,
    answerSent,
    answerRejected,
    decided,
    withdrawn,
    closed
};
enum class CoreStepState : std::uint32_t { running, succeeded, failed, stopped, denied, waiting };
enum class CoreRequestOutcome : std::uint32_t { approved, denied, answered, withdrawn, closed };

// Each from its raw value; none past the last case.
std::optional<CoreConversationItemKind> itemKindFromRaw(std::uint32_t raw);
std::optional<CoreRequestState> requestStateFromRaw(std::uint32_t raw);
std::optional<CoreStepState> stepStateFromRaw(std::uint32_t raw);
std::optional<CoreRequestOutcome> requestOutcomeFromRaw(std::uint32_t raw);

struct CoreApprovalRisk {
    enum class Level { normal, destructive };
    // "normal" or "destructive"; none for any other text.
    static std::optional<Level> levelFromRaw(std::string_view raw);

    Level level = Level::normal;
    std::optional<std::string> reason;
    std::optional<std::string> action;

    bool isDestructive() const { return level == Level::destructive; }
    friend bool operator==(const CoreApprovalRisk&, const CoreApprovalRisk&) = default;
};

struct CoreDiffLine {
    enum class Kind { file, hunk, context, removed, added, note };
    Kind kind = Kind::note;
    std::string text;
    friend bool operator==(const CoreDiffLine&, const CoreDiffLine&) = default;
};

struct CoreConversationItem {
    std::string id;
    std::optional<std::string> turnID;
    CoreConversationItemKind kind = CoreConversationItemKind::message;
    std::string provider;
    std::optional<std::string> role;
    std::optional<std::string> name;
    std::string text;
    std::optional<std::string> result;
    Bytes detailJSON;
    std::optional<std::string> requestID;
    std::optional<std::string> toolID;
    std::optional<std::string> parentToolID;
    std::optional<std::string> toolStatus;
    std::optional<std::string> phase;
    std::optional<std::string> origin;
    bool serverSide = false;
    bool isPending = false;
    bool textIncomplete = false;
    std::uint64_t sequence = 0;
    std::optional<std::int32_t> exitStatus;
    // Fields from here on may change after the item is made.
    std::optional<json::Date> admittedAt;
    std::optional<CoreRequestOutcome> outcome;
    std::optional<json::Date> decidedAt;
    std::optional<std::string> decidedBy;
    bool decidedLocally = false;
    std::optional<std::string> answerText;
    std::optional<bool> canApprove;
    std::optional<std::string> reviewReason;
    std::optional<CoreApprovalRisk> risk;
    std::optional<CoreStepState> stepState;
    std::optional<CoreRequestState> requestState;
    std::optional<std::int32_t> exitCode;
    std::optional<std::int64_t> durationMilliseconds;
    std::optional<std::string> path;
    std::optional<std::string> command;
    std::optional<std::string> diff;
    std::optional<std::string> output;
    std::optional<CoreProviderNotice> providerNotice;

    bool isNotify() const;
    bool isAccountSwitch() const;
    // `diff` cut at its line feeds, each line classified by its first user-perceived
    // characters; no diff gives no lines.
    std::vector<CoreDiffLine> diffLines() const;

    friend bool operator==(const CoreConversationItem&, const CoreConversationItem&) = default;
};

struct CoreConversationTurn {
    std::string id;
    std::optional<std::string> origin;
    std::optional<std::string> phase;
    std::vector<std::string> itemIDs;
    std::optional<json::Date> startedAt;
    std::optional<json::Date> endedAt;
    bool isActive = false;

    // `startedAt` while the turn is active.
    std::optional<json::Date> runningSince() const { return isActive ? startedAt : std::nullopt; }
    // The rule every time field of the native records is read with.
    static std::optional<json::Date> date(std::int64_t milliseconds) {
        return json::dateOfMilliseconds(milliseconds);
    }

    friend bool operator==(const CoreConversationTurn&, const CoreConversationTurn&) = default;
};

struct CoreConversationSnapshot {
    CoreSessionTarget target;
    std::uint64_t cursor = 0;
    std::vector<CoreConversationItem> items;
    std::vector<CoreConversationTurn> turns;
    std::vector<CoreConversationItem> pending;
    bool truncated = false;
    bool hasPartialRecord = false;

    friend bool operator==(const CoreConversationSnapshot&,
                           const CoreConversationSnapshot&) = default;
};

// How the last snapshot was assembled.
struct CoreConversationChanges {
    bool full = true;
    std::uint32_t copiedItems = 0;
    std::uint32_t reusedItems = 0;
    std::uint64_t copiedTextBytes = 0;

    friend bool operator==(const CoreConversationChanges&,
                           const CoreConversationChanges&) = default;
};

// The words of the text fields by the codes the native projection delivers them under; none for
// an unknown code.
struct CoreConversationWords {
    static std::optional<std::string> provider(std::uint32_t code);
    static std::optional<std::string> role(std::uint32_t code);
    static std::optional<std::string> toolStatus(std::uint32_t code);
    // "working", "waiting", "finished", "failed", "interrupted", "stopping" and the host's
    // seventh, "uncertain" (code 6), so a turn in it can be shown.
    static std::optional<std::string> phase(std::uint32_t code);
    static std::optional<std::string> origin(std::uint32_t code);
};

} // namespace pelko
