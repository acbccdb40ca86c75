// The replacement view's words: the step titles, the track for every phase with and without a
// failure, the primary actions, the review sheet's points and the Copy Details text.

#include "host-installation/replacement/host_replacement_words.h"
#include "host-installation/replacement_records/testing/host_replacement_fixtures.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Words = HostReplacementWords;
using Phase = HostReplacementRecord::Phase;
using Step = Words::Step;
using State = Words::StepState;

// Pairs each step with the exact words shown for it, so a changed title has to be changed here
// too.
TEST(HostReplacementWords, StepTitles) {
    const std::pair<Step, std::string> cases[] = {{Step::review, "Review setup"},
                                                  {Step::create, "Create"},
                                                  {Step::install, "Install"},
                                                  {Step::start, "Start"},
                                                  {Step::ready, "Ready"}};
    for (const auto& [step, title] : cases)
        EXPECT_EQ(Words::title(step), title);
}

TEST(HostReplacementWords, TheTrackOfEveryPhase) {
    // One letter per state keeps the table below readable as five-column rows, one column per step
    // in the order of kSteps.
    constexpr State D = State::done, N = State::current, U = State::upcoming;
    struct Case {
        Phase phase;
        std::array<State, 5> states; // with "now" as current
    };
    // The rows are written for the case without a failure. The first four phases each have one N,
    // which moves one column right per phase. Ready and dismissed have no N, so a failure has
    // nothing to mark and both runs must give the same track.
    const Case cases[] = {
        {Phase::reviewed, {N, U, U, U, U}},   {Phase::creating, {D, N, U, U, U}},
        {Phase::installing, {D, D, N, U, U}}, {Phase::starting, {D, D, D, N, U}},
        {Phase::ready, {D, D, D, D, D}},      {Phase::dismissed, {U, U, U, U, U}},
    };
    for (const auto& c : cases) {
        for (bool failed : {false, true}) {
            SCOPED_TRACE(std::string(rawValue(c.phase)) + (failed ? " failed" : ""));
            const auto track = Words::steps(c.phase, failed);
            for (std::size_t i = 0; i < 5; ++i) {
                EXPECT_EQ(track[i].first, Words::kSteps[i]);
                // Groups as (state is N and failed) ? failed : state, so a failure replaces the
                // current step alone. For creating the track D N U U U becomes done, failed,
                // upcoming, upcoming, upcoming.
                const State expected = c.states[i] == N && failed ? State::failed : c.states[i];
                EXPECT_EQ(track[i].second, expected) << i;
            }
        }
    }
}

TEST(HostReplacementWords, PrimaryActions) {
    // The three phases under way share one action, since each resumes the same operation. The two
    // closed phases must give no action at all, which differs from an empty string.
    const std::pair<Phase, std::optional<std::string>> cases[] = {
        {Phase::reviewed, "Create and Start"},
        {Phase::creating, "Continue Replacement"},
        {Phase::installing, "Continue Replacement"},
        {Phase::starting, "Continue Replacement"},
        {Phase::ready, std::nullopt},
        {Phase::dismissed, std::nullopt}};
    for (const auto& [phase, action] : cases)
        EXPECT_EQ(Words::action(phase), action) << rawValue(phase);
}

TEST(HostReplacementWords, ThePointsNameTheComputerAndNoIdentifier) {
    const auto points = Words::points("Ana’s Mac");
    // Index 2 is left out because that point does not name the computer; its full text is compared
    // below instead.
    for (std::size_t i : {0u, 1u, 3u})
        EXPECT_NE(points[i].find("Ana’s Mac"), std::string::npos) << points[i];
    EXPECT_EQ(points[2],
              "Old sessions and unconfirmed commands stay with the old host. Nothing is sent "
              "again.");
}

TEST(HostReplacementWords, DetailsHaveEightLinesUntilTheFreshHostIsKnown) {
    const test_support::HostReplacementFixture f;
    HostReplacementRecord record = f.record();
    // The same id appears in two spellings: hyphenated upper case as the operation, and 32 bare
    // lower-case digits within the service name. The text ends without a newline.
    const std::string eight =
        "Operation: 6F9619FF-8B86-D011-B42D-00C04FC964FF\n"
        "Phase: reviewed\n"
        "Old host: " +
        f.originalHost() + "\nOld key: " + f.originalPublicKey() +
        "\nOld state: " + f.originalState() +
        "\nOld data erased: false\n"
        "New service: sh.pelko.host.replacement-6f9619ff8b86d011b42d00c04fc964ff\n"
        "New state: " +
        f.replacementState();
    EXPECT_EQ(Words::details(record), eight);

    // A readout still preparing names no host yet.
    record.phase = Phase::installing;
    record.creation = f.preparingCreation();
    record.originalErased = true;
    std::string text = Words::details(record);
    // Seven newlines separate eight lines: a creation without a host must not add a ninth.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_NE(text.find("Phase: installing\n"), std::string::npos);
    EXPECT_NE(text.find("Old data erased: true\n"), std::string::npos);

    record.creation = f.completeCreation();
    text = Words::details(record);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
    // The leading newline and ends_with together prove that the host is a line of its own and the
    // last one.
    EXPECT_TRUE(text.ends_with("\nNew host: " + f.freshHost())) << text;
}

} // namespace
} // namespace pelko
