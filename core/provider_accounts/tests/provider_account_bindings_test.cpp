// The command bodies as the native builders write them from the application's values.
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"
#include "core/provider_accounts/provider_account_bindings.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using Bindings = CoreProviderAccountBindings;
using Action = CoreProviderAccountBindings::Action;

// The lowercase text is parsed here, while the expected bodies hold kCommandText in uppercase, so
// the comparisons also pin the case in which a command ID is written. The optional is dereferenced
// during static initialisation, so this literal has to stay a valid UUID.
const Uuid kCommand = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
const std::string kCommandText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

std::string text(const Bytes& bytes) {
    return toString(bytes);
}

// Turns a builder's outcome into a value a table can hold: nullopt when it returned a body,
// otherwise the case of the NoiseError it threw. An exception of another type passes through and
// fails the test.
std::optional<NoiseErrorCase> refusal(const std::function<Bytes()>& build) {
    try {
        (void)build();
        return std::nullopt;
    } catch (const NoiseError& e) {
        return e.errorCase();
    }
}

// Makes accounts named acct0, acct1 and so on, enabled and without exclusive credentials, and
// leaves the pools empty. The default revision of 7 is the expected_revision in the configure body
// below, so changing it breaks that text.
CoreProviderAccountConfiguration configuration(std::size_t accounts, std::uint64_t revision = 7) {
    CoreProviderAccountConfiguration out;
    out.revision = revision;
    for (std::size_t i = 0; i < accounts; ++i)
        out.accounts.push_back(
            {"acct" + std::to_string(i), "claude-native", "Account", true, false});
    return out;
}

// The numbers 0 to 4 are actions and 5 is the first one past the end. 0xffffffff is what -1
// becomes as an unsigned 32-bit number, so a negative value from a caller must also give nullopt
// and not some action.
TEST(ProviderAccountBindings, ActionNumbers) {
    EXPECT_EQ(Bindings::actionFromNumber(0), Action::refresh);
    EXPECT_EQ(Bindings::actionFromNumber(4), Action::deviceLogin);
    EXPECT_EQ(Bindings::actionFromNumber(5), std::nullopt);
    EXPECT_EQ(Bindings::actionFromNumber(0xffffffffu), std::nullopt);
}

// Refresh carries the command ID just as id, while the other commands repeat it as command_id.
// Device login has no op of its own: it is the login op with device_code added.
TEST(ProviderAccountBindings, BodiesCarryTheCommandID) {
    const std::string id = kCommandText;
    // The shared opening stops after a comma, so a case that uses it has to continue with the op
    // member and close the object itself.
    const std::string both = R"({"id":")" + id + R"(","command_id":")" + id + R"(",)";
    struct Case {
        const char* name;
        std::function<Bytes()> build;
        std::string body;
    } cases[] = {
        {"refresh", [] { return Bindings::actionCommand(Action::refresh, "work", kCommand); },
         R"({"id":")" + id + R"(","op":"host.accounts.refresh","account_id":"work"})"},
        {"login", [] { return Bindings::actionCommand(Action::login, "work", kCommand); },
         both + R"("op":"host.accounts.login","account_id":"work"})"},
        {"device login",
         [] { return Bindings::actionCommand(Action::deviceLogin, "work", kCommand); },
         both + R"("op":"host.accounts.login","account_id":"work","device_code":true})"},
        {"disconnect", [] { return Bindings::actionCommand(Action::disconnect, "work", kCommand); },
         both + R"("op":"host.accounts.disconnect","account_id":"work"})"},
        {"cancel", [] { return Bindings::actionCommand(Action::cancel, "work", kCommand); },
         both + R"("op":"host.accounts.cancel","account_id":"work"})"},
        {"cancel login", [] { return Bindings::cancelLoginCommand("work", "att_9", kCommand); },
         both + R"("op":"host.accounts.cancel","account_id":"work","login_attempt":"att_9"})"},
        {"code", [] { return Bindings::codeCommand("XYZ", "work", std::nullopt, kCommand); },
         both + R"("op":"host.accounts.code","account_id":"work","data":"XYZ"})"},
        {"code with attempt",
         [] { return Bindings::codeCommand("XYZ", "work", std::string_view("att_9"), kCommand); },
         both +
             R"("op":"host.accounts.code","account_id":"work","data":"XYZ","login_attempt":"att_9"})"},
        {"configure",
         [] {
             auto c = configuration(1);
             // This differs from the value the helper sets, so the expected text shows the
             // account's own flag being written and not a default.
             c.accounts[0].exclusiveCredentials = true;
             // The two flags differ so that a swap would show: the first is
             // allow_unknown_capacity, false, and the second default_for_host, true. The body
             // writes the project path with plain slashes, unlike the records' own JSON, which
             // escapes them.
             c.pools.push_back({"team", "Team", {"acct0"}, false, true, {"/srv/app"}});
             return Bindings::configureCommand(c, kCommand);
         },
         both +
             R"("op":"host.accounts.configure","account_configuration":{"expected_revision":7,"accounts":[{"id":"acct0","adapter":"claude-native","label":"Account","enabled":true,"exclusive_credentials":true}],"pools":[{"id":"team","label":"Team","members":["acct0"],"allow_unknown_capacity":false,"default_for_host":true,"projects":["/srv/app"]}]}})"},
    };
    // Bodies are compared as text and not as parsed JSON, so member order and spacing are part of
    // what is checked.
    for (const auto& c : cases)
        EXPECT_EQ(text(c.build()), c.body) << c.name;
}

// The rows stand in pairs around the limits: 512 and 513 characters of code, 64 and 65 of an ID,
// 32 and 33 accounts. An attempt of nullopt is accepted and left out, but one that is present and
// empty is malformed.
TEST(ProviderAccountBindings, Refusals) {
    // The rows capture both strings by reference, so they must be declared before the table and
    // live until the loop has run the builders.
    const std::string longID(65, 'a');
    const std::string longestID(64, 'a');
    struct Case {
        const char* name;
        std::function<Bytes()> build;
        std::optional<NoiseErrorCase> refused;
    } cases[] = {
        {"code without attempt",
         [] { return Bindings::codeCommand("k3y!", "work", std::nullopt, kCommand); },
         std::nullopt},
        {"code with an empty attempt",
         [] { return Bindings::codeCommand("key", "work", std::string_view(), kCommand); },
         NoiseErrorCase::malformed},
        {"code with a space",
         [] { return Bindings::codeCommand("a b", "work", std::nullopt, kCommand); },
         NoiseErrorCase::malformed},
        {"empty code", [] { return Bindings::codeCommand("", "work", std::nullopt, kCommand); },
         NoiseErrorCase::malformed},
        {"512 characters",
         [] {
             // The tilde is the last printable ASCII character, so this row covers the longest
             // code and the top of the printable range at once.
             return Bindings::codeCommand(std::string(512, '~'), "work", std::nullopt, kCommand);
         },
         std::nullopt},
        {"513 characters",
         [] {
             return Bindings::codeCommand(std::string(513, 'x'), "work", std::nullopt, kCommand);
         },
         NoiseErrorCase::malformed},
        {"64-character account",
         [&] { return Bindings::actionCommand(Action::login, longestID, kCommand); }, std::nullopt},
        {"65-character account: refresh",
         [&] { return Bindings::actionCommand(Action::refresh, longID, kCommand); },
         NoiseErrorCase::malformed},
        {"65-character account: device login",
         [&] { return Bindings::actionCommand(Action::deviceLogin, longID, kCommand); },
         NoiseErrorCase::malformed},
        {"65-character account: cancel login",
         [&] { return Bindings::cancelLoginCommand(longID, "att", kCommand); },
         NoiseErrorCase::malformed},
        {"65-character attempt: cancel login",
         [&] { return Bindings::cancelLoginCommand("work", longID, kCommand); },
         NoiseErrorCase::malformed},
        {"65-character account: code",
         [&] { return Bindings::codeCommand("key", longID, std::nullopt, kCommand); },
         NoiseErrorCase::malformed},
        {"65-character account: configure",
         [&] {
             auto c = configuration(1);
             // The ID limit has to hold inside a configuration as well as for an ID passed as an
             // argument. The rest of this configuration is acceptable, so the ID alone causes the
             // refusal.
             c.accounts[0].id = longID;
             return Bindings::configureCommand(c, kCommand);
         },
         NoiseErrorCase::malformed},
        {"32 accounts", [] { return Bindings::configureCommand(configuration(32), kCommand); },
         std::nullopt},
        {"33 accounts", [] { return Bindings::configureCommand(configuration(33), kCommand); },
         NoiseErrorCase::malformed},
        {"configuration over 32,768 bytes",
         [] {
             auto c = configuration(2);
             // The label alone is longer than 32,768 bytes, so the body passes the limit however
             // little the other members add. Two accounts are well below 32, which keeps the
             // account count out of the result.
             c.accounts[0].label = std::string(33000, 'L');
             return Bindings::configureCommand(c, kCommand);
         },
         NoiseErrorCase::malformed},
        {"unknown adapter",
         [] {
             auto c = configuration(1);
             // The adapter is checked against known names: the same configuration with
             // claude-native is accepted elsewhere in these tests.
             c.accounts[0].adapter = "nobody";
             return Bindings::configureCommand(c, kCommand);
         },
         NoiseErrorCase::malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.build), c.refused) << c.name;
}

// The revision of the configuration that was read goes out as expected_revision, here 7. The name
// revision belongs to the record's own JSON and must not appear in the command as well.
TEST(ProviderAccountBindings, ConfigureSendsTheRevisionItReadAsExpected) {
    const auto body = json::parse(text(Bindings::configureCommand(configuration(1, 7), kCommand)));
    const auto& config = body.at("account_configuration").as_object();
    EXPECT_EQ(config.at("expected_revision"), 7);
    EXPECT_FALSE(config.contains("revision"));
}

// This overload works in buffers the caller owns, which lets the test look at them after the call
// has returned or thrown.
TEST(ProviderAccountBindings, CodeCommandWipesItsBuffers) {
    // A buffer of size zero also counts as all zero, because all_of is true for an empty range.
    const auto allZero = [](const std::vector<std::uint8_t>& buffer) {
        return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; });
    };
    const std::string secret = "sk-SECRET-KEY-0123456789";
    for (const auto& attempt :
         {std::optional<std::string_view>(), std::optional<std::string_view>("att_1")}) {
        // Fresh buffers for each attempt keep one round's contents from influencing the next.
        Bindings::CommandBuffers buffers;
        const Bytes body = Bindings::codeCommand(secret, "work", attempt, kCommand, buffers);
        // The secret must be in the returned body; this shows that the builder really handled it
        // before the working buffers are checked for zeros.
        EXPECT_NE(text(body).find(secret), std::string::npos);
        EXPECT_TRUE(allZero(buffers.arena));
        EXPECT_TRUE(allZero(buffers.output));
    }
    // A refusal after the builder has written part of its work leaves nothing either.
    Bindings::CommandBuffers buffers;
    // The space makes the attempt malformed while the code and account are acceptable, so the
    // refusal comes from the last text passed in.
    EXPECT_THROW((void)Bindings::codeCommand(secret, "work", std::string_view("bad attempt"),
                                             kCommand, buffers),
                 NoiseError);
    EXPECT_TRUE(allZero(buffers.arena));
    EXPECT_TRUE(allZero(buffers.output));
}

} // namespace
} // namespace pelko
