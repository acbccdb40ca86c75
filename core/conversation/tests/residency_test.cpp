/*
 * Tests the residency wrapper from two sides. Some tests run the real native planner to show
 * budgets, leases and evictions over a sequence of requests. Others replace the step with a
 * scripted one, which shows the exact request sent and lets the test return answers meant to be
 * rejected. The script lives in static members shared between tests, so each use starts with
 * reset().
 */
#include "core/base/testing/error_case.h"
#include "core/conversation/core_residency.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Operation = CoreResidency::Operation;
using Outcome = CoreResidency::Outcome;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Only the session varies, so target('b') and target('c') are two conversations on one host. The
// character must be a hex digit.
CoreSessionTarget target(char session) {
    return CoreSessionTarget(CoreIdentity::fromHex(std::string(32, 'a')),
                             CoreIdentity::fromHex(std::string(32, session)),
                             CoreIdentity::fromHex(std::string(32, '1')));
}

// A planner step that records each request and answers with the scripted result.
struct ScriptedStep {
    // The step is a plain function pointer and can carry no object, so the recorded request and
    // the scripted answer have to be static.
    static inline pelko_residency_request seen{};
    static inline pelko_residency_result answer{};
    static inline pelko_status status = PELKO_OK;
    // The planner state is ignored, so it stays as the constructor's native init left it.
    static pelko_status step(pelko_residency_state*, const pelko_residency_request* request,
                             pelko_residency_result* result) {
        seen = *request;
        *result = answer;
        return status;
    }
    static void reset() {
        // A fill other than zero makes the checks for zeros fail if the step was never called.
        std::memset(&seen, 0xee, sizeof seen);
        std::memset(&answer, 0, sizeof answer);
        status = PELKO_OK;
    }
};

TEST(CoreResidency, ProfilesStartWithTheirBudgets) {
    const struct {
        CoreResidency::Profile profile;
        std::uint64_t bytes;
        std::uint32_t warm;
    } rows[] = {
        {CoreResidency::Profile::desktop, 160 * kMiB, 3},
        {CoreResidency::Profile::phone, 80 * kMiB, 1},
        {CoreResidency::Profile::watch, 40 * kMiB, 0},
    };
    for (const auto& row : rows) {
        CoreResidency residency(row.profile, 9);
        EXPECT_EQ(residency.state().max_bytes, row.bytes);
        EXPECT_EQ(residency.state().max_warm, row.warm);
        EXPECT_EQ(residency.state().lifetime, 9u);
        // A new planner holds no entries and no leases, which shows as an id of 0 in each slot.
        for (const auto& e : residency.state().entries)
            EXPECT_EQ(e.id, 0u);
        for (const auto& l : residency.state().leases)
            EXPECT_EQ(l.id, 0u);
    }
    // 3 is one past watch, the last profile; the cast lets it through so that the native init has
    // to refuse it.
    EXPECT_EQ(errorCaseOf<CoreResidencyError>(
                  [] { CoreResidency(static_cast<CoreResidency::Profile>(3), 1); }),
              CoreResidencyErrorCase::invalid);
    EXPECT_EQ(
        errorCaseOf<CoreResidencyError>([] { CoreResidency(CoreResidency::Profile::desktop, 0); }),
        CoreResidencyErrorCase::invalid);
}

TEST(CoreResidency, PlansThroughTheNativePlanner) {
    // The watch profile has the tightest budget, 40 MiB and no warm entries, so a few small
    // requests reach refusal and eviction.
    CoreResidency residency(CoreResidency::Profile::watch, 5);
    const auto first = residency.plan(Operation::acquire, target('b'), std::nullopt, 30 * kMiB);
    EXPECT_EQ(first.outcome, Outcome::applied);
    EXPECT_FALSE(first.reused);
    // The 5 is the lifetime given to the constructor; the entry and the lease are numbered by the
    // planner.
    EXPECT_EQ(first.token, (CoreResidency::Token{5, 1, 2}));
    EXPECT_EQ(first.activeCount, 1u);
    EXPECT_EQ(first.ownedBytes, 30 * kMiB);
    // Acquiring the same target again shares the entry but adds a lease, so two releases are
    // needed before the entry can go.
    const auto again = residency.plan(Operation::acquire, target('b'), std::nullopt, 30 * kMiB);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.token.entry, first.token.entry);
    // 30 MiB is still leased, and 20 more would make 50, over the 40 MiB budget. A leased entry is
    // not evicted to make room, so the request is refused.
    EXPECT_EQ(residency.plan(Operation::acquire, target('c'), std::nullopt, 20 * kMiB).outcome,
              Outcome::refused);
    EXPECT_EQ(residency.plan(Operation::release, std::nullopt, first.token, 0).leaseCount, 1u);
    const auto last = residency.plan(Operation::release, std::nullopt, again.token, 0);
    // The last lease is gone and this profile keeps no warm entries, so the release evicts the
    // entry at once.
    EXPECT_EQ(last.evicted, std::vector<std::uint64_t>{first.token.entry});
    // A token that was already released gives a stale plan, not an exception.
    EXPECT_EQ(residency.plan(Operation::release, std::nullopt, again.token, 0).outcome,
              Outcome::stale);
    // A refused input leaves the state as it was.
    const pelko_residency_state before = residency.state();
    EXPECT_EQ(errorCaseOf<CoreResidencyError>(
                  [&] { residency.plan(Operation::acquire, std::nullopt, std::nullopt, 1); }),
              CoreResidencyErrorCase::invalid);
    EXPECT_EQ(std::memcmp(&before, &residency.state(), sizeof before), 0);
}

TEST(CoreResidency, RequestsCarryZerosForWhatIsAbsent) {
    ScriptedStep::reset();
    CoreResidency residency(CoreResidency::Profile::desktop, 5, ScriptedStep::step);
    residency.plan(Operation::pressure, std::nullopt, std::nullopt, 0);
    // 48 bytes are the three identities of a target, 16 bytes each.
    const std::array<std::uint8_t, 48> zeros{};
    EXPECT_EQ(ScriptedStep::seen.operation, 3u);
    EXPECT_EQ(std::memcmp(&ScriptedStep::seen.target, zeros.data(), 48), 0);
    EXPECT_EQ(ScriptedStep::seen.lifetime, 0u);
    EXPECT_EQ(ScriptedStep::seen.entry, 0u);
    EXPECT_EQ(ScriptedStep::seen.lease, 0u);

    // The token's lifetime 7 differs from the planner's 5 on purpose: the wrapper passes tokens on
    // unchanged and leaves judging them to the step.
    residency.plan(Operation::resize, target('d'), CoreResidency::Token{7, 8, 9}, 11);
    const auto bytes = target('d').bytes();
    EXPECT_EQ(ScriptedStep::seen.operation, 2u);
    EXPECT_EQ(std::memcmp(&ScriptedStep::seen.target, bytes.data(), 48), 0);
    EXPECT_EQ(ScriptedStep::seen.lifetime, 7u);
    EXPECT_EQ(ScriptedStep::seen.entry, 8u);
    EXPECT_EQ(ScriptedStep::seen.lease, 9u);
    EXPECT_EQ(ScriptedStep::seen.bytes, 11u);
}

TEST(CoreResidency, AnswersOutOfRangeAreInvalid) {
    // Each limit is tested on both sides: 16 evictions and outcome 2 are accepted, 17 and 3 are
    // not. The last row has valid numbers, so its status alone must cause the error.
    const struct {
        const char* what;
        pelko_status status;
        std::uint32_t outcome;
        std::uint32_t evicted;
        bool invalid;
    } rows[] = {
        {"16 evictions", PELKO_OK, 0, 16, false},      {"17 evictions", PELKO_OK, 0, 17, true},
        {"outcome 2", PELKO_OK, 2, 0, false},          {"outcome 3", PELKO_OK, 3, 0, true},
        {"status 3", PELKO_REFUSED_STATE, 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedStep::reset();
        ScriptedStep::status = row.status;
        ScriptedStep::answer.outcome = row.outcome;
        ScriptedStep::answer.evicted_count = row.evicted;
        ScriptedStep::answer.reused = 2; // only 1 means reused
        // All 16 slots are filled, while the plan must hold only as many ids as evicted_count
        // says. The row with 17 is refused before anything is copied.
        for (std::uint32_t i = 0; i < 16; ++i)
            ScriptedStep::answer.evicted[i] = 100 + i;
        CoreResidency residency(CoreResidency::Profile::desktop, 5, ScriptedStep::step);
        // Stays empty when plan() throws, so it is read only in the rows that expect no error.
        std::optional<CoreResidency::Plan> plan;
        const auto error = errorCaseOf<CoreResidencyError>(
            [&] { plan = residency.plan(Operation::pressure, std::nullopt, std::nullopt, 0); });
        EXPECT_EQ(error.has_value(), row.invalid);
        if (!row.invalid) {
            EXPECT_EQ(plan->evicted.size(), row.evicted);
            EXPECT_FALSE(plan->reused);
            EXPECT_EQ(static_cast<std::uint32_t>(plan->outcome), row.outcome);
        }
    }
}

TEST(CoreResidencyError, Texts) {
    const struct {
        CoreResidencyErrorCase errorCase;
        const char* text;
    } rows[] = {
        {CoreResidencyErrorCase::invalid, "Conversation memory could not be managed safely."},
        {CoreResidencyErrorCase::capacity, "Close another conversation to open this one. Saved "
                                           "history and drafts remain available."},
        {CoreResidencyErrorCase::differentStore,
         "This conversation belongs to another local store."},
        {CoreResidencyErrorCase::retired, "This saved conversation view has been closed."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreResidencyError(row.errorCase).description(), row.text);
}

} // namespace
} // namespace pelko
