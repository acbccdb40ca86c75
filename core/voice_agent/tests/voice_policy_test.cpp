/*
 * Drives a voice policy through proposing, confirming, saving, reconciling, cancelling and
 * recovering a command, then through target resolution and attention items. Fixture builds the
 * policy with a trace whose observer copies records into a shared vector, so a test can read both
 * the held proposal through current() and the diagnostics a step left. The steps build on each
 * other: propose hands out the value that the later calls take back, and confirm must be given the
 * same content again. Time is passed in as a number, so deadlines are reached by adding to kNow
 * without waiting.
 */
#include "core/base/testing/error_case.h"
#include "core/voice/voice_policy_error.h"
#include "core/voice/voice_tools.h"
#include "core/voice_agent/voice_policy.h"
#include "native/testing/voice_answers_builder.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace pelko {
namespace {

using Case = CoreVoicePolicyError::Case;
using Stage = CoreVoiceProposal::Stage;
using State = CoreCommand::State;

// parse gives an optional that is dereferenced unchecked, so these literals must stay well-formed.
const Uuid kSession = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kPrincipal = *Uuid::parse("22222222-2222-4222-8222-222222222222");
// Milliseconds. Fixture creates its policy at this time, so offsets in the tests count from the
// start of the session.
constexpr std::uint64_t kNow = 5'000'000;

// An empty result equals no Case, so a comparison with a Case cannot pass on it.
template <class Body> std::optional<Case> errorOf(Body&& body) {
    return test_support::errorCaseOf<CoreVoicePolicyError>(std::forward<Body>(body));
}

// Fills the three ids with n, n + 1 and n + 2: 0x30 gives 0x30, 0x31 and 0x32. The values used
// here lie far enough apart that no two targets share an id. Avoid 0, 254 and 255, which leave one
// id all zero, the last two because the cast wraps.
CoreSessionTarget targetOf(std::uint8_t n) {
    CoreSessionTarget t;
    t.host.bytes.fill(n);
    t.session.bytes.fill(static_cast<std::uint8_t>(n + 1));
    t.incarnation.bytes.fill(static_cast<std::uint8_t>(n + 2));
    return t;
}

const Bytes kContext(32, 0x44);

// A policy on a test-driven main executor whose trace keeps what its observer saw.
struct Fixture {
    // The observer holds its own pointer to the vector, not to the fixture, so a record arriving
    // during teardown still has somewhere to go. Member initialisers run before this body, so seen
    // is already set when it is captured.
    explicit Fixture(std::optional<CoreSessionTarget> bound = std::nullopt) {
        auto trace = CoreVoiceTrace::make(
            io.get_executor(), kSession, false,
            [seen = seen](const CoreVoiceTrace::Record& r) { seen->push_back(r); });
        policy =
            CoreVoicePolicy::make(io.get_executor(), kSession, kPrincipal, 3, bound, kNow, trace);
    }
    // The policy goes first, while io is still alive, and io then runs whatever that queued.
    // restart() matters when io has already run out of work, since a stopped context returns from
    // run() at once.
    ~Fixture() {
        policy.reset();
        io.restart();
        io.run();
    }

    CoreVoiceInvocation send() const {
        return coreVoiceInvocation("send", asBytes(R"({"agent":"S1","text":"run the tests"})"));
    }
    // total has to agree with the command saved later: the default 10 pairs with
    // CoreCommand(State::uncertain, 0, 10), and a total of 11 there is refused.
    CoreVoiceProposal propose(std::uint64_t total = 10) {
        return policy->propose(send(), Uuid::random(), target, kContext, total, kNow);
    }
    // Id, host and target come from the proposal, so callers vary only the lifecycle. A test that
    // wants a mismatch changes a field afterwards.
    CorePendingCommand commandFor(const CoreVoiceProposal& p, CoreCommand lifecycle) const {
        return CorePendingCommand(p.id, p.target.host, p.target, "session.send", {}, lifecycle);
    }

    // Declared first so that it is destroyed last, after the policy that was given its executor.
    boost::asio::io_context io;
    std::shared_ptr<std::vector<CoreVoiceTrace::Record>> seen =
        std::make_shared<std::vector<CoreVoiceTrace::Record>>();
    std::shared_ptr<CoreVoicePolicy> policy;
    CoreSessionTarget target = targetOf(0x30);
};

TEST(CoreVoicePolicyTest, CreationRefusesZeroIdsAndDeadlinesThatDoNotFit) {
    boost::asio::io_context io;
    EXPECT_EQ(errorOf([&] {
                  CoreVoicePolicy::make(io.get_executor(), kSession, Uuid(), 1, std::nullopt, 1);
              }),
              Case::invalid);
    EXPECT_EQ(errorOf([&] {
                  CoreVoicePolicy::make(io.get_executor(), kSession, kPrincipal, 1,
                                        CoreSessionTarget(), 1);
              }),
              Case::invalid);
    // A session lasts 900'000 ms and its end must fit in 64 bits. UINT64_MAX - 899'999 + 900'000
    // is one past the range, so creation reports expired instead of wrapping to an early deadline.
    EXPECT_EQ(errorOf([&] {
                  CoreVoicePolicy::make(io.get_executor(), kSession, kPrincipal, 1, std::nullopt,
                                        UINT64_MAX - 899'999);
              }),
              Case::expired);
    io.run();
}

TEST(CoreVoicePolicyTest, ASpokenSendGoesFromProposalToItsReceiptOnce) {
    Fixture f;
    const auto call = f.send();
    const auto p = f.policy->propose(call, Uuid::random(), f.target, kContext, 10, kNow);
    EXPECT_EQ(p.stage, Stage::proposed);
    EXPECT_EQ(p.expiresMilliseconds, kNow + 300'000);
    EXPECT_EQ(f.policy->confirm(p, call.arguments, f.target, kContext, kNow + 1),
              CoreVoiceAction::persist);
    // Already uncertain before the save: from confirmation on, the policy does not claim to know
    // whether the command went out.
    EXPECT_EQ(f.policy->current().state, State::uncertain);
    const auto saved = f.commandFor(p, CoreCommand(State::uncertain, 0, 10));
    // The first save releases the command for dispatch. The same call again yields receiptOnly, so
    // a repeated save does not ask for a second send.
    EXPECT_EQ(f.policy->saved(p, saved), CoreVoiceAction::dispatch);
    EXPECT_EQ(f.policy->saved(p, saved), CoreVoiceAction::receiptOnly);
    f.policy->reconcile(p, f.commandFor(p, CoreCommand(State::dispatched, 10, 10)));
    const auto held = f.policy->current();
    EXPECT_EQ(held.stage, Stage::attempted);
    EXPECT_EQ(held.state, State::dispatched);
    EXPECT_EQ(held.written, 10u);
}

TEST(CoreVoicePolicyTest, TheLargestAnswersTheListAllowsAreProposed) {
    Fixture f;
    const auto call = test_support::voiceAnswersCall(32, 32, test_support::VoiceLabels::escaped);
    // The built arguments are parsed again before propose, so both the parser and the policy have
    // to take a call of this size.
    const auto answer = coreVoiceInvocation("answer", asBytes(call.arguments));
    const auto p = f.policy->propose(answer, Uuid::random(), f.target, kContext, 10, kNow);
    EXPECT_EQ(p.tool, CoreVoiceTool::answer);
    EXPECT_EQ(p.stage, Stage::proposed);
}

TEST(CoreVoicePolicyTest, EveryStepDrainsOneDiagnosticAndASecondDrainAddsNothing) {
    Fixture f;
    const auto p = f.propose();
    ASSERT_EQ(f.seen->size(), 1u);
    const auto& first = f.seen->back();
    EXPECT_EQ(first.stage, CoreVoiceTrace::Stage::core);
    EXPECT_EQ(first.event, CoreVoiceTrace::Event::coreTransition);
    EXPECT_EQ(first.outcome, CoreVoiceTrace::Outcome::succeeded);
    EXPECT_EQ(first.relatedID, p.id);
    EXPECT_EQ(first.value, 1u);
    ASSERT_TRUE(first.core);
    EXPECT_EQ(first.core->operation, CoreVoiceDiagnostic::Operation::propose);
    EXPECT_EQ(first.core->proposalID, p.id);

    // A refused step is drained too, with its status as the code.
    Bytes other = f.send().arguments;
    // Flipping one bit keeps the length, so the refusal rests on the content alone.
    other[5] ^= 1;
    EXPECT_EQ(errorOf([&] { f.policy->confirm(p, other, f.target, kContext, kNow); }),
              Case::unavailable);
    ASSERT_EQ(f.seen->size(), 2u);
    EXPECT_EQ(f.seen->back().outcome, CoreVoiceTrace::Outcome::failed);
    EXPECT_EQ(f.seen->back().code, 7u);
    EXPECT_EQ(f.seen->back().core->operation, CoreVoiceDiagnostic::Operation::confirm);

    // These four calls leave a record each, whether or not they change anything: 2 + 4 = 6. The
    // second cancel returns false and saveFailed throws, yet both count.
    EXPECT_TRUE(f.policy->cancel(p));
    EXPECT_FALSE(f.policy->cancel(p));
    f.policy->recover(p);
    EXPECT_EQ(errorOf([&] { f.policy->saveFailed(p); }), Case::invalid);
    EXPECT_EQ(f.seen->size(), 6u);
    f.policy->drainDiagnostics();
    f.policy->current();
    EXPECT_EQ(f.seen->size(), 6u);
}

TEST(CoreVoicePolicyTest, EngineRefusalsComeBeforeTheCoreAndLeaveTheProposalAlone) {
    Fixture f;
    const auto p = f.propose();
    // The context is 31 bytes, one short of kContext. The confirm below still succeeds, so the
    // refused propose did not displace p.
    EXPECT_EQ(errorOf([&] {
                  f.policy->propose(f.send(), Uuid::random(), f.target, Bytes(31), 10, kNow);
              }),
              Case::invalid);
    ASSERT_EQ(f.policy->confirm(p, f.send().arguments, f.target, kContext, kNow),
              CoreVoiceAction::persist);
    const std::size_t before = f.seen->size();
    // Each differs from the accepted (uncertain, 0, 10) in one value: the state, the written
    // count, then the total.
    const CoreCommand wrong[] = {CoreCommand(State::pending, 0, 10),
                                 CoreCommand(State::uncertain, 1, 10),
                                 CoreCommand(State::uncertain, 0, 11)};
    for (const auto& lifecycle : wrong)
        EXPECT_EQ(errorOf([&] { f.policy->saved(p, f.commandFor(p, lifecycle)); }), Case::invalid);
    auto elsewhere = f.commandFor(p, CoreCommand(State::uncertain, 0, 10));
    elsewhere.target = targetOf(0x60);
    EXPECT_EQ(errorOf([&] { f.policy->saved(p, elsewhere); }), Case::invalid);
    // A malformed proposal makes cancel throw, whereas a well-formed one that can no longer be
    // cancelled makes it return false.
    auto shortDigest = p;
    shortDigest.digest.pop_back();
    EXPECT_EQ(errorOf([&] { f.policy->cancel(shortDigest); }), Case::invalid);
    EXPECT_EQ(f.seen->size(), before);
    EXPECT_EQ(f.policy->current().stage, Stage::awaitingSave);
    // Cancel does not withdraw a confirmed proposal; it stays for saving.
    EXPECT_FALSE(f.policy->cancel(p));
    EXPECT_EQ(f.policy->current().stage, Stage::awaitingSave);
}

TEST(CoreVoicePolicyTest, RecoverWithdrawsTheUnconfirmedAndLeavesTheConfirmedToItsReceipt) {
    Fixture f;
    const auto open = f.propose();
    // The withdrawn proposal stays readable as cancelled but cannot be confirmed, and it does not
    // block the next propose.
    f.policy->recover(open);
    EXPECT_EQ(f.policy->current().stage, Stage::cancelled);
    EXPECT_EQ(
        errorOf([&] { f.policy->confirm(open, f.send().arguments, f.target, kContext, kNow); }),
        Case::stale);

    const auto confirmed = f.propose();
    ASSERT_EQ(f.policy->confirm(confirmed, f.send().arguments, f.target, kContext, kNow),
              CoreVoiceAction::persist);
    // A confirmed command may already have been sent, so recover moves it to attempted instead of
    // cancelling it. Saving or confirming it afterwards yields receiptOnly in place of dispatch or
    // persist.
    f.policy->recover(confirmed);
    EXPECT_EQ(f.policy->current().stage, Stage::attempted);
    EXPECT_EQ(
        f.policy->saved(confirmed, f.commandFor(confirmed, CoreCommand(State::uncertain, 0, 10))),
        CoreVoiceAction::receiptOnly);
    EXPECT_EQ(f.policy->confirm(confirmed, f.send().arguments, f.target, kContext, kNow),
              CoreVoiceAction::receiptOnly);
    // Only its receipt moves it now.
    f.policy->reconcile(confirmed, f.commandFor(confirmed, CoreCommand(State::pending, 4, 10)));
    // The receipt said pending with 4 of 10 written: the count is taken over, but the state is
    // held as uncertain.
    EXPECT_EQ(f.policy->current().state, State::uncertain);
    EXPECT_EQ(f.policy->current().written, 4u);
}

TEST(CoreVoicePolicyTest, ResolveAndAttentionWorkOnTheSameBlock) {
    Fixture f(targetOf(0x30));
    const CoreVoiceCandidate mine(targetOf(0x30), coreVoiceReference(targetOf(0x30)),
                                  {"Codex", "/srv/api", "desk"});
    const CoreVoiceCandidate other(targetOf(0x50), coreVoiceReference(targetOf(0x50)),
                                   {"Claude", "/srv/web", "desk"});
    // Blank text picks the bound target, even though the other candidate is listed first.
    EXPECT_EQ(f.policy->resolve("  ", {other, mine}, kNow), mine);
    EXPECT_EQ(errorOf([&] {
                  f.policy->resolve("claude", {other, mine}, kNow);
              }),
              Case::unavailable);
    // Both candidates carry "desk", and being bound to one of them does not settle the tie.
    EXPECT_EQ(errorOf([&] { f.policy->resolve("desk", {other, mine}, kNow); }), Case::ambiguous);
    // The deadline itself is already too late: 5'000'000 + 900'000 is refused, not just the times
    // after it.
    EXPECT_EQ(errorOf([&] { f.policy->resolve("codex", {mine}, kNow + 900'000); }), Case::expired);
    const std::vector<CoreVoiceCandidate> many(257, mine);
    EXPECT_EQ(errorOf([&] { f.policy->resolve("codex", many, kNow); }), Case::limit);

    const CoreVoiceAttentionGate open{1, 1, 0, false};
    for (std::uint64_t s = 1; s <= 40; ++s) {
        EXPECT_TRUE(
            f.policy->observeAttention({targetOf(0x30), s, CoreVoiceAttention::Kind::question}));
    }
    EXPECT_FALSE(f.policy->observeAttention({targetOf(0x50), 1, CoreVoiceAttention::Kind::failed}));
    // One item per target, the newest.
    const auto listed = f.policy->attention(open, 100);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].sequence, 40u);
    EXPECT_TRUE(f.policy->attention({1, 1, 0, true}, 5).empty());
    // Takes the oldest item, where attention() shows the newest. It only looks: clearing up to 10
    // below still counts 10 items, sequence 1 among them.
    EXPECT_EQ(f.policy->nextAttention(open)->sequence, 1u);
    f.policy->dismissAttention(listed[0]);
    EXPECT_EQ(errorOf([&] { f.policy->dismissAttention(listed[0]); }), Case::invalid);
    EXPECT_EQ(f.policy->clearAttention(targetOf(0x30), 10), 10u);
    // 40 was dismissed and 1 to 10 were cleared, which leaves 11 to 39, so 39 is now the newest.
    EXPECT_EQ(f.policy->attention(open, 0).front().sequence, 39u);
    EXPECT_FALSE(f.policy->observeAttentionQuietly(
        {targetOf(0x30), 41, CoreVoiceAttention::Kind::finished}));
    // Everything resolve and attention did left no diagnostic.
    EXPECT_TRUE(f.seen->empty());
}

TEST(CoreVoicePolicyDeathTest, ACallOffTheMainExecutorStopsTheProgram) {
    // This style runs the test binary afresh for the child instead of carrying on from a fork,
    // which suits a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Fixture f;
    // join() holds the statement open until the other thread has made its call. If current()
    // returned normally, the statement would finish and the test would fail.
    EXPECT_DEATH(
        {
            std::thread other([&] { f.policy->current(); });
            other.join();
        },
        "ran off the main executor");
}

} // namespace
} // namespace pelko
