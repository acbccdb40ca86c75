/*
 * Drives a session controller through the controller fixture and checks what it reports to an
 * analytics sink about answers, and how session information becomes labels. The answer tests share
 * one pattern: a send records a baseline of cursor 5 and one known turn, the virtual clock may
 * advance, and hand-built conversation updates go to reportResponse. The sink stores the matching
 * events in a locked list, and each read of that list empties it, so an expectation covers only
 * what happened since the previous read. The label tests need no sink: they change the provider,
 * agent name or project in the controller's state and compare the resulting text.
 */
#include "core-client/session_controller/core_session_labels.h"
#include "core-client/session_controller/tests/controller_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelko::test_support {
namespace {

namespace analytics = analytics_contract;
using Kind = CoreConversationItemKind;

// The four event fields the tests compare. The defaulted equality lets whole lists be compared at
// once, so a wrong duration, a wrong order or an extra event fails the same expectation.
struct Seen {
    analytics::Event kind;
    analytics::Outcome outcome;
    std::uint32_t milliseconds;
    analytics::Provider provider;
    friend bool operator==(const Seen&, const Seen&) = default;
};

class SessionAnalyticsTest : public ControllerFixture {
  protected:
    // The base set-up runs first because the sink is installed on its client_. The sink captures
    // recorded_ by value as a shared pointer, so the list stays alive for as long as the client
    // keeps the sink.
    void SetUp() override {
        ControllerFixture::SetUp();
        acceptCommands({"session.message", "session.interrupt", "session.resize"});
        // Only the answer's events: the client counts its connections and commands too.
        CoreAnalyticsSink sink{[recorded = recorded_](const CoreProductAnalytics::Event& e) {
            using E = analytics::Event;
            if (e.kind != E::firstOutput && e.kind != E::responseCompleted &&
                e.kind != E::responseCancelled)
                return;
            std::lock_guard lock(recorded->mutex);
            recorded->events.push_back({e.kind, e.outcome, e.durationMilliseconds, e.provider});
        }};
        run([&] { return client_->setAnalyticsSink(sink); });
    }
    // Waits for idle before reading, so events still on their way are included. The exchange
    // leaves an empty list behind: a second call in a row returns nothing unless something new was
    // reported.
    std::vector<Seen> events() {
        idle();
        std::lock_guard lock(recorded_->mutex);
        return std::exchange(recorded_->events, {});
    }
    // The id follows from the sequence, so item(6, "user") and item(6, "assistant") are both
    // "item-6". Tests vary the role or kind while the position stays the same.
    static CoreConversationItem item(std::uint64_t sequence, std::optional<std::string> role,
                                     Kind kind = Kind::message) {
        CoreConversationItem i;
        i.id = "item-" + std::to_string(sequence);
        i.sequence = sequence;
        i.role = std::move(role);
        i.kind = kind;
        return i;
    }
    // Keeps endedAt and isActive opposite: an ended turn has a date and is not active, a running
    // one has neither date nor end. The phase is independent, so an ended turn may carry none.
    static CoreConversationTurn turn(std::string id, bool ended,
                                     std::optional<std::string> phase = std::nullopt) {
        CoreConversationTurn t;
        t.id = std::move(id);
        t.phase = std::move(phase);
        if (ended)
            t.endedAt = CoreConversationTurn::date(1'700'000'000'000);
        t.isActive = !ended;
        return t;
    }
    static CoreConversationUpdate update(std::uint64_t cursor,
                                         std::vector<CoreConversationItem> items,
                                         std::vector<CoreConversationTurn> turns) {
        CoreConversationUpdate u;
        u.snapshot.target = kFollowed;
        u.snapshot.cursor = cursor;
        u.snapshot.items = std::move(items);
        u.snapshot.turns = std::move(turns);
        return u;
    }
    // Sends a message while the conversation shows cursor 5 and the ended turn "known".
    Controller& sent() {
        // Opens the controller on the first call only. Tests that call this in a loop keep one
        // controller, so they also check that each send starts afresh after the previous row.
        if (!controller_)
            openWithDraft();
        // This is the baseline later updates are measured against: an item counts as new from
        // sequence 6 on, and a turn counts as new if its id is not "known". It must be in place
        // before the send.
        show(&Controller::State::conversation,
             std::optional<CoreConversationUpdate>(update(5, {}, {turn("known", true)})));
        // The counter gives each send its own text, so no two sends in a test are the same
        // message.
        controller_->edit("question " + std::to_string(++sends_));
        EXPECT_TRUE(run([&] { return controller_->send({}); }).pendingCommand());
        // Drops what earlier steps reported, so the caller's next read starts at this send.
        events();
        return *controller_;
    }
    // The duration defaults to 0 because the virtual clock stands still between send and report
    // unless a test advances it.
    Seen completed(analytics::Outcome outcome, std::uint32_t milliseconds = 0) {
        return {analytics::Event::responseCompleted, outcome, milliseconds,
                analytics::Provider::claude};
    }

    struct Recorded {
        std::mutex mutex;
        std::vector<Seen> events;
    };
    std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
    int sends_ = 0;
};

// Cursor 5 equals the one at the send and 4 lies behind it. Both updates carry a new answer item
// and a new finished turn, so only the cursor can be what holds the events back.
TEST_F(SessionAnalyticsTest, NothingIsReportedUntilTheCursorMovesPastTheSend) {
    auto& controller = sent();
    controller.reportResponse(update(5, {item(6, "assistant")}, {turn("new", true, "finished")}));
    EXPECT_TRUE(events().empty());
    controller.reportResponse(update(4, {item(6, "assistant")}, {turn("new", true, "finished")}));
    EXPECT_TRUE(events().empty());
}

TEST_F(SessionAnalyticsTest, OnlyANewAnswerItemIsTheFirstOutput) {
    struct Row {
        CoreConversationItem item;
        bool counts;
    };
    // Sequence 5 is not past the send, and a message counts only with the assistant role.
    // Reasoning and tool calls count without any role.
    const std::vector<Row> rows = {
        {item(5, "assistant"), false},
        {item(6, "user"), false},
        {item(6, std::nullopt), false},
        {item(6, "assistant"), true},
        {item(6, std::nullopt, Kind::reasoning), true},
        {item(7, std::nullopt, Kind::toolCall), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item.id);
        auto& controller = sent();
        clock_->advance(std::chrono::milliseconds(1500));
        // Cursor 8 is past the send in each row, so the item alone decides the result.
        controller.reportResponse(update(8, {row.item}, {}));
        const auto seen = events();
        if (row.counts) {
            EXPECT_EQ(seen, (std::vector<Seen>{{analytics::Event::firstOutput,
                                                analytics::Outcome::succeeded, 1500,
                                                analytics::Provider::claude}}));
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // The first output is reported once.
        controller.reportResponse(update(9, {row.item, item(9, "assistant")}, {}));
        // In a row that counted, item 9 adds nothing. In the others item 9 is itself the first
        // output, which shows that the ignored item did not use up the timing.
        EXPECT_EQ(events().size(), row.counts ? 0u : 1u);
    }
}

TEST_F(SessionAnalyticsTest, TheFirstNewEndedTurnCompletesWithTheOutcomeOfItsPhase) {
    struct Row {
        std::optional<std::string> phase;
        analytics::Outcome outcome;
    };
    // A phase other than the three known endings, or none at all, still completes the answer, but
    // with the outcome observed.
    const std::vector<Row> rows = {
        {"finished", analytics::Outcome::succeeded},    {"failed", analytics::Outcome::failed},
        {"interrupted", analytics::Outcome::cancelled}, {"waiting", analytics::Outcome::observed},
        {std::nullopt, analytics::Outcome::observed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phase.value_or("none"));
        auto& controller = sent();
        // A turn known at the send, and a new one still running, end nothing.
        controller.reportResponse(
            update(6, {}, {turn("known", true, "finished"), turn("new", false)}));
        EXPECT_TRUE(events().empty());
        // The turn that was running in the previous update has now ended, and the known one is
        // still passed over. Exactly one completion is expected, with no first output since there
        // are no items.
        controller.reportResponse(
            update(7, {}, {turn("known", true), turn("new", true, row.phase)}));
        EXPECT_EQ(events(), std::vector<Seen>{completed(row.outcome)});
    }
}

TEST_F(SessionAnalyticsTest, AnAnswerLongAfterTheSendIsCappedAtTenMinutesAndReportedOnce) {
    auto& controller = sent();
    // The send is long over; the answer is still timed.
    clock_->advance(std::chrono::minutes(11));
    // Eleven minutes are 660'000 ms, so both durations are cut to 600'000. One update can yield
    // both events, the first output before the completion.
    controller.reportResponse(
        update(9, {item(6, "assistant")}, {turn("known", true), turn("new", true, "finished")}));
    EXPECT_EQ(events(),
              (std::vector<Seen>{{analytics::Event::firstOutput, analytics::Outcome::succeeded,
                                  600'000, analytics::Provider::claude},
                                 completed(analytics::Outcome::succeeded, 600'000)}));
    // Item 11 and turn "later" are new and past the cursor, yet the answer has already completed,
    // so nothing is left to report.
    controller.reportResponse(update(12, {item(11, "assistant")},
                                     {turn("known", true), turn("later", true, "finished")}));
    EXPECT_TRUE(events().empty());

    // The next send arms it again.
    sent();
    // The send showed cursor 5 with only "known" again, so "later" now counts as new. The duration
    // is 0 because the clock has not moved since this send.
    controller.reportResponse(update(12, {}, {turn("known", true), turn("later", true, "failed")}));
    EXPECT_EQ(events(), std::vector<Seen>{completed(analytics::Outcome::failed)});
}

TEST_F(SessionAnalyticsTest, AFailedSendTimesNothing) {
    auto& controller = openWithDraft();
    host_.on("session.message",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "TurnInProgress"); });
    controller.edit("refused");
    run([&] { return controller.send({}); });
    // After an accepted send this update would give a first output and a completion. The refused
    // send left nothing to time, so neither appears.
    controller.reportResponse(update(9, {item(6, "assistant")}, {turn("new", true, "finished")}));
    EXPECT_TRUE(events().empty());
}

TEST_F(SessionAnalyticsTest, AStopThatWentOutIsACancelledAnswerAndAResizeIsNothing) {
    auto& controller = openWithDraft();
    EXPECT_TRUE(run([&] { return controller.control(CoreSession::Control::interrupt); }));
    // No send came before, so there is no duration and the provider is unknown. The outcome is
    // started: the event says the stop went out, not that the answer ended.
    EXPECT_EQ(events(),
              (std::vector<Seen>{{analytics::Event::responseCancelled, analytics::Outcome::started,
                                  0, analytics::Provider::unknown}}));
    EXPECT_TRUE(run([&] { return controller.control(CoreSession::Control::resize); }));
    EXPECT_TRUE(events().empty());

    // Without control the interrupt returns false and reports nothing. The request count below
    // stays at the 1 from the first interrupt, so the host was not asked again.
    show(&Controller::State::canControl, false);
    EXPECT_FALSE(run([&] { return controller.control(CoreSession::Control::interrupt); }));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(host_.requestCount("session.interrupt"), 1u);
}

// ---- Labels ---------------------------------------------------------------------------------

class SessionLabelsTest : public ControllerFixture {
  protected:
    // Starts from the information already shown and replaces three fields, so the rest stays as
    // the fixture set it. An omitted agent name clears the one from an earlier call.
    void showInformation(std::string provider, std::optional<std::string> agentName = {},
                         std::string project = "/work/app") {
        auto information = controller_->state().information;
        information.provider = std::move(provider);
        information.agentName = std::move(agentName);
        information.project = std::move(project);
        show(&Controller::State::information, information);
    }
};

TEST_F(SessionLabelsTest, TheTitleComesFromTheTrimmedLowerCasedProvider) {
    auto& controller = open();
    // After trimming and lower-casing, the whole name must match: "ACP:AGY" is known, while
    // "acp:gemini" falls back to "Terminal" although "acp" alone has its own title.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"claude", "Claude Code"},  {"Claude-Native", "Claude Code"}, {" codex\n", "Codex"},
        {"CODEX", "Codex"},         {"opencode", "OpenCode"},         {"agy", "Antigravity"},
        {"ACP:AGY", "Antigravity"}, {"antigravity", "Antigravity"},   {"acp", "ACP agent"},
        {"acp:gemini", "Terminal"}, {"terminal", "Terminal"},         {"", "Terminal"},
    };
    for (const auto& [provider, title] : rows) {
        showInformation(provider);
        EXPECT_EQ(session_labels::title(controller.state().information), title) << provider;
        // With no agent name set, the display name falls back to the title.
        EXPECT_EQ(session_labels::displayName(controller.state().information), title) << provider;
    }
}

TEST_F(SessionLabelsTest, TheDisplayNameIsTheHostsAgentNameTrimmedAndTheProjectItsLastFolder) {
    auto& controller = open();
    // A name of spaces only is empty once trimmed, so the provider's title is used instead.
    showInformation("codex", "   ");
    EXPECT_EQ(session_labels::displayName(controller.state().information), "Codex");
    showInformation("codex", " \tReviewer\n");
    EXPECT_EQ(session_labels::displayName(controller.state().information), "Reviewer");

    // A trailing slash does not produce an empty name, the root keeps its slash, and a path
    // without a slash is returned whole.
    const std::vector<std::pair<std::string, std::string>> projects = {
        {"/work/app", "app"}, {"/work/app/", "app"}, {"/", "/"}, {"app", "app"}};
    for (const auto& [path, name] : projects) {
        showInformation("codex", std::nullopt, path);
        EXPECT_EQ(session_labels::projectName(controller.state().information), name) << path;
    }
}

} // namespace
} // namespace pelko::test_support
