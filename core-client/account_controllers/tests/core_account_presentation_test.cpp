// The account wording: the detail line's rules in order, balance words, health codes with their
// refusal names, reset and checked lines (en_US, UTC), code labels and provider names.
#include "core-client/account_controllers/core_account_presentation.h"
#include "core-client/protocol_error/refusal_texts.h"
#include "core/platform/strings_table.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Presentation = CoreAccountPresentation;
using Authentication = CoreProviderAccountStatus::Authentication;
using Capacity = CoreProviderQuotaWindow::Capacity;

// Locale and time zone are fixed, so the expected times do not depend on the machine running the
// test.
const Presentation::Where kUS{"en_US", "UTC"};
// 2026-01-06 15:05:00 UTC, a Tuesday.
const json::Date kNow = json::Date::fromUnixSeconds(1767711900.0);

// Negative seconds give a moment before kNow.
json::Date after(double seconds) {
    return json::Date{kNow.secondsSinceReference + seconds};
}

// Observed five minutes before kNow and, by default, fresh for ten minutes after it. A freshFor of
// 0 puts freshUntil exactly at kNow, which the tests below expect to count as stale already.
CoreProviderQuotaWindow window(Capacity capacity, double freshFor = 600) {
    CoreProviderQuotaWindow w;
    w.capacity = capacity;
    w.observedAt = after(-300);
    w.freshUntil = after(freshFor);
    return w;
}

// Sets nothing but the code, so the expected words can come from the code alone.
CoreProviderAccountHealth health(std::uint32_t code) {
    CoreProviderAccountHealth h;
    h.code = code;
    return h;
}

// Rows follow the order of the rules, and several satisfy more than one of them to show which
// wins. The first has a paused account and no status, yet reads "Signing in"; the second has a
// failing health code, yet the pause decides.
TEST(AccountPresentationTest, DetailLineTakesTheFirstRuleThatApplies) {
    CoreProviderAccountReference enabled{"a", "codex-native", "Work", true, false};
    CoreProviderAccountReference paused = enabled;
    paused.enabled = false;
    // Builds a status with the given authentication. The default edit is an empty std::function,
    // which tests false and is skipped. The result is an optional because that is what a row
    // holds.
    auto status = [](Authentication a, std::function<void(CoreProviderAccountStatus&)> edit = {}) {
        CoreProviderAccountStatus s;
        s.authentication = a;
        if (edit)
            edit(s);
        return std::optional(s);
    };
    // Expected both for health code 8 and for an unavailable status.
    const std::string couldNot = "Couldn’t check this account · last saved information shown";
    struct Row {
        const char* why;
        // Points at one of the two locals above, which have to outlive the rows.
        const CoreProviderAccountReference* reference;
        std::optional<CoreProviderAccountStatus> status;
        bool signingIn;
        std::string line;
    } rows[] = {
        {"signing in, even paused", &paused, std::nullopt, true, "Signing in"},
        {"paused with a failing health", &paused,
         status(Authentication::signedIn, [](auto& s) { s.health = health(8); }), false,
         "Paused · new tasks won’t use this account"},
        {"a failing health", &enabled,
         status(Authentication::signedIn, [](auto& s) { s.health = health(8); }), false, couldNot},
        {"health code 0 changes nothing", &enabled,
         status(Authentication::disconnected, [](auto& s) { s.health = health(0); }), false,
         "Not signed in"},
        {"no status", &enabled, std::nullopt, false, "Not signed in"},
        {"identity changed", &enabled, status(Authentication::identityChanged), false,
         "Identity changed · sign in again to verify this account"},
        {"unavailable", &enabled, status(Authentication::unavailable), false, couldNot},
        {"reconnect", &enabled, status(Authentication::reconnectRequired), false,
         "Sign-in needs attention · reconnect this account"},
        {"signed in without windows", &enabled,
         status(Authentication::signedIn, [](auto& s) { s.email = "me@example.com"; }), false,
         "me@example.com · Balance unknown"},
        {"a plan and one fresh available window", &enabled,
         status(Authentication::signedIn,
                [](auto& s) {
                    // With no email the line starts at the plan; a single fresh window with
                    // capacity left reads "Signed in".
                    s.plan = "Pro";
                    s.windows = {window(Capacity::available)};
                }),
         false, "Pro · Signed in"},
        {"a stale window beside an exhausted one", &enabled,
         status(Authentication::signedIn,
                [](auto& s) {
                    // The exhausted window is listed first and is still fresh, yet the stale one
                    // decides the line.
                    s.windows = {window(Capacity::exhausted), window(Capacity::available, 0)};
                }),
         false, "Balance needs a new check"},
        {"an exhausted window", &enabled,
         status(Authentication::signedIn,
                [](auto& s) {
                    // One exhausted window is enough, even listed after an available one.
                    s.windows = {window(Capacity::available), window(Capacity::exhausted)};
                }),
         false, "Usage limit reached"},
        {"paid usage", &enabled,
         status(Authentication::signedIn,
                [](auto& s) {
                    // Shows every part at once, in the order email, plan, balance, paid usage. An
                    // unknown capacity in a fresh window still reads "Signed in".
                    s.email = "me@example.com";
                    s.plan = "Pro";
                    s.windows = {window(Capacity::unknown)};
                    s.paidUsageActive = true;
                }),
         false, "me@example.com · Pro · Signed in · Paid usage active at last check"},
        {"paid usage unknown or false adds nothing", &enabled,
         status(Authentication::signedIn,
                [](auto& s) {
                    // The same kind of window as in the row above. An explicit false adds no paid
                    // part, just as an unset value adds none in the earlier rows.
                    s.windows = {window(Capacity::unknown)};
                    s.paidUsageActive = false;
                }),
         false, "Signed in"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Presentation::detail(*row.reference, row.status, row.signingIn, kNow), row.line)
            << row.why;
}

// Covers the mapping from health code to refusal name, then the words for each code. Codes 2 and 9
// share one name, while 0, 8, 16 and 99 have none.
TEST(AccountPresentationTest, HealthCodesAndTheirRefusalNames) {
    const struct {
        std::uint32_t code;
        std::optional<std::string_view> name;
    } names[] = {
        {0, std::nullopt},
        {1, "ProviderNotReady"},
        {2, "ProviderVersionUnsupported"},
        {3, "ProviderVersionUnavailable"},
        {4, "AccountCredentialBusy"},
        {5, "AccountSecureStorageRequired"},
        {6, "AccountStorage"},
        {7, "ProviderProbeTimeout"},
        {8, std::nullopt},
        {9, "ProviderVersionUnsupported"},
        {10, "AccountIdentityChanged"},
        {11, "AccountReconnectRequired"},
        {16, std::nullopt},
        {99, std::nullopt},
    };
    for (const auto& row : names) {
        EXPECT_EQ(Presentation::refusalCode(row.code), row.name) << row.code;
        if (row.name && row.code != 0) {
            // A named code must read exactly like the refusal of that name, so the two texts
            // cannot drift apart.
            EXPECT_EQ(Presentation::healthWords(health(row.code)),
                      LocalCoreProtocol::refusalText(*row.name))
                << row.code;
        }
    }
    // Codes 12 to 15 are not in the table above; each is expected to have words of its own.
    EXPECT_EQ(Presentation::healthWords(health(12)),
              "Sign-in didn’t finish. Try again when you’re ready.");
    EXPECT_EQ(Presentation::healthWords(health(13)),
              "Your saved sign-in could not be removed. Try again.");
    EXPECT_EQ(Presentation::healthWords(health(14)), "It was canceled.");
    EXPECT_EQ(Presentation::healthWords(health(15)), Presentation::signInUnverified());
    // Code 8 has no refusal name and gets the same sentence the detail line shows.
    EXPECT_EQ(Presentation::healthWords(health(8)),
              "Couldn’t check this account · last saved information shown");
    EXPECT_EQ(Presentation::healthWords(health(6)),
              LocalCoreProtocol::refusalText("AccountStorage"));

    auto h = health(7);
    // A message that is set but empty still takes its place, so its newline stays in front of the
    // log text.
    h.providerMessage = "";
    EXPECT_EQ(Presentation::healthDetails(h, "See the log"), "\nSee the log") << "empty is kept";
    // The reason goes before the message: "Timed out", a newline, then the empty message. The
    // absent second argument adds neither text nor another newline.
    h.reason = "Timed out";
    EXPECT_EQ(Presentation::healthDetails(h, std::nullopt), "Timed out\n");
    EXPECT_EQ(Presentation::healthDetails(health(7), std::nullopt), "");
}

TEST(AccountPresentationTest, ResetAndCheckedLines) {
    // Only the reset time varies between rows; capacity, now, locale and zone stay the same.
    auto resetting = [](std::optional<json::Date> at) {
        CoreProviderQuotaWindow w = window(Capacity::exhausted);
        w.resetsAt = at;
        return Presentation::reset(w, kNow, kUS);
    };
    const struct {
        const char* why;
        std::optional<json::Date> at;
        // Empty when there should be no reset line at all.
        std::optional<std::string> line;
    } rows[] = {
        {"no reset", std::nullopt, std::nullopt},
        {"exactly now", kNow, "Reset time passed · availability needs a new check"},
        {"earlier", after(-60), "Reset time passed · availability needs a new check"},
        {"later today", after(3600), "Resets 4:05\u202fPM"},
        {"tomorrow", after(86'400), "Resets Wed 3:05\u202fPM"},
        {"one second within six days", after(518'399), "Resets Mon 3:04\u202fPM"},
        {"exactly six days", after(518'400), "Resets Jan 12"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(resetting(row.at), row.line) << row.why;

    // window() sets observedAt 300 seconds before kNow, hence the five minutes.
    EXPECT_EQ(Presentation::freshness(window(Capacity::available), kNow, kUS),
              "Checked 5 minutes ago");
    // freshUntil equals kNow here, so the end of the fresh period itself already asks for a new
    // check.
    EXPECT_EQ(Presentation::freshness(window(Capacity::available, 0), kNow, kUS),
              "Checked 5 minutes ago · needs a new check");
}

TEST(AccountPresentationTest, CodeLabelsAndProviderNames) {
    CoreAccountLoginPrompt prompt;
    EXPECT_FALSE(Presentation::codeLabel(prompt)) << "no code expected";
    prompt.expectsCode = true;
    EXPECT_EQ(Presentation::codeLabel(prompt), "Paste the code the page shows");
    // An explicit false gives the same label as leaving secretInput unset; only true changes it to
    // the API key wording.
    prompt.secretInput = false;
    EXPECT_EQ(Presentation::codeLabel(prompt), "Paste the code the page shows");
    prompt.secretInput = true;
    EXPECT_EQ(Presentation::codeLabel(prompt), "API key");

    // Ids with a -native or -api-key ending share the display name of the bare id, and opencode
    // comes back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"codex-native", "Codex"},        {"codex", "Codex"},
        {"claude-native", "Claude Code"}, {"claude", "Claude Code"},
        {"groq-api-key", "Groq"},         {"groq", "Groq"},
        {"opencode", "opencode"},         {"", ""},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(Presentation::providerName(id), name) << id;
}

// Each line is looked up by its own key.
TEST(AccountPresentationTest, EachLineGoesByItsKey) {
    CoreProviderAccountReference enabled{"a", "codex-native", "Work", true, false};
    CoreProviderAccountReference paused = enabled;
    paused.enabled = false;
    auto status = [](Authentication a, std::function<void(CoreProviderAccountStatus&)> edit = {}) {
        CoreProviderAccountStatus s;
        s.authentication = a;
        if (edit)
            edit(s);
        return std::optional(s);
    };
    // Signed in apart from the health code, so the line can only be explained by the health rule.
    auto withHealth = [&](std::uint32_t code) {
        return status(Authentication::signedIn, [code](auto& s) { s.health = health(code); });
    };
    // Capturing by reference works because status() runs the edit before it returns, while windows
    // and paid still exist.
    auto signedIn = [&](std::vector<CoreProviderQuotaWindow> windows, bool paid = false) {
        return status(Authentication::signedIn, [&](auto& s) {
            s.windows = windows;
            if (paid)
                s.paidUsageActive = true;
        });
    };
    // Returns a function instead of the text, so that the wording is looked up when the row is run
    // and not when it is listed. The reference is captured by address and must outlive the rows;
    // the status and the flag are copied.
    auto line = [&](const CoreProviderAccountReference& reference,
                    std::optional<CoreProviderAccountStatus> s, bool signingIn = false) {
        return [&reference, s, signingIn] {
            return Presentation::detail(reference, s, signingIn, kNow);
        };
    };
    CoreAccountLoginPrompt code;
    code.expectsCode = true;
    // Differs from code only in secretInput, which selects the other label.
    CoreAccountLoginPrompt key = code;
    key.secretInput = true;
    // A reset at exactly kNow counts as passed, which gives a fixed sentence with no time to
    // format into it.
    CoreProviderQuotaWindow passed = window(Capacity::available);
    passed.resetsAt = kNow;
    // Pairs a strings table key with a function that makes the line expected to use it.
    const std::pair<const char*, std::function<std::string()>> rows[] = {
        {"g.d0fcc81924438c4aec5b", line(enabled, std::nullopt, true)},
        {"g.64afadb21164b3fd4ee3", line(paused, std::nullopt)},
        {"g.5b719fe786b5ea92ecb1", line(enabled, std::nullopt)},
        {"g.d0c77f072e5cfd79b719", line(enabled, status(Authentication::identityChanged))},
        {"g.701d2010c744e10beb1f", line(enabled, status(Authentication::unavailable))},
        {"g.0aae731dc35810bab3b0", line(enabled, status(Authentication::reconnectRequired))},
        {"g.71d695106072594082cd", line(enabled, signedIn({}))},
        {"g.93077e4900b037ba439f", line(enabled, signedIn({window(Capacity::available, 0)}))},
        {"g.2f17b1ea1c7ea46c96aa", line(enabled, signedIn({window(Capacity::exhausted)}))},
        {"g.73d9b5eea86e07e7365b", line(enabled, signedIn({window(Capacity::available)}))},
        {"g.829f531d0ccc08e438e2", line(enabled, withHealth(12))},
        {"g.98e242bd33a6cdacfffe", line(enabled, withHealth(13))},
        {"g.5f5ea77df15f7d5404a4", line(enabled, withHealth(14))},
        {"g.9495f99fccb2c743c0b1", [&] { return *Presentation::reset(passed, kNow, kUS); }},
        {"g.a7dbb8f2393b6e7dec56", [&] { return *Presentation::codeLabel(key); }},
        {"g.faaf3d63e36e47f4d29d", [&] { return *Presentation::codeLabel(code); }},
    };
    // Each key is given its own name in angle brackets as text. A line that used another key, or
    // its built-in wording, would then differ from what its row expects.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& [id, make] : rows)
        table->set(id, std::string("<") + id + ">");
    // The paid part has a key of its own and is joined to another line, so it is checked
    // separately at the end.
    table->set("g.fbed8d2a0527cccdd959", "<paid>");
    // Has to be installed before any row runs, which is why the rows hold functions.
    platform::ScopedStringsTable installed(table);
    for (const auto& [id, make] : rows)
        EXPECT_EQ(make(), std::string("<") + id + ">") << id;
    // Both parts come from the table, while the dot between them stays the same.
    EXPECT_EQ(line(enabled, signedIn({window(Capacity::available)}, true))(),
              "<g.73d9b5eea86e07e7365b> · <paid>");
}

} // namespace
} // namespace pelko
