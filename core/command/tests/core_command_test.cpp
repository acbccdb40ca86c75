/*
 * Checks the command lifecycle against the real native library and the JSON form of command
 * records. The lifecycle tests chain observe() calls, each working on the value the last one
 * returned, and treat invalidTransition as the expected refusal. The JSON tests start from one
 * minimal sample record, add to it or spoil it, and read it back.
 */
#include "core/base/testing/error_case.h"
#include "core/command/core_command.h"
#include "core/errors/sync_error.h"
#include "core/json/json_error.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using State = CoreCommand::State;
using Observation = CoreCommand::Observation;

// True for invalidTransition alone, so a refusal with another CoreSyncError case does not count.
bool refused(auto&& body) {
    return test_support::errorCaseOf<CoreSyncError>(body) == CoreSyncErrorCase::invalidTransition;
}

TEST(CoreCommand, LifecycleThroughTheCore) {
    const CoreCommand fresh(8);
    EXPECT_EQ(fresh.state, State::draft);
    const auto pending = fresh.observe(Observation::reserve);
    EXPECT_EQ(pending, CoreCommand(State::pending, 0, 8));
    // The argument of a write is the number of bytes added, not a position: 3 and then 5 more
    // reach the total of 8, and the state becomes dispatched.
    const auto written = pending.observe(Observation::write, 3);
    EXPECT_EQ(written.observe(Observation::write, 5), CoreCommand(State::dispatched, 8, 8));
    // 3 + 6 = 9 would pass the total of 8, so the step is refused instead of being cut to fit.
    EXPECT_TRUE(refused([&] { written.observe(Observation::write, 6); }));
    // A restart halfway through a write leaves open how much arrived, hence uncertain and not
    // failed.
    EXPECT_EQ(written.observe(Observation::restart).state, State::uncertain);
    // A confirmed dispatch stands for the whole request, so a receipt save accepts it.
    const auto confirmed = written.observe(Observation::confirm, 2);
    // Confirming lifts the written count from 3 to the full 8.
    EXPECT_EQ(confirmed, CoreCommand(State::dispatched, 8, 8));
    EXPECT_EQ(written.validate(confirmed.state, confirmed.written), confirmed);
    EXPECT_TRUE(refused([&] { written.observe(Observation::confirm, 3); }));
}

TEST(CoreCommand, Validate) {
    const CoreCommand uncertain(State::uncertain, 0, 8);
    EXPECT_EQ(uncertain.validate(State::dispatched, 8), CoreCommand(State::dispatched, 8, 8));
    // Dispatched means that everything was written, so a report of 7 out of 8 contradicts itself.
    EXPECT_TRUE(refused([&] { uncertain.validate(State::dispatched, 7); }));
    const CoreCommand failed(State::failed, 0, 8);
    // A settled state accepts the same report again, so a repeated receipt does no harm, but it
    // cannot turn into another outcome.
    EXPECT_EQ(failed.validate(State::failed, 0), failed);
    EXPECT_TRUE(refused([&] { failed.validate(State::partial, 4); }));
}

TEST(CoreCommand, KnownOperations) {
    EXPECT_TRUE(CoreCommand::isKnownOperation("device.approve"));
    EXPECT_FALSE(CoreCommand::isKnownOperation("session.list"));
    // One letter too many makes the name unknown, which throws; false is kept for real methods
    // that are not commands.
    EXPECT_TRUE(refused([] { CoreCommand::isKnownOperation("device.approves"); }));
    EXPECT_TRUE(refused([] { CoreCommand::isKnownOperation(""); }));
}

TEST(CoreCommand, JsonRejectsUnknownState) {
    // 6 is the first number above uncertain (5), the last valid state.
    const auto value = boost::json::parse(R"({"state":6,"written":0,"total":1})");
    EXPECT_THROW(CoreCommand::fromJSON(value), json::JsonError);
    const auto missing = boost::json::parse(R"({"state":1,"written":0})");
    EXPECT_THROW(CoreCommand::fromJSON(missing), json::JsonError);
}

// A command caught halfway, with 2 of 9 written and no optional member set; tests fill in what
// they need.
CorePendingCommand sample() {
    Bytes host(16, 0x11);
    return CorePendingCommand(*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                              CoreIdentity(host), std::nullopt, "device.approve", Bytes(32, 0xab),
                              CoreCommand(State::pending, 2, 9));
}

TEST(CorePendingCommand, MinimalRecordOmitsOptionalMembers) {
    const auto command = sample();
    const auto value = command.toJSON();
    const auto& object = value.as_object();
    for (const char* absent : {"target", "executable", "accountFailure", "launchFailure"}) {
        EXPECT_FALSE(object.contains(absent)) << absent;
    }
    EXPECT_EQ(object.at("id").as_string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Going through text matters: Boost.JSON parses small integers as signed, while toJSON()
    // stored unsigned ones, so the reader has to accept both kinds.
    EXPECT_EQ(CorePendingCommand::fromJSON(boost::json::parse(boost::json::serialize(value))),
              command);
}

TEST(CorePendingCommand, FullRecordRoundTrips) {
    auto command = sample();
    // A target is three identities of 16 bytes each: host, session and incarnation.
    command.target = CoreSessionTarget(Bytes(48, 0x22));
    command.executable = "/usr/bin/agent";
    command.accountFailure = CoreAccountLoginFailure{"expired", "Session expired"};
    // The negative exit status checks that the sign survives, and the missing reason that a gap
    // between filled members does.
    command.launchFailure = CoreLaunchFailure{"LaunchFailed", -9, "oops", std::nullopt, "retry"};
    const auto text = boost::json::serialize(command.toJSON());
    EXPECT_EQ(CorePendingCommand::fromJSON(boost::json::parse(text)), command);
    // The round trip would still pass if writer and reader were renamed together, so the stored
    // spelling is pinned separately.
    EXPECT_NE(text.find("\"provider_message\""), std::string::npos);
}

TEST(CoreLaunchFailure, OnlyErrorAndExitStatus) {
    const CoreLaunchFailure failure{"Exited", 3, std::nullopt, std::nullopt, std::nullopt};
    const auto object = failure.toJSON().as_object();
    EXPECT_EQ(object.size(), 2u);
    EXPECT_EQ(object.at("error").as_string(), "Exited");
    EXPECT_EQ(object.at("exit_status").as_int64(), 3);
}

TEST(CorePendingCommand, WrongIdentityLengthIsInvalidTarget) {
    auto value = sample().toJSON();
    // These 20 base64 characters decode without error to 20 / 4 * 3 = 15 bytes, one short of an
    // identity, so the length is what fails.
    value.as_object()["host"] = "AAAAAAAAAAAAAAAAAAAA"; // 15 bytes
    try {
        CorePendingCommand::fromJSON(value);
        FAIL();
    } catch (const CoreSyncError& e) {
        // The error is a CoreSyncError and not a JsonError, so callers of fromJSON() have to
        // expect both types.
        EXPECT_EQ(e.errorCase(), CoreSyncErrorCase::invalidTarget);
    }
}

} // namespace
} // namespace pelko
