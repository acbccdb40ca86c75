/*
 * Checks how refusal codes are sorted into reasons and how the worktree records are read and
 * written. The refusal test keeps its own list of codes beside the one in the implementation, so a
 * change to either alone shows up as a failure. The record tests cover what is optional, what is
 * required, and which error and path a bad member gives.
 */
#include "core-client/sessions/worktree_records.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using Reason = CoreStartRefusal::Reason;
using json::JsonErrorCase;
using test_support::expectJsonRefusal;
using test_support::jsonDecode;

TEST(CoreStartRefusalTest, EveryListedCodeSortsToItsReasonAndAnyOtherKeepsItsCode) {
    struct Row {
        const char* code;
        Reason reason;
    };
    const std::vector<Row> rows = {
        {"ProviderNotReady", Reason::agentNotInstalled},
        {"InvalidExecutable", Reason::agentNotInstalled},
        {"LaunchFailed", Reason::agentNotInstalled},
        {"InvalidPath", Reason::projectMissing},
        {"ProjectMissing", Reason::projectMissing},
        {"NotGitRepository", Reason::notGitRepository},
        {"WorktreeExists", Reason::worktreeExists},
        {"WorktreeNamesExhausted", Reason::worktreeExists},
        {"InvalidWorktree", Reason::worktreeInvalid},
        {"WorktreeCreateFailed", Reason::worktreeFailed},
        {"WorktreeTimeout", Reason::worktreeFailed},
        {"GitUnavailable", Reason::worktreeFailed},
        {"AccountUnavailable", Reason::accountSignedOut},
        {"AccountRefreshRequired", Reason::accountSignedOut},
        {"AccountIdentityChanged", Reason::accountSignedOut},
        {"AccountCapacityUnavailable", Reason::accountLimit},
        {"AccountCapacityUnknown", Reason::accountLimit},
        {"AccountCredentialBusy", Reason::accountBusy},
        {"HostPaused", Reason::computerPaused},
        // Compared exactly: letter case, spaces and near names are other codes.
        {"hostPaused", Reason::other},
        {"WORKTREEEXISTS", Reason::other},
        {"HostPaused ", Reason::other},
        {"ProjectNotFound", Reason::other},
        {"", Reason::other},
    };
    // A known code leaves `code` empty, while an unknown one is kept: "HostPaused" gives
    // computerPaused and "", "hostPaused" gives other and "hostPaused".
    for (const auto& row : rows) {
        const CoreStartRefusal refusal(row.code);
        EXPECT_EQ(refusal.reason, row.reason) << row.code;
        EXPECT_EQ(refusal.code, row.reason == Reason::other ? row.code : "") << row.code;
    }
    // Two codes of one reason compare equal because neither text is kept. Unknown codes share the
    // reason `other` but keep their texts, so those decide.
    EXPECT_EQ(CoreStartRefusal("WorktreeNamesExhausted"), CoreStartRefusal("WorktreeExists"));
    EXPECT_EQ(CoreStartRefusal("Teapot"), CoreStartRefusal("Teapot"));
    EXPECT_NE(CoreStartRefusal("Teapot"), CoreStartRefusal("Kettle"));
    EXPECT_NE(CoreStartRefusal("hostPaused"), CoreStartRefusal("HostPaused"));
}

TEST(CoreWorktreeRecordsTest, ASpecWritesItsBaseOnlyWhenPresent) {
    EXPECT_EQ(json::write(CoreWorktreeSpec{"wt", std::nullopt}.toJSON()), R"({"name":"wt"})");
    EXPECT_EQ(json::write(CoreWorktreeSpec{"wt", "main"}.toJSON()),
              R"({"name":"wt","base":"main"})");
    // A null base reads like an absent one, and neither equals a base that is set.
    EXPECT_EQ(jsonDecode<CoreWorktreeSpec>(R"({"name":"wt","base":null})"),
              (CoreWorktreeSpec{"wt", std::nullopt}));
    EXPECT_NE((CoreWorktreeSpec{"wt", "main"}), (CoreWorktreeSpec{"wt", std::nullopt}));
    expectJsonRefusal<CoreWorktreeSpec>(R"({"base":"main"})", JsonErrorCase::missingKey, "name");
}

TEST(CoreWorktreeRecordsTest, ANameNeedsItsThreeTextsAndIgnoresEverythingElse) {
    // The record is read straight from the reply's top level, so the keys "id", "ok" and "extra"
    // must not disturb it.
    EXPECT_EQ(jsonDecode<CoreWorktreeName>(R"({"id":"X","ok":true,"name":"n","branch":"pelko/n",)"
                                           R"("path":"/w/n","extra":[1]})"),
              (CoreWorktreeName{"n", "pelko/n", "/w/n"}));
    expectJsonRefusal<CoreWorktreeName>(R"({"name":"n","path":"/w"})", JsonErrorCase::missingKey,
                                        "branch");
    // For a required text, null is a value of the wrong type, not a missing key; an optional one
    // such as a spec's base accepts it.
    expectJsonRefusal<CoreWorktreeName>(R"({"name":"n","branch":null,"path":"/w"})",
                                        JsonErrorCase::wrongType, "branch");
    expectJsonRefusal<CoreWorktreeName>(R"({"name":1,"branch":"b","path":"/w"})",
                                        JsonErrorCase::wrongType, "name");
}

} // namespace
} // namespace pelko
