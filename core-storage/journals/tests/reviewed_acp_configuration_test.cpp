/*
 * Exercises the journal that keeps reviewed configurations, their claim on a session, the digest
 * of the resulting command and the last saved status. The tests run against real database files
 * and pass the journal an in-memory command map through a lookup function, so a test decides what
 * the journal learns about a claimed command. Storing a review moves its session's claim to it.
 * Writing the digest then needs the claiming review and its matching command. Most refusal checks
 * are followed by a read which shows that the rows or the claim stayed as they were.
 */
#include "core-storage/journals/reviewed_acp_configuration.h"
#include "core-storage/journals/testing/acp_reviews.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/base/testing/error_case.h"
#include "core/json/json_error.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace pelko::storage {
namespace {

using namespace reviewed_acp_storage;
using test_support::errorCaseOf;
using testing::ClientDatabaseFile;
using testing::targetFilled;
using ACPCase = CoreACPConfigurationError::Case;
using State = CoreCommand::State;

// The session that the tests share. Cases that need a different session change a single argument,
// as in targetFilled(1, 9, 3) or targetFilled(1, 2, 4), so a match on part of the target would be
// noticed.
const CoreSessionTarget kTarget = targetFilled(1, 2, 3);

CoreACPConfigurationSnapshot snapshot(const std::string& revision, std::size_t padding = 0) {
    return testing::acpSnapshot(revision, padding);
}

// Two calls with equal arguments must still give reviews with different ids: the tests store one
// review after another and tell them apart by id alone.
CoreReviewedACPConfiguration review(const std::string& revision = "r1", std::size_t padding = 0,
                                    const CoreSessionTarget& target = kTarget) {
    return testing::acpReview(target, revision, padding);
}

// Builds the command that belongs to the given review. Tests alter the returned copy before they
// put it in the map or hand it to the journal.
CorePendingCommand reserved(const CoreReviewedACPConfiguration& r) {
    return testing::acpCommand(r);
}

// The client commands the journal sees, by their key.
struct Commands {
    std::map<Bytes, CorePendingCommand> rows;
    // A second put for the same id replaces the row, which lets a loop swap in a differently
    // altered command each time round.
    void put(const CorePendingCommand& command) { rows[toBytes(command.id.string())] = command; }
    // The returned function holds a pointer to this object, so it may be called only while the
    // object lives. Passing Commands{}.lookup() straight into a call works because the temporary
    // lasts until the end of that full expression.
    CommandLookup lookup() const {
        return [this](ByteView key) -> std::optional<CorePendingCommand> {
            auto found = rows.find(Bytes(key.begin(), key.end()));
            if (found == rows.end())
                return std::nullopt;
            return found->second;
        };
    }
};

class ReviewedACPJournalTest : public ::testing::Test {
  protected:
    // Gives the case of the configuration error that the body raised. The tables use nullopt as
    // the expected value for a body that goes through without a refusal.
    template <class Body> std::optional<ACPCase> refusal(Body body) {
        return errorCaseOf<CoreACPConfigurationError>(body);
    }
    void store(const CoreReviewedACPConfiguration& r) {
        recordReviewedACPConfiguration(file_.database(), r, commands_.lookup());
    }
    // Gives nullopt both when the review has no row and when its row has a NULL digest, so a test
    // that expects no digest accepts either.
    std::optional<Bytes> digestOf(const CoreReviewedACPConfiguration& r) {
        auto statement = file_.database().prepare(
            "SELECT digest FROM reviewed_acp_configuration WHERE command=?",
            {CoreSQLiteValue::text(r.id.string())});
        if (!file_.database().step(statement) ||
            file_.database().columnType(statement, 0) == 5 /* NULL */)
            return std::nullopt;
        return file_.database().columnBytes(statement, 0);
    }

    ClientDatabaseFile file_;
    Commands commands_;
};

TEST_F(ReviewedACPJournalTest, AReviewIsKeptOnceAndBecomesItsSessionsClaim) {
    auto first = review();
    store(first);
    EXPECT_EQ(reviewed_acp_storage::reviewedACPConfiguration(file_.database(), first.id), first);
    EXPECT_EQ(reviewedACPClaim(file_.database(), kTarget), first.id);
    // Storing the identical review again is told apart from storing a bad one: the repeat gives
    // attempted, while the inconsistent and oversized reviews below give changed.
    EXPECT_EQ(refusal([&] { store(first); }), ACPCase::attempted);
    EXPECT_EQ(reviewedACPClaim(file_.database(), kTarget), first.id);

    auto mismatched = review();
    // Only the change names r2; the rest of the review was built for r1, so the record disagrees
    // with itself and must not be stored.
    mismatched.change.revision = "r2";
    EXPECT_EQ(refusal([&] { store(mismatched); }), ACPCase::changed);
    EXPECT_FALSE(reviewed_acp_storage::reviewedACPConfiguration(file_.database(), mismatched.id));
    // The padding alone is 131,072 bytes, the full record limit, so the fields around it push the
    // encoded review over.
    EXPECT_EQ(refusal([&] { store(review("r1", 131'072)); }), ACPCase::changed);
    EXPECT_EQ(reviewedACPClaim(file_.database(), kTarget), first.id);
}

// Whether a new review may take over the claim depends on the state of the claimed command. With
// no command, or one in draft, dispatched or failed, the claim moves. With pending, partial or
// uncertain the result is still open, so the new review is refused and the earlier one keeps the
// claim.
TEST_F(ReviewedACPJournalTest, ANewReviewWaitsForTheClaimedCommandsOutcome) {
    struct Row {
        const char* why;
        std::optional<State> claimed; // none: the claimed review has no command row
        std::optional<ACPCase> outcome;
    } rows[] = {
        {"no command row", std::nullopt, std::nullopt},
        {"draft", State::draft, std::nullopt},
        {"dispatched", State::dispatched, std::nullopt},
        {"failed", State::failed, std::nullopt},
        {"pending", State::pending, ACPCase::uncertain},
        {"partial", State::partial, ACPCase::uncertain},
        {"uncertain", State::uncertain, ACPCase::uncertain},
    };
    for (const auto& row : rows) {
        // Each row needs its own database and map, since a claim or command left by the previous
        // row would decide the outcome of this one.
        ClientDatabaseFile file;
        Commands commands;
        auto earlier = review();
        recordReviewedACPConfiguration(file.database(), earlier, commands.lookup());
        // For the row without a state the map stays empty, so the lookup answers nullopt for the
        // claimed id.
        if (row.claimed) {
            auto command = reserved(earlier);
            command.lifecycle.state = *row.claimed;
            commands.put(command);
        }
        auto later = review();
        auto outcome = refusal(
            [&] { recordReviewedACPConfiguration(file.database(), later, commands.lookup()); });
        EXPECT_EQ(outcome, row.outcome) << row.why;
        // Checks the claim on both paths: it stays with the earlier review after a refusal and
        // passes to the later one otherwise.
        EXPECT_EQ(reviewedACPClaim(file.database(), kTarget), row.outcome ? earlier.id : later.id)
            << row.why;
    }
}

// A command found under the claimed id must agree with the claim on method and session. A
// disagreement means the stored data is inconsistent, so it surfaces as a database error and not
// as a configuration refusal.
TEST_F(ReviewedACPJournalTest, AClaimedCommandOfAnotherSessionOrMethodIsAStorageFault) {
    auto earlier = review();
    store(earlier);
    for (int fault = 0; fault < 2; ++fault) {
        // Starts again from an unaltered command, so the second pass has only the wrong target and
        // not the wrong operation as well.
        auto command = reserved(earlier);
        // A dispatched command would let the new review through, as the previous test shows, so
        // the error can come only from the altered field.
        command.lifecycle.state = State::dispatched;
        if (fault == 0)
            command.operation = "session.input";
        else
            command.target = targetFilled(1, 9, 3);
        commands_.put(command);
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { store(review()); }),
                  CoreDatabaseErrorCase::storage)
            << fault;
    }
}

// Each row spoils one thing in an otherwise acceptable pair of command and review. The unaltered
// pair is written after the loop, which shows that the refusals came from the alterations and left
// nothing behind that blocks the real write.
TEST_F(ReviewedACPJournalTest, TheDigestIsWrittenOnceForTheClaimedReviewsFreshCommand) {
    auto r = review();
    store(r);
    auto command = reserved(r);
    commands_.put(command);
    struct Row {
        const char* why;
        std::function<void(CorePendingCommand&, CoreReviewedACPConfiguration&)> change;
    } rows[] = {
        {"bytes written", [](auto& c, auto&) { c.lifecycle.written = 1; }},
        {"dispatched", [](auto& c, auto&) { c.lifecycle.state = State::dispatched; }},
        {"draft", [](auto& c, auto&) { c.lifecycle.state = State::draft; }},
        {"pending", [](auto& c, auto&) { c.lifecycle.state = State::pending; }},
        {"partial", [](auto& c, auto&) { c.lifecycle.state = State::partial; }},
        {"failed", [](auto& c, auto&) { c.lifecycle.state = State::failed; }},
        {"another method", [](auto& c, auto&) { c.operation = "session.input"; }},
        {"another id", [](auto& c, auto&) { c.id = Uuid::random(); }},
        {"another session", [](auto& c, auto&) { c.target = targetFilled(1, 9, 3); }},
        {"no session", [](auto& c, auto&) { c.target.reset(); }},
        {"a review that differs from the stored one",
         [](auto&, auto& v) { v.change.value = "other"; }},
        {"a command that differs from the stored one",
         [](auto& c, auto&) { c.digest = Bytes(32, 1); }},
    };
    for (const auto& row : rows) {
        // Fresh copies keep one row's alteration out of the next. The map still holds the
        // unaltered command.
        auto c = command;
        auto v = r;
        row.change(c, v);
        EXPECT_EQ(refusal([&] {
                      recordACPConfigurationDigest(file_.database(), c, v, commands_.lookup());
                  }),
                  ACPCase::changed)
            << row.why;
        // Looks up the original review's id, so a digest written to the stored row would be seen
        // even when the row altered the command's id.
        EXPECT_FALSE(digestOf(r)) << row.why;
    }
    recordACPConfigurationDigest(file_.database(), command, r, commands_.lookup());
    EXPECT_EQ(digestOf(r), command.digest);
    // Repeating the write with exactly the same values is refused too: a digest that is already
    // present is never written again.
    EXPECT_EQ(refusal([&] {
                  recordACPConfigurationDigest(file_.database(), command, r, commands_.lookup());
              }),
              ACPCase::attempted);
}

// Having a stored review and a matching command is not enough for a digest; the review must still
// hold the claim.
TEST_F(ReviewedACPJournalTest, AReplacedReviewNeverGetsItsDigest) {
    auto replaced = review();
    store(replaced);
    // The map is still empty here, so the first review's claim does not block this one and passes
    // to it. The command for the replaced review is added only afterwards.
    store(review());
    auto command = reserved(replaced);
    commands_.put(command);
    EXPECT_EQ(refusal([&] {
                  recordACPConfigurationDigest(file_.database(), command, replaced,
                                               commands_.lookup());
              }),
              ACPCase::changed);
    EXPECT_FALSE(digestOf(replaced));
}

// A page is bounded by count and by size. Of 20 small reviews the first page holds 16, which
// leaves 4 for the next. Of four records of about 100,000 bytes it holds two, because a third
// would bring the total to about 300,000.
TEST_F(ReviewedACPJournalTest, HistoryPagesNewestFirstWithinTheirLimits) {
    struct Row {
        const char* why;
        std::size_t reviews;
        std::size_t padding;
        std::size_t expected;
    } rows[] = {
        {"20 reviews of about 1 KiB", 20, 1'000, 16},
        {"records of about 100,000 bytes", 4, 100'000, 2},
    };
    for (const auto& row : rows) {
        ClientDatabaseFile file;
        std::vector<Uuid> ids;
        for (std::size_t i = 0; i < row.reviews; ++i) {
            auto r = review("r1", row.padding);
            recordReviewedACPConfiguration(file.database(), r, Commands{}.lookup());
            // Ids are kept in the order of insertion, so the newest is at the end and the checks
            // below count backwards.
            ids.push_back(r.id);
        }
        // Stored last, this review of another session would head the page if the query did not
        // filter by target.
        recordReviewedACPConfiguration(file.database(), review("r1", 0, targetFilled(1, 9, 3)),
                                       Commands{}.lookup());
        auto page = reviewedACPConfigurationPage(file.database(), kTarget, std::nullopt);
        ASSERT_EQ(page.size(), row.expected) << row.why;
        // With 20 reviews, page[0] must be ids[19] and page[15] must be ids[4]; the older page
        // then begins at ids[3].
        for (std::size_t i = 0; i < page.size(); ++i)
            EXPECT_EQ(page[i].review.id, ids[ids.size() - 1 - i]) << row.why;
        // The cursor is the page entry's own number, not the review's id, and the entry it names
        // is not returned again.
        auto older = reviewedACPConfigurationPage(file.database(), kTarget, page.back().id);
        ASSERT_FALSE(older.empty()) << row.why;
        EXPECT_LT(older.front().id, page.back().id) << row.why;
        for (std::size_t i = 0; i < older.size(); ++i)
            EXPECT_EQ(older[i].review.id, ids[ids.size() - 1 - page.size() - i]) << row.why;
    }
    // 2^63 is one more than the largest signed 64-bit integer, the widest integer SQLite stores,
    // so such a cursor must be rejected and not wrapped to a negative number.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] {
                  reviewedACPConfigurationPage(file_.database(), kTarget, std::uint64_t{1} << 63);
              }),
              CoreDatabaseErrorCase::invalidValue);
}

// There is one saved status per session: a later save replaces the earlier one, and another
// session's target finds nothing.
TEST_F(ReviewedACPJournalTest, TheLastSavedStatusOfASessionIsKept) {
    EXPECT_FALSE(savedACPConfiguration(file_.database(), kTarget));
    CoreACPConfigurationStatus first;
    first.state.snapshot = snapshot("r1");
    CoreACPConfigurationStatus second;
    second.state.snapshot = snapshot("r2");
    saveACPConfiguration(file_.database(), first, kTarget);
    saveACPConfiguration(file_.database(), second, kTarget);
    EXPECT_EQ(savedACPConfiguration(file_.database(), kTarget), second);
    EXPECT_FALSE(savedACPConfiguration(file_.database(), targetFilled(1, 2, 4)));

    CoreACPConfigurationStatus huge;
    // The padding equals the whole 393,216-byte limit for a status, so the encoded record is over
    // it. The refused save must leave the second status in place.
    huge.state.snapshot = snapshot("r3", 393'216);
    EXPECT_EQ(refusal([&] { saveACPConfiguration(file_.database(), huge, kTarget); }),
              ACPCase::changed);
    EXPECT_EQ(savedACPConfiguration(file_.database(), kTarget), second);
}

// A row longer than its limit is refused from its length alone: its bytes are not JSON, so
// decoding them would fail otherwise.
TEST_F(ReviewedACPJournalTest, AnOversizedRowIsRefusedWithoutBeingDecoded) {
    // Never stored through the journal; it only supplies an id for the rows inserted by hand.
    auto stored = review();
    const Bytes target = kTarget.data();
    struct Row {
        const char* why;
        std::size_t reviewLength;
        std::size_t statusLength;
        std::optional<CoreDatabaseErrorCase> expected; // none: the decoder's error
    } rows[] = {
        {"over the limit", 131'072 + 1, 393'216 + 1, CoreDatabaseErrorCase::storage},
        {"at the limit", 131'072, 393'216, std::nullopt},
    };
    for (const auto& row : rows) {
        // The same command id and target are inserted for each row of the table, so the earlier
        // rows have to go first.
        file_.execute("DELETE FROM reviewed_acp_configuration");
        file_.execute("DELETE FROM saved_acp_configuration");
        // Plain SQL gets around the size check made when a review is stored, which is the only way
        // to place an oversized row here.
        file_.execute("INSERT INTO reviewed_acp_configuration(command,target,record) VALUES(?,?,?)",
                      {CoreSQLiteValue::text(stored.id.string()), CoreSQLiteValue::bytes(target),
                       CoreSQLiteValue::bytes(Bytes(row.reviewLength, '{'))});
        file_.execute(
            "INSERT INTO saved_acp_configuration(target,record) VALUES(?,?)",
            {CoreSQLiteValue::bytes(target), CoreSQLiteValue::bytes(Bytes(row.statusLength, '{'))});
        const std::function<void()> reads[] = {
            [&] { reviewedACPConfiguration(file_.database(), stored.id); },
            [&] { reviewedACPConfigurationPage(file_.database(), kTarget, std::nullopt); },
            [&] { savedACPConfiguration(file_.database(), kTarget); },
        };
        // At 131,073 and 393,217 bytes the reads must give a storage error. One byte less and the
        // same kind of content reaches the decoder, which fails with a JSON error; this pins the
        // limit as inclusive.
        for (const auto& read : reads) {
            if (row.expected)
                EXPECT_EQ(errorCaseOf<CoreDatabaseError>(read), row.expected) << row.why;
            else
                EXPECT_THROW(read(), json::JsonError) << row.why;
        }
    }
}

} // namespace
} // namespace pelko::storage
