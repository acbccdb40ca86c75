// The replacement box, its step track and its review sheet as node trees, from the controller's
// state: every phase and failed flag, titles, points, the erased note, the collapsed details,
// rows by phase, the failure notice, paging and the busy state.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/platform_services.h"
#include "app/replacement_views/host_replacement_box_nodes.h"
#include "app/replacement_views/host_replacement_sheet.h"
#include "app/replacement_views/host_replacement_track.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/replacement/host_replacement_words.h"
#include "host-installation/replacement/testing/scripted_replacement_service.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using Phase = HostReplacementRecord::Phase;
using State = HostReplacementController::State;

constexpr Phase kPhases[] = {Phase::reviewed, Phase::creating, Phase::installing,
                             Phase::starting, Phase::ready,    Phase::dismissed};
// Locale and time zone are fixed so that expected texts such as "Jan 15, 2026" and "12:00" do not
// depend on the machine that runs the tests.
const HostReplacementDates kDates{"en_US", "UTC"};

// The states of the track's five steps, in order, as one word each.
std::vector<std::string> trackStates(const Node& track) {
    std::vector<std::string> out;
    for (const char* step : {"review", "create", "install", "start", "ready"}) {
        // Step ids extend the track's own id, so the same helper reads a track built alone, in a
        // row or in the sheet: "t" gives "t.review", "t.create" and so on.
        const Node* found = findNode(track, track.id + "." + step);
        // A missing step yields a word in its place instead of a shorter list, so a mismatch shows
        // which step is gone and callers may index the result, as in [3] for Start.
        out.push_back(found ? found->value : "absent");
    }
    return out;
}

// The ids of the buttons under `root`, in order, without the prefix `prefix`.
std::vector<std::string> buttonsUnder(const Node& root, const std::string& prefix) {
    std::vector<std::string> out;
    // Walks the whole subtree, so a button counts however deeply it is nested; the prefix is
    // compared with its id, not with its place in the tree. With the prefix "replacement.", the id
    // "replacement.create" comes out as "create".
    for (const Node* node : allNodes(root))
        if (node->role == NodeRole::Button && node->id.starts_with(prefix))
            out.push_back(node->id.substr(prefix.size()));
    return out;
}

// The phase picks one step: those before it are done, those after it upcoming, and the failed flag
// changes that step alone from current to failed. Creating with a failure gives done, failed, then
// three upcoming. Ready and dismissed have no step under way, so the flag makes no difference to
// them.
TEST(ReplacementTrack, EveryPhaseWithAndWithoutFailure) {
    struct Case {
        Phase phase;
        bool failed;
        std::vector<std::string> states;
    };
    const Case cases[] = {
        {Phase::reviewed, false, {"current", "upcoming", "upcoming", "upcoming", "upcoming"}},
        {Phase::reviewed, true, {"failed", "upcoming", "upcoming", "upcoming", "upcoming"}},
        {Phase::creating, false, {"done", "current", "upcoming", "upcoming", "upcoming"}},
        {Phase::creating, true, {"done", "failed", "upcoming", "upcoming", "upcoming"}},
        {Phase::installing, false, {"done", "done", "current", "upcoming", "upcoming"}},
        {Phase::installing, true, {"done", "done", "failed", "upcoming", "upcoming"}},
        {Phase::starting, false, {"done", "done", "done", "current", "upcoming"}},
        {Phase::starting, true, {"done", "done", "done", "failed", "upcoming"}},
        {Phase::ready, false, {"done", "done", "done", "done", "done"}},
        {Phase::ready, true, {"done", "done", "done", "done", "done"}},
        {Phase::dismissed, false, {"upcoming", "upcoming", "upcoming", "upcoming", "upcoming"}},
        {Phase::dismissed, true, {"upcoming", "upcoming", "upcoming", "upcoming", "upcoming"}},
    };
    for (const auto& row : cases) {
        const Node track = replacementTrackNode("t", row.phase, row.failed);
        EXPECT_EQ(trackStates(track), row.states)
            << rawValue(row.phase) << (row.failed ? " failed" : "");
    }
    // The loop above compares states only; the titles are read here from one phase.
    const Node track = replacementTrackNode("t", Phase::reviewed, false);
    std::vector<std::string> titles;
    for (const char* step : {"review", "create", "install", "start", "ready"})
        titles.push_back(findNode(track, std::string("t.") + step)->text);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Review setup", "Create", "Install", "Start", "Ready"}));
}

// Two entries are enough to show that a title comes from the table by its key rather than from the
// English text.
TEST(ReplacementTrack, TitlesAreLookedUpByTheirKeys) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.629e1be2a0c415dfe20b", "Prüfen");
    table->set("g.f1d17d4583bc2ba16d6d", "Bereit");
    // The table has to be in force before the track is built, because the title is stored in the
    // node's text at that point.
    platform::ScopedStringsTable scoped(table);
    const Node track = replacementTrackNode("t", Phase::ready, false);
    EXPECT_EQ(findNode(track, "t.review")->text, "Prüfen");
    EXPECT_EQ(findNode(track, "t.ready")->text, "Bereit");
}

// Builds the sheet's tree straight from a state, without a controller, a dialog or a renderer. A
// test changes state_ or the record, calls sheet() and reads the nodes.
class ReplacementSheet : public ::testing::Test {
  protected:
    // The tree is a snapshot: it has to be built again after a change to state_ or to the details
    // flag. The reason for refusing creation is left at its default here.
    Node sheet(const HostReplacementRecord& record, bool details = false) {
        return replacementSheetNode(record, "Ana’s Mac", state_, details,
                                    {.cancel = [this] { ++cancels_; },
                                     .confirm = [this] { ++confirms_; },
                                     .showDetails = [this](bool shown) { shown_ = shown; }},
                                    pasteboard_, kDates);
    }
    // Changes nothing but the phase of the fixture's record, so differences between cases come
    // from the phase.
    HostReplacementRecord record(Phase phase) {
        HostReplacementRecord r = test_support::HostReplacementFixture().record();
        r.phase = phase;
        return r;
    }

    // Read afresh by each sheet() call; a test that needs a failed or busy sheet sets it first.
    State state_;
    MemoryPasteboard pasteboard_;
    int cancels_ = 0, confirms_ = 0;
    // Optional, so that a toggle that was not reported differs from one reported as false.
    std::optional<bool> shown_;
};

// The title asks whether the phase is reviewed, the action whether it is one of the three phases
// under way. Ready and dismissed therefore pair the title for continuing with the action for
// creating.
TEST_F(ReplacementSheet, TitleTrackAndPrimaryActionByPhase) {
    struct Case {
        Phase phase;
        std::string title;
        std::string action;
        std::string actionKey;
    };
    const std::string create = PelkoCopy::createAReplacementHostOn_175ba2("Ana’s Mac");
    const std::string resume = PelkoCopy::continueTheReplacementOn_d309f8("Ana’s Mac");
    const Case cases[] = {
        {Phase::reviewed, create, "Create and Start", "g.4a69e31ed40b186c4b4e"},
        {Phase::creating, resume, "Continue Replacement", "g.6cdb43b747241ae84d45"},
        {Phase::installing, resume, "Continue Replacement", "g.6cdb43b747241ae84d45"},
        {Phase::starting, resume, "Continue Replacement", "g.6cdb43b747241ae84d45"},
        // Never opened for these; the action falls back.
        {Phase::ready, resume, "Create and Start", "g.4a69e31ed40b186c4b4e"},
        {Phase::dismissed, resume, "Create and Start", "g.4a69e31ed40b186c4b4e"},
    };
    for (const auto& row : cases) {
        const Node node = sheet(record(row.phase));
        SCOPED_TRACE(std::string(rawValue(row.phase)));
        EXPECT_EQ(findNode(node, "replacementSheet.title")->text, row.title);
        EXPECT_EQ(findNode(node, "replacementSheet.confirm")->text, row.action);
        EXPECT_EQ(findNode(node, "replacementSheet.confirm")->textKey, row.actionKey);
        // The expected track is built alone under the same id, which ties the sheet to
        // replacementTrackNode without repeating its table of states here.
        EXPECT_EQ(trackStates(*findNode(node, "replacementSheet.track")),
                  trackStates(replacementTrackNode("replacementSheet.track", row.phase, false)));
    }
    // If both titles read the same, the comparisons in the loop could not tell the two cases
    // apart; the next check makes sure that the computer's name gets into the words.
    EXPECT_NE(create, resume);
    EXPECT_NE(create.find("Ana’s Mac"), std::string::npos);
    // One track is spelled out, because the comparison in the loop would also hold if both sides
    // were wrong in the same way, for example with each step "absent".
    const Node installing = sheet(record(Phase::installing));
    EXPECT_EQ(trackStates(*findNode(installing, "replacementSheet.track")),
              (std::vector<std::string>{"done", "done", "current", "upcoming", "upcoming"}));
}

// The sheet marks a failure when the state's failed id equals the id of its record. Index 3 is
// Start, the step under way in the starting phase.
TEST_F(ReplacementSheet, TheFailedRecordShowsItsCurrentStepFailedOthersDoNot) {
    const HostReplacementRecord starting = record(Phase::starting);
    state_.failed = starting.id;
    EXPECT_EQ(trackStates(*findNode(sheet(starting), "replacementSheet.track"))[3], "failed");
    // A random id stands for the failure of some other replacement, which must leave this record's
    // step current.
    state_.failed = Uuid::random();
    EXPECT_EQ(trackStates(*findNode(sheet(starting), "replacementSheet.track"))[3], "current");
}

TEST_F(ReplacementSheet, FourPointsInOrderTheErasedNoteOnlyForAnErasedOriginal) {
    HostReplacementRecord kept = record(Phase::reviewed);
    const Node node = sheet(kept);
    const auto points = HostReplacementWords::points("Ana’s Mac");
    // The points are numbered from 0 in the order of the word list, so a reordered or dropped
    // point shows up as a wrong text or a missing node.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Node* point = findNode(node, "replacementSheet.point." + std::to_string(i));
        // Stops the test here, since the lines after it dereference the pointer.
        ASSERT_TRUE(point);
        EXPECT_EQ(point->text, points[i]);
        EXPECT_EQ(findNode(*point, point->id + ".symbol")->symbol, "checkmark.circle");
    }
    EXPECT_EQ(
        points[2],
        "Old sessions and unconfirmed commands stay with the old host. Nothing is sent again.");
    // Indexes 0 to 3 are the four points; an index 4 would be a fifth. Without this check an extra
    // node in the tree would go unnoticed by the loop.
    EXPECT_FALSE(findNode(node, "replacementSheet.point.4"));
    EXPECT_FALSE(findNode(node, "replacementSheet.erased"));

    // A copy that differs in one flag, so the note can come from nothing else.
    HostReplacementRecord erased = kept;
    erased.originalErased = true;
    const Node withNote = sheet(erased);
    const Node* note = findNode(withNote, "replacementSheet.erased");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text,
              "The old host’s data was deleted on purpose. Its old client records stay separate.");
    EXPECT_EQ(findNode(*note, note->id + ".symbol")->symbol, "info.circle");
}

TEST_F(ReplacementSheet, DetailsCollapsedThenDatedLinesAndCopyDetails) {
    HostReplacementRecord r = record(Phase::reviewed);
    r.createdAt = json::Date::fromUnixSeconds(1768478400); // 2026-01-15 12:00 UTC
    // Details are closed by default in sheet(), as they are when the view opens a review.
    const Node closed = sheet(r);
    const Node* details = findNode(closed, "replacementSheet.details");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->role, NodeRole::Disclosure);
    EXPECT_EQ(details->text, "Details");
    EXPECT_FALSE(details->on);
    // The handler only reports the wish. The tree at hand keeps its closed state, and whoever
    // holds the flag has to build the sheet again with it, as the next step does.
    details->onToggle(true);
    EXPECT_EQ(shown_, true);

    const Node open = sheet(r, true);
    EXPECT_TRUE(findNode(open, "replacementSheet.details")->on);
    const std::string prepared = findNode(open, "replacementSheet.details.prepared")->text;
    // Date and time are looked for separately, which leaves the words and punctuation around them
    // free.
    EXPECT_NE(prepared.find("Jan 15, 2026"), std::string::npos) << prepared;
    EXPECT_NE(prepared.find("12:00"), std::string::npos) << prepared;
    EXPECT_EQ(findNode(open, "replacementSheet.details.service")->text,
              PelkoCopy::newHostWhichStartsWhenYou_7b322f(r.replacementName));
    findNode(open, "replacementSheet.details.copyDetails")->action();
    EXPECT_EQ(pasteboard_.string(), HostReplacementWords::details(r));
}

// Details are open here because Copy Details has to be in the tree for its enabled state to be
// checked. Cancel has to stay usable while an operation runs, so busy reaches the confirmation and
// not the whole sheet.
TEST_F(ReplacementSheet, OnlyCancelAnswersAKeyAndBusyDisablesOnlyTheConfirmation) {
    state_.busy = true;
    const Node node = sheet(record(Phase::reviewed), true);
    const Node* confirm = findNode(node, "replacementSheet.confirm");
    const Node* cancel = findNode(node, "replacementSheet.cancel");
    EXPECT_EQ(confirm->weight, ActionWeight::Plain) << "Return never confirms";
    EXPECT_EQ(cancel->weight, ActionWeight::Cancel);
    EXPECT_FALSE(confirm->enabled);
    EXPECT_TRUE(cancel->enabled);
    EXPECT_TRUE(findNode(node, "replacementSheet.details.copyDetails")->enabled);
    // Goes through the whole tree rather than the two known buttons, so a default action added
    // elsewhere in the sheet would fail here too.
    for (const Node* each : allNodes(node))
        EXPECT_NE(each->weight, ActionWeight::Default) << each->id;
}

// Feeds a real controller with a ready-made state and draws the box from it. The service is
// scripted and no operation is started, so each test describes a situation directly instead of
// playing through the steps that lead to it.
class ReplacementBox : public ::testing::Test {
  protected:
    // Replaces the whole state, so what an earlier call set is gone: a call with records alone
    // also clears the failure, the busy flag and the page. It has no parameter for the error's
    // reason; a test that needs one builds its own State.
    void set(std::vector<HostReplacementRecord> records, std::optional<std::string> error = {},
             std::optional<std::string> errorDetails = {}, std::optional<Uuid> failed = {},
             bool busy = false, std::size_t page = 0) {
        State state;
        state.records = std::move(records);
        state.error = std::move(error);
        state.errorDetails = std::move(errorDetails);
        state.failed = failed;
        state.busy = busy;
        state.page = page;
        controller_.setStateForTesting(std::move(state));
    }
    // Passes no button actions and no refusal. The one action run on these trees is Copy Details,
    // which writes to the pasteboard.
    Node box(std::string_view computer = "Ana’s Mac") {
        return replacementBoxNode(controller_, computer, {}, pasteboard_, kDates);
    }
    static std::string rowID(const HostReplacementRecord& r) {
        return "replacement.row." + r.id.string();
    }
    static std::vector<HostReplacementRecord> withPhase(std::vector<HostReplacementRecord> rs,
                                                        Phase phase) {
        for (auto& r : rs)
            r.phase = phase;
        return rs;
    }

    // Declared before the controller because members are initialized in this order and the
    // controller is constructed from it.
    std::shared_ptr<test_support::ScriptedReplacementService> service_ =
        std::make_shared<test_support::ScriptedReplacementService>();
    HostReplacementController controller_{service_};
    MemoryPasteboard pasteboard_;
};

// A page holds eight records. Eight fill one page and need no paging row; the ninth brings the row
// and a second page.
TEST_F(ReplacementBox, NoneEightAndNineReplacementsAndThePagingRow) {
    const Node empty = box();
    EXPECT_EQ(empty.text, "Replace This Mac’s Host");
    EXPECT_EQ(buttonsUnder(empty, "replacement."), (std::vector<std::string>{"create"}));
    EXPECT_FALSE(findNode(empty, "replacement.notice"));
    EXPECT_FALSE(findNode(empty, "replacement.paging"));
    EXPECT_EQ(findNode(empty, "replacement.explanation")->text,
              PelkoCopy::ifTheHostOnCanT_5f86da("Ana’s Mac"));

    // Counts the rows themselves, not what is inside them. "replacement.row." is 16 characters
    // long, so the search for a dot starts at the record's id: "replacement.row.<id>" has none
    // after that and counts, "replacement.row.<id>.title" has one and does not.
    auto rows = [](const Node& node) {
        std::size_t count = 0;
        for (const Node* each : allNodes(node))
            count += each->id.starts_with("replacement.row.") &&
                     each->id.find('.', 16) == std::string::npos;
        return count;
    };
    set(test_support::replacementRecords(8));
    EXPECT_EQ(rows(box()), 8u);
    EXPECT_FALSE(findNode(box(), "replacement.paging"));

    // Kept in a variable so that the record expected on the second page can be named by its id.
    const auto nine = test_support::replacementRecords(9);
    set(nine);
    Node first = box();
    EXPECT_EQ(rows(first), 8u);
    // The first page has nothing newer and the last nothing older; the button that leads nowhere
    // is disabled, not removed.
    EXPECT_FALSE(findNode(first, "replacement.paging.newer")->enabled);
    EXPECT_TRUE(findNode(first, "replacement.paging.older")->enabled);
    set(nine, {}, {}, {}, false, 1);
    Node second = box();
    EXPECT_EQ(rows(second), 1u);
    // Page 1 starts at index 8, so the last of the nine records is its single row.
    EXPECT_TRUE(findNode(second, rowID(nine[8])));
    EXPECT_TRUE(findNode(second, "replacement.paging.newer")->enabled);
    EXPECT_FALSE(findNode(second, "replacement.paging.older")->enabled);
}

// Check Again and Copy Details appear in each phase. Discarding belongs to a reviewed record
// alone, and a dismissed one has neither a primary action nor a track.
TEST_F(ReplacementBox, RowsByPhase) {
    struct Case {
        Phase phase;
        std::vector<std::string> buttons;
        std::string primary;
        bool track;
    };
    const Case cases[] = {
        {Phase::reviewed,
         {"primary", "check", "discard", "copyDetails"},
         "Create and Start…",
         true},
        {Phase::creating, {"primary", "check", "copyDetails"}, "Continue Replacement…", true},
        {Phase::installing, {"primary", "check", "copyDetails"}, "Continue Replacement…", true},
        {Phase::starting, {"primary", "check", "copyDetails"}, "Continue Replacement…", true},
        {Phase::ready, {"primary", "check", "copyDetails"}, "Open Replacement…", true},
        {Phase::dismissed, {"check", "copyDetails"}, "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(rawValue(row.phase)));
        // 1768478400 is the Unix time of 2026-01-15 12:00 UTC, and 978307200 is the number of
        // seconds from the start of 1970 to the start of 2001. The difference, 790171200, is that
        // same moment counted from 2001, and the title below has to show it as Jan 15, 2026.
        const auto record = test_support::replacementRecordAt(1768478400 - 978307200, row.phase);
        set({record});
        const Node node = box();
        const std::string id = rowID(record);
        // Button ids hang directly on the row's id, without a level for the container. The view
        // relies on this when it looks up "<row>.primary" to give it the keyboard.
        EXPECT_EQ(buttonsUnder(node, id + ".buttons."), std::vector<std::string>{}) << "flat ids";
        EXPECT_EQ(buttonsUnder(*findNode(node, id), id + "."), row.buttons);
        // A dismissed row has no primary button, so the lookup would give null and must not be
        // dereferenced.
        if (!row.primary.empty()) {
            EXPECT_EQ(findNode(node, id + ".primary")->text, row.primary);
        }
        EXPECT_EQ(findNode(node, id + ".track") != nullptr, row.track);
        EXPECT_EQ(
            findNode(node, id + ".title")->text,
            PelkoCopy::prepared_7c3832("Jan 15, 2026", HostSetupWords::replacement(row.phase)));
        EXPECT_EQ(findNode(node, id + ".check")->help,
                  "Reads where this replacement got to. Nothing is sent again.");
        findNode(node, id + ".copyDetails")->action();
        EXPECT_EQ(pasteboard_.string(), HostReplacementWords::details(record));
    }
}

// Three situations in turn: the failed record is listed, it is no longer listed, and there is no
// failed record at all.
TEST_F(ReplacementBox, TheFailureNotice) {
    auto records = test_support::replacementRecords(2);
    // With the record in the starting phase, its failure has to show at index 3 of its track. The
    // second record stays reviewed and shows that the failure does not spread to other rows.
    records[0].phase = Phase::starting;
    const std::string words = "Pelko Host isn’t answering. The old host stays stopped and "
                              "nothing on your devices changed.";
    // A failed confirmation of a listed record: titled as such, with Try Again.
    set(records, words, "raw", records[0].id);
    Node node = box();
    const Node* notice = findNode(node, "replacement.notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, "The replacement host didn’t start");
    EXPECT_EQ(findNode(node, "replacement.notice.reason")->text, words);
    EXPECT_EQ(notice->tone, NodeTone::Caution);
    EXPECT_EQ(notice->value, "banner");
    EXPECT_EQ(buttonsUnder(*notice, "replacement.notice.actions."), std::vector<std::string>{});
    // The order is checked as well: Try Again comes first, then Copy Details.
    EXPECT_EQ(buttonsUnder(*notice, "replacement.notice."),
              (std::vector<std::string>{"tryAgain", "copyDetails"}));
    EXPECT_EQ(findNode(node, "replacement.notice.tryAgain")->help,
              "Continues this same replacement. It doesn’t create another one.");
    EXPECT_EQ(trackStates(*findNode(node, rowID(records[0]) + ".track"))[3], "failed");
    EXPECT_EQ(trackStates(*findNode(node, rowID(records[1]) + ".track"))[0], "current");
    findNode(node, "replacement.notice.copyDetails")->action();
    // What is copied is the error's details, "raw", and not the sentence shown in the notice.
    EXPECT_EQ(pasteboard_.string(), "raw");

    // The failed record is no longer listed: no Try Again.
    set({records[1]}, words, "raw", records[0].id);
    // Without its row there is no record to reopen, so Try Again goes, while the details of the
    // error can still be copied.
    EXPECT_EQ(buttonsUnder(box(), "replacement.notice."),
              (std::vector<std::string>{"copyDetails"}));

    // A failed prepare (no failed record): the failure itself is the title, without a reason.
    set(records, "Refused. Nothing was changed.");
    // Assigning replaces the tree that `notice` points into, so the nodes are looked up again from
    // here on. This state has no error details either, which is why the notice has no buttons
    // left.
    node = box();
    EXPECT_EQ(findNode(node, "replacement.notice")->text, "Refused. Nothing was changed.");
    EXPECT_FALSE(findNode(node, "replacement.notice.reason"));
    EXPECT_EQ(buttonsUnder(*findNode(node, "replacement.notice"), "replacement.notice."),
              std::vector<std::string>{});
}

// The service's own sentence says why it refused; it shows in the notice itself, after the
// general words, for a failed prepare and for a failed confirmation alike.
TEST_F(ReplacementBox, TheNoticeGivesTheServicesReason) {
    const std::string why = "Stop the original host and resolve its update before replacement.";
    const std::string words = "Pelko Host setup needs attention. Nothing was changed.";
    auto records = test_support::replacementRecords(1);
    // Built by hand because set() cannot carry an error reason.
    State state;
    state.records = records;
    state.error = words;
    state.errorReason = why;
    state.errorDetails = why + " (host-service/invalid)";
    controller_.setStateForTesting(state);
    // No record failed, so the general words are the title and the service's sentence stands alone
    // as the reason.
    Node node = box();
    EXPECT_EQ(findNode(node, "replacement.notice")->text, words);
    ASSERT_TRUE(findNode(node, "replacement.notice.reason"));
    EXPECT_EQ(findNode(node, "replacement.notice.reason")->text, why);

    // With a failed record the title becomes the fixed one about not starting. The general words
    // then move into the reason, in front of the service's sentence and joined to it by a space.
    state.failed = records[0].id;
    controller_.setStateForTesting(state);
    node = box();
    EXPECT_EQ(findNode(node, "replacement.notice.reason")->text, words + " " + why);
}

// While the original runs, creating a replacement can only be refused: the button is disabled
// and the service's sentence stands beside it.
TEST_F(ReplacementBox, CreateIsDisabledWithItsReasonWhileItCanOnlyBeRefused) {
    const std::string why = "Stop the original host and resolve its update before replacement.";
    // Called directly because box() passes no refusal. The refusal is the last argument; the view
    // fills it from createRefusal().
    const Node node = replacementBoxNode(controller_, "Ana’s Mac", {}, pasteboard_, kDates, why);
    EXPECT_FALSE(findNode(node, "replacement.create")->enabled);
    ASSERT_TRUE(findNode(node, "replacement.create.reason"));
    EXPECT_EQ(findNode(node, "replacement.create.reason")->text, why);
    // Two children are the button and its reason. Checking the count on the row shows that the
    // reason is placed there and not merely somewhere in the box.
    EXPECT_EQ(findNode(node, "replacement.create.row")->children.size(), 2u)
        << "the reason sits next to the button";
    // The counterpart on the same controller without a refusal: the button works and no empty
    // reason is left behind.
    EXPECT_TRUE(findNode(box(), "replacement.create")->enabled);
    EXPECT_FALSE(findNode(box(), "replacement.create.reason"));
}

// Nine records bring the paging row, and a failed record that is listed brings both buttons of the
// notice, so each kind of button is present while busy is set.
TEST_F(ReplacementBox, BusyDisablesCreateAndEveryRowButtonButNotPagingOrTheNotice) {
    auto records = test_support::replacementRecords(9);
    records[0].phase = Phase::creating;
    set(records, "x", "raw", records[0].id, true);
    const Node node = box();
    for (const Node* each : allNodes(node)) {
        if (each->role != NodeRole::Button)
            continue;
        // Older is the one paging button expected to be enabled: this is page 0, where Newer is
        // disabled whether or not the controller is busy.
        const bool stays =
            each->id.starts_with("replacement.notice.") || each->id == "replacement.paging.older";
        // Compares in both directions, so a button wrongly left enabled fails just like one
        // wrongly disabled.
        EXPECT_EQ(each->enabled, stays) << each->id;
    }
}

// A missing name and an empty one are treated alike; a sentence built around an empty name would
// have a gap in it.
TEST_F(ReplacementBox, WithoutAComputerNameItIsThisMacLookedUpByKey) {
    EXPECT_EQ(replacementComputerName(std::nullopt), "this Mac");
    EXPECT_EQ(replacementComputerName(std::string()), "this Mac");
    EXPECT_EQ(replacementComputerName(std::string("Ana’s Mac")), "Ana’s Mac");
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.e81868c058fad6dd9954", "dieser Mac");
    platform::ScopedStringsTable scoped(table);
    // Has to run while the table is in force, since the fallback is looked up at the moment of the
    // call and returned as finished words.
    const std::string computer = replacementComputerName(std::nullopt);
    EXPECT_EQ(computer, "dieser Mac");
    // The explanation takes the name as it is given, so the translated fallback has to appear
    // inside it.
    EXPECT_EQ(findNode(box(computer), "replacement.explanation")->text,
              PelkoCopy::ifTheHostOnCanT_5f86da("dieser Mac"));
}

} // namespace
} // namespace pelko::app
