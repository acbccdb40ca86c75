/*
 * Pins how program status and resume records are read, written and shown. The record tests go
 * through JSON for defaults, clamping and refusals; the display tests build values directly,
 * mostly with the status() helper, and check titles, details, the choice of the primary status and
 * the escaping of characters that could mislead a reader. Tables of named rows drive most checks,
 * so a failure prints the row it came from.
 */
#include "core/json/testing/json_round_trip.h"
#include "core/terminal/program_status.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace pelko {
namespace {

using test_support::expectJsonRefusal;
using test_support::expectJsonRoundTrips;
using test_support::jsonDecode;
using test_support::jsonRoundTrip;
using State = CoreProgramStatus::State;

// Read from its exact keys, each record writes the same keys back in its own order.
TEST(CoreProgramStatusRecords, ExactKeysComeBackUnchanged) {
    // Progress 5 lies inside the clamped range and each key is present, so neither clamping nor
    // defaults can alter a value on the way through.
    expectJsonRoundTrips({
        {"program status", jsonRoundTrip<CoreProgramStatus>,
         R"({"id":"i","state":"blocked","kind":"question","progress":5,"app":"a","title":"t",)"
         R"("message":"m","trusted":true})"},
        {"program resume", jsonRoundTrip<CoreProgramResume>,
         R"({"pid":7,"command":"c","cwd":"w","risk":"destructive","resumable":false,)"
         R"("failed":true,"count":2,"risk_reason":"r"})"},
    });
}

TEST(CoreProgramStatusRecords, DefaultsClampingAndRefusals) {
    // Only state is given, so everything else in the expected value is a default.
    const auto working = jsonDecode<CoreProgramStatus>(R"({"state":"working"})");
    EXPECT_EQ(working,
              CoreProgramStatus("", State::working, std::nullopt, std::nullopt, "", "", "", false));
    // Missing texts are written as empty strings, but kind and progress, which are none, leave no
    // key behind.
    EXPECT_EQ(json::write(working.toJSON()),
              R"({"id":"","state":"working","app":"","title":"","message":"","trusted":false})");
    // Progress is held to 0 through 100 rather than refused: -5 reads as 0 and 250 as 100.
    EXPECT_EQ(jsonDecode<CoreProgramStatus>(R"({"state":"done","progress":-5})").progress, 0);
    EXPECT_EQ(jsonDecode<CoreProgramStatus>(R"({"state":"done","progress":250})").progress, 100);
    // The constructor clamps as well, 101 becoming 100, so a value that never was JSON obeys the
    // same range.
    EXPECT_EQ(CoreProgramStatus("", State::done, std::nullopt, 101, "", "", "", false).progress,
              100);
    // Unlike progress, an unknown state or kind is refused, and the error names the key at fault.
    expectJsonRefusal<CoreProgramStatus>(R"({"state":"paused"})", json::JsonErrorCase::invalidValue,
                                         "state");
    expectJsonRefusal<CoreProgramStatus>(R"({"state":"blocked","kind":"login"})",
                                         json::JsonErrorCase::invalidValue, "kind");
    expectJsonRefusal<CoreProgramStatus>(R"({"id":"x"})", json::JsonErrorCase::missingKey, "state");

    // The JSON has no pid, cwd or count either, yet the refusal names resumable: those three may
    // be missing and it may not.
    expectJsonRefusal<CoreProgramResume>(R"({"command":"c","risk":"normal","failed":false})",
                                         json::JsonErrorCase::missingKey, "resumable");
    const auto resume = jsonDecode<CoreProgramResume>(
        R"({"command":"c","risk":"normal","resumable":true,"failed":false})");
    // An absent count stays none instead of becoming 0, and the written record again has no key
    // for it.
    EXPECT_EQ(resume.count, std::nullopt);
    EXPECT_EQ(json::write(resume.toJSON()),
              R"({"command":"c","risk":"normal","resumable":true,"failed":false})");
}

// The parameters run title, app, message, id, progress, by how often the rows need them, while the
// constructor takes the id first and the app before the title. Kind is left none and trusted
// false.
CoreProgramStatus status(State state, std::string title = "", std::string app = "",
                         std::string message = "", std::string id = "",
                         std::optional<std::int64_t> progress = std::nullopt) {
    return CoreProgramStatus(std::move(id), state, std::nullopt, progress, std::move(app),
                             std::move(title), std::move(message), false);
}

// The title is the first text that is not blank, with the id tried after the others and the
// state's name when all are blank. The detail is the message, then the app, skipping whatever is
// blank or repeats the title: title "Build", message "Build" and app "make" give the detail
// "make".
TEST(CoreProgramStatusDisplay, TitlesAndDetails) {
    const struct {
        const char* name;
        CoreProgramStatus status;
        std::string title;
        std::optional<std::string> detail;
    } rows[] = {
        {"a blank title falls to the app", status(State::working, "   ", "make\n"), "make",
         std::nullopt},
        {"every text empty", status(State::blocked), "Blocked", std::nullopt},
        {"idle", status(State::idle), "Idle", std::nullopt},
        {"clear", status(State::clear, "\u2028\u00a0"), "Clear", std::nullopt},
        {"the id last", status(State::error, "", "", " ", " job-1 "), "job-1", std::nullopt},
        {"a message equal to the title", status(State::done, "Build", "", " Build\n"), "Build",
         std::nullopt},
        {"then the app", status(State::done, "Build", "\tmake", "Build"), "Build", "make"},
        {"a message", status(State::working, "Build", "make", "\u3000Step 2 of 3\u0085"), "Build",
         "Step 2 of 3"},
        {"the message as the title", status(State::working, "", "", "Compiling"), "Compiling",
         std::nullopt},
    };
    // Texts are compared trimmed, and trimming covers Unicode space too: U+3000 and U+0085 around
    // "Step 2 of 3" vanish, and a title of U+2028 and U+00A0 counts as blank.
    for (const auto& row : rows) {
        EXPECT_EQ(row.status.displayTitle(), row.title) << row.name;
        EXPECT_EQ(row.status.displayDetail(), row.detail) << row.name;
    }
}

// The state weighs more than the extras in these rows: a done status with title and progress loses
// to a bare working one, and a titled error with progress loses to a bare blocked one.
TEST(CoreProgramStatusDisplay, PrimaryIsTheFirstOfTheHighestScore) {
    const auto doneWithProgress = status(State::done, "t", "", "", "done", 40);
    const auto working = status(State::working, "", "", "", "working");
    // Placed second in its row, so it can win only by a higher score, not by coming first.
    const auto workingWithProgress = status(State::working, "", "", "", "progress", 5);
    const auto firstBlocked = status(State::blocked, "", "", "", "first");
    const auto secondBlocked = status(State::blocked, "", "", "", "second");
    const auto errorWithTitle = status(State::error, "e", "", "", "error", 1);
    const struct {
        const char* name;
        std::vector<CoreProgramStatus> list;
        std::optional<std::string> id;
    } rows[] = {
        {"working over done with progress and title", {doneWithProgress, working}, "working"},
        {"progress adds", {working, workingWithProgress}, "progress"},
        {"the first of equals", {firstBlocked, secondBlocked}, "first"},
        {"blocked over a titled error with progress", {errorWithTitle, secondBlocked}, "second"},
        {"idle and clear are none", {status(State::idle), status(State::clear, "t")}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto primary = CoreProgramStatus::primary(row.list);
        // The id stands for the whole status, which is why each candidate that can win has an id
        // of its own; no primary at all compares as none.
        EXPECT_EQ(primary ? std::optional<std::string>(primary->id) : std::nullopt, row.id)
            << row.name;
    }
    EXPECT_TRUE(working.isActive());
    EXPECT_FALSE(status(State::idle).isActive());
}

// Only the exact lowercase word counts; a capital letter or a trailing space makes the risk not
// destructive.
TEST(CoreProgramResumeDisplay, DestructiveIsExact) {
    CoreProgramResume resume;
    // The first element spells out its pair type, from which the type of the whole braced list is
    // deduced.
    for (const auto& [risk, destructive] : {std::pair<std::string, bool>{"destructive", true},
                                            {"Destructive", false},
                                            {"normal", false},
                                            {"destructive ", false},
                                            {"", false}}) {
        resume.risk = risk;
        EXPECT_EQ(resume.isDestructive(), destructive) << risk;
    }
}

// Every character that could hide text or reorder what the owner reads is written out; the
// invisible separators and joiners too, which the direction marks alone would let through.
TEST(CoreProgramResumeDisplay, HiddenAndReorderingCharactersAreWrittenOut) {
    const struct {
        const char* text;
        const char* shown;
    } rows[] = {
        {"rm \u202E-rf", "rm \\u{202E}-rf"},
        {"a\tb", "a\\u{0009}b"},
        {"ok \U0001F600", "ok \U0001F600"},
        {"\x1b[2J\x7f", "\\u{001B}[2J\\u{007F}"},
        {"\u0085\u009f\u00a0", "\\u{0085}\\u{009F}\u00a0"},
        {"\u061C\u200E\u200F", "\\u{061C}\\u{200E}\\u{200F}"},
        {"\u202A\u202D\u2066\u2069", "\\u{202A}\\u{202D}\\u{2066}\\u{2069}"},
        {"a\u200Bb", "a\\u{200B}b"},
        {"a\u2060b", "a\\u{2060}b"},
        {"a\uFEFFb", "a\\u{FEFF}b"},
        {"a\u2028b", "a\\u{2028}b"},
        {"a\u2029b", "a\\u{2029}b"},
        {"caf\u00e9 \u4e00", "caf\u00e9 \u4e00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreProgramResume::displayText(row.text), row.shown) << row.text;
    // The command as displayed gets the same escaping as displayText, so isolates around a word
    // become visible.
    CoreProgramResume resume;
    resume.command = "echo \u2066hidden\u2069";
    EXPECT_EQ(resume.displayCommand(), "echo \\u{2066}hidden\\u{2069}");
}

} // namespace
} // namespace pelko
