/*
 * Runs tables of inputs through the client policy's C functions and compares the numbers they
 * write through their out pointers. The helpers bytes and size turn a std::string into the pointer
 * and length the functions take. The functions get their whole input as arguments, so a row
 * depends on no row before it. Inside the loops the result often starts as 99 or 9, which no row
 * expects, so an output left unwritten shows up. Calls with bad arguments must return 1.
 */
#include <gtest/gtest.h>
#include <optional>
#include <pelko/client_policy.h>
#include <string>

namespace {

// Points into the string without copying, so the string must outlive the call. An empty string
// gives a pointer that goes with a length of 0.
const uint8_t* bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}
// The lengths in this interface are signed, while std::string counts in unsigned numbers, hence
// the cast.
ptrdiff_t size(const std::string& text) {
    return static_cast<ptrdiff_t>(text.size());
}

// One session and its expected summary. An exit of nullopt means that no exit code is known, which
// differs from exit code 0. Activity has two expected values because it is asked for with and
// without the flag.
struct SessionRow {
    const char* name;
    std::string status, last, activity;
    std::optional<int32_t> exit;
    uint32_t need;
    uint32_t group, outcome;
    uint32_t activity_without_flag, activity_with_flag;
};

// An exit code counts only once the session is over: code 1 makes saved history failed but leaves
// a running session live. Codes 0, 137 and 143 are a normal end, 1 and -9 a failure. A need other
// than 0 puts the session in group 0, even one that has ended.
TEST(SessionSummary, GroupOutcomeAndActivity) {
    // group: needsYou 0, working 1, idle 2; outcome: live 0, ended 1, failed 2;
    // activity: idle 0, running 1, waiting 2, finished 3, failed 4, interrupted 5, ended 6.
    const SessionRow rows[] = {
        {"saved history, ended", "saved history", "ended", "", std::nullopt, 0, 2, 1, 6, 6},
        {"saved history, exit 1", "saved history", "ended", "", 1, 0, 0, 2, 4, 4},
        {"saved history, exit 143", "saved history", "ended", "", 143, 0, 2, 1, 6, 6},
        {"saved history, no last", "saved history", "", "", std::nullopt, 0, 2, 0, 0, 0},
        {"running", "running", "", "", std::nullopt, 0, 1, 0, 1, 1},
        {"running, waiting", "running", "", "waiting", std::nullopt, 0, 1, 0, 1, 1},
        {"running, other word", "running", "", "thinking", std::nullopt, 0, 2, 0, 0, 0},
        {"running, question", "running", "", "", std::nullopt, 1, 0, 0, 2, 2},
        {"running, finished", "running", "", "finished", std::nullopt, 0, 2, 0, 0, 3},
        {"running, interrupted", "running", "", "interrupted", std::nullopt, 0, 2, 0, 0, 5},
        {"starting", "starting", "", "", std::nullopt, 0, 1, 0, 1, 1},
        {"failed", "failed", "", "", std::nullopt, 0, 0, 2, 4, 4},
        {"activity failed", "running", "", "failed", std::nullopt, 0, 0, 2, 4, 4},
        {"exited 0", "exited", "", "", 0, 0, 2, 1, 6, 6},
        {"stopped 137", "stopped", "", "", 137, 0, 2, 1, 6, 6},
        {"stopped -9", "stopped", "", "", -9, 0, 0, 2, 4, 4},
        {"live exit ignored", "running", "", "", 1, 0, 1, 0, 1, 1},
        {"case matters", "Running", "", "", std::nullopt, 0, 2, 0, 0, 0},
        {"ended with approval", "ended", "", "", std::nullopt, 2, 0, 1, 6, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pelko_session_summary_out out{};
        // The exit code and its presence travel separately. Without this flag, the 0 passed for a
        // missing code would look like a successful exit.
        const uint32_t present = row.exit ? 1 : 0;
        const int32_t exit = row.exit.value_or(0);
        ASSERT_EQ(pelko_session_group(bytes(row.status), size(row.status), bytes(row.last),
                                      size(row.last), bytes(row.activity), size(row.activity),
                                      present, exit, row.need, &out),
                  PELKO_OK);
        EXPECT_EQ(out.group, row.group);
        EXPECT_EQ(out.outcome, row.outcome);
        // The flag is 64 bits wide because it is shifted by 32 below: the need fills the low half
        // of that argument and the flag the high half, so need 1 with the flag is 0x100000001. It
        // changes only two rows, finished from 0 to 3 and interrupted from 0 to 5.
        for (uint64_t flag : {0u, 1u}) {
            uint32_t activity = 99;
            ASSERT_EQ(pelko_session_activity(bytes(row.status), size(row.status), bytes(row.last),
                                             size(row.last), bytes(row.activity),
                                             size(row.activity), present, exit,
                                             row.need | flag << 32, &activity),
                      PELKO_OK);
            EXPECT_EQ(activity, flag ? row.activity_with_flag : row.activity_without_flag);
        }
    }
}

TEST(SessionSummary, BadArguments) {
    pelko_session_summary_out out{};
    uint32_t activity = 0;
    const std::string word = "running";
    EXPECT_EQ(pelko_session_group(nullptr, 5, nullptr, 0, nullptr, 0, 0, 0, 0, &out), 1u);
    // A null word is accepted when its length is 0 and counts as empty; with the length of 5
    // above, it is refused.
    EXPECT_EQ(pelko_session_group(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, &out), 0u);
    EXPECT_EQ(pelko_session_group(bytes(word), size(word), nullptr, 0, nullptr, 0, 2, 0, 0, &out),
              1u);
    EXPECT_EQ(pelko_session_group(bytes(word), size(word), nullptr, 0, nullptr, 0, 0, 0, 3, &out),
              1u);
    EXPECT_EQ(
        pelko_session_group(bytes(word), size(word), nullptr, 0, nullptr, 0, 0, 0, 0, nullptr), 1u);
    // The high half of the argument may be 0 or 1, so a 2 there is refused even though the need in
    // the low half is valid.
    EXPECT_EQ(pelko_session_activity(bytes(word), size(word), nullptr, 0, nullptr, 0, 0, 0,
                                     uint64_t{2} << 32, &activity),
              1u);
    // The output may not overlap an input word.
    uint8_t shared[16] = {'r', 'u', 'n'};
    // The three input bytes and the four output bytes start at the same address, so writing the
    // result would overwrite the word it is made from.
    EXPECT_EQ(pelko_session_activity(shared, 3, nullptr, 0, nullptr, 0, 0, 0, 0,
                                     reinterpret_cast<uint32_t*>(shared)),
              1u);
}

TEST(FailureClass, Table) {
    struct Row {
        std::string code;
        uint32_t klass;
    };
    // Several codes hold words from more than one class, and the table fixes which wins:
    // StorageTimeout goes to 1 with StorageFull, not to 2 with RequestTimeout. Case counts too, as
    // timeout on its own is 0. A code that fits nothing gets class 0 and is not an error.
    const Row rows[] = {
        {"InputLimit", 10},
        {"PromptLimit", 7},
        {"UnknownApproval", 8},
        {"UnknownHost", 4},
        {"timeout", 0},
        {"RequestTimeout", 2},
        {"StorageFull", 1},
        {"DeadlineExceeded", 2},
        {"AccessDenied", 3},
        {"FileNotFound", 4},
        {"ToolMissing", 5},
        {"NeedsSignIn", 6},
        {"OAuthExpired", 6},
        {"InvalidThing", 7},
        {"MalformedBody", 7},
        {"WrongTarget", 11},
        {"DecisionMayHaveBeenSent", 15},
        {"PermissionConfirmationRequired", 14},
        {"UnknownOperation", 13},
        {"", 0},
        {"Something", 0},
        {"StorageTimeout", 1},
    };
    for (const auto& row : rows) {
        uint32_t klass = 99;
        EXPECT_EQ(pelko_failure_class_entry(bytes(row.code), size(row.code), &klass), PELKO_OK);
        EXPECT_EQ(klass, row.klass) << row.code;
    }
    uint32_t klass = 0;
    EXPECT_EQ(pelko_failure_class_entry(nullptr, 1, &klass), 1u);
}

TEST(ReceiptRetry, DueAndDelay) {
    struct Row {
        const char* name;
        uint32_t direct, succeeded;
        std::string state, code;
        uint32_t not_dispatched, attempt;
        uint32_t retry, delay;
    };
    // The delay is 250 ms doubled once per attempt, up to 5,000: attempt 4 gives 4,000, and
    // attempt 5 would give 8,000 and is cut. The huge attempt number must reach the same cap
    // without overflowing. A pending receipt is always due; a direct failure is not once it is
    // known not to have been dispatched, and of the relayed failures here only HostCapacity is.
    const Row rows[] = {
        {"pending attempt 0", 1, 1, "pending", "", 1, 0, 1, 250},
        {"pending attempt 4", 0, 1, "pending", "", 0, 4, 1, 4000},
        {"pending attempt 5", 0, 1, "pending", "", 0, 5, 1, 5000},
        {"pending attempt 9", 0, 0, "pending", "", 0, 9, 1, 5000},
        {"pending huge attempt", 0, 0, "pending", "", 0, 0xffffffffu, 1, 5000},
        {"direct failure", 1, 0, "failed", "", 0, 1, 1, 500},
        {"direct not dispatched", 1, 0, "failed", "", 1, 1, 0, 0},
        {"relayed busy host", 0, 0, "failed", "HostCapacity", 0, 2, 1, 1000},
        {"relayed other", 0, 0, "failed", "DeviceRevoked", 0, 2, 0, 0},
        {"succeeded", 1, 1, "dispatched", "", 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both fields start at 9, so the zeros expected where no retry is due must have been
        // written.
        pelko_receipt_retry_out out{9, 9};
        ASSERT_EQ(pelko_receipt_retry(row.direct, row.succeeded, bytes(row.state), size(row.state),
                                      bytes(row.code), size(row.code), row.not_dispatched,
                                      row.attempt, &out),
                  PELKO_OK);
        EXPECT_EQ(out.retry, row.retry);
        EXPECT_EQ(out.delay_ms, row.delay);
    }
    pelko_receipt_retry_out out{};
    EXPECT_EQ(pelko_receipt_retry(2, 0, nullptr, 0, nullptr, 0, 0, 0, &out), 1u);
}

TEST(AccountState, Rules) {
    // The rows are judged at time 100. The second number is where freshness ends, and a window
    // that ends exactly at 100 is already stale.
    const pelko_account_window fresh{10, 200, 0, 0}, stale{10, 100, 0, 0}, limited{10, 200, 2, 0};
    struct Row {
        const char* name;
        uint32_t enabled, auth;
        std::vector<pelko_account_window> windows;
        uint32_t state;
    };
    // The rows follow the order in which the rules apply. A paused account stays 0 although it is
    // signed in, the unknown code 9 is treated as signed out, and a stale window outweighs a
    // limited one because old figures cannot show a current limit.
    const Row rows[] = {
        {"paused", 0, 1, {fresh}, 0},
        {"signed out", 1, 0, {fresh}, 1},
        {"unknown code", 1, 9, {fresh}, 1},
        {"identity changed", 1, 2, {}, 2},
        {"check failed", 1, 3, {}, 3},
        {"needs attention", 1, 4, {}, 4},
        {"no windows", 1, 1, {}, 5},
        {"stale beats limited", 1, 1, {stale, limited}, 6},
        {"limited", 1, 1, {fresh, limited}, 7},
        {"signed in", 1, 1, {fresh}, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t state = 99;
        ASSERT_EQ(pelko_account_state(row.enabled, row.auth, row.windows.data(),
                                      static_cast<ptrdiff_t>(row.windows.size()), 100, &state),
                  PELKO_OK);
        EXPECT_EQ(state, row.state);
    }
    // One more than the 32 windows allowed. The call with 32 succeeds on the same array, so the
    // count alone causes the refusal.
    std::vector<pelko_account_window> many(33, fresh);
    uint32_t state = 0;
    EXPECT_EQ(pelko_account_state(1, 1, many.data(), 33, 100, &state), 1u);
    EXPECT_EQ(pelko_account_state(1, 1, many.data(), 32, 100, &state), 0u);
    EXPECT_EQ(pelko_account_state(2, 1, many.data(), 1, 100, &state), 1u);
    EXPECT_EQ(pelko_account_state(1, 1, nullptr, 1, 100, &state), 1u);
}

TEST(WindowState, Rules) {
    struct Row {
        int64_t observed, fresh_until, now;
        uint32_t state;
    };
    // The type is named in each entry because the loop cannot deduce it from bare braces. With an
    // end at 500, time 499 is fresh (2) and time 500 is stale (1); an observation at 0 or below
    // gives 0 even though the end has not come.
    for (const auto& row : {Row{0, 500, 1, 0}, Row{-5, 500, 1, 0}, Row{1, 500, 499, 2},
                            Row{1, 500, 500, 1}, Row{1, 500, 900, 1}}) {
        // The two times go in as one array, so their order is fixed: observed first, then the end
        // of freshness.
        const int64_t times[2] = {row.observed, row.fresh_until};
        uint32_t state = 99;
        ASSERT_EQ(pelko_window_state(times, row.now, &state), PELKO_OK);
        EXPECT_EQ(state, row.state) << row.observed << " " << row.now;
    }
    uint32_t state = 0;
    EXPECT_EQ(pelko_window_state(nullptr, 0, &state), 1u);
}

TEST(DisplayName, Rules) {
    struct Row {
        std::string text;
        uint32_t valid;
    };
    // The reserved names are compared without case and without outer spaces, but inner spaces
    // count, so "another  device" with two spaces is valid. Three spaces alone are valid too,
    // while an empty name is not. The literal with U+200D is split because \x8d followed by b
    // would be read as one escape.
    const Row rows[] = {
        {"Kitchen Mac", 1},
        {"This Computer", 0},
        {"THIS COMPUTER", 0},
        {"  another device  ", 0},
        {"another  device", 1},
        {"J\xc3\xbcrgen", 1}, // ü
        {"a\xe2\x80\x8d"
         "b",
         0}, // U+200D
        {std::string(65, 'a'), 0},
        {std::string(64, 'a'), 1},
        {"", 0},
        {"   ", 1},
        {"tab\there", 0},
        {"\xc2\x85", 0}, // U+0085
        {"soft\xc2\xad"
         "hyphen",
         0},
        {"bom\xef\xbb\xbf", 0},
        {"e\xcc\x81\xcc\x81", 1},         // two combining marks
        {"e\xcc\x81\xcc\x81\xcc\x81", 0}, // three
        {"\xff", 0},
    };
    for (const auto& row : rows) {
        uint32_t valid = 99;
        // A name that is not allowed, even one that is not valid UTF-8, still returns PELKO_OK;
        // the answer is in valid alone.
        EXPECT_EQ(pelko_display_name_valid(bytes(row.text), size(row.text), &valid), PELKO_OK);
        EXPECT_EQ(valid, row.valid) << row.text;
    }
}

} // namespace
