/*
 * Tables of small records are run through pelko_command_observe, which applies one event to a
 * command's record, and pelko_command_reconcile, which applies a state and byte count reported for
 * it. Both read one record and write the result to another, and the tests compare status, state,
 * written bytes and total. One test feeds the output of the first function into the second, to
 * show that the two agree on which records are acceptable. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>
#include <pelko/command.h>

namespace {

// In the tables, a reserve takes D to P. From P, writing everything leads to X, a failure to F
// when nothing was written or to R when something was, and a restart to U.
constexpr uint32_t D = PELKO_COMMAND_DRAFT, P = PELKO_COMMAND_PENDING, X = PELKO_COMMAND_DISPATCHED,
                   F = PELKO_COMMAND_FAILED, R = PELKO_COMMAND_PARTIAL, U = PELKO_COMMAND_UNCERTAIN;

// Sets the second member to 0 and checks nothing, so rows can also build records that must be
// rejected, such as 9 bytes written of 8.
pelko_command_state make(uint32_t state, uint64_t written, uint64_t total) {
    return {state, 0, written, total};
}

// `state` and `written` are the expected result and are read only when `status` is PELKO_OK; rows
// that expect a refusal put 0 there.
struct ObserveRow {
    const char* name;
    pelko_command_state in;
    uint32_t observation;
    uint64_t argument;
    pelko_status status;
    uint32_t state;
    uint64_t written;
};

// Confirm takes a state code as its argument: 2 ends in X and sets written to the total, 3 ends in
// F and needs nothing written, 4 ends in R and needs a count strictly between 0 and the total.
// Codes 1 and 5 both end in U and keep the count.
TEST(CommandObserve, TransitionTable) {
    // A write's argument is the number of new bytes, not the new count. From 3 of 8, writing 2
    // gives 5 and stays in P, 5 gives 8 and moves to X, and 6 is refused. UINT64_MAX added to 3
    // would wrap round to 2 and look as if it fitted, so comparing the plain sum with the total is
    // not enough.
    const ObserveRow rows[] = {
        {"reserve draft", make(D, 0, 8), PELKO_OBSERVE_RESERVE, 0, PELKO_OK, P, 0},
        {"reserve pending", make(P, 0, 8), PELKO_OBSERVE_RESERVE, 0, 3, 0, 0},
        {"write completes", make(P, 3, 8), PELKO_OBSERVE_WRITE, 5, PELKO_OK, X, 8},
        {"write past total", make(P, 3, 8), PELKO_OBSERVE_WRITE, 6, 3, 0, 0},
        {"write part", make(P, 3, 8), PELKO_OBSERVE_WRITE, 2, PELKO_OK, P, 5},
        {"write zero when full", make(P, 8, 8), PELKO_OBSERVE_WRITE, 0, PELKO_OK, X, 8},
        {"write huge wraps", make(P, 3, 8), PELKO_OBSERVE_WRITE, UINT64_MAX, 3, 0, 0},
        {"write on draft", make(D, 0, 8), PELKO_OBSERVE_WRITE, 1, 3, 0, 0},
        {"write on uncertain", make(U, 0, 8), PELKO_OBSERVE_WRITE, 1, 3, 0, 0},
        {"complete full", make(P, 8, 8), PELKO_OBSERVE_COMPLETE, 0, PELKO_OK, X, 8},
        {"complete short", make(P, 7, 8), PELKO_OBSERVE_COMPLETE, 0, 3, 0, 0},
        {"fail nothing written", make(P, 0, 8), PELKO_OBSERVE_FAIL, 0, PELKO_OK, F, 0},
        {"fail some written", make(P, 1, 8), PELKO_OBSERVE_FAIL, 0, PELKO_OK, R, 1},
        {"fail dispatched", make(X, 8, 8), PELKO_OBSERVE_FAIL, 0, 3, 0, 0},
        {"restart dispatched", make(X, 8, 8), PELKO_OBSERVE_RESTART, 0, PELKO_OK, X, 8},
        {"restart draft", make(D, 0, 8), PELKO_OBSERVE_RESTART, 0, PELKO_OK, D, 0},
        {"restart pending", make(P, 2, 8), PELKO_OBSERVE_RESTART, 0, PELKO_OK, U, 2},
        {"confirm 1 on uncertain", make(U, 2, 8), PELKO_OBSERVE_CONFIRM, 1, PELKO_OK, U, 2},
        {"confirm 0", make(U, 2, 8), PELKO_OBSERVE_CONFIRM, 0, 3, 0, 0},
        {"confirm 6", make(U, 2, 8), PELKO_OBSERVE_CONFIRM, 6, 3, 0, 0},
        {"confirm 2 on draft", make(D, 0, 8), PELKO_OBSERVE_CONFIRM, 2, 3, 0, 0},
        {"confirm 2 on settled", make(F, 0, 8), PELKO_OBSERVE_CONFIRM, 2, 3, 0, 0},
        {"confirm 5 on pending", make(P, 2, 8), PELKO_OBSERVE_CONFIRM, 5, PELKO_OK, U, 2},
        // The host has the whole request: written follows.
        {"confirm dispatched", make(P, 3, 8), PELKO_OBSERVE_CONFIRM, 2, PELKO_OK, X, 8},
        {"confirm failed, none written", make(U, 0, 8), PELKO_OBSERVE_CONFIRM, 3, PELKO_OK, F, 0},
        {"confirm failed, bytes written", make(U, 3, 8), PELKO_OBSERVE_CONFIRM, 3, 3, 0, 0},
        {"confirm partial", make(P, 3, 8), PELKO_OBSERVE_CONFIRM, 4, PELKO_OK, R, 3},
        {"confirm partial, none written", make(P, 0, 8), PELKO_OBSERVE_CONFIRM, 4, 3, 0, 0},
        {"confirm partial, all written", make(U, 8, 8), PELKO_OBSERVE_CONFIRM, 4, 3, 0, 0},
        {"state out of range", make(6, 0, 8), PELKO_OBSERVE_RESTART, 0, 1, 0, 0},
        {"written over total", make(P, 9, 8), PELKO_OBSERVE_RESTART, 0, 1, 0, 0},
        {"observation out of range", make(P, 0, 8), 6, 0, 1, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // State 7 is out of range and 77 appears in no row, so any write to `out` during a refused
        // call shows up below.
        pelko_command_state out = make(7, 77, 77);
        EXPECT_EQ(pelko_command_observe(&row.in, row.observation, row.argument, &out), row.status);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(out.state, row.state);
            EXPECT_EQ(out.written, row.written);
            // No observation may change the total, including a confirmation that raises written to
            // it.
            EXPECT_EQ(out.total, row.in.total);
        } else {
            EXPECT_EQ(out.state, 7u); // a refusal writes nothing
            EXPECT_EQ(out.written, 77u);
        }
    }
}

// The plain `state` and `written` are what is reported about `in`; the `result_` pair is what the
// stored record should become.
struct ValidateRow {
    const char* name;
    pelko_command_state in;
    uint32_t state;
    uint64_t written;
    pelko_status status;
    uint32_t result_state;
    uint64_t result_written;
};

TEST(CommandValidate, ReportTable) {
    // Here the count is the whole number written so far, not an addition: R with 4 on a record
    // holding 2 gives 4. It may not go down, so 4 after 5 is refused. X needs all 8 bytes, and R
    // needs more than 0 and fewer than 8. A report of P is stored as U, and a settled record
    // accepts its own state again but no other.
    const ValidateRow rows[] = {
        {"dispatched on uncertain", make(U, 0, 8), X, 8, PELKO_OK, X, 8},
        {"dispatched short", make(U, 0, 8), X, 7, 3, 0, 0},
        {"failed repeated", make(F, 0, 8), F, 0, PELKO_OK, F, 0},
        {"partial on failed", make(F, 0, 8), R, 4, 3, 0, 0},
        {"partial zero", make(P, 0, 8), R, 0, 3, 0, 0},
        {"partial full", make(P, 0, 8), R, 8, 3, 0, 0},
        {"partial middle", make(P, 2, 8), R, 4, PELKO_OK, R, 4},
        {"pending becomes uncertain", make(P, 2, 8), P, 5, PELKO_OK, U, 5},
        {"written backwards", make(P, 5, 8), U, 4, 3, 0, 0},
        {"written past total", make(P, 5, 8), U, 9, 3, 0, 0},
        {"draft reported", make(P, 0, 8), D, 0, 3, 0, 0},
        {"report on draft", make(D, 0, 8), U, 0, 3, 0, 0},
        {"dispatched repeated", make(X, 8, 8), X, 8, PELKO_OK, X, 8},
        {"settled changes", make(X, 8, 8), U, 8, 3, 0, 0},
        {"failed on pending with bytes", make(P, 1, 8), F, 0, 3, 0, 0},
        {"state out of range", make(P, 0, 8), 6, 0, 1, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pelko_command_state out{};
        EXPECT_EQ(pelko_command_reconcile(&row.in, row.state, row.written, &out), row.status);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(out.state, row.result_state);
            EXPECT_EQ(out.written, row.result_written);
            EXPECT_EQ(out.total, row.in.total);
        }
    }
}

// Every lifecycle a confirmation produces must be accepted by validate, both as a report on the
// lifecycle it came from (a receipt save replacing the stored record) and as a repetition of
// itself; otherwise the saved receipt could never be written or replaced again.
TEST(CommandConfirm, OnlyProducesStatesValidateAccepts) {
    // The small totals cover the edges: with 0, nothing written and everything written are the
    // same; 1 has no partial count; 2 has exactly one. Together the four totals give 15 counts,
    // and with two states and seven codes that makes 210 confirmations.
    for (uint64_t total : {0u, 1u, 2u, 8u}) {
        for (uint64_t written = 0; written <= total; ++written) {
            // Only these two are tried because TransitionTable expects a confirmation on a draft
            // or a settled record to be refused.
            for (uint32_t state : {P, U}) {
                const auto in = make(state, written, total);
                for (uint64_t confirmed = 0; confirmed <= 6; ++confirmed) {
                    SCOPED_TRACE(testing::Message()
                                 << "total " << total << " written " << written << " state "
                                 << state << " confirm " << confirmed);
                    pelko_command_state next{};
                    // A refused confirmation produces no record to save, so it is skipped; which
                    // ones are refused is settled by TransitionTable.
                    if (pelko_command_observe(&in, PELKO_OBSERVE_CONFIRM, confirmed, &next) !=
                        PELKO_OK) {
                        continue;
                    }
                    pelko_command_state saved{};
                    // The confirmed result is reported on the record from before the confirmation.
                    // For 3 of 8 in P, code 2 gives X with 8, and X with 8 must then be accepted
                    // on P with 3.
                    ASSERT_EQ(pelko_command_reconcile(&in, next.state, next.written, &saved),
                              PELKO_OK);
                    EXPECT_EQ(saved.state, next.state);
                    EXPECT_EQ(saved.written, next.written);
                    pelko_command_state again{};
                    // Now the same result is reported on itself, as when one receipt is saved
                    // twice.
                    ASSERT_EQ(pelko_command_reconcile(&next, next.state, next.written, &again),
                              PELKO_OK);
                    EXPECT_EQ(again.state, next.state);
                }
            }
        }
    }
}

// Both functions refuse a null record, and they also refuse one record used as both input and
// output.
TEST(CommandObserve, RecordArguments) {
    pelko_command_state in = make(P, 0, 8);
    pelko_command_state out{};
    EXPECT_EQ(pelko_command_observe(nullptr, PELKO_OBSERVE_FAIL, 0, &out), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_observe(&in, PELKO_OBSERVE_FAIL, 0, nullptr), PELKO_BAD_ARGUMENT);
    // With a separate output this call would succeed and give F, since nothing has been written,
    // so the refusal here comes only from the shared record.
    EXPECT_EQ(pelko_command_observe(&in, PELKO_OBSERVE_FAIL, 0, &in), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_reconcile(&in, U, 0, &in), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_reconcile(nullptr, U, 0, &out), PELKO_BAD_ARGUMENT);
    // Shows that the refused calls on the shared record wrote nothing: an applied failure would
    // have left F here.
    EXPECT_EQ(in.state, P);
}

// The delivery states' edge cases, observations and host reports in one table.
TEST(CommandDeliveryStates, EdgeCases) {
    // Chooses the function a row calls, and with it the meaning of `code` and `argument`: an
    // observation and its argument for `observe`, a reported state and its byte count for
    // `report`.
    enum Entry { observe, report };
    struct Row {
        const char* name;
        Entry entry;
        pelko_command_state in;
        uint32_t code;
        uint64_t argument;
        pelko_status status;
        uint32_t state;
        uint64_t written;
    };
    // With a total of 0, a reserve still stops at P, and it takes a write of 0 or a complete to
    // reach X. From 12 of 20, 8 more bytes finish the command while 9 would make 21 and are
    // refused. A record that already holds 21 of 20 is a bad argument, not a refused state,
    // whichever function gets it.
    const Row rows[] = {
        {"total 0: reserve", observe, make(D, 0, 0), PELKO_OBSERVE_RESERVE, 0, PELKO_OK, P, 0},
        {"total 0: write of 0", observe, make(P, 0, 0), PELKO_OBSERVE_WRITE, 0, PELKO_OK, X, 0},
        {"total 0: complete", observe, make(P, 0, 0), PELKO_OBSERVE_COMPLETE, 0, PELKO_OK, X, 0},
        {"write of the remainder", observe, make(P, 12, 20), PELKO_OBSERVE_WRITE, 8, PELKO_OK, X,
         20},
        {"one byte more", observe, make(P, 12, 20), PELKO_OBSERVE_WRITE, 9, PELKO_REFUSED_STATE, 0,
         0},
        {"fail after 10 of 20", observe, make(P, 10, 20), PELKO_OBSERVE_FAIL, 0, PELKO_OK, R, 10},
        {"fail after 0", observe, make(P, 0, 20), PELKO_OBSERVE_FAIL, 0, PELKO_OK, F, 0},
        {"restart of dispatched", observe, make(X, 20, 20), PELKO_OBSERVE_RESTART, 0, PELKO_OK, X,
         20},
        {"confirm pending of uncertain", observe, make(U, 4, 20), PELKO_OBSERVE_CONFIRM, P,
         PELKO_OK, U, 4},
        {"pending reported partial, all written", report, make(P, 0, 20), R, 20,
         PELKO_REFUSED_STATE, 0, 0},
        {"pending reported partial, 5 written", report, make(P, 0, 20), R, 5, PELKO_OK, R, 5},
        {"dispatched reported dispatched", report, make(X, 20, 20), X, 20, PELKO_OK, X, 20},
        {"dispatched reported failed", report, make(X, 20, 20), F, 0, PELKO_REFUSED_STATE, 0, 0},
        {"written above total, observed", observe, make(P, 21, 20), PELKO_OBSERVE_RESTART, 0,
         PELKO_BAD_ARGUMENT, 0, 0},
        {"written above total, reported", report, make(P, 21, 20), U, 21, PELKO_BAD_ARGUMENT, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pelko_command_state out = make(7, 77, 77);
        const pelko_status status =
            row.entry == observe ? pelko_command_observe(&row.in, row.code, row.argument, &out)
                                 : pelko_command_reconcile(&row.in, row.code, row.argument, &out);
        EXPECT_EQ(status, row.status);
        if (row.status == PELKO_OK) {
            EXPECT_EQ(out.state, row.state);
            EXPECT_EQ(out.written, row.written);
            EXPECT_EQ(out.total, row.in.total);
        } else {
            EXPECT_EQ(out.state, 7u); // the caller's record is left as it was
            EXPECT_EQ(out.written, 77u);
        }
    }
}

} // namespace
