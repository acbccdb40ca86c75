/*
 * Checks how a status is assembled from a decoded reply and the target that was asked for. Bodies
 * start from one accepted object, are edited, serialized and decoded, and then go to
 * LocalCoreStatus::fromResponse. The table records which kind of failure each edit causes, and the
 * last test checks the values taken over. Some parts come from the decoded response and others
 * from its raw body, so the reply helper supplies both.
 */
#include "core-client/protocol/local_core_status.h"
#include "core-client/protocol/tests/test_support.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_error.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::hex;

// Must name the same digits as the target in statusBody, or even the unedited reply would be
// refused.
const CoreSessionTarget kAsked = test_support::target('a', 'b', 'c');

// Returns a new object on each call, so a caller can edit it freely. Removing target, provider,
// project, state or pending_requests makes the reply a wrong response.
boost::json::object statusBody() {
    return {{"id", "1"},
            {"ok", true},
            {"target", {{"host", hex('a')}, {"session", hex('b')}, {"incarnation", hex('c')}}},
            {"provider", "codex"},
            {"project", "/work/app"},
            {"state", "running"},
            {"pending_requests", boost::json::array{}}};
}

// A reply as the request exchange hands it over: decoded, with its raw body kept.
LocalCoreResponse reply(const boost::json::object& body) {
    // Goes through text so that the real decoder runs, and the same text then serves as the raw
    // body. The two therefore always describe the same reply.
    const std::string text = boost::json::serialize(body);
    LocalCoreResponse response = LocalCoreResponse::decode(asBytes(text));
    response.rawBody = toBytes(text);
    return response;
}

// Turns a step into one word for the table: "ok", the kind of a LocalCoreError, or the domain of
// another Error. Handlers are tried in order, so the more specific one has to stay first for the
// kind to be reported.
std::string outcome(const std::function<void()>& step) {
    try {
        step();
        return "ok";
    } catch (const LocalCoreError& e) {
        return std::string(rawValue(e.kind()));
    } catch (const Error& e) {
        return std::string(e.domain());
    }
}

TEST(LocalCoreStatusTest, AssemblyTable) {
    using Edit = std::function<void(boost::json::object&)>;
    // The same bytes as the asked incarnation in upper case, so the target must still match.
    const std::string upper = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
    // Still 32 valid digits, so it parses, but the last byte is cd and not cc. That makes it a
    // mismatch and not a malformed identity.
    const std::string oneByteOff = std::string(31, 'c') + "d";
    struct Row {
        const char* name;
        Edit edit;
        const char* expected;
    };
    // Failures fall into groups. A mismatched target, a missing required part or a bad setting
    // gives wrongResponse, while malformed nested data keeps the domain of the error it raised. An
    // empty provider is accepted, but a missing or null one is not.
    const Row rows[] = {
        {"as sent", [](auto&) {}, "ok"},
        {"upper-case target", [&](auto& b) { b["target"].as_object()["incarnation"] = upper; },
         "ok"},
        {"one incarnation byte differs",
         [&](auto& b) { b["target"].as_object()["incarnation"] = oneByteOff; }, "wrongResponse"},
        {"no target", [](auto& b) { b.erase("target"); }, "wrongResponse"},
        {"target text of 31 digits",
         [](auto& b) { b["target"].as_object()["session"] = std::string(31, 'b'); },
         "CoreSyncError"},
        {"provider empty", [](auto& b) { b["provider"] = ""; }, "ok"},
        {"provider missing", [](auto& b) { b.erase("provider"); }, "wrongResponse"},
        {"provider null", [](auto& b) { b["provider"] = nullptr; }, "wrongResponse"},
        {"project missing", [](auto& b) { b.erase("project"); }, "wrongResponse"},
        {"state missing", [](auto& b) { b.erase("state"); }, "wrongResponse"},
        {"pending requests missing", [](auto& b) { b.erase("pending_requests"); }, "wrongResponse"},
        {"notifications and queued null",
         [](auto& b) {
             // Null counts as absent for these two lists, unlike for provider.
             b["notifications"] = nullptr;
             b["queued"] = nullptr;
         },
         "ok"},
        {"model of 256 bytes",
         [](auto& b) {
             // 256 bytes is the longest model accepted; the next row, one byte longer, is refused.
             b["settings"] = {{"model", std::string(256, 'm')}};
         },
         "ok"},
        {"model of 257 bytes",
         [](auto& b) {
             b["settings"] = {{"model", std::string(257, 'm')}};
         },
         "wrongResponse"},
        {"empty effort",
         [](auto& b) {
             b["settings"] = {{"effort", ""}};
         },
         "wrongResponse"},
        {"tab in variant",
         [](auto& b) {
             b["settings"] = {{"variant", "a\tb"}};
         },
         "wrongResponse"},
        {"empty settings", [](auto& b) { b["settings"] = boost::json::object{}; }, "ok"},
        {"state_seq without session_state", [](auto& b) { b["state_seq"] = 4; }, "ok"},
        {"session_state with an invalid snapshot",
         [](auto& b) {
             // With session_state present the snapshot is decoded, so the quoted state_seq is an
             // error. In the row above, state_seq alone is ignored.
             b["session_state"] = "idle";
             b["state_seq"] = "4";
         },
         "pelko.json"},
        {"malformed account",
         [](auto& b) {
             b["account"] = {{"source", "shared"}};
         },
         "pelko.json"},
        {"refused command list",
         [](auto& b) {
             // A command list that cannot be accepted fails the whole status; it is not just left
             // out.
             b["commands"] = {{"source", "nobody"}, {"commands", boost::json::array{}}};
         },
         "NoiseError"},
    };
    for (const auto& row : rows) {
        boost::json::object body = statusBody();
        row.edit(body);
        // The reply is built inside the step, so an error from decoding the response is recorded
        // the same way as one from assembling the status.
        EXPECT_EQ(outcome([&] { LocalCoreStatus::fromResponse(reply(body), kAsked); }),
                  row.expected)
            << row.name;
    }
}

// Absent lists and a null program_status both arrive as empty lists, and state_seq without
// session_state gives no canonicalState.
TEST(LocalCoreStatusTest, TakesWhatTheReplyAndItsBodyCarry) {
    boost::json::object body = statusBody();
    body["provider"] = "";
    body["agent_state"] = "thinking";
    body["state_seq"] = 4;
    body["account"] = {{"source", "computer"}};
    body["program_status"] = nullptr;
    body["settings"] = {{"model", "m1"}};
    body["commands"] = {{"source", "claude"},
                        {"commands", boost::json::array{{{"name", "review"}}}}};
    LocalCoreStatus status = LocalCoreStatus::fromResponse(reply(body), kAsked);
    EXPECT_EQ(status.target, kAsked);
    EXPECT_EQ(status.provider, "");
    EXPECT_EQ(status.agentState, "thinking");
    EXPECT_TRUE(status.pendingRequests.empty());
    EXPECT_TRUE(status.notifications.empty());
    EXPECT_TRUE(status.queued.empty());
    EXPECT_TRUE(status.programStatus.empty());
    EXPECT_FALSE(status.canonicalState.has_value());
    ASSERT_TRUE(status.settings.has_value());
    EXPECT_EQ(status.settings->model, "m1");
    ASSERT_TRUE(status.commands.has_value());
    // Stops the test before the index below could reach past an empty list.
    ASSERT_EQ(status.commands->commands.size(), 1u);
    EXPECT_EQ(status.commands->commands[0].name, "review");

    // Without the raw body the parts read from it stay absent.
    LocalCoreResponse bare = reply(body);
    bare.rawBody.reset();
    LocalCoreStatus plain = LocalCoreStatus::fromResponse(bare, kAsked);
    EXPECT_FALSE(plain.commands.has_value());
    // Settings are still there because they come from the decoded response, whereas commands need
    // the raw body.
    EXPECT_EQ(plain.settings, status.settings);
}

} // namespace
} // namespace pelko
