/*
 * Checks how the session status records are read from JSON, compared and written back, and which
 * refusals malformed input gives. Most tests decode a small literal, inspect members, then write
 * the record again to show that keys which were absent stay absent. Refusals are checked by error
 * case together with the path of the offending key, since both are part of what a caller sees. The
 * tests share no state, so they can run in any order. Identifiers come from helpers that repeat
 * one digit 32 times.
 */
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol/pending_requests.h"
#include "core-client/protocol/session_companions.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/protocol/tests/test_support.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/sync_error.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;
using test_support::expectJsonRefusal;
using test_support::hex;
using test_support::jsonDecode;
using test_support::parse;

// Keys arrive in a different order than they are written, with an unknown "x" between them. The
// upper-case host shows that the record keeps its text as received, while the converted target
// compares by value.
TEST(LocalCoreTargetTest, AnyMemberOrderAndUnknownMembers) {
    auto t = jsonDecode<LocalCoreTarget>(R"({"incarnation":")" + hex('3') + R"(","x":1,"host":")" +
                                         hex('A') + R"(","session":")" + hex('2') + R"("})");
    EXPECT_EQ(t.sessionTarget(), test_support::target('a', '2', '3'));
    // Going back from the target gives lower-case digits, so converting there and back does not
    // preserve the spelling of the original text.
    EXPECT_EQ(LocalCoreTarget(t.sessionTarget()).host, hex('a'));
    // Writing uses the fixed order host, session, incarnation and drops the unknown "x"; the host
    // is still upper case because no conversion touched this record.
    EXPECT_EQ(json::write(t.toJSON()), R"({"host":")" + hex('A') + R"(","session":")" + hex('2') +
                                           R"(","incarnation":")" + hex('3') + R"("})");
}

TEST(LocalCoreTargetTest, DecodesTextsAndConvertsInOrder) {
    // One-letter ids decode without complaint, so the refusal here is about the absent key and not
    // about the length of the others.
    expectJsonRefusal<LocalCoreTarget>(R"({"host":"a","session":"b"})", JsonErrorCase::missingKey,
                                       "incarnation");
    // A null for a required text is a wrong type, not a missing key; callers that tell the two
    // apart depend on this.
    expectJsonRefusal<LocalCoreTarget>(R"({"host":"a","session":"b","incarnation":null})",
                                       JsonErrorCase::wrongType, "incarnation");
    // A short session text decodes as a record; the conversion fails at the session.
    LocalCoreTarget shortSession(hex('1'), std::string(31, '2'), "not hex");
    // EXPECT_THROW would check just the exception type. The try block also reads the error case,
    // and ADD_FAILURE catches a conversion that returns normally.
    try {
        shortSession.sessionTarget();
        ADD_FAILURE();
    } catch (const CoreSyncError& e) {
        EXPECT_EQ(e.errorCase(), CoreSyncError::Case::invalidTarget);
    }
    // Session and incarnation are valid here, so the host text alone must cause the throw.
    LocalCoreTarget badHost("zz", hex('2'), hex('3'));
    EXPECT_THROW(badHost.sessionTarget(), CoreSyncError);
}

TEST(SessionCompanionsTest, RoundTripsAndStrictFields) {
    auto account = jsonDecode<CoreSessionAccount>(R"({"source":"computer"})");
    EXPECT_EQ(json::write(account.toJSON()), R"({"source":"computer"})");
    // The expected value differs by an empty text where the decoded record has nothing. Absent and
    // empty must stay unequal, or a written record could gain a key that was not received.
    EXPECT_NE(account, (CoreSessionAccount{CoreSessionAccount::Source::computer, {}, ""}));
    auto task = jsonDecode<CoreSessionQueuedTask>(
        R"({"command":"C","state":"queued","text":"t","truncated":false})");
    EXPECT_EQ(json::write(task.toJSON()),
              R"({"command":"C","state":"queued","text":"t","truncated":false})");
    auto wake = jsonDecode<CoreSessionWake>(
        R"({"state":"s","attempts":-4,"grant":"g","rule":"r","sender":"x"})");
    // The count is signed and a negative number is kept as it came, without clamping to zero.
    EXPECT_EQ(wake.attempts, -4);
    EXPECT_EQ(queuedTaskState("held"), CoreSessionQueuedTask::State::held);
    // Words are matched with exact case; an unknown word yields an empty optional instead of an
    // exception.
    EXPECT_FALSE(queuedTaskState("Held").has_value());
    EXPECT_EQ(sessionAccountSource("managed"), CoreSessionAccount::Source::managed);
    EXPECT_FALSE(sessionAccountSource("other").has_value());
    expectJsonRefusal<CoreSessionAccount>(R"({"id":"a"})", JsonErrorCase::missingKey, "source");
}

TEST(SessionStatusRecordsTest, AccountStateTimesAreWholeSecondsSince1970) {
    auto state = jsonDecode<CoreSessionAccountState>(
        R"({"state":"limit_reached","account":"acct","resets_at":1700000000})");
    EXPECT_EQ(state.state, CoreSessionAccountState::State::limitReached);
    // The time sits in an optional, and its count is a floating-point number of seconds, which is
    // why the expected value is written as 1700000000.0.
    EXPECT_EQ(state.account, "acct");
    // 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(state.resetsAt->count(), 1700000000.0);
    EXPECT_EQ(json::write(state.toJSON()),
              R"({"state":"limit_reached","account":"acct","resets_at":1700000000})");

    CoreSessionAccountState built(CoreSessionAccountState::State::ready, "a",
                                  CoreSessionAccountState::Time(12.75));
    // Fractions are dropped on writing: 12.75 seconds becomes the integer 12, not 13.
    EXPECT_EQ(built.toJSON().at("resets_at").as_int64(), 12);
    CoreSessionAccountState negative(CoreSessionAccountState::State::ready, "a",
                                     CoreSessionAccountState::Time(-12.75));
    // Truncation goes toward zero, so -12.75 becomes -12; rounding down would give -13.
    EXPECT_EQ(negative.toJSON().at("resets_at").as_int64(), -12);
    CoreSessionAccountState huge(CoreSessionAccountState::State::ready, "a",
                                 CoreSessionAccountState::Time(1e30));
    // 1e30 seconds is far above the 64-bit integer limit of about 9.2e18. The record can be built
    // with it, and the refusal comes when it is written.
    EXPECT_THROW(huge.toJSON(), JsonError);

    // Each word is checked in both directions below, so a state whose reading and writing disagree
    // fails on its own row.
    const std::pair<std::string_view, CoreSessionAccountState::State> words[] = {
        {"ready", CoreSessionAccountState::State::ready},
        {"signed_out", CoreSessionAccountState::State::signedOut},
        {"limit_reached", CoreSessionAccountState::State::limitReached},
        {"reconnect_required", CoreSessionAccountState::State::reconnectRequired},
        {"provider_unavailable", CoreSessionAccountState::State::providerUnavailable},
        {"capacity_unknown", CoreSessionAccountState::State::capacityUnknown},
        {"reset_pending", CoreSessionAccountState::State::resetPending},
    };
    for (const auto& [word, value] : words) {
        EXPECT_EQ(sessionAccountState(word), value);
        EXPECT_EQ(rawValue(value), word);
    }
    // A wrong-case word inside a record is refused as an invalid value at "state", whereas the
    // bare lookup would just return nothing.
    expectJsonRefusal<CoreSessionAccountState>(R"({"state":"Ready","account":"a"})",
                                               JsonErrorCase::invalidValue, "state");
}

TEST(SessionStatusRecordsTest, EndAndFailureKeepOnlyWhatCame) {
    auto end = jsonDecode<CoreSessionEnd>(R"({"ended_by":"signal"})");
    EXPECT_EQ(json::write(end.toJSON()), R"({"ended_by":"signal"})");
    // -1 is a well-formed number, so the refusal is about range and not about type.
    expectJsonRefusal<CoreSessionEnd>(R"({"ended_by":"x","limit_bytes":-1})",
                                      JsonErrorCase::outOfRange, "limit_bytes");
    auto a = jsonDecode<CoreTurnFailure>(R"({"reason":"r"})");
    auto b = jsonDecode<CoreTurnFailure>(R"({"reason":"r","retry_at":4})");
    // An optional key that came takes part in equality, even when the required reason is the same.
    EXPECT_NE(a, b);
    EXPECT_EQ(json::write(b.toJSON()), R"({"reason":"r","retry_at":4})");
}

TEST(SessionStatusRecordsTest, AccountPartOfAStatusBody) {
    // One body carries several optional parts beside keys this record does not expose, such as
    // "ok" and "waiting_input", which must not cause a refusal.
    auto part = LocalCoreStatusAccount::fromBody(asBytes(R"({
        "ok":true,"state_seq":4,"waiting_input":{"id":"x"},
        "last_failure":{"reason":"quota","account_code":"c","resets_at":10},
        "account_state":{"state":"ready","account":"a"},
        "account":{"source":"managed","label":"Work"},
        "end":null,"program_status":[{"state":"blocked","kind":"auth"}],
        "program_resume":{"command":"c","risk":"destructive","resumable":true,"failed":true}})"));
    // "state_seq" is present but "session_state" is not, so no canonical state is built.
    EXPECT_FALSE(part.canonicalState.has_value());
    EXPECT_EQ(part.lastFailure->accountCode, "c");
    EXPECT_EQ(part.account->label, "Work");
    // An explicit null for "end" reads the same as an absent key, unlike the required texts above.
    EXPECT_FALSE(part.end.has_value());
    EXPECT_EQ(part.programStatus->at(0).kind, CoreProgramStatus::Kind::auth);
    EXPECT_EQ(part.programResume->risk, "destructive");

    // With "session_state" present, the state is read from the top level of the same body and not
    // from a nested object.
    auto withState = LocalCoreStatusAccount::fromBody(
        asBytes(R"({"session_state":"idle","state_seq":4,"idle_outcome":"done"})"));
    EXPECT_EQ(withState.canonicalState->idleOutcome, "done");

    // Each body breaks one rule, paired with the path the error must carry. Nested parts prefix
    // their own key, as in "end.ended_by", while "state_seq" has no prefix because it sits at the
    // top level.
    const std::pair<std::string_view, std::string_view> failures[] = {
        {R"({"account":{"source":"shared"}})", "account.source"},
        {R"({"end":{"exit_status":1}})", "end.ended_by"},
        {R"({"session_state":"idle","state_seq":"4"})", "state_seq"},
        {R"({"account_state":{"state":"ready"}})", "account_state.account"},
    };
    for (const auto& [body, path] : failures) {
        try {
            LocalCoreStatusAccount::fromBody(asBytes(body));
            ADD_FAILURE() << body;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), path) << body;
        }
    }
}

TEST(PendingRequestsTest, DecodeAndEncodeKeepTheKeysThatCame) {
    auto request = jsonDecode<LocalCorePendingRequest>(
        R"({"id":"1","kind":"k","input":null,"state":"pending"})");
    // The key "input" is required, but null is a legitimate value for it and must be written back
    // as null.
    EXPECT_EQ(request.input, json::ExactValue());
    EXPECT_EQ(json::write(request.toJSON()),
              R"({"id":"1","kind":"k","input":null,"state":"pending"})");
    for (std::string_view input : {R"({"a":[1]})", "[1,2]", R"("text")", "1.5", "true", "false"}) {
        // The input is pasted in as raw JSON, so the text sample brings its own quotation marks.
        auto body = R"({"id":"1","kind":"k","state":"s","input":)" + std::string(input) + "}";
        EXPECT_NO_THROW(jsonDecode<LocalCorePendingRequest>(body)) << input;
    }
    auto veto = jsonDecode<LocalCorePendingRequest>(
        R"({"id":"1","kind":"k","input":1,"state":"s","veto_seconds_remaining":65535})");
    // 65535 is the largest value accepted; the loop below tries the neighbours just outside the
    // range, -1 and 65536.
    EXPECT_EQ(veto.vetoSecondsRemaining, 65535);
    for (std::string_view veto : {"-1", "65536"}) {
        expectJsonRefusal<LocalCorePendingRequest>(
            R"({"id":"1","kind":"k","input":1,"state":"s","veto_seconds_remaining":)" +
                std::string(veto) + "}",
            JsonErrorCase::outOfRange, "veto_seconds_remaining");
    }
    // Leaving "input" out is refused, in contrast to the null accepted at the top of this test.
    expectJsonRefusal<LocalCorePendingRequest>(R"({"id":"1","kind":"k","state":"s"})",
                                               JsonErrorCase::missingKey, "input");
}

TEST(PendingRequestsTest, DigestOfSortedKeysWithEscapedSlashes) {
    // The digest covers exactly these bytes:
    // {"id":"toolu_01","input":{"command":"rm -rf build\/out","paths":["a\/b",1,true,null]},
    //  "kind":"approval","state":"pending"}
    auto request = jsonDecode<LocalCorePendingRequest>(R"({
        "state":"pending","kind":"approval","id":"toolu_01",
        "input":{"paths":["a/b",1,true,null],"command":"rm -rf build/out"},
        "confirm_label":"Run","risk_reason":"Deletes files.","veto_seconds_remaining":5})");
    // The keys above arrive unsorted at both levels, yet the digest matches the sorted bytes.
    // Array elements keep their order, and the label, risk reason and veto seconds are not
    // covered.
    EXPECT_EQ(coreHexString(request.digest()),
              "301c56e20be4fc707eabdb9486bddec090b8b40977c1579840d90a067ac3d5eb");

    auto relabelled = request;
    relabelled.confirmLabel = "Approve";
    relabelled.riskReason.reset();
    relabelled.vetoSecondsRemaining.reset();
    // Changing or clearing the three uncovered members must leave the digest alone, so the same
    // request with other wording still matches.
    EXPECT_EQ(relabelled.digest(), request.digest());
    auto changed = request;
    changed.state = "answered";
    // The state is among the covered keys, so an answered request no longer has the digest of the
    // pending one.
    EXPECT_NE(changed.digest(), request.digest());
}

TEST(PendingRequestsTest, GrantUsageAndNotices) {
    // The eight numbers are all different, so a mix-up between session and tree or between two
    // members would show.
    auto usage = jsonDecode<CoreGrantUsage>(R"({
        "session":{"turns":1,"tokens":2,"runtime_seconds":3,"concurrent_children":4},
        "tree":{"turns":5,"tokens":6,"runtime_seconds":7,"concurrent_children":8}})");
    EXPECT_EQ(usage.tree.concurrentChildren, 8u);
    // Keys that did not come stay empty, and the written form below must not invent them.
    EXPECT_FALSE(usage.session.costMicroUSD || usage.session.tokenBaselineUnavailable);
    EXPECT_EQ(json::write(usage.session.toJSON()),
              R"({"turns":1,"tokens":2,"runtime_seconds":3,"concurrent_children":4})");
    expectJsonRefusal<CoreGrantUsage>(
        R"({"session":{"turns":1,"tokens":2,"runtime_seconds":3,"concurrent_children":4}})",
        JsonErrorCase::missingKey, "tree");
    // The id must be a number here, so the text "1" is refused rather than converted.
    expectJsonRefusal<LocalCoreAgentNotification>(R"({"id":"1","sequence":1,"text":"t"})",
                                                  JsonErrorCase::wrongType, "id");
}

} // namespace
} // namespace pelko
