// The records' own JSON: defaults, refusals, member order and equality.
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"
#include "core/provider_accounts/account_launch_choice.h"
#include "core/provider_accounts/provider_account_configuration.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;
using test_support::jsonRoundTrip;

// Parsing and decoding are one step here, so a JsonError from either reaches the caller.
template <class T> T read(std::string_view text) {
    return T::fromJSON(json::parse(text));
}

// Gives nullopt when the text decodes and the error's case when it does not, so accepted and
// refused rows can share one table. Function templates are instantiated by record type, which
// gives the table plain function pointers of one signature.
template <class T> std::optional<JsonErrorCase> refusal(std::string_view text) {
    try {
        (void)read<T>(text);
        return std::nullopt;
    } catch (const JsonError& e) {
        return e.errorCase();
    }
}

// Input and expected output are separate texts because the writer fills in defaults, drops unknown
// keys and uses its own member order. An account with three keys comes back with enabled true and
// exclusive_credentials false, and a null flag gives the same defaults as an absent one. The
// revision 18446744073709551615 is the largest 64-bit unsigned value and must come back digit for
// digit, which a path through a double would not allow.
TEST(ProviderAccountConfiguration, DefaultsAndWrittenForm) {
    struct Case {
        const char* name;
        std::string (*roundTrip)(std::string_view);
        const char* text;
        const char* written;
    } cases[] = {
        {"account of three keys", jsonRoundTrip<CoreProviderAccountReference>,
         R"({"id":"a","adapter":"codex-native","label":"A"})",
         R"({"id":"a","adapter":"codex-native","label":"A","enabled":true,"exclusive_credentials":false})"},
        {"null flags", jsonRoundTrip<CoreProviderAccountReference>,
         R"({"id":"a","adapter":"x","label":"A","enabled":null,"exclusive_credentials":null})",
         R"({"id":"a","adapter":"x","label":"A","enabled":true,"exclusive_credentials":false})"},
        {"unknown key ignored", jsonRoundTrip<CoreProviderAccountReference>,
         R"({"future":1,"id":"a","adapter":"x","label":"A","enabled":false,"exclusive_credentials":true})",
         R"({"id":"a","adapter":"x","label":"A","enabled":false,"exclusive_credentials":true})"},
        {"pool defaults", jsonRoundTrip<CoreProviderAccountPool>,
         R"({"id":"p","label":"P","members":["a","b"]})",
         R"({"id":"p","label":"P","members":["a","b"],"projects":[],"default_for_host":false,"allow_unknown_capacity":false})"},
        {"pool in the host's order", jsonRoundTrip<CoreProviderAccountPool>,
         R"({"allow_unknown_capacity":true,"default_for_host":true,"projects":["/srv"],"members":[],"label":"P","id":"p"})",
         R"({"id":"p","label":"P","members":[],"projects":["\/srv"],"default_for_host":true,"allow_unknown_capacity":true})"},
        {"configuration", jsonRoundTrip<CoreProviderAccountConfiguration>,
         R"({"pools":[],"accounts":[{"id":"a","adapter":"x","label":"A"}],"revision":18446744073709551615})",
         R"({"revision":18446744073709551615,"accounts":[{"id":"a","adapter":"x","label":"A","enabled":true,"exclusive_credentials":false}],"pools":[]})"},
    };
    // The comparison is on exact text, so the escaped slash in the pool's project path is part of
    // the expected form.
    for (const auto& c : cases)
        EXPECT_EQ(c.roundTrip(c.text), c.written) << c.name;
}

// A required key that is absent gives missingKey, while one that is present as null gives
// wrongType; only the optional flags treat null as absent. A revision of 18446744073709551616 is
// one past the 64-bit maximum and gives outOfRange, as do negative and fractional numbers. Empty
// members are accepted, so the key is required but its contents are not.
TEST(ProviderAccountConfiguration, Refusals) {
    struct Case {
        const char* name;
        std::optional<JsonErrorCase> (*refusal)(std::string_view);
        const char* text;
        std::optional<JsonErrorCase> expected;
    } cases[] = {
        {"account without label", refusal<CoreProviderAccountReference>,
         R"({"id":"a","adapter":"x"})", JsonErrorCase::missingKey},
        {"null id", refusal<CoreProviderAccountReference>,
         R"({"id":null,"adapter":"x","label":"A"})", JsonErrorCase::wrongType},
        {"number as label", refusal<CoreProviderAccountReference>,
         R"({"id":"a","adapter":"x","label":1})", JsonErrorCase::wrongType},
        {"text as flag", refusal<CoreProviderAccountReference>,
         R"({"id":"a","adapter":"x","label":"A","enabled":"yes"})", JsonErrorCase::wrongType},
        {"pool without members", refusal<CoreProviderAccountPool>, R"({"id":"p","label":"P"})",
         JsonErrorCase::missingKey},
        {"pool with empty members", refusal<CoreProviderAccountPool>,
         R"({"id":"p","label":"P","members":[]})", std::nullopt},
        {"member not a text", refusal<CoreProviderAccountPool>,
         R"({"id":"p","label":"P","members":[1]})", JsonErrorCase::wrongType},
        {"revision -1", refusal<CoreProviderAccountConfiguration>,
         R"({"revision":-1,"accounts":[],"pools":[]})", JsonErrorCase::outOfRange},
        {"revision 1.5", refusal<CoreProviderAccountConfiguration>,
         R"({"revision":1.5,"accounts":[],"pools":[]})", JsonErrorCase::outOfRange},
        {"revision past 64 bits", refusal<CoreProviderAccountConfiguration>,
         R"({"revision":18446744073709551616,"accounts":[],"pools":[]})",
         JsonErrorCase::outOfRange},
        {"faulty account fails the whole", refusal<CoreProviderAccountConfiguration>,
         R"({"revision":1,"accounts":[{"id":"a"}],"pools":[]})", JsonErrorCase::missingKey},
        {"pools missing", refusal<CoreProviderAccountConfiguration>,
         R"({"revision":1,"accounts":[]})", JsonErrorCase::missingKey},
    };
    // The expected value is optional so that the accepted row, a pool with empty members, can
    // stand among the refusals.
    for (const auto& c : cases)
        EXPECT_EQ(c.refusal(c.text), c.expected) << c.name;

    try {
        (void)read<CoreProviderAccountConfiguration>(
            R"({"revision":1,"accounts":[{"id":"a","adapter":"x","label":"A"},{"id":"b","adapter":"x"}],"pools":[]})");
        // Reached when decoding succeeds, which would otherwise let the test pass without looking
        // at a path.
        FAIL();
    } catch (const JsonError& e) {
        // Indexes in the path count from zero: the first account is complete and the second lacks
        // its label, so the fault is at accounts[1].label.
        EXPECT_EQ(e.path(), "accounts[1].label");
    }
}

// Equality takes in the order of a pool's members, so a and b is not the same pool as b and a.
TEST(ProviderAccountConfiguration, Equality) {
    const CoreProviderAccountPool pool{"p", "P", {"a", "b"}, false, false, {}};
    CoreProviderAccountPool reordered = pool;
    reordered.members = {"b", "a"};
    EXPECT_NE(pool, reordered);
    CoreProviderAccountPool projects = pool;
    projects.projects = {"/srv"};
    EXPECT_NE(pool, projects);
    // Built anew from the same values rather than copied, so equality rests on contents.
    EXPECT_EQ(pool, (CoreProviderAccountPool{"p", "P", {"a", "b"}, false, false, {}}));

    const CoreProviderAccountConfiguration a{7, {{"a", "x", "A", true, false}}, {pool}};
    CoreProviderAccountConfiguration b = a;
    b.revision = 8;
    EXPECT_NE(a, b);
    // Starting again from a undoes the changed revision, so the next inequality can come from the
    // account's flag alone.
    b = a;
    b.accounts[0].exclusiveCredentials = true;
    EXPECT_NE(a, b);
}

// The enumerations travel as numbers, and a number outside the range must be refused instead of
// being cast to an enumerator that does not exist. Capacity accepts up to 2 and authentication up
// to 4; 3, -1 and 5 are the neighbours just outside.
TEST(ProviderAccountsSnapshot, EnumerationNumbers) {
    // The percent sign marks the place of the capacity number. It occurs once in the text, so the
    // search for it finds the right spot.
    const std::string window =
        R"({"id":"w","label":"W","capacity":%,"observedAt":0,"freshUntil":1})";
    const auto windowWith = [&](int capacity) {
        // Works on a copy, since the replacement would otherwise use up the placeholder for the
        // next row.
        std::string text = window;
        text.replace(text.find('%'), 1, std::to_string(capacity));
        return text;
    };
    const auto statusWith = [](int authentication) {
        return R"({"id":"a","authentication":)" + std::to_string(authentication) +
               R"(,"subject":"","workspace":"","email":"","plan":"","windows":[]})";
    };
    struct Case {
        std::string text;
        // Chooses which record decodes the text: true for a quota window and its capacity, false
        // for an account status and its authentication.
        bool isWindow;
        std::optional<std::uint32_t> decoded;
    } cases[] = {
        {windowWith(0), true, 0},
        {windowWith(2), true, 2},
        {windowWith(3), true, std::nullopt},
        {windowWith(-1), true, std::nullopt},
        {statusWith(0), false, 0},
        {statusWith(4), false, 4},
        {statusWith(5), false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Stays empty when decoding throws, which is why the handler below has nothing to do: a
        // refusal then compares equal to a row that expects nullopt.
        std::optional<std::uint32_t> got;
        try {
            got = c.isWindow
                      ? static_cast<std::uint32_t>(read<CoreProviderQuotaWindow>(c.text).capacity)
                      : static_cast<std::uint32_t>(
                            read<CoreProviderAccountStatus>(c.text).authentication);
        } catch (const JsonError&) {
        }
        EXPECT_EQ(got, c.decoded) << c.text;
    }
    // The table compares bare numbers; these two checks tie the highest accepted ones to their
    // names, 4 to reconnectRequired and 2 to exhausted.
    EXPECT_EQ(read<CoreProviderAccountStatus>(statusWith(4)).authentication,
              CoreProviderAccountStatus::Authentication::reconnectRequired);
    EXPECT_EQ(read<CoreProviderQuotaWindow>(windowWith(2)).capacity,
              CoreProviderQuotaWindow::Capacity::exhausted);
}

TEST(ProviderAccountsSnapshot, RequiredAndOptionalMembers) {
    // The object is left open so that the checks can either add windows or close it without them.
    const std::string status =
        R"({"id":"a","authentication":0,"subject":"","workspace":"","email":"","plan":"")";
    EXPECT_TRUE(read<CoreProviderAccountStatus>(status + R"(,"windows":[]})").windows.empty());
    // An empty windows array is accepted but a missing one is not, so a sender without windows
    // still has to write the key.
    EXPECT_EQ(refusal<CoreProviderAccountStatus>(status + "}"), JsonErrorCase::missingKey);
    EXPECT_EQ(
        refusal<CoreProviderAccountStatus>(
            R"({"id":"a","authentication":0,"workspace":"","email":"","plan":"","windows":[]})"),
        JsonErrorCase::missingKey);

    // An absent usedBasisPoints must stay distinct from a written 0: the first reads as nullopt,
    // the second as a known usage of zero.
    const auto window = read<CoreProviderQuotaWindow>(
        R"({"id":"w","label":"W","capacity":1,"observedAt":0,"freshUntil":1})");
    EXPECT_EQ(window.usedBasisPoints, std::nullopt);
    EXPECT_EQ(
        read<CoreProviderQuotaWindow>(
            R"({"id":"w","label":"W","usedBasisPoints":0,"capacity":1,"observedAt":0,"freshUntil":1})")
            .usedBasisPoints,
        0u);

    const std::string configuration = R"({"revision":1,"accounts":[],"pools":[]})";
    // This text lacks launchChoices, while statuses and adapters are present and empty, so the
    // refusal is about that one key.
    EXPECT_EQ(refusal<CoreProviderAccountsSnapshot>(R"({"configuration":)" + configuration +
                                                    R"(,"statuses":[],"adapters":[]})"),
              JsonErrorCase::missingKey);
    // This is the smallest snapshot accepted here, with its members in the order they are written,
    // so it can also serve as the expected output.
    const std::string bare = R"({"configuration":)" + configuration +
                             R"(,"statuses":[],"adapters":[],"launchChoices":[]})";
    const auto snapshot = read<CoreProviderAccountsSnapshot>(bare);
    EXPECT_FALSE(snapshot.loginPrompt);
    // The absent login prompt is left out when written; a null in its place would make the texts
    // differ.
    EXPECT_EQ(json::write(snapshot.toJSON()), bare);
}

// The texts are already in written form, with members in the writer's order and the slashes of
// URLs and paths escaped. A new or moved member of one of these records has to be changed here
// too. The two selections show that absent IDs leave no key behind, so a bare selection is just
// its revision.
TEST(ProviderAccountsSnapshot, WrittenWithEveryMember) {
    test_support::expectJsonRoundTrips({
        {"status", jsonRoundTrip<CoreProviderAccountStatus>,
         R"({"id":"a","authentication":1,"subject":"s","workspace":"w","email":"e","plan":"p","observedAt":1.5,"freshUntil":2,"resetCredits":3,"windows":[{"id":"w","label":"W","usedBasisPoints":10,"windowSeconds":18000,"resetsAt":5,"capacity":2,"observedAt":0,"freshUntil":1}],"usageManagementURL":"https:\/\/example.com\/usage","paidUsageActive":false,"health":{"code":17,"operation":4,"recovery":2,"checkedAt":9,"correlation":"c","reason":"timeout","providerMessage":"m"},"executablePath":"\/bin\/x"})"},
        {"adapter", jsonRoundTrip<CoreProviderAccountAdapter>,
         R"({"id":"codex-native","provider":"codex","revision":1,"identity":true,"usage":true,"continuation":false})"},
        {"prompt", jsonRoundTrip<CoreAccountLoginPrompt>,
         R"({"account":"a","url":"https:\/\/example.com\/device","userCode":"ABCD-EFGH","expectsCode":true,"expiresAt":100,"secretInput":false,"attemptID":"t"})"},
        {"choice", jsonRoundTrip<CoreAccountLaunchChoice>,
         R"({"id":"p","label":"P","provider":"codex","isPool":true})"},
        {"selection without account and pool", jsonRoundTrip<CoreAccountLaunchSelection>,
         R"({"revision":3})"},
        {"selection", jsonRoundTrip<CoreAccountLaunchSelection>,
         R"({"accountID":"a","poolID":"p","revision":3})"},
    });
    // isPool has no default: without it, nothing would say whether the choice is an account or a
    // pool.
    EXPECT_EQ(refusal<CoreAccountLaunchChoice>(R"({"id":"p","label":"P","provider":"codex"})"),
              JsonErrorCase::missingKey);
    EXPECT_EQ(refusal<CoreAccountLaunchSelection>(R"({"accountID":"a","revision":-1})"),
              JsonErrorCase::outOfRange);
    // A null accountID reads like an absent one, in contrast to the required texts above, where
    // null is refused.
    EXPECT_EQ(read<CoreAccountLaunchSelection>(R"({"accountID":null,"revision":3})").accountID,
              std::nullopt);
}

// Optional members are compared with their presence as well as their value, for both records.
TEST(ProviderAccountsSnapshot, PromptAndSelectionEquality) {
    // The optional userCode, secretInput and attemptID are set by position: the first two are
    // absent and the attempt is t. The variants below change one member each.
    const CoreAccountLoginPrompt prompt{
        "a",          boost::urls::url("https://example.com/device"),
        std::nullopt, false,
        {100},        std::nullopt,
        "t"};
    auto withSecret = prompt;
    // The prompt holds no secretInput at all, so setting it to false makes the two unequal
    // although neither asks for secret input.
    withSecret.secretInput = false;
    auto otherAttempt = prompt;
    otherAttempt.attemptID = "u";
    auto noAttempt = prompt;
    noAttempt.attemptID.reset();
    auto otherExpiry = prompt;
    otherExpiry.expiresAt = {101};
    EXPECT_EQ(prompt, CoreAccountLoginPrompt(prompt));
    EXPECT_NE(prompt, withSecret);
    EXPECT_NE(prompt, otherAttempt);
    EXPECT_NE(prompt, noAttempt);
    EXPECT_NE(prompt, otherExpiry);

    const CoreAccountLaunchSelection selection{"a", std::nullopt, 3};
    EXPECT_EQ(selection, (CoreAccountLaunchSelection{"a", std::nullopt, 3}));
    EXPECT_NE(selection, (CoreAccountLaunchSelection{"a", std::nullopt, 4}));
    // An absent account and an empty account ID are different selections.
    EXPECT_NE((CoreAccountLaunchSelection{std::nullopt, std::nullopt, 3}),
              (CoreAccountLaunchSelection{"", std::nullopt, 3}));
    // The same ID given as the pool and not as the account must not compare equal, since the two
    // name different things.
    EXPECT_NE(selection, (CoreAccountLaunchSelection{std::nullopt, "a", 3}));
}

} // namespace
} // namespace pelko
