// The vocabulary the engine sends requests with is the native core's one table; these checks
// hold it to the published list of methods, codes and properties.
#include "core/command/core_command.h"
#include "core/methods/method_vocabulary.h"

#include <array>
#include <gtest/gtest.h>
#include <pelko/envelope.h>
#include <set>
#include <string>

namespace pelko {
namespace {

// One row of the expected list. Rows are filled by position, so the four flags must stay in this
// order: swapping two of them would still compile and quietly change what every row means. The
// flags are separate facts: "project.git" may be retried although it is not sent, and
// "host.storage.reset" is a command that is not sent.
struct ExpectedMethod {
    unsigned code;
    std::string_view name;
    std::string_view family;
    bool sent;
    bool command;
    bool readRetry;
    // True for four rows: repo.status, repo.forge, repo.ship and host.ports. It does not imply a
    // read retry, since repo.ship has none.
    bool nativeBody;
};

// clang-format off
constexpr std::array<ExpectedMethod, 149> kExpected{{
    {0, "hello", "hello", true, false, true, false},
    {1, "stats", "stats", false, false, false, false},
    {2, "host.identity", "host", true, false, false, false},
    {3, "host.observation.read", "host", false, false, false, false},
    {4, "host.observation.subscribe", "host", false, false, false, false},
    {5, "host.observation.unsubscribe", "host", false, false, false, false},
    {6, "relay.status", "relay", true, false, false, false},
    {7, "relay.enable_v2", "relay", true, true, false, false},
    {8, "relay.retire_legacy", "relay", true, true, false, false},
    {9, "host.catalog", "host", true, false, true, false},
    {10, "host.provider", "host", true, false, true, false},
    {11, "host.directories", "host", true, false, true, false},
    {12, "host.models", "host", true, false, true, false},
    {13, "host.accounts.read", "host", true, false, true, false},
    {14, "host.accounts.configure", "host", true, true, false, false},
    {15, "host.accounts.refresh", "host", true, false, true, false},
    {16, "host.accounts.login", "host", true, true, false, false},
    {17, "host.accounts.disconnect", "host", true, true, false, false},
    {18, "host.accounts.cancel", "host", true, true, false, false},
    {19, "device.invite", "device", true, true, false, false},
    {20, "device.invite.revoke", "device", true, true, false, false},
    {21, "device.list", "device", true, false, false, false},
    {22, "device.approve", "device", true, true, false, false},
    {23, "device.revoke", "device", true, true, false, false},
    {24, "device.enroll", "device", true, true, false, false},
    {25, "device.status", "device", true, false, false, false},
    {26, "draft.recipients", "draft", false, false, false, false},
    {27, "draft.list", "draft", false, false, false, false},
    {28, "draft.read", "draft", false, false, false, false},
    {29, "draft.offer", "draft", false, false, false, false},
    {30, "draft.cancel", "draft", false, false, false, false},
    {31, "push.status", "push", true, false, false, false},
    {32, "push.authorize", "push", true, false, false, false},
    {33, "push.register", "push", true, true, false, false},
    {34, "push.disable", "push", true, true, false, false},
    {35, "model.plan", "model", false, false, false, false},
    {36, "command.receipt", "command", true, false, false, false},
    {37, "asset.begin", "asset", true, false, false, false},
    {38, "asset.chunk", "asset", true, false, false, false},
    {39, "asset.finish", "asset", true, false, false, false},
    {40, "asset.import", "asset", true, false, false, false},
    {41, "asset.discard", "asset", true, false, false, false},
    {42, "asset.status", "asset", true, false, false, false},
    {43, "asset.read", "asset", true, false, false, false},
    {44, "project.list", "project", true, false, true, false},
    {45, "project.read", "project", true, false, true, false},
    {46, "project.git", "project", false, false, true, false},
    {47, "session.list", "session", true, false, true, false},
    {48, "session.status", "session", true, false, true, false},
    {49, "session.events", "session", true, false, false, false},
    {50, "session.sync", "session", true, false, false, false},
    {51, "fleet.next", "fleet", true, false, false, false},
    {52, "terminal.snapshot", "terminal", false, false, false, false},
    {53, "session.start", "session", true, false, false, false},
    {54, "session.input", "session", true, false, false, false},
    {55, "session.message", "session", true, false, false, false},
    {56, "session.configure", "session", true, false, false, false},
    {57, "session.message.check", "session", true, false, false, false},
    {58, "session.answer", "session", true, false, false, false},
    {59, "session.approve", "session", true, false, false, false},
    {60, "session.deny", "session", true, false, false, false},
    {61, "session.resume", "session", true, false, false, false},
    {62, "session.activity", "session", true, false, true, false},
    {63, "attention.list", "attention", true, false, true, false},
    {64, "attention.cleared", "attention", true, false, true, false},
    {65, "attention.subscribe", "attention", true, false, false, false},
    {66, "attention.unsubscribe", "attention", false, false, false, false},
    {67, "attention.ack", "attention", true, false, false, false},
    {68, "attention.handled", "attention", true, false, false, false},
    {69, "session.interrupt", "session", true, false, false, false},
    {70, "session.stop", "session", true, false, false, false},
    {71, "session.kill", "session", true, false, false, false},
    {72, "session.resize", "session", true, false, false, false},
    {73, "session.subscribe", "session", true, false, false, false},
    {74, "session.unsubscribe", "session", false, false, false, false},
    {75, "preview.create", "preview", true, false, false, false},
    {76, "preview.revoke", "preview", true, false, false, false},
    {77, "preview.read", "preview", true, false, false, false},
    {78, "preview.status", "preview", false, false, false, false},
    {79, "preview.open", "preview", false, false, false, false},
    {80, "preview.send", "preview", false, false, false, false},
    {81, "preview.close", "preview", false, false, false, false},
    {82, "tunnel.open", "tunnel", false, false, false, false},
    {83, "tunnel.send", "tunnel", false, false, false, false},
    {84, "tunnel.close", "tunnel", false, false, false, false},
    {85, "host.trust.status", "host", false, false, false, false},
    {86, "repo.status", "repo", true, false, true, true},
    {87, "repo.forge", "repo", true, false, true, true},
    {88, "repo.ship", "repo", true, false, false, true},
    {89, "host.ports", "host", true, false, true, true},
    {90, "preview.fetch", "preview", false, false, false, false},
    {91, "host.status", "host", true, false, true, false},
    {92, "host.rename", "host", true, true, false, false},
    {93, "host.pause", "host", true, true, false, false},
    {94, "host.accounts.code", "host", true, true, false, false},
    {95, "host.accounts.route", "host", true, false, true, false},
    {96, "host.worktree_name", "host", true, false, true, false},
    {97, "host.search", "host", true, false, true, false},
    {98, "host.storage.reset", "host", false, true, false, false},
    {99, "push.activity", "push", true, true, false, false},
    {100, "session.permission", "session", true, false, false, false},
    {101, "permission.challenge", "permission", true, false, false, false},
    {102, "presence.report", "presence", true, false, false, false},
    {103, "attention.opened", "attention", true, false, false, false},
    {104, "notification.settings", "notification", false, false, true, false},
    {105, "notification.configure", "notification", false, true, false, false},
    {106, "terminal.watch", "terminal", false, false, false, false},
    {107, "terminal.geometry", "terminal", false, false, false, false},
    {108, "terminal.unwatch", "terminal", false, false, false, false},
    {109, "device.subscribe", "device", false, false, false, false},
    {110, "device.unsubscribe", "device", false, false, false, false},
    {111, "terminal.history", "terminal", false, false, true, false},
    {112, "device.status.subscribe", "device", true, false, false, false},
    {113, "api.list", "api", false, false, true, false},
    {114, "api.describe", "api", false, false, true, false},
    {115, "host.accounts.usage", "host", false, false, false, false},
    {116, "session.unqueue", "session", true, false, false, false},
    {117, "owner.confirmation.list", "owner", true, false, true, false},
    {118, "owner.confirmation.wait", "owner", true, false, false, false},
    {119, "owner.confirmation.confirm", "owner", true, false, false, false},
    {120, "owner.confirmation.decline", "owner", true, false, false, false},
    {121, "owner.app.prove", "owner", true, false, false, false},
    {122, "grant.create", "grant", true, false, false, false},
    {123, "grant.narrow", "grant", false, false, false, false},
    {124, "grant.revoke", "grant", true, false, false, false},
    {125, "grant.list", "grant", true, false, true, false},
    {126, "grant.explain", "grant", true, false, true, false},
    {127, "policy.show", "policy", true, false, true, false},
    {128, "policy.set", "policy", true, false, false, false},
    {129, "contact.invite", "contact", true, true, false, false},
    {130, "contact.accept", "contact", true, true, false, false},
    {131, "contact.approve", "contact", true, true, false, false},
    {132, "contact.reject", "contact", true, true, false, false},
    {133, "contact.list", "contact", true, false, true, false},
    {134, "contact.show", "contact", true, false, true, false},
    {135, "contact.revoke", "contact", true, true, false, false},
    {136, "contact.trust", "contact", true, true, false, false},
    {137, "contact.ask", "contact", true, true, false, false},
    {138, "gateway.issue", "gateway", false, false, false, false},
    {139, "gateway.list", "gateway", false, false, true, false},
    {140, "gateway.revoke", "gateway", false, false, false, false},
    {141, "gateway.decide", "gateway", false, false, false, false},
    {142, "agent.a2a", "agent", false, false, false, false},
    {143, "home.show", "home", true, false, true, false},
    {144, "home.set", "home", true, false, false, false},
    {145, "card.list", "card", true, false, true, false},
    {146, "card.set", "card", true, false, false, false},
    {147, "repo.approve_hooks", "repo", true, true, false, false},
    {148, "fleet.task", "fleet", false, false, false, false},
}};
// clang-format on

TEST(MethodVocabulary, HasEveryMethodOnceWithItsCodeAndProperties) {
    auto all = CoreMethodVocabulary::all();
    // The size must be right before the rows are indexed by code further down, so a mismatch ends
    // the test here.
    ASSERT_EQ(all.size(), 149u);
    // Holds views into the vocabulary's own names, which outlive this test.
    std::set<std::string_view> names;
    for (const auto& method : all) {
        // insert reports false in second when the name is already there, so the message names the
        // exact duplicate, which the total below could not do.
        EXPECT_TRUE(names.insert(method.name).second) << "listed twice: " << method.name;
    }
    EXPECT_EQ(names.size(), 149u);
    // The list has a fixed size of 149, so a surplus row does not compile. A missing one leaves a
    // zeroed row at the end, with code 0 and an empty name, which then fails against "hello".
    for (const auto& expected : kExpected) {
        SCOPED_TRACE(std::string(expected.name));
        // Indexing by code relies on the rows being in code order; the first check below proves it
        // for this row by comparing the code stored in it.
        const auto& method = all[expected.code];
        EXPECT_EQ(method.code, expected.code);
        EXPECT_EQ(method.name, expected.name);
        EXPECT_EQ(method.family, expected.family);
        EXPECT_EQ(method.sent, expected.sent);
        EXPECT_EQ(method.command, expected.command);
        EXPECT_EQ(method.readRetry, expected.readRetry);
        EXPECT_EQ(method.nativeBody, expected.nativeBody);
        // The lookup by name takes another path than the index above, since the core's own
        // function turns the name into a code. Both paths must end at the same row.
        auto found = CoreMethodVocabulary::named(expected.name);
        // Stops here on a miss, because the next line dereferences the result.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->code, expected.code);
    }
}

// Totals over the whole table, as a second check beside the row-by-row one. A method whose
// property changes needs both its row above and the total here updated. The three groups overlap
// and do not cover everything: "hello" counts as sent and as retry, while "stats" counts in none.
TEST(MethodVocabulary, CountsOfSentCommandAndRetryMethods) {
    int sent = 0, command = 0, retry = 0;
    for (const auto& method : CoreMethodVocabulary::all()) {
        // A bool adds as 0 or 1, so each sum counts the methods that have the property.
        sent += method.sent;
        command += method.command;
        retry += method.readRetry;
        // No method may be both. A connection can fail after the request has arrived, and a
        // command sent again could then be carried out twice.
        EXPECT_FALSE(method.command && method.readRetry) << method.name;
    }
    EXPECT_EQ(sent, 107);
    EXPECT_EQ(command, 27);
    EXPECT_EQ(retry, 35);
}

// A lookup must match the whole name byte for byte, with no trimming, case folding or prefix
// match.
TEST(MethodVocabulary, LookupIsExact) {
    // Covers a change of case, a trailing space or dot, a family without its method, one byte too
    // many, and the empty name. "host" is refused because it is only a family, while "hello" and
    // "stats" are families and methods at once.
    const std::array<std::string_view, 8> unknown{
        "Hello",         "hello ",        "hello.", "host", "host.observation.unsubscribex",
        "HOST.IDENTITY", "session.list ", "",
    };
    for (auto name : unknown) {
        EXPECT_FALSE(CoreMethodVocabulary::named(name).has_value()) << name;
    }
    // At 28 bytes this is the longest name in the list. With the x added it is refused above, so
    // the two checks together pin the end of the comparison. "stats" below is among the shortest,
    // at 5 bytes.
    EXPECT_TRUE(CoreMethodVocabulary::named("host.observation.unsubscribe").has_value());
    EXPECT_TRUE(CoreMethodVocabulary::named("stats").has_value());
}

// The check has three outcomes: true for a command, false for a method that is not a command, and
// an exception for a name the vocabulary does not hold. Callers therefore cannot treat a
// misspelled name as a plain no.
TEST(MethodVocabulary, CommandCheckFollowsTheTable) {
    EXPECT_TRUE(CoreCommand::isKnownOperation("device.approve"));
    EXPECT_TRUE(CoreCommand::isKnownOperation("repo.approve_hooks"));
    EXPECT_FALSE(CoreCommand::isKnownOperation("session.input"));
    // The family is called "command", but the method is not a command; the property decides, not
    // the name.
    EXPECT_FALSE(CoreCommand::isKnownOperation("command.receipt"));
    // One letter too many makes the name unknown, which throws instead of returning false. Any
    // exception type is accepted here.
    EXPECT_ANY_THROW(CoreCommand::isKnownOperation("device.approvex"));
}

// The read-recovery check answers from the same table.
TEST(MethodVocabulary, ReadRecoveryCheck) {
    // Passes the name as a pointer and a length, so it needs no terminating zero. The status says
    // whether the question was valid, and the answer itself arrives through allowed.
    auto ask = [](std::string_view name, std::uint32_t failure, std::uint32_t count,
                  std::uint8_t* allowed) {
        return pelko_read_retry_allowed(reinterpret_cast<const std::uint8_t*>(name.data()),
                                        static_cast<std::ptrdiff_t>(name.size()), failure, count,
                                        allowed);
    };
    // Starts at 9, which is neither answer, so the first check shows that the call really wrote
    // its result.
    std::uint8_t allowed = 9;
    // The status is asserted first because allowed carries an answer only when the call succeeds.
    ASSERT_EQ(ask("session.list", 5, 0, &allowed), PELKO_OK);
    EXPECT_EQ(allowed, 1);
    // The same question with a count of 1 is still valid, but the answer turns to no: a read gets
    // a single retry.
    ASSERT_EQ(ask("session.list", 5, 1, &allowed), PELKO_OK);
    EXPECT_EQ(allowed, 0);
    // A count of 2 is an invalid argument, not another no, so the count may only be 0 or 1 here.
    EXPECT_EQ(ask("session.list", 5, 2, &allowed), PELKO_BAD_ARGUMENT);
    // 18 is the first failure class refused; the loop below shows that 0 to 17 are all accepted.
    EXPECT_EQ(ask("session.list", 18, 0, &allowed), PELKO_BAD_ARGUMENT);
    // A name that is unknown, empty or 65 bytes long is an error as well. It must not be confused
    // with a known method that may not be retried.
    EXPECT_EQ(ask("session.lists", 5, 0, &allowed), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(ask("", 5, 0, &allowed), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(ask(std::string(65, 'a'), 5, 0, &allowed), PELKO_BAD_ARGUMENT);
    // A known method without the read-retry property gives a successful call with the answer 0,
    // even for a failure class that would allow a retry.
    ASSERT_EQ(ask("session.input", 5, 0, &allowed), PELKO_OK);
    EXPECT_EQ(allowed, 0);
    // Asks about every method with every valid failure class, 149 times 18 or 2682 questions, so
    // the core's answer cannot drift from the table's readRetry column.
    for (const auto& method : CoreMethodVocabulary::all()) {
        for (std::uint32_t failure = 0; failure <= 17; ++failure) {
            ASSERT_EQ(ask(method.name, failure, 0, &allowed), PELKO_OK) << method.name;
            // Only classes 4, 5 and 6 allow a retry, and only for methods marked for it.
            // "session.list" gets yes for 5 and no for 3 or 7, while "session.input" gets no
            // throughout. With 35 such methods, 105 of the answers are yes.
            bool expected = method.readRetry && failure >= 4 && failure <= 6;
            EXPECT_EQ(allowed != 0, expected) << method.name << " class " << failure;
        }
    }
}

} // namespace
} // namespace pelko
