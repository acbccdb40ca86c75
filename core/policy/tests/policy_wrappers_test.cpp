/*
 * Runs the policy wrappers against the real native core and compares their answers with fixed
 * values. The cases concentrate on what the wrappers add: clamping of 64-bit numbers, fallbacks
 * after a refusal, the cut in the number of windows, and optional results. The tests share no
 * state. Several expected values, such as the latest host version and the client limits, come from
 * the core, so a change there shows up here.
 */
#include "core/policy/carrier_policy.h"
#include "core/policy/client_policy.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace pelko {
namespace {

using Policy = CoreClientPolicy;
using namespace std::chrono_literals;

TEST(CoreClientPolicy, SessionWrappers) {
    // Exit status 1 makes the outcome failed and puts the session in the group that needs the
    // user, even with no activity word.
    EXPECT_EQ(
        Policy::groupAndOutcome("saved history", "ended", std::nullopt, 1, Policy::Need::none),
        std::pair(Policy::Group::needsYou, Policy::Outcome::failed));
    EXPECT_EQ(
        Policy::groupAndOutcome("running", "", std::nullopt, std::nullopt, Policy::Need::none),
        std::pair(Policy::Group::working, Policy::Outcome::live));
    // An exit status beyond 32 bits is clamped, never truncated: 2^32 + 143 would read as 143.
    EXPECT_EQ(Policy::groupAndOutcome("ended", "", std::nullopt, (std::int64_t{1} << 32) + 143,
                                      Policy::Need::none)
                  .second,
              Policy::Outcome::failed);
    // With showEndedTurn set, the activity word "finished" wins over the status "running".
    EXPECT_EQ(Policy::activity("running", "", "finished", std::nullopt, Policy::Need::none, true),
              Policy::Activity::finished);
    // An open question makes a running session waiting.
    EXPECT_EQ(
        Policy::activity("running", "", std::nullopt, std::nullopt, Policy::Need::question, false),
        Policy::Activity::waiting);
    // An out-of-range need is refused by the core; the wrapper falls back.
    EXPECT_EQ(Policy::groupAndOutcome("failed", "", std::nullopt, std::nullopt,
                                      static_cast<Policy::Need>(7)),
              std::pair(Policy::Group::idle, Policy::Outcome::live));
}

TEST(CoreClientPolicy, OtherWrappers) {
    EXPECT_EQ(Policy::errorClass("InputLimit"), Policy::ErrorClass::inputLimit);
    // An unknown code and a refused call both give `other`, so this line can't tell the two apart.
    EXPECT_EQ(Policy::errorClass("whatever"), Policy::ErrorClass::other);
    // The braces fill direct, succeeded, state, code and notDispatched in that order. Attempt 9
    // already gets 5000 ms, the same delay as the largest attempt below.
    EXPECT_EQ(Policy::receiptRetryDelay({false, false, "pending", "", false}, 9), 5000ms);
    EXPECT_EQ(Policy::receiptRetryDelay({false, false, "pending", "", false}, 0), 250ms);
    // Here nullopt is the expected answer, no retry, although a refused call would give the same.
    EXPECT_EQ(Policy::receiptRetryDelay({true, false, "failed", "", true}, 0), std::nullopt);
    // Attempts beyond 32 bits clamp to the largest attempt.
    EXPECT_EQ(Policy::receiptRetryDelay({false, false, "pending", "", false}, UINT64_MAX), 5000ms);

    // Each row is observedAt, freshUntil, capacity. At time 50 the second window is no longer
    // fresh, because freshUntil itself is already too late, so the account needs a check. At time
    // 10 both are fresh and the capacity of 2 in the first makes the account limited.
    const std::vector<Policy::Window> windows = {{1, 100, 2}, {1, 50, 0}};
    EXPECT_EQ(Policy::accountState(true, 1, windows, 50), Policy::AccountState::needsCheck);
    EXPECT_EQ(Policy::accountState(true, 1, windows, 10), Policy::AccountState::limited);
    // More than 32 windows: only the first 32 count, so the call is not refused.
    std::vector<Policy::Window> many(40, {1, 100, 0});
    // Index 35 lies past the cut at 32. The windows that count all have capacity 0, so the answer
    // is signedIn; counting this one could change it.
    many[35].capacity = 2;
    EXPECT_EQ(Policy::accountState(true, 1, many, 10), Policy::AccountState::signedIn);
    // observedAt 0 means never observed, and that outweighs a freshUntil still in the future.
    EXPECT_EQ(Policy::windowState({0, 100, 0}, 10), Policy::WindowState::notChecked);
    EXPECT_EQ(Policy::windowState({1, 100, 0}, 10), Policy::WindowState::fresh);
    EXPECT_TRUE(Policy::isValidDisplayName("Studio"));
    EXPECT_FALSE(Policy::isValidDisplayName(" this computer "));
    EXPECT_EQ(CoreDeviceWords::thisDevice.text(), "this Mac");
    EXPECT_EQ(CoreDeviceWords::thisDevice.key, "g.e81868c058fad6dd9954");
    // Translators read the comments as written, the document they point to included.
    EXPECT_EQ(CoreDeviceWords::thisDevice.comment,
              "CoreOnboardingCopy: thisDevice. Every onboarding step's words, in one place "
              "(Docs/Design/Onboarding.md). Apple Watch gets codes from its iPhone, not a camera, "
              "so a few lines change there.");
    EXPECT_EQ(CoreDeviceWords::unlockInstruction.key, "g.eafc771cc1d7532db70e");
    EXPECT_EQ(CoreDeviceWords::unlockInstruction.text(), "Unlock this Mac.");
    EXPECT_EQ(CoreDeviceWords::unlockInstruction.comment,
              "CoreDeviceWords: unlockInstruction. What to do when protected local data or the "
              "Keychain is locked away. The words a message uses for the device it is shown on, so "
              "copy written once reads right everywhere: a Mac is never told to \"unlock this "
              "device\", the iPhone's phrasing.");
}

TEST(CoreCarrierPolicy, Wrappers) {
    // One millisecond under the lowest accepted interval.
    EXPECT_EQ(CoreCarrierPolicy::liveness(999ms), std::nullopt);
    // For an interval of 30 s, quiet is twice and lapse three times that long.
    EXPECT_EQ(CoreCarrierPolicy::liveness(30000ms), (CoreCarrierPolicy::Liveness{60s, 90s}));
    EXPECT_EQ(CoreCarrierPolicy::retryDelay(CoreCarrierPolicy::Retry::attentionMember, 0, 0),
              500ms);
    // The largest attempt must land in the upper half of a 60000 ms cap without overflowing. The
    // checks allow the whole range instead of pinning how `random` picks a value in it.
    const auto late =
        CoreCarrierPolicy::retryDelay(CoreCarrierPolicy::Retry::attentionMember, UINT64_MAX, 7);
    EXPECT_GE(late, 30000ms);
    EXPECT_LE(late, 60000ms);
    EXPECT_EQ(coreExitOutcome(137), CoreExitOutcome::stopped);
    EXPECT_EQ(coreExitOutcome(0), CoreExitOutcome::succeeded);
    EXPECT_EQ(coreExitOutcome(-9), CoreExitOutcome::failed);
    // The low 32 bits of 2^32 are all zero, so a truncated status would read as 0 and count as
    // succeeded.
    EXPECT_EQ(coreExitOutcome((std::int64_t{1} << 32)), CoreExitOutcome::failed);
    EXPECT_EQ(coreProviderKind("codex"), CoreProviderKind::agent);
    EXPECT_EQ(coreProviderKind("terminal"), CoreProviderKind::terminal);
    EXPECT_EQ(coreProviderKind("Codex"), std::nullopt);
    EXPECT_EQ(coreActionVerb(std::nullopt), "approve");
    EXPECT_EQ(coreActionVerb(""), "approve");
    EXPECT_EQ(coreActionVerb("Deny"), "Deny");
    // A long label comes back whole, not shortened.
    EXPECT_EQ(coreActionVerb(std::string(40, 'x')), std::string(40, 'x'));
    // The byte 0xff can't occur in UTF-8. Such a label gives an empty string, not the "approve"
    // used for an empty label, so callers have to expect an empty verb.
    EXPECT_EQ(coreActionVerb("\xff"), "");
    EXPECT_EQ(CoreClientLimits::inviteLifetime(), 600);
    EXPECT_EQ(CoreClientLimits::byteLimit(), 1048576u);
    EXPECT_EQ(CoreClientLimits::limit192(), 192u);
    EXPECT_EQ(CoreClientLimits::limit32(), 32u);
}

TEST(CoreHostVersionCheck, Answers) {
    using C = CoreHostVersionCheck::Compatibility;
    struct Row {
        const char* version;
        std::uint32_t protocol;
        C expected;
    };
    // Host 0.1.0 is older than the latest and may update, while 0.2.0 is newer and still counts as
    // current. The two-part "0.1" requires an update. With version 0.1.1, protocol 0 puts the host
    // behind and protocol 2 puts this client behind.
    for (const auto& row :
         {Row{"0.1.0", 1, C::updateAvailable}, Row{"0.1.1", 1, C::current},
          Row{"0.2.0", 1, C::current}, Row{"0.1", 1, C::updateRequired},
          Row{"0.1.1", 0, C::updateRequired}, Row{"0.1.1", 2, C::applicationUpdateRequired}}) {
        const auto answer = CoreHostVersionCheck::check(row.version, row.protocol);
        // An ASSERT, because the lines below dereference the answer; a nullopt ends the test here.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->compatibility, row.expected) << row.version << "/" << row.protocol;
        // The latest version and build describe what the core knows, so they are the same for
        // every row.
        EXPECT_EQ(answer->latestVersion, "0.1.1");
        EXPECT_EQ(answer->latestBuild, 8u);
    }
}

} // namespace
} // namespace pelko
