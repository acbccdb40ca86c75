/*
 * Checks the launch form as a plain value, without a controller or database. The first tests cover
 * its JSON and stored bytes: which keys are written, what is refused on reading, and that absent
 * and false stay apart. The later ones cover what is derived from a form, namely the effective ACP
 * profile and the session launch. Most cases sit in tables whose `why` text is printed when a row
 * fails.
 */
#include "core-client/new_session/core_launch_form.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace pelko {
namespace {

using Provider = CoreLaunchForm::Provider;

// Collects the names in a set, so the order of the keys plays no part.
std::set<std::string> keysOf(const boost::json::value& value) {
    std::set<std::string> keys;
    for (const auto& member : value.as_object())
        keys.emplace(member.key());
    return keys;
}

// Only the mode varies, since the launch tests turn on whether it matches the mode in the
// settings.
CorePermissionChallenge challenge(std::string mode) {
    return CorePermissionChallenge{std::string(32, 'c'), "I understand", std::move(mode)};
}

// Unset optional fields must be left out altogether: a key written as null would make both the
// values and the key sets differ.
TEST(CoreLaunchFormTest, TheDefaultFormIsWrittenAsItsFiveKeysAndReadsBackEqual) {
    const auto expected =
        boost::json::parse(R"({"provider":"claude","acpProfile":"gemini","executable":"",)"
                           R"("project":"","prompt":""})");
    const boost::json::value written = CoreLaunchForm{}.toJSON();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(keysOf(written), keysOf(expected));
    EXPECT_EQ(CoreLaunchForm::fromJSON(expected), CoreLaunchForm{});
    EXPECT_EQ(CoreLaunchForm::decoded(CoreLaunchForm{}.encoded()), CoreLaunchForm{});
}

// Sets every optional field next to the five required ones. Two flags are set to false on purpose,
// as a writer that skips false values would lose them, and the prompt has curly quotes to cover
// text beyond ASCII.
TEST(CoreLaunchFormTest, EveryFieldSurvivesTheStoredBytes) {
    CoreLaunchForm form;
    form.provider = Provider::opencode;
    form.acpProfile = "goose";
    form.acpProfileSelected = false;
    form.practice = false;
    form.executable = "/usr/bin/agent";
    form.project = "/home/me/app";
    form.prompt = "Fix the build, then “explain” it";
    form.lastPromptMove = Uuid::random();
    form.settings = CoreProviderSettings{"m", "high", "p", "v", "plan"};
    form.configureBeforePrompt = true;
    form.requestedTarget =
        CoreSessionTarget(CoreIdentity::random(), CoreIdentity::random(), CoreIdentity::random());
    form.accountSelection = CoreAccountLaunchSelection{"acct", std::nullopt, 7};
    form.permissionConfirmation = challenge("plan");
    const CoreLaunchForm back = CoreLaunchForm::decoded(form.encoded());
    EXPECT_EQ(back, form);
    // Five required keys and eight optional ones. The count also catches a field that is neither
    // written nor compared, which the equality above would miss.
    EXPECT_EQ(keysOf(form.toJSON()).size(), 13u);
    // The stamp is written in upper case and read in either.
    auto lower = form.toJSON();
    std::string stamp = form.lastPromptMove->string();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values;
    // digits and hyphens pass through unchanged.
    for (char& c : stamp)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Despite its name, `lower` still holds the stamp as toJSON wrote it; the lower-case text goes
    // in on the next line.
    EXPECT_EQ(lower.at("lastPromptMove").as_string(), form.lastPromptMove->string());
    lower.as_object()["lastPromptMove"] = stamp;
    EXPECT_EQ(CoreLaunchForm::fromJSON(lower).lastPromptMove, form.lastPromptMove);
}

// The refused objects each have one defect. The row with unknown keys shows that an extra key is
// ignored and that empty texts, even an empty acpProfile, are accepted.
TEST(CoreLaunchFormTest, RequiredKeysAndProvidersAreCheckedOnReading) {
    struct Case {
        const char* why;
        const char* text;
        bool reads;
    } cases[] = {
        {"no acpProfile", R"({"provider":"claude","executable":"","project":"","prompt":""})",
         false},
        {"an unknown provider",
         R"({"provider":"gpt","acpProfile":"","executable":"","project":"","prompt":""})", false},
        {"a provider in another case",
         R"({"provider":"Claude","acpProfile":"","executable":"","project":"","prompt":""})",
         false},
        {"no prompt", R"({"provider":"acp","acpProfile":"","executable":"","project":""})", false},
        {"a number for a text",
         R"({"provider":"acp","acpProfile":"","executable":1,"project":"","prompt":""})", false},
        {"a text for a flag",
         R"({"provider":"acp","acpProfile":"","executable":"","project":"","prompt":"",)"
         R"("practice":"yes"})",
         false},
        {"a stamp that is no UUID",
         R"({"provider":"acp","acpProfile":"","executable":"","project":"","prompt":"",)"
         R"("lastPromptMove":"later"})",
         false},
        {"unknown keys",
         R"({"provider":"terminal","acpProfile":"","executable":"","project":"","prompt":"",)"
         R"("colour":"blue"})",
         true},
        {"an array", R"([])", false},
    };
    for (const auto& c : cases) {
        // Only an Error counts as a refusal; an exception of another type escapes the loop and
        // fails the test.
        bool read = true;
        try {
            CoreLaunchForm::decoded(toBytes(c.text));
        } catch (const Error&) {
            read = false;
        }
        EXPECT_EQ(read, c.reads) << c.why;
    }
    // Text that breaks off must also surface as an Error and not as some other exception of the
    // JSON parser.
    EXPECT_THROW(CoreLaunchForm::decoded(toBytes("{\"provider\":")), Error);
}

// Absent, false and true are three different answers, so a form with an explicit false differs
// from the default form and has to write its key.
TEST(CoreLaunchFormTest, OptionalFlagsKeepThreeStates) {
    const auto form = CoreLaunchForm::fromJSON(boost::json::parse(
        R"({"provider":"claude","acpProfile":"gemini","executable":"","project":"","prompt":""})"));
    EXPECT_FALSE(form.practice.has_value()) << "absent, not no";
    CoreLaunchForm no;
    no.acpProfileSelected = false;
    EXPECT_NE(no, CoreLaunchForm{});
    EXPECT_TRUE(no.toJSON().as_object().contains("acpProfileSelected"));
    // An empty optional doesn't equal false, so this fails if the flag is lost on the way.
    EXPECT_EQ(CoreLaunchForm::decoded(no.encoded()).acpProfileSelected, false);
}

// The profile counts only for the acp provider and only when it isn't empty. Gemini, the default
// form's profile, also gives way to an executable unless it was selected: with "/bin/agent" and no
// selection the result is none, with an empty executable or a selection of true it is gemini.
// Goose is kept beside an executable without being selected.
TEST(CoreLaunchFormTest, TheEffectiveACPProfile) {
    struct Case {
        const char* why;
        Provider provider;
        const char* profile;
        // Absent and false give the same result beside an executable; only true keeps the proposed
        // profile.
        std::optional<bool> selected;
        const char* executable;
        std::optional<std::string> effective;
    } cases[] = {
        {"the proposed profile with an executable", Provider::acp, "gemini", std::nullopt,
         "/bin/agent", std::nullopt},
        {"the proposed profile, not selected", Provider::acp, "gemini", false, "agent",
         std::nullopt},
        {"the proposed profile, selected", Provider::acp, "gemini", true, "/bin/agent", "gemini"},
        {"the proposed profile without an executable", Provider::acp, "gemini", std::nullopt, "",
         "gemini"},
        {"another profile with an executable", Provider::acp, "goose", std::nullopt, "/bin/agent",
         "goose"},
        {"another provider", Provider::codex, "goose", true, "", std::nullopt},
        {"an empty profile", Provider::acp, "", true, "", std::nullopt},
    };
    for (const auto& c : cases) {
        CoreLaunchForm form;
        form.provider = c.provider;
        form.acpProfile = c.profile;
        form.acpProfileSelected = c.selected;
        form.executable = c.executable;
        EXPECT_EQ(form.effectiveACPProfile(), c.effective) << c.why;
    }
}

// An empty prompt becomes none, and an acp prompt is held back when the agent is configured first;
// codex ignores that flag. Settings go into the launch for claude, codex and opencode, not for acp
// or terminal. A confirmation is passed on only when its mode equals the one in the form's
// settings.
TEST(CoreLaunchFormTest, TheLaunchOfAForm) {
    // The last value is the mode a confirmation has to name; `noMode` has settings but no mode, so
    // no confirmation can match it.
    const CoreProviderSettings plan{"m", std::nullopt, std::nullopt, std::nullopt, "plan"};
    const CoreProviderSettings noMode{"m", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    struct Case {
        const char* why;
        Provider provider;
        const char* prompt;
        std::optional<bool> configureFirst;
        std::optional<CoreProviderSettings> settings;
        std::optional<CorePermissionChallenge> confirmation;
        std::optional<std::string> launchPrompt;
        // These two say whether the row's own settings and confirmation are expected in the
        // launch. In the first row they differ: the confirmation matches the form's settings and
        // is passed on, though the acp launch carries no settings.
        bool launchSettings;
        bool launchConfirmed;
    } cases[] = {
        {"acp configured before its prompt", Provider::acp, "hello", true, plan, challenge("plan"),
         std::nullopt, false, true},
        {"acp with its prompt", Provider::acp, "hello", false, plan, std::nullopt, "hello", false,
         false},
        {"codex without a prompt", Provider::codex, "", std::nullopt, plan, std::nullopt,
         std::nullopt, true, false},
        {"codex with a prompt", Provider::codex, "hello", true, plan, std::nullopt, "hello", true,
         false},
        {"terminal", Provider::terminal, "ls", std::nullopt, plan, std::nullopt, "ls", false,
         false},
        {"a confirmation of the settings' mode", Provider::claude, "", std::nullopt, plan,
         challenge("plan"), std::nullopt, true, true},
        {"a confirmation of another mode", Provider::claude, "", std::nullopt, plan,
         challenge("bypass"), std::nullopt, true, false},
        {"a confirmation without settings", Provider::claude, "", std::nullopt, std::nullopt,
         challenge("plan"), std::nullopt, false, false},
        {"a confirmation of settings without a mode", Provider::opencode, "", std::nullopt, noMode,
         challenge("plan"), std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        CoreLaunchForm form;
        form.provider = c.provider;
        // Set on every row, so the check of the arguments also shows that a profile left in the
        // form adds nothing for other providers.
        form.acpProfile = "qwen-code";
        form.executable = "/bin/agent";
        form.project = "/srv/app";
        form.prompt = c.prompt;
        form.configureBeforePrompt = c.configureFirst;
        form.settings = c.settings;
        form.permissionConfirmation = c.confirmation;
        // Expected unchanged in every row, terminal included.
        form.accountSelection = CoreAccountLaunchSelection{std::nullopt, "pool", 3};
        const CoreSessionLaunch launch = form.sessionLaunch();
        EXPECT_EQ(launch.provider, c.provider) << c.why;
        EXPECT_EQ(launch.executable, "/bin/agent") << c.why;
        EXPECT_EQ(launch.project, "/srv/app") << c.why;
        EXPECT_EQ(launch.prompt, c.launchPrompt) << c.why;
        EXPECT_EQ(launch.settings, c.launchSettings ? c.settings : std::nullopt) << c.why;
        EXPECT_EQ(launch.confirmed, c.launchConfirmed ? c.confirmation : std::nullopt) << c.why;
        EXPECT_EQ(launch.accountSelection, form.accountSelection) << c.why;
        const std::vector<std::string> arguments =
            c.provider == Provider::acp ? std::vector<std::string>{"--acp", "--experimental-skills"}
                                        : std::vector<std::string>{};
        EXPECT_EQ(launch.arguments, arguments) << c.why;
        // The form never sets practice, so an absent flag has to come out as false here.
        EXPECT_FALSE(launch.practice) << c.why;
        EXPECT_TRUE(launch.startDefaults) << c.why;
    }
}

// The default profile beside an unselected executable has no effective profile, yet its "--acp"
// argument is still passed. A profile the form doesn't know adds no arguments.
TEST(CoreLaunchFormTest, ArgumentsFollowTheStoredProfileAndPracticeTakesOnlyThePrompt) {
    CoreLaunchForm form;
    form.provider = Provider::acp;
    form.executable = "/bin/agent";
    EXPECT_EQ(form.effectiveACPProfile(), std::nullopt);
    EXPECT_EQ(form.sessionLaunch().arguments, std::vector<std::string>{"--acp"})
        << "the stored profile, not the effective one";
    form.acpProfile = "not-a-known-agent";
    EXPECT_TRUE(form.sessionLaunch().arguments.empty());

    form.practice = true;
    form.prompt = "";
    // Provider, executable, profile and target are all still set here, so comparing whole launches
    // shows that none of them reaches a practice launch.
    form.requestedTarget =
        CoreSessionTarget(CoreIdentity::random(), CoreIdentity::random(), CoreIdentity::random());
    EXPECT_EQ(form.sessionLaunch(), CoreSessionLaunch::practiceLaunch(""));
}

} // namespace
} // namespace pelko
