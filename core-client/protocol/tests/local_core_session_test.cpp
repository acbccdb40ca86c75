/*
 * Pins how one session entry is read from JSON, written back, compared and filtered by run.
 * Entries are decoded under the path "sessions[0]", either from a fully populated text or from a
 * five-key minimum with extra keys spliced in. The tests then look at the decoded fields, the
 * saved text or the error's case and path. They separate optional values that may be null or
 * absent from those that fail the whole entry.
 */
#include "core-client/protocol/local_core_session.h"
#include "core-client/protocol/tests/test_support.h"
#include "core/errors/sync_error.h"
#include "core/text/unicode_text.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;
using test_support::hex;

// An entry with every field set, as a host sends it.
constexpr std::string_view kFullEntry = R"FIX(
{"target":{"host":"11111111111111111111111111111111","session":"22222222222222222222222222222222","incarnation":"33333333333333333333333333333333"},"provider":"claude","project":"/Users/owner/app","state":"running","cursor":42,"order":-3,"created_at":1700000000,"exit_status":0,"end":{"ended_by":"user","signal":9,"limit_bytes":1024},"provider_session_id":"ps-1","agent_state":"thinking","session_state":"waiting","state_seq":7,"idle_outcome":"done","waiting_input":{"id":"w","kind":"question","source":"agent","source_id":"a1"},"waiting_subagents":{"count":3,"children":[]},"label":"Fix tests","practice":true,"account_state":{"state":"limit_reached","account":"acct","resets_at":1700000000},"account":{"source":"managed","id":"acc-1"},"project_name":"app","worktree":"wt-1","shell":"zsh","turn_started_at":1700000000123,"step":{"number":2,"kind":"edit","title":"Edit main.cpp"},"permission_mode":{"mode":"auto","label":"Auto","risk":"elevated","phase":"applied","requested":"plan"},"queued":[{"command":"6F9619FF-8B86-D011-B42D-00C04FC964FF","state":"held","text":"later","truncated":false}],"program_status":[{"id":"p1","state":"working","progress":40,"app":"make","title":"Build","message":"","trusted":true}],"program_resume":{"command":"npm test","risk":"normal","resumable":true,"failed":false,"pid":321},"outcome":"ok","last_failure":{"reason":"rate","retry_at":5},"parent":"parent-1","name":"helper","blocked":true,"run":2,"place":{"host":"mac","kind":"local","vm":""},"wake":{"state":"armed","attempts":1,"grant":"g","rule":"r","sender":"s"}})FIX";

// The same entry as the saved-session store keeps it: sorted keys, "/" escaped.
constexpr std::string_view kFullEntrySaved = R"FIX(
{"account":{"id":"acc-1","source":"managed"},"account_state":{"account":"acct","resets_at":1700000000,"state":"limit_reached"},"agent_state":"thinking","blocked":true,"created_at":1700000000,"cursor":42,"end":{"ended_by":"user","limit_bytes":1024,"signal":9},"exit_status":0,"idle_outcome":"done","label":"Fix tests","last_failure":{"reason":"rate","retry_at":5},"name":"helper","order":-3,"outcome":"ok","parent":"parent-1","permission_mode":{"label":"Auto","mode":"auto","phase":"applied","requested":"plan","risk":"elevated"},"place":{"host":"mac","kind":"local","vm":""},"practice":true,"program_resume":{"command":"npm test","failed":false,"pid":321,"resumable":true,"risk":"normal"},"program_status":[{"app":"make","id":"p1","message":"","progress":40,"state":"working","title":"Build","trusted":true}],"project":"\/Users\/owner\/app","project_name":"app","provider":"claude","provider_session_id":"ps-1","queued":[{"command":"6F9619FF-8B86-D011-B42D-00C04FC964FF","state":"held","text":"later","truncated":false}],"run":2,"session_state":"waiting","shell":"zsh","state":"running","state_seq":7,"step":{"kind":"edit","number":2,"title":"Edit main.cpp"},"target":{"host":"11111111111111111111111111111111","incarnation":"33333333333333333333333333333333","session":"22222222222222222222222222222222"},"turn_started_at":1700000000123,"waiting_input":{"id":"w","kind":"question","source":"agent","source_id":"a1"},"waiting_subagents":{"children":[],"count":3},"wake":{"attempts":1,"grant":"g","rule":"r","sender":"s","state":"armed"},"worktree":"wt-1"})FIX";

// The second argument is the path prefix, so a fault in the cursor is reported as
// "sessions[0].cursor".
LocalCoreSession decodeEntry(std::string_view text) {
    return LocalCoreSession::fromJSON(json::parse(text), "sessions[0]");
}

// The extra text goes right after the cursor's value, so it must be empty or start with a comma.
// It may repeat a key already written: StrictFields relies on the later value being the one read.
// The host is one digit repeated 32 times.
std::string minimal(std::string_view extra = "", char hostDigit = '1') {
    return R"({"target":{"host":")" + std::string(32, hostDigit) + R"(","session":")" + hex('2') +
           R"(","incarnation":")" + hex('3') +
           R"("},"provider":"claude","project":"/p","state":"idle","cursor":0)" +
           std::string(extra) + "}";
}

TEST(LocalCoreSessionTest, FullEntryRoundTripsAndSavesWithSortedKeys) {
    auto entry = decodeEntry(kFullEntry);
    // These checks cover fields whose C++ name or form differs from the JSON: "parent" becomes
    // parentSession, "name" becomes agentName, and the session_state group is gathered in
    // canonicalState.
    EXPECT_EQ(entry.target, test_support::target('1', '2', '3'));
    EXPECT_EQ(entry.parentSession, "parent-1");
    EXPECT_EQ(entry.agentName, "helper");
    // An assertion that stops the test, because the next lines dereference canonicalState.
    ASSERT_TRUE(entry.canonicalState.has_value());
    EXPECT_EQ(entry.canonicalState->stateSeq, 7u);
    EXPECT_EQ(entry.canonicalState->waitingSubagents->count, 3);
    EXPECT_EQ(entry.accountState->state, CoreSessionAccountState::State::limitReached);
    // 1700000000123 milliseconds on the wire become 1700000000.123 seconds in the field.
    EXPECT_DOUBLE_EQ(entry.turnStartedAt->count(), 1700000000.123);
    EXPECT_EQ(entry.queued.at(0).state, CoreSessionQueuedTask::State::held);
    // An empty string that was sent stays an empty string inside a present place.
    EXPECT_EQ(entry.place->vm, "");

    // Compared as text, so key order and the "\/" escapes count too. The trim removes the newline
    // that the raw literal begins with.
    EXPECT_EQ(test_support::text(entry.savedRecord()),
              std::string(text::trimmingASCIISpace(kFullEntrySaved)));
    // The saved form has to decode to an equal entry, so nothing that equality covers may get lost
    // on the way through the store.
    EXPECT_EQ(decodeEntry(test_support::text(entry.savedRecord())), entry);
}

// Four spellings of "nothing extra" must give the same entry: no keys, nulls, false or empty
// values, and keys that have no effect. In the last one state_seq and the malformed waiting_input
// are ignored because session_state is missing, and parent_session and agent_name are not the wire
// names, which are "parent" and "name".
TEST(LocalCoreSessionTest, MinimalEntryWritesOnlyItsFiveKeys) {
    for (std::string_view extra : {"", R"(,"practice":null,"queued":null,"blocked":null)",
                                   R"(,"practice":false,"queued":[],"program_status":[])",
                                   R"(,"state_seq":3,"waiting_input":{"bad":1},"parent_session":"x",
                                      "agent_name":"y","run":null)"}) {
        SCOPED_TRACE(std::string(extra));
        auto entry = decodeEntry(minimal(extra));
        EXPECT_FALSE(entry.practice);
        EXPECT_FALSE(entry.blocked);
        EXPECT_TRUE(entry.queued.empty());
        EXPECT_TRUE(entry.programStatus.empty());
        EXPECT_FALSE(entry.canonicalState || entry.parentSession || entry.agentName || entry.run);
        // False flags, empty lists and absent optionals must leave no key behind. The expected
        // text has the keys sorted, also inside target, and "/" escaped.
        EXPECT_EQ(test_support::text(entry.savedRecord()),
                  R"({"cursor":0,"project":"\/p","provider":"claude","state":"idle",)"
                  R"("target":{"host":")" +
                      hex('1') + R"(","incarnation":")" + hex('3') + R"(","session":")" + hex('2') +
                      R"("}})");
    }
}

// Identities are compared by value, so the case of the hex digits is lost on reading and the
// output is lower case whatever was sent.
TEST(LocalCoreSessionTest, UpperCaseTargetIsWrittenBackInLowerCase) {
    auto entry = decodeEntry(minimal("", 'A'));
    EXPECT_EQ(entry.target.host, test_support::identity('a'));
    EXPECT_EQ(entry.toJSON().at("target").at("host").as_string(), hex('a'));
}

TEST(LocalCoreSessionTest, TurnStartIsMillisecondsSince1970) {
    // The values cover a sub-second time, a time before 1970, a present-day one and zero. For
    // example, -1500 reads as -1.5 seconds and must be written as -1500 again.
    for (std::int64_t ms : {123ll, -1500ll, 1700000000123ll, 0ll}) {
        auto entry = decodeEntry(minimal(R"(,"turn_started_at":)" + std::to_string(ms)));
        EXPECT_DOUBLE_EQ(entry.turnStartedAt->count(), static_cast<double>(ms) / 1000.0);
        // Seconds are held as a double, which cannot represent 1700000000.123 exactly, so the
        // conversion back has to land on the very same integer and not one millisecond beside it.
        EXPECT_EQ(entry.toJSON().at("turn_started_at").as_int64(), ms);
    }
    LocalCoreSession entry = decodeEntry(minimal());
    // Infinity has no integer millisecond value, so writing must throw and not emit a made-up
    // number.
    entry.turnStartedAt = LocalCoreSession::Time(std::numeric_limits<double>::infinity());
    EXPECT_THROW(entry.toJSON(), JsonError);
}

// Any one of these faults fails the whole entry.
TEST(LocalCoreSessionTest, StrictFields) {
    // One fault, with the error case and the full path it must be reported under. For a missing
    // key, the path names the key that was expected.
    struct Row {
        std::string body;
        JsonErrorCase error;
        std::string_view path;
    };
    // Some rows mark borders that are easy to move by accident. A null session_state is a wrong
    // type, although null is accepted for practice, queued and run. Once session_state is present,
    // state_seq becomes required. Enumerated words are case-sensitive, so "Queued", "Managed" and
    // "Edit" are refused. Numbers in quotes are not converted, as the cursor and wake.attempts
    // rows show.
    const Row rows[] = {
        {minimal(R"(,"cursor":"1")"), JsonErrorCase::wrongType, "sessions[0].cursor"},
        {minimal(R"(,"cursor":-1)"), JsonErrorCase::outOfRange, "sessions[0].cursor"},
        {minimal(R"(,"provider":null)"), JsonErrorCase::wrongType, "sessions[0].provider"},
        {minimal(R"(,"session_state":null)"), JsonErrorCase::wrongType,
         "sessions[0].session_state"},
        {minimal(R"(,"session_state":"idle")"), JsonErrorCase::missingKey, "sessions[0].state_seq"},
        {minimal(R"(,"queued":[{"command":"c","state":"Queued","text":"t","truncated":false}])"),
         JsonErrorCase::invalidValue, "sessions[0].queued[0].state"},
        {minimal(R"(,"queued":[{"command":"c","state":"queued","text":"t"}])"),
         JsonErrorCase::missingKey, "sessions[0].queued[0].truncated"},
        {minimal(R"(,"account":{"source":"Managed"})"), JsonErrorCase::invalidValue,
         "sessions[0].account.source"},
        {minimal(R"(,"place":{"host":"h","kind":"k"})"), JsonErrorCase::missingKey,
         "sessions[0].place.vm"},
        {minimal(R"(,"wake":{"state":"s","attempts":"1","grant":"g","rule":"r","sender":"x"})"),
         JsonErrorCase::wrongType, "sessions[0].wake.attempts"},
        {minimal(R"(,"end":{"ended_by":"x","limit_bytes":-1})"), JsonErrorCase::outOfRange,
         "sessions[0].end.limit_bytes"},
        {minimal(R"(,"account_state":{"state":"paused","account":"a"})"),
         JsonErrorCase::invalidValue, "sessions[0].account_state.state"},
        {minimal(R"(,"step":{"number":1,"kind":"Edit","title":"t"})"), JsonErrorCase::invalidValue,
         "sessions[0].step.kind"},
        {minimal(R"(,"program_status":[{"state":"paused"}])"), JsonErrorCase::invalidValue,
         "sessions[0].program_status[0].state"},
        {minimal(R"(,"program_resume":{"command":"c","risk":"normal","failed":false})"),
         JsonErrorCase::missingKey, "sessions[0].program_resume.resumable"},
        {minimal(R"(,"permission_mode":{"mode":"m","label":"l","risk":"normal","phase":"done"})"),
         JsonErrorCase::invalidValue, "sessions[0].permission_mode.phase"},
        {minimal(R"(,"practice":"yes")"), JsonErrorCase::wrongType, "sessions[0].practice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        try {
            decodeEntry(row.body);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            // Only JsonError is caught. Another exception type would escape the loop and fail the
            // test.
            EXPECT_EQ(error.errorCase(), row.error);
            EXPECT_EQ(error.path(), row.path);
        }
    }
}

TEST(LocalCoreSessionTest, TargetIdentitiesMustBe32HexDigits) {
    // One digit short, one digit long, and the right length with a letter outside the hex range.
    for (auto host : {std::string(31, '1'), std::string(33, '1'), std::string(31, '1') + "g"}) {
        // Written out here because minimal() can only repeat one digit 32 times.
        auto body = R"({"target":{"host":")" + host + R"(","session":")" + hex('2') +
                    R"(","incarnation":")" + hex('3') +
                    R"("},"provider":"p","project":"/p","state":"s","cursor":0})";
        // A malformed identity raises CoreSyncError, unlike the faults in StrictFields, which
        // raise JsonError.
        EXPECT_THROW(decodeEntry(body), CoreSyncError) << host;
    }
}

TEST(LocalCoreSessionTest, ProgramStatusDefaultsAndClampsProgress) {
    // Progress is pulled into 0 to 100 and does not fail the entry: 250 becomes 100 and -5 becomes
    // 0. An unknown state, by contrast, does fail it, as StrictFields shows.
    auto entry = decodeEntry(minimal(R"(,"program_status":[{"state":"working","progress":250},
                                                           {"state":"done","progress":-5}])"));
    EXPECT_EQ(entry.programStatus.at(0).progress, 100);
    EXPECT_EQ(entry.programStatus.at(1).progress, 0);
    EXPECT_EQ(entry.programStatus.at(0).id, "");
    EXPECT_FALSE(entry.programStatus.at(0).trusted);
    // A program status writes its defaults out, empty strings and false included, whereas the
    // entry around it leaves such values out. Parsed values are compared here, not text.
    EXPECT_EQ(entry.programStatus.at(0).toJSON(),
              test_support::parse(R"({"id":"","state":"working","progress":100,"app":"","title":"",
                                  "message":"","trusted":false})"));
}

// Each change is made to a fresh copy of a, so one difference alone must break equality. The
// changes sit inside nested values, which shows that the comparison goes below the top level and
// that copies do not share those values.
TEST(LocalCoreSessionTest, EqualityCoversEveryFieldIdentityOnlyTheTarget) {
    auto a = decodeEntry(kFullEntry);
    auto b = a;
    b.wake->attempts += 1;
    EXPECT_NE(a, b);
    // A changed wake leaves the identity alone, since the target is the same.
    EXPECT_EQ(a.identity(), b.identity());
    b = a;
    b.canonicalState->stateSeq += 1;
    EXPECT_NE(a, b);
    b = a;
    b.queued[0].truncated = true;
    EXPECT_NE(a, b);
}

TEST(LocalCoreSessionTest, LatestRunsKeepsTheHighestRunOfEachSession) {
    // Host and incarnation are fixed, so entries differ only by session, run and label. The label
    // tells apart entries with the same run.
    auto entry = [](char session, std::optional<std::int64_t> run, std::string label) {
        LocalCoreSession e;
        e.target = test_support::target('1', session, '3');
        e.run = run;
        e.label = std::move(label);
        return e;
    };
    // Session a has runs 1, 3, 3 and none. Its highest is 3, so a1 and a-none are dropped and both
    // entries with run 3 stay.
    std::vector<LocalCoreSession> entries{entry('a', 1, "a1"), entry('a', 3, "a3"),
                                          entry('b', std::nullopt, "b"), entry('a', 3, "a3b"),
                                          entry('a', std::nullopt, "a-none")};
    std::vector<std::string> labels;
    for (const auto& e : latestRuns(entries))
        labels.push_back(*e.label);
    // Session b has no run at all and is kept. The survivors keep their input order, so b stays
    // between the two entries of session a.
    EXPECT_EQ(labels, (std::vector<std::string>{"a3", "b", "a3b"}));

    // With no run anywhere in the session there is no highest to compare with, so both entries
    // stay, even though they share a target.
    std::vector<LocalCoreSession> noRuns{entry('a', std::nullopt, "x"),
                                         entry('a', std::nullopt, "y")};
    EXPECT_EQ(latestRuns(noRuns), noRuns);
}

} // namespace
} // namespace pelko
