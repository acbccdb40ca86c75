/*
 * The tests run the launch form functions through the database fixture and then read back what is
 * stored. A form is a record of id, revision, data and an attempted flag, and a host has one
 * active form at a time. Saving, moving and replacing each name the record the caller expects to
 * find, and a mismatch ends in `draftConflict` with nothing written. An unattempted form can be
 * saved over, while an attempted one gives way only to a replacement, which becomes the active
 * form and leaves the old one in the host's history.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/launch_form_operations.h"
#include "core-storage/drafts/launch_forms.h"
#include "core/identity/core_identity.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelko::storage::testing {
namespace {

using Record = CoreLaunchFormRecord;
using Case = CoreDatabaseErrorCase;

Bytes data(std::string_view text) {
    return toBytes(text);
}

// The next stored state of a form: same id, new revision.
Record edited(const Record& record, std::string_view text, bool attempted = false) {
    // The random revision makes the result unequal to its input even when the text is the same, so
    // comparing whole records tells which write was stored.
    return Record{record.id, Uuid::random(), data(text), attempted};
}

// Each helper runs one operation in a turn of its own, so consecutive calls in a test see stored
// state and not a shared transaction.
class LaunchFormStoreTest : public DatabaseTest {
  protected:
    // The hand-over tests name this host again as `target(0xA1, 7, 8)`. Change both together, or
    // an accepted hand-over becomes one for another host.
    CoreIdentity hostA = identity(0xA1);
    CoreIdentity hostB = identity(0xB2);

    // Calling this on a host without a form creates one, so a test that needs a host without a
    // form must not read it this way.
    Record active(const CoreIdentity& host, std::string_view fallback = "default") {
        return turn([&](CoreConversationDatabase& d) {
            return launch_forms::activeLaunchForm(d, host, data(fallback));
        });
    }
    void save(const Record& next, const CoreIdentity& host, const Record& expected,
              std::optional<CoreLaunchFormHandOver> handOver = std::nullopt) {
        turn([&](CoreConversationDatabase& d) {
            launch_forms::saveLaunchForm(d, next, host, expected, handOver);
        });
    }
    // The destination is fixed to hostB. The source stays a parameter so that a test can also pass
    // hostB and ask for a move within one host.
    CoreLaunchFormMove move(const Record& next, const Record& expected, CoreLaunchFormClear clear,
                            const CoreIdentity& source) {
        return turn([&](CoreConversationDatabase& d) {
            return launch_forms::moveLaunchForm(d, hostB, next, expected, source, clear);
        });
    }
    Record replace(const CoreIdentity& host, const Record& current) {
        return turn([&](CoreConversationDatabase& d) {
            return launch_forms::replaceLaunchForm(d, host, current, data("fresh"));
        });
    }
    std::vector<Record> attempted(const CoreIdentity& host) {
        return turn([&](CoreConversationDatabase& d) {
            return launch_forms::attemptedLaunchForms(d, host);
        });
    }
    CoreDraftSnapshot draft(const CoreSessionTarget& at) {
        return turn([&](CoreConversationDatabase& d) { return drafts::draft(d, at); });
    }
    // A table name cannot be bound as a parameter, so it goes into the SQL text as given; pass
    // literals.
    std::uint64_t rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }
};

TEST_F(LaunchFormStoreTest, TheFirstReadCreatesTheActiveFormAndLaterReadsKeepIt) {
    const Record first = active(hostA, "one");
    EXPECT_EQ(first.data, data("one"));
    EXPECT_FALSE(first.attempted);
    EXPECT_NE(first.id, first.revision);
    // Comparing the whole record also shows that the second read did not give the form a new
    // revision.
    EXPECT_EQ(active(hostA, "another default"), first);
    // This is the first read for hostB, so it creates the second row that the counts below expect.
    EXPECT_NE(active(hostB, "one").id, first.id) << "each host has its own form";
    EXPECT_EQ(rows("launch_forms"), 2u);
    EXPECT_EQ(rows("active_launch_forms"), 2u);
    // Keys as the other stores write them: 16 host bytes, upper-case UUID text.
    EXPECT_EQ(count("SELECT COUNT(*) FROM launch_forms WHERE length(host)=16 AND "
                    "typeof(id)='blob' AND length(id)=36 AND "
                    "id=CAST(upper(CAST(id AS TEXT)) AS BLOB) AND length(revision)=36"),
              2u);
}

TEST_F(LaunchFormStoreTest, ASaveAgainstAnotherStateIsAConflictThatStoresNothing) {
    const Record stored = active(hostA);
    const Record winner = edited(stored, "winner");
    // From here `stored` is out of date and `winner` is the only record a save may expect.
    save(winner, hostA, stored);
    EXPECT_EQ(active(hostA), winner);

    // Each step breaks one part of the match: the revision, the id shared by next and expected,
    // the data, or the host. In the second step the expected record is the stored one, and the new
    // record carries the foreign id.
    struct Step {
        const char* why;
        Record next;
        Record expected;
    } steps[] = {
        {"a stale expected record", edited(stored, "late"), stored},
        {"an expected record of another id", Record{Uuid::random(), Uuid::random(), data("x")},
         Record{winner.id, winner.revision, winner.data, false}},
        {"the right revision with other data", edited(winner, "late"),
         Record{winner.id, winner.revision, data("other"), false}},
        {"an expected record of another host's form", edited(active(hostB), "late"), active(hostB)},
    };
    for (const auto& step : steps) {
        expectError<CoreDatabaseError>([&] { save(step.next, hostA, step.expected); },
                                       Case::draftConflict);
        EXPECT_EQ(active(hostA), winner) << step.why;
    }
}

TEST_F(LaunchFormStoreTest, AnAttemptedExpectedRecordIsRefusedBeforeAnyTransaction) {
    const Record stored = active(hostA);
    const Record done = edited(stored, "done", true);
    save(done, hostA, stored);
    // Inside an open read a write would be `storage`; the refusal comes first.
    turn([&](CoreConversationDatabase& d) {
        // The two saves differ in what they expect. `done` is attempted and is refused at once;
        // `stored` is stale but unattempted, so that save gets as far as opening its write and
        // fails there, before staleness is looked at.
        d.readInScope([&] {
            expectError<CoreDatabaseError>(
                [&] { launch_forms::saveLaunchForm(d, edited(done, "again", true), hostA, done); },
                Case::draftConflict);
            expectError<CoreDatabaseError>(
                [&] { launch_forms::saveLaunchForm(d, edited(stored, "x"), hostA, stored); },
                Case::storage);
        });
    });
    EXPECT_EQ(active(hostA), done);
}

TEST_F(LaunchFormStoreTest, AHandOverWritesTheFirstDraftInTheSameTransaction) {
    const CoreSessionTarget at = target(0xA1, 7, 8);
    const Record stored = active(hostA);
    const Record started = edited(stored, "started", true);
    // The new record is marked attempted because a hand-over is accepted only together with the
    // attempt.
    save(started, hostA, stored, CoreLaunchFormHandOver{at, "first prompt"});
    EXPECT_EQ(active(hostA), started);
    const CoreDraftSnapshot first = draft(at);
    EXPECT_EQ(first.text, "first prompt");
    EXPECT_EQ(first.revision.size(), 36u);
    // With no earlier draft to point to, `previous` repeats the draft's own revision.
    EXPECT_EQ(first.revision, first.previous) << "a draft started from nothing";
}

TEST_F(LaunchFormStoreTest, ARefusedHandOverLeavesTheFormUnattemptedAndTheDraftUntouched) {
    const CoreSessionTarget drafted = target(0xA1, 7, 8);
    const CoreDraftSnapshot kept = CoreDraftSnapshot::fresh("typed before");
    ASSERT_TRUE(
        turn([&](CoreConversationDatabase& d) { return drafts::saveDraft(d, kept, drafted); }));
    const Record stored = active(hostA);

    // Each step breaks one condition of a hand-over: the session has no draft yet, it belongs to
    // the form's host, and the new record is attempted.
    struct Step {
        const char* why;
        CoreSessionTarget target;
        bool attempted;
    } steps[] = {
        {"a session that has a draft", drafted, true},
        {"a target of another host", target(0xB2, 9, 9), true},
        {"a record that is not attempted", target(0xA1, 9, 9), false},
    };
    for (const auto& step : steps) {
        expectError<CoreDatabaseError>(
            [&] {
                save(edited(stored, "started", step.attempted), hostA, stored,
                     CoreLaunchFormHandOver{step.target, "prompt"});
            },
            Case::draftConflict);
        EXPECT_EQ(active(hostA), stored) << step.why;
        // An empty revision means no draft is stored. The first step's target keeps its earlier
        // draft, so there the revision must not be empty; for the other two it must be.
        EXPECT_EQ(draft(step.target).revision.empty(), step.target != drafted) << step.why;
    }
    EXPECT_EQ(draft(drafted), kept);
    EXPECT_EQ(draft(drafted).text, "typed before");
    // The one row is the draft typed before, so no refused hand-over left a row behind.
    EXPECT_EQ(rows("logical_drafts"), 1u);
}

TEST_F(LaunchFormStoreTest, AMoveStoresTheDestinationAndClearsTheSourceTogether) {
    const Record source = active(hostA, "with prompt");
    const Record destination = active(hostB);
    const Record next = edited(destination, "prompt arrived");
    // The cleared record gets its random revision inside the callback, so it is kept out here for
    // the comparisons below.
    Record cleared;
    const auto moved = move(
        next, destination,
        [&](const Record& current) {
            cleared = edited(current, "cleared");
            return cleared;
        },
        hostA);
    // Both fields of the result describe the source form, before and after the clear; the
    // destination has to be read separately.
    EXPECT_EQ(moved.before, source);
    EXPECT_EQ(moved.after, cleared);
    EXPECT_EQ(active(hostB), next);
    EXPECT_EQ(active(hostA), cleared);
}

TEST_F(LaunchFormStoreTest, RefusedMovesStoreNothingOnEitherHost) {
    const Record source = active(hostA, "with prompt");
    const Record destination = active(hostB);
    const Record next = edited(destination, "prompt arrived");
    // A valid clear, so that a step using it fails for the reason it names.
    const auto keepID = [](const Record& current) { return edited(current, "cleared"); };

    // Each step changes one thing in a move that would otherwise succeed. The record edited from
    // `source` has the wrong id for the destination, and host 0xC3 is never read through `active`,
    // so it has no form.
    struct Step {
        const char* why;
        CoreIdentity source;
        Record next;
        Record expected;
        CoreLaunchFormClear clear;
    } steps[] = {
        {"within one host", hostB, next, destination, keepID},
        {"a next record of another id", hostA, edited(source, "x"), destination, keepID},
        {"an attempted next record", hostA, edited(destination, "x", true), destination, keepID},
        {"a stale destination", hostA, next, edited(destination, "stale"), keepID},
        {"a clear that changes the id", hostA, next, destination,
         [](const Record& current) {
             return Record{Uuid::random(), current.revision, current.data, false};
         }},
        {"a clear that returns an attempted record", hostA, next, destination,
         [](const Record& current) { return edited(current, "cleared", true); }},
        {"a source without a form", identity(0xC3), next, destination, keepID},
    };
    for (const auto& step : steps) {
        expectError<CoreDatabaseError>(
            [&] { move(step.next, step.expected, step.clear, step.source); }, Case::draftConflict);
        // Both hosts are read after each refusal, since a move that stored one side only would
        // lose the prompt or duplicate it.
        EXPECT_EQ(active(hostA), source) << step.why;
        EXPECT_EQ(active(hostB), destination) << step.why;
    }

    // The clear's own failure reaches the caller as it was thrown.
    EXPECT_THROW(move(
                     next, destination,
                     [](const Record&) -> Record { throw std::runtime_error("undecodable"); },
                     hostA),
                 std::runtime_error);
    EXPECT_EQ(active(hostB), destination);

    // A source form that was attempted in the meantime.
    const Record done = edited(source, "done", true);
    // The source now holds an attempted form, which a move may not clear even though the
    // destination still matches.
    save(done, hostA, source);
    expectError<CoreDatabaseError>([&] { move(next, destination, keepID, hostA); },
                                   Case::draftConflict);
    EXPECT_EQ(active(hostB), destination);
}

TEST_F(LaunchFormStoreTest, OnlyAnAttemptedFormIsReplacedAndItStaysInTheHistory) {
    const Record stored = active(hostA);
    // An unattempted form is refused although the expected record matches exactly.
    expectError<CoreDatabaseError>([&] { replace(hostA, stored); }, Case::draftConflict);
    EXPECT_EQ(active(hostA), stored);

    const Record done = edited(stored, "done", true);
    save(done, hostA, stored);
    // The id and the flag are right but the revision and data are not, so a replacement compares
    // the expected record as a save does.
    expectError<CoreDatabaseError>([&] { replace(hostA, edited(done, "other", true)); },
                                   Case::draftConflict);
    const Record fresh = replace(hostA, done);
    EXPECT_EQ(fresh.data, data("fresh"));
    EXPECT_FALSE(fresh.attempted);
    EXPECT_NE(fresh.id, done.id);
    EXPECT_EQ(active(hostA), fresh);
    // The fresh form belongs to the same host but is unattempted, so the history leaves it out.
    EXPECT_EQ(attempted(hostA), std::vector<Record>{done});
}

TEST_F(LaunchFormStoreTest, TheHistoryIsTheHostsAttemptedFormsNewestFirstAtMost128) {
    std::vector<Record> done;
    Record current = active(hostA);
    // 130 rounds go two past the limit of 128. Each round attempts the active form and replaces
    // it, so the form left at the end is unattempted and not counted.
    for (int i = 0; i < 130; ++i) {
        const Record attemptedNow = edited(current, "form " + std::to_string(i), true);
        save(attemptedNow, hostA, current);
        done.push_back(attemptedNow);
        current = replace(hostA, attemptedNow);
    }
    const Record other = active(hostB);
    // This is the newest attempt of all, so it would show up at the front of hostA's history if
    // the host were ignored.
    save(edited(other, "other host", true), hostB, other);

    const auto history = attempted(hostA);
    ASSERT_EQ(history.size(), 128u);
    EXPECT_EQ(history.front(), done.back());
    // Forms 129 down to 2 make 128 entries, so `done[0]` and `done[1]` have dropped out and
    // `done[2]` is last.
    EXPECT_EQ(history.back(), done[2]);
    for (const auto& record : history)
        EXPECT_TRUE(record.attempted);
    EXPECT_EQ(attempted(hostB).size(), 1u);
    EXPECT_TRUE(attempted(identity(0xC3)).empty());
}

TEST_F(LaunchFormStoreTest, ARowThatDoesNotDecodeIsAStorageFailure) {
    active(hostA);
    // The value is ten bytes long and cannot be a 36-character revision.
    exec("UPDATE launch_forms SET revision=X'6E6F742D612D75756964'");
    expectError<CoreDatabaseError>([&] { active(hostA); }, Case::storage);
    // The flag is set as well, because the history reads attempted forms only and would otherwise
    // pass over the broken row.
    exec("UPDATE launch_forms SET revision=X'FF', attempted=1");
    expectError<CoreDatabaseError>([&] { attempted(hostA); }, Case::storage);
}

} // namespace
} // namespace pelko::storage::testing
