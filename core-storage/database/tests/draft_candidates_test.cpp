/*
 * Tests three kinds of stored records around a draft: outgoing transfer offers, dictation
 * candidates and narration claims. Queueing an offer also puts its text in Draft History; a
 * dictation candidate grows by revision until it is final and can then be joined to the draft it
 * was based on; a narration claim is replaced only by a writer that presents the stored one. The
 * fixtures share one session target, and their helpers build records from the members candidate
 * and turnID, so a test assigns those before calling a helper to switch to another record. Raw SQL
 * updates check that rows are validated again on reading.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/dictation_candidates.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/draft_transfer_outbox.h"
#include "core-storage/drafts/narration_claims.h"
#include "core/json/json_writer.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko::storage::testing {
namespace {

using Snapshot = CoreDraftSnapshot;
using Narration = CoreNarrationErrorCase;

// Base for the three fixtures. It gives them one target and two views of its draft: versions reads
// Draft History and current reads the draft as it stands, so a test can tell which of them an
// operation touched.
class DraftCandidatesTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    // This function does not get in the way of rows::blob in the tests, because a name before ::
    // is looked up only among namespaces, types and templates.
    std::uint64_t rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }
    std::vector<Snapshot> versions() {
        return turn([&](CoreConversationDatabase& d) { return drafts::draftVersions(d, at); });
    }
    Snapshot current() {
        return turn([&](CoreConversationDatabase& d) { return drafts::draft(d, at); });
    }
};

// ---- Transfer outbox -----------------------------------------------------------------------

class DraftOutboxTest : public DraftCandidatesTest {
  protected:
    // Each call draws a new id, so two offers with equal text are still separate; a test that
    // wants the same offer twice must keep the object. The half second in the creation date makes
    // a loss of fractions show up in comparisons.
    CoreDraftTransferOutgoing offer(std::string text = "offered", Bytes revision = toBytes("R1"),
                                    std::uint32_t lifetime = 600) {
        return CoreDraftTransferOutgoing(Uuid::random(), at, "device-7",
                                         Snapshot{std::move(text), std::move(revision), {}},
                                         lifetime, json::Date{800'000'000.5});
    }
    void queue(const CoreDraftTransferOutgoing& o) {
        turn([&](CoreConversationDatabase& d) { drafts::queueDraftTransfer(d, o); });
    }
};

// The accepted ranges include both ends: text from 1 to 65,536 bytes, a revision from 1 to 128
// bytes, and a lifetime from 60 to 604,800 seconds, which is seven days. The cases sit on each
// limit and one step past it.
TEST_F(DraftOutboxTest, LimitsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* why;
        CoreDraftTransferOutgoing offer;
        bool accepted;
    } cases[] = {
        {"65,536 bytes", offer(std::string(65'536, 't')), true},
        {"65,537 bytes", offer(std::string(65'537, 't')), false},
        {"an empty text", offer(""), false},
        {"a revision of 128 bytes", offer("t", Bytes(128, 'r')), true},
        {"a revision of 129 bytes", offer("t", Bytes(129, 'r')), false},
        {"an empty revision", offer("t", {}), false},
        {"60 seconds", offer("t", toBytes("R60"), 60), true},
        {"59 seconds", offer("t", toBytes("R59"), 59), false},
        {"604,800 seconds", offer("t", toBytes("R7d"), 604'800), true},
        {"604,801 seconds", offer("t", toBytes("R7d+"), 604'801), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Accepted cases add rows as the loop runs, so a refusal is compared with the count just
        // before it, not with zero.
        const auto before = rows("draft_transfer_outbox");
        if (c.accepted) {
            queue(c.offer);
            EXPECT_EQ(turn([&](CoreConversationDatabase& d) {
                          return drafts::draftTransfer(d, c.offer.id);
                      }),
                      c.offer);
        } else {
            expectError<CoreDatabaseError>([&] { queue(c.offer); },
                                           CoreDatabaseErrorCase::invalidValue);
            EXPECT_EQ(rows("draft_transfer_outbox"), before);
        }
    }
    // The four accepted offers each carry their own revision, and a version is added per revision,
    // so four are expected. A refused offer that still reached Draft History would raise this
    // number.
    EXPECT_EQ(rows("draft_versions"), 4u);
}

// Queueing is idempotent for an identical offer. The same id with other content is a draftConflict
// and leaves the stored offer alone, so a retry can't alter what was first queued.
TEST_F(DraftOutboxTest, AnOfferIsWrittenOnceAndKeepsItsTextInDraftHistory) {
    const auto first = offer("first text", toBytes("SOURCE"));
    queue(first);
    queue(first);
    EXPECT_EQ(rows("draft_transfer_outbox"), 1u);
    ASSERT_EQ(versions().size(), 1u);
    // The source revision of the offer becomes the revision of the history entry, which has no
    // previous revision.
    EXPECT_EQ(versions().front(), (Snapshot{"first text", toBytes("SOURCE"), {}}));

    auto changed = first;
    changed.text = "another text";
    expectError<CoreDatabaseError>([&] { queue(changed); }, CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(turn([&](CoreConversationDatabase& d) { return drafts::draftTransfer(d, first.id); }),
              first);

    // A second offer of a revision already in Draft History leaves the earlier text there.
    queue(offer("later text", toBytes("SOURCE")));
    // The outbox is keyed by offer id and Draft History by revision. The new id therefore adds an
    // outbox row, while the known revision adds no version.
    EXPECT_EQ(rows("draft_transfer_outbox"), 2u);
    ASSERT_EQ(versions().size(), 1u);
    EXPECT_EQ(versions().front().text, "first text");
    EXPECT_FALSE(
        turn([](CoreConversationDatabase& d) { return drafts::draftTransfer(d, Uuid::random()); }));
}

TEST_F(DraftOutboxTest, ATargetsListIsItsNewest128) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 130; ++i) {
        const auto o = offer("t" + std::to_string(i), toBytes("R" + std::to_string(i)));
        queue(o);
        ids.push_back(o.id);
    }
    // Only the third number differs, yet this counts as another target with a list of its own. Its
    // offer is the newest in the table and must not push one out of the first list.
    const CoreSessionTarget sibling = target(1, 2, 4);
    auto elsewhere = offer("other incarnation");
    elsewhere.target = sibling;
    queue(elsewhere);

    const auto list =
        turn([&](CoreConversationDatabase& d) { return drafts::draftTransfers(d, at); });
    ASSERT_EQ(list.size(), 128u);
    EXPECT_EQ(list.front().id, ids.back());
    // With offers 0 to 129 and room for 128, the two oldest drop out, so the list runs from 129
    // down to 2.
    EXPECT_EQ(list.back().id, ids[2]);
    EXPECT_EQ(turn([&](CoreConversationDatabase& d) {
                  return drafts::draftTransfers(d, sibling);
              }).size(),
              1u);
}

TEST_F(DraftOutboxTest, StoredRecordsAreCheckedAgainWhenRead) {
    const auto stored = offer();
    queue(stored);
    const auto read = [&] {
        turn([&](CoreConversationDatabase& d) { drafts::draftTransfers(d, at); });
    };
    // The table holds a single row here, so the update needs no WHERE clause.
    const auto setRecord = [&](const Bytes& record) {
        exec("UPDATE draft_transfer_outbox SET record=?", {rows::blob(record)});
    };
    auto misfiled = stored;
    misfiled.id = Uuid::random();
    // Five seconds is below the minimum of 60, but the record itself is well formed. That is why
    // it reports invalidValue, while records that can't be decoded or don't match their row report
    // storage.
    auto outOfLimits = stored;
    outOfLimits.expiresIn = 5;
    struct Case {
        const char* why;
        Bytes record;
        CoreDatabaseErrorCase expected;
    } cases[] = {
        {"not JSON", toBytes("{"), CoreDatabaseErrorCase::storage},
        {"a key missing", toBytes(R"({"id":"x"})"), CoreDatabaseErrorCase::storage},
        {"under another id", json::writeBytes(misfiled.toJSON()), CoreDatabaseErrorCase::storage},
        {"out of its limits", json::writeBytes(outOfLimits.toJSON()),
         CoreDatabaseErrorCase::invalidValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setRecord(c.record);
        expectError<CoreDatabaseError>(read, c.expected);
    }
    // Filed under another target's row.
    setRecord(json::writeBytes(stored.toJSON()));
    // The valid record was put back first, so the target column is the only thing wrong. The read
    // has to ask for the new target, because the row is no longer listed under the old one.
    exec("UPDATE draft_transfer_outbox SET target=?", {rows::blob(target(1, 2, 9).data())});
    expectError<CoreDatabaseError>(
        [&] {
            turn([&](CoreConversationDatabase& d) { drafts::draftTransfers(d, target(1, 2, 9)); });
        },
        CoreDatabaseErrorCase::storage);
}

TEST_F(DraftOutboxTest, TheRecordIsWrittenWithTheDefaultCoderKeys) {
    const auto o = offer("hi", toBytes("REV"));
    const auto json = o.toJSON().as_object();
    EXPECT_EQ(json.at("id").as_string(), o.id.string());
    // Bytes are written as base64: the three bytes of REV become the four characters UkVW, with no
    // padding.
    EXPECT_EQ(json.at("sourceRevision").as_string(), "UkVW");
    EXPECT_EQ(json.at("expiresIn").to_number<std::int64_t>(), 600);
    EXPECT_EQ(json.at("createdAt").as_double(), 800'000'000.5);
    EXPECT_EQ(json.at("recipient").as_string(), "device-7");
    EXPECT_EQ(CoreDraftTransferOutgoing::fromJSON(o.toJSON()), o);
}

// ---- Dictation candidates
// ------------------------------------------------------------------------

class DictationTest : public DraftCandidatesTest {
  protected:
    // The template for result: its id, target and base revision carry over into each candidate
    // built. The base revision is empty, which matches a draft that has no text yet. Assigning a
    // new id starts a separate candidate.
    CoreDictationCandidate candidate{Uuid::random(), at, {}, 0, "", false};

    CoreDictationCandidate result(std::uint64_t revision, std::string text, bool final = false) {
        auto c = candidate;
        c.revision = revision;
        c.text = std::move(text);
        c.isFinal = final;
        return c;
    }
    void store(const CoreDictationCandidate& c) {
        turn([&](CoreConversationDatabase& d) { drafts::saveDictationCandidate(d, c); });
    }
    // Returns the error case of a refused save, so a test can compare it directly. Only
    // CoreDatabaseError is asked for.
    std::optional<CoreDatabaseErrorCase> refusal(const CoreDictationCandidate& c) {
        return test_support::errorCaseOf<CoreDatabaseError>([&] { store(c); });
    }
    Snapshot apply(const CoreDictationCandidate& c) {
        return turn(
            [&](CoreConversationDatabase& d) { return drafts::applyDictationCandidate(d, c); });
    }
    // Looks up the id currently in candidate, so after that id changes the earlier candidate is no
    // longer the one read.
    std::optional<CoreDictationCandidate> stored() {
        return turn([&](CoreConversationDatabase& d) {
            return drafts::dictationCandidate(d, candidate.id);
        });
    }
};

// The revision may rise or stay. At an equal revision the text must be the same, though the
// candidate may turn final there, as 3 does. Once final, only an identical repeat is accepted, and
// even revision 4 is refused.
TEST_F(DictationTest, ACandidateOnlyMovesForwardAndNeverChangesOnceFinal) {
    store(result(1, "one"));
    store(result(2, "one two"));
    store(result(3, "one two three"));
    store(result(3, "one two three"));
    EXPECT_EQ(refusal(result(2, "one two")), CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(refusal(result(3, "one two tree")), CoreDatabaseErrorCase::draftConflict);
    store(result(3, "one two three", true));
    EXPECT_EQ(stored(), result(3, "one two three", true));
    store(result(3, "one two three", true));
    EXPECT_EQ(refusal(result(4, "one two three four", true)), CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(refusal(result(4, "one two three four")), CoreDatabaseErrorCase::draftConflict);

    // Both are given revision 4, above the stored revision 1, so the changed target or base
    // revision is what gets them refused and not their age.
    auto moved = result(4, "x");
    moved.target = target(1, 2, 4);
    auto rebased = result(4, "x");
    rebased.baseRevision = toBytes("other");
    candidate.id = Uuid::random();
    store(result(1, "a"));
    // These two were copied before candidate got its new id. Without this line they would address
    // the final candidate above and be refused for that reason instead.
    moved.id = rebased.id = candidate.id;
    EXPECT_EQ(refusal(moved), CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(refusal(rebased), CoreDatabaseErrorCase::draftConflict);
    // The refused saves left revision 1 in place, so 2 is still a step forward.
    store(result(2, "a b"));
    EXPECT_EQ(refusal(result(2, "a c")), CoreDatabaseErrorCase::draftConflict);
}

TEST_F(DictationTest, LimitsAreRefusedBeforeAnythingIsWritten) {
    // The revision limit is 1,000,000 and the text limit is 65,536 bytes; each refusal here is one
    // past its limit.
    EXPECT_EQ(refusal(result(1'000'001, "x")), CoreDatabaseErrorCase::invalidValue);
    EXPECT_EQ(refusal(result(1, std::string(65'537, 'x'))), CoreDatabaseErrorCase::invalidValue);
    EXPECT_EQ(rows("dictation_candidates"), 0u);
    store(result(1, std::string(65'536, 'x')));
    // Revisions may skip, here from 1 to 1,000,000, and a later text may be shorter than the one
    // it replaces.
    store(result(1'000'000, "x"));
    EXPECT_EQ(stored()->revision, 1'000'000u);
}

TEST_F(DictationTest, AFinalCandidateJoinsTheDraftItWasDictatedIntoOnce) {
    // Into an empty draft.
    store(result(2, "dictated", true));
    // The base revision is empty and so is the draft, so they match. The text is taken as it is,
    // with no newline in front.
    const Snapshot first = apply(result(2, "dictated", true));
    EXPECT_EQ(first.text, "dictated");
    EXPECT_EQ(current(), first);

    // Into a non-empty one, from its revision.
    candidate.id = Uuid::random();
    // The base revision must equal the draft's current revision when the candidate is applied. The
    // result joins the two texts with a newline and records the old revision as its previous one.
    candidate.baseRevision = first.revision;
    store(result(1, "more", true));
    const Snapshot second = apply(result(1, "more", true));
    EXPECT_EQ(second.text, "dictated\nmore");
    EXPECT_EQ(second.previous, first.revision);
    EXPECT_EQ(current(), second);

    // A second time, and after an edit: the draft moved on.
    EXPECT_EQ(test_support::errorCaseOf<CoreDatabaseError>([&] { apply(result(1, "more", true)); }),
              CoreDatabaseErrorCase::draftConflict);
    candidate.id = Uuid::random();
    // This candidate starts from the current draft and would apply, but the edit saved below gives
    // the draft a new revision before it gets the chance.
    candidate.baseRevision = second.revision;
    store(result(1, "late", true));
    turn(
        [&](CoreConversationDatabase& d) { drafts::saveDraft(d, second.successor("edited"), at); });
    const Snapshot edited = current();
    EXPECT_EQ(test_support::errorCaseOf<CoreDatabaseError>([&] { apply(result(1, "late", true)); }),
              CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(current(), edited);
    // A refused candidate stays stored, so the dictated text is not lost along with the failed
    // join.
    EXPECT_EQ(stored(), result(1, "late", true));
}

// Being final is decided by the stored row, not by the argument. The first attempt matches the
// row, but that row is partial; the second claims to be final and so differs from the row. Neither
// touches the draft.
TEST_F(DictationTest, OnlyTheStoredFinalCandidateApplies) {
    store(result(1, "partial"));
    EXPECT_EQ(test_support::errorCaseOf<CoreDatabaseError>([&] { apply(result(1, "partial")); }),
              CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(
        test_support::errorCaseOf<CoreDatabaseError>([&] { apply(result(1, "partial", true)); }),
        CoreDatabaseErrorCase::draftConflict);
    EXPECT_EQ(current(), Snapshot{});
}

TEST_F(DictationTest, ATargetsListIsNewestFirstAndRowsAreCheckedAgain) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 3; ++i) {
        candidate.id = Uuid::random();
        store(result(1, "t"));
        ids.push_back(candidate.id);
    }
    const auto list =
        turn([&](CoreConversationDatabase& d) { return drafts::dictationCandidates(d, at); });
    ASSERT_EQ(list.size(), 3u);
    // Newest goes by when a candidate was stored: all three have revision 1, so the revision can't
    // decide the order.
    EXPECT_EQ(list.front().id, ids[2]);
    EXPECT_EQ(list.back().id, ids[0]);

    const auto read = [&] {
        turn([&](CoreConversationDatabase& d) { drafts::dictationCandidates(d, at); });
    };
    // The byte FF never occurs in valid UTF-8, so the text can't be decoded. One such row fails
    // the whole list.
    exec("UPDATE dictation_candidates SET text=X'FF' WHERE id=?",
         {rows::blob(keys::command(ids[0]))});
    expectError<CoreDatabaseError>(read, CoreDatabaseErrorCase::storage);
    // Replacing the text as well leaves the one-byte id as the damage under test.
    exec("UPDATE dictation_candidates SET text=X'', id=X'01' WHERE id=?",
         {rows::blob(keys::command(ids[0]))});
    expectError<CoreDatabaseError>(read, CoreDatabaseErrorCase::storage);
    // The id is whole again and the revision is one past 1,000,000. The value can be read but
    // breaks a limit, so the error changes from storage to invalidValue.
    exec("UPDATE dictation_candidates SET id=?, revision=1000001 WHERE id=X'01'",
         {rows::blob(keys::command(ids[0]))});
    expectError<CoreDatabaseError>(read, CoreDatabaseErrorCase::invalidValue);
}

// ---- Narration claims ------------------------------------------------------------------------

class NarrationClaimsTest : public DraftCandidatesTest {
  protected:
    // The helpers file and read claims under this turn, so assigning another id moves the
    // following calls to that turn. The reader below is the owner that record gives its claims.
    Uuid turnID = Uuid::random();
    Uuid reader = Uuid::random();

    // Yields 64 lowercase hex digits, padded with zeros; the buffer has one more byte for the
    // terminator. Adding 1 means message 0 ends in 1, so no id consists of zeros alone, and
    // message 9 ends in a.
    static std::string messageID(int n) {
        char text[65];
        std::snprintf(text, sizeof text, "%064x", n + 1);
        return text;
    }
    CoreNarrationRecord record(int message, std::string text = "section") {
        return {CoreNarrationPolicy(at, turnID, messageID(message), {}), std::move(text), reader};
    }
    // Works as a compare and swap: expected is the claim the writer believes is stored, or empty
    // when it believes there is none. The new record is written only if that holds.
    void claim(const CoreNarrationRecord& r, const std::optional<CoreNarrationRecord>& expected) {
        turn([&](CoreConversationDatabase& d) { drafts::claimNarration(d, r, expected); });
    }
    // Asks only for CoreNarrationError. Failures of the database itself have another type and are
    // checked separately.
    std::optional<Narration> refusal(const CoreNarrationRecord& r,
                                     const std::optional<CoreNarrationRecord>& expected) {
        return test_support::errorCaseOf<CoreNarrationError>([&] { claim(r, expected); });
    }
    std::vector<CoreNarrationRecord> claims() {
        return turn(
            [&](CoreConversationDatabase& d) { return drafts::narrationClaims(d, at, turnID); });
    }
    // An empty argument starts at the newest turn. Passing the order of the last turn received
    // gives the page after it.
    std::vector<CoreNarrationTurn> turns(std::optional<std::int64_t> before) {
        return turn(
            [&](CoreConversationDatabase& d) { return drafts::narrationTurns(d, at, before); });
    }
};

TEST_F(NarrationClaimsTest, ATurnHoldsSixtyFourClaimsAndTheyStayUpdatable) {
    for (int i = 0; i < 64; ++i)
        claim(record(i), std::nullopt);
    // Messages 0 to 63 fill the turn, so this sixty-fifth claim is refused as invalid.
    EXPECT_EQ(refusal(record(64), std::nullopt), Narration::invalid);
    auto handedOver = record(5, "handed over");
    handedOver.owner = Uuid::random();
    // Replacing a claim doesn't add one, so it works in a full turn. The expected record carries
    // the old owner and text, which is how a claim passes to another owner, and the neighbours on
    // both sides stay unchanged.
    claim(handedOver, record(5));
    const auto read = claims();
    ASSERT_EQ(read.size(), 64u);
    EXPECT_EQ(read[5], handedOver);
    EXPECT_EQ(read[4], record(4));
    EXPECT_EQ(read[6], record(6));
}

TEST_F(NarrationClaimsTest, AWriterMustPresentTheStoredClaim) {
    claim(record(1), std::nullopt);
    auto otherOwner = record(1);
    otherOwner.owner = Uuid::random();
    auto otherPolicy = record(1);
    otherPolicy.policy.sequence = 3;
    // Every entry but the first differs from the stored claim in just one part, so owner, text and
    // policy must each take part in the comparison.
    const std::vector<std::pair<const char*, std::optional<CoreNarrationRecord>>> expectations{
        {"none over a claim", std::nullopt},
        {"another owner", otherOwner},
        {"another text", record(1, "other text")},
        {"another policy", otherPolicy},
    };
    for (const auto& [why, expected] : expectations)
        EXPECT_EQ(refusal(record(1, "new"), expected), Narration::competing) << why;
    // Expecting a claim where none is stored also counts as competing, so a writer can't recreate
    // a claim it wrongly thinks it holds.
    EXPECT_EQ(refusal(record(2), record(2)), Narration::competing) << "a message without a claim";
    EXPECT_EQ(claims(), std::vector{record(1)});
}

TEST_F(NarrationClaimsTest, TheTextLimitIsCheckedBeforeAnyRead) {
    claim(record(1, std::string(2'048, 't')), std::nullopt);
    EXPECT_EQ(claims().front().text.size(), 2'048u);
    EXPECT_EQ(claims().front().segment(), (CoreNarrationSegment{0, 0, std::string(2'048, 't')}));
    // Inside an open scope a claim that reached the file would be `storage`.
    turn([&](CoreConversationDatabase& d) {
        d.readInScope([&] {
            // At 2,049 bytes the text is one over the limit and gives invalid, although a claim
            // can't be written inside this scope. The claim below is within the limit, gets
            // further and fails with storage, which proves the order of the two checks.
            expectError<CoreNarrationError>(
                [&] {
                    drafts::claimNarration(d, record(2, std::string(2'049, 't')), std::nullopt);
                },
                Narration::invalid);
            expectError<CoreDatabaseError>(
                [&] { drafts::claimNarration(d, record(2), std::nullopt); },
                CoreDatabaseErrorCase::storage);
        });
    });
    // A policy that is not what its state says is refused too: it would break the turn.
    auto inconsistent = record(3);
    // The policy was built for message 3, so its state still names that message and contradicts
    // the changed field.
    inconsistent.policy.messageID = messageID(4);
    EXPECT_EQ(refusal(inconsistent, std::nullopt), Narration::invalid);
    EXPECT_EQ(claims().size(), 1u);
}

TEST_F(NarrationClaimsTest, TurnsPageNewestFirstAndKeepTheirOrderAcrossUpdates) {
    EXPECT_TRUE(turns(std::nullopt).empty());
    std::vector<Uuid> ids;
    for (int i = 0; i < 40; ++i) {
        // A new turn for each round, so message 0 can be claimed 40 times without competing.
        turnID = Uuid::random();
        ids.push_back(turnID);
        claim(record(0), std::nullopt);
    }
    const auto first = turns(std::nullopt);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.front().id, ids[39]);
    // The order passed in is exclusive: 40 turns less a page of 32 leaves 8, whereas including the
    // boundary turn would give 9.
    const auto second = turns(static_cast<std::int64_t>(first.back().order));
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second.back().id, ids[0]);
    EXPECT_EQ(test_support::errorCaseOf<CoreNarrationError>([&] { turns(-1); }),
              Narration::invalid);

    // Claims read in the order they were first claimed, after updates too.
    turnID = ids[0];
    claim(record(1), std::nullopt);
    claim(record(2), std::nullopt);
    // Message 0 is written last here but was claimed first, so it still comes first below.
    // Ordering by last write would put it at the end.
    claim(record(0, "updated"), record(0));
    const auto read = claims();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].text, "updated");
    EXPECT_EQ(read[1], record(1));
}

TEST_F(NarrationClaimsTest, OneDamagedRowFailsItsTurnAndOnlyItsTurn) {
    claim(record(1), std::nullopt);
    claim(record(2), std::nullopt);
    const Uuid healthy = turnID;
    turnID = Uuid::random();
    claim(record(1), std::nullopt);
    // Damages the owner of one claim in the second turn only; both turns hold a claim for message
    // 1, so the condition needs the turn as well.
    exec("UPDATE narration_claims SET owner=X'FF' WHERE turn=? AND message=?",
         {rows::blob(toBytes(turnID.string())), rows::blob(toBytes(messageID(1)))});
    EXPECT_EQ(test_support::errorCaseOf<CoreNarrationError>([&] { claims(); }), Narration::invalid);
    // A new claim for an unrelated message is refused too, because claiming checks the claims
    // already in the turn.
    EXPECT_EQ(refusal(record(3), std::nullopt), Narration::invalid);
    turnID = healthy;
    EXPECT_EQ(claims().size(), 2u);

    // A state filed under another message is refused by the policy's own check.
    exec("UPDATE narration_claims SET message=? WHERE turn=? AND message=?",
         {rows::blob(toBytes(messageID(9))), rows::blob(toBytes(healthy.string())),
          rows::blob(toBytes(messageID(2)))});
    // Only one of this turn's two claims was altered, yet reading the turn that was healthy a
    // moment ago now fails as a whole.
    EXPECT_EQ(test_support::errorCaseOf<CoreNarrationError>([&] { claims(); }), Narration::invalid);
}

} // namespace
} // namespace pelko::storage::testing
