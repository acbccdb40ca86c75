/*
 * Checks the draft storage reads against rows inserted with plain SQL, so that stored states can
 * be set up without the storage's own writers. The cases cover missing rows, damaged text and rows
 * that belong to another target. GoogleTest builds a new fixture for each test, so each starts
 * with its own `ClientDatabaseFile` member.
 */
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/base/testing/error_case.h"

#include <gtest/gtest.h>

namespace pelko::storage {
namespace {

using test_support::errorCaseOf;
using testing::ClientDatabaseFile;
using testing::targetFilled;
using V = CoreSQLiteValue;

class DraftStorageTest : public ::testing::Test {
  protected:
    // Must stay declared before `session`, which is initialized from it.
    CoreSessionTarget at = targetFilled(1, 2, 3);
    Bytes session = at.session.data();
    ClientDatabaseFile file;
};

TEST_F(DraftStorageTest, LogicalDraftReadsAsItsOwnBaseAndRefusesTextThatIsNotUTF8) {
    // With no row stored the read gives an empty snapshot and does not fail.
    EXPECT_EQ(draft_storage::draft(file.database(), session), CoreDraftSnapshot{});
    file.execute("INSERT INTO logical_drafts(target,text,revision) VALUES(?,?,?)",
                 {V::bytes(session), V::text("hé"), V::text("R1")});
    const auto snapshot = draft_storage::draft(file.database(), session);
    EXPECT_EQ(snapshot.text, "hé");
    EXPECT_EQ(snapshot.revision, toBytes("R1"));
    EXPECT_EQ(snapshot.previous, toBytes("R1"));

    // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte (80 to BF), so the text
    // is malformed.
    file.execute("UPDATE logical_drafts SET text=X'C328'");
    EXPECT_EQ(
        errorCaseOf<CoreDatabaseError>([&] { draft_storage::draft(file.database(), session); }),
        CoreDatabaseErrorCase::storage);
}

TEST_F(DraftStorageTest, SubmittedDraftBelongsToItsTargetOrIsAConflict) {
    file.execute("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
                 {V::text("mine"), V::bytes(at.data()), V::text("R"), V::text("t")});
    // This target differs from `at` in the last argument alone, which is enough to make the row
    // another target's.
    file.execute(
        "INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
        {V::text("other"), V::bytes(targetFilled(1, 2, 4).data()), V::text("R"), V::text("t")});
    const auto mine = draft_storage::submittedDraft(file.database(), at, toBytes("mine"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->text, "t");
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>(
                  [&] { draft_storage::submittedDraft(file.database(), at, toBytes("other")); }),
              CoreDatabaseErrorCase::draftConflict);
    // A command without a row gives no draft; the conflict is kept for a row under a different
    // target.
    EXPECT_FALSE(draft_storage::submittedDraft(file.database(), at, toBytes("unknown")));
}

TEST_F(DraftStorageTest, ReviewHoldIsFoundByItsDraftTarget) {
    EXPECT_FALSE(draft_storage::hasReviewHold(file.database(), session));
    file.execute("INSERT INTO draft_review_holds(command,target) VALUES(?,?)",
                 {V::text("held"), V::bytes(session)});
    EXPECT_TRUE(draft_storage::hasReviewHold(file.database(), session));
    // Changing the second argument gives another session, so the hold inserted above must not be
    // found for it.
    EXPECT_FALSE(
        draft_storage::hasReviewHold(file.database(), targetFilled(1, 9, 3).session.data()));
}

} // namespace
} // namespace pelko::storage
