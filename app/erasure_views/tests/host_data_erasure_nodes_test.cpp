// The erasure box: its node tree for the states the owner meets, then on Qt offscreen against the
// controller over a scripted service: each button reaches its operation, "Cancel" only closes the
// confirmation, everything is disabled while busy, and screenshots of the main states.

#include "app/design_system/pelko_design_system.h"
#include "app/erasure_views/erasure_views_texts.h"
#include "app/erasure_views/host_data_erasure_binding.h"
#include "app/foundation/testing/node_box_test.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "host-installation/erasure/testing/scripted_erasure_service.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace test_support;
namespace texts = erasure_views_texts;

using testing::hasNode;
using testing::nodeAt;
// Mirrors the prefix built by intentRow(); the two must change together or the lookups below find
// nothing.
std::string rowId(const HostDataErasureIntent& intent) {
    return "erasure.intent." + intent.id.string();
}
// Filled by position: six plain callbacks, the two that take an intent, then three plain ones. The
// pasteboard keeps its null default, so trees built with these actions have no copy buttons.
HostDataErasureActions noActions() {
    auto none = [] {};
    auto noneFor = [](const HostDataErasureIntent&) {};
    return {none, none, none, none, none, none, noneFor, noneFor, none, none, none};
}

// Five operations are drawn in one box, one for each kind of row, and then compared with a table
// of what each row must and must not contain. Sharing a box also shows that the parts of one row
// do not turn up under the id of another.
TEST(HostDataErasureView, RowsFollowTheirRecordAndAttempt) {
    auto unknown = intentAt(5, std::nullopt);
    auto complete = intentAt(4, Phase::complete, true);
    auto attempted = intentAt(3, Phase::erasing, true);
    auto ready = intentAt(2, Phase::reviewed);
    auto kept = intentAt(1, Phase::reviewed);
    // The third number is the count of checkouts, the only one of the three that the row displays.
    // The record can be dereferenced because a phase was passed to intentAt().
    kept.record->review.retainedWorkspaces = RetainedWorkspaces{1, 2, 1234};
    HostDataErasureContent state;
    state.visibleIntents = {unknown, complete, attempted, ready, kept};
    const Node box = hostDataErasureNode(state, noActions());

    // The cases refer to the intents above rather than copying them. Text keys are compared
    // instead of sentences, so the table does not depend on the language. The ready and kept rows
    // expect the same status and button: retained workspaces add a box and change nothing else.
    struct Case {
        const HostDataErasureIntent& intent;
        const char* status; // key of the status sentence, or null for none
        const char* review; // key of the review button, or null for none
        bool keptBox;
    } cases[] = {
        {unknown, nullptr, nullptr, false},
        {complete, "g.4255f474cccfd2d3e314", nullptr, false},
        {attempted, "g.5497202f7b8ff745aea1", "g.63f8c494c63773ba6393", false},
        {ready, "g.f0435615bb85b725c334", "g.ad97ed7a0361cd5ecd94", false},
        {kept, "g.f0435615bb85b725c334", "g.ad97ed7a0361cd5ecd94", true},
    };
    for (const auto& c : cases) {
        const auto id = rowId(c.intent);
        SCOPED_TRACE(id);
        // The id is copied for help, never shown.
        EXPECT_EQ(nodeAt(box, id + ".operation").textKey, texts::kOperationTitle.key);
        EXPECT_EQ(nodeAt(box, id + ".operation").text.find(c.intent.id.string()),
                  std::string::npos);
        // The id has to be missing from the heading yet present in the copied details, also for
        // the operation without a record, where it is all there is to copy.
        EXPECT_NE(erasureIntentDetails(c.intent).find(c.intent.id.string()), std::string::npos);
        EXPECT_EQ(nodeAt(box, id + ".check").textKey, "g.09951b290aa9ca8bfcdb");
        EXPECT_EQ(hasNode(box, id + ".unknown"), !c.intent.record);
        if (c.status)
            EXPECT_EQ(nodeAt(box, id + ".status").textKey, c.status);
        else
            EXPECT_FALSE(hasNode(box, id + ".status"));
        if (c.review)
            EXPECT_EQ(nodeAt(box, id + ".review").textKey, c.review);
        else
            EXPECT_FALSE(hasNode(box, id + ".review"));
        EXPECT_EQ(hasNode(box, id + ".kept"), c.keptBox);
    }
    EXPECT_EQ(nodeAt(box, rowId(unknown) + ".unknown").textKey, "g.1d42d8a952d8f50a3906");
    // The review made by intentAt() has no sessions or receipts, and zero is written out rather
    // than leaving the line away.
    EXPECT_EQ(nodeAt(box, rowId(ready) + ".sessions").text,
              PelkoCopy::erasureSessions_823d8f("0", "0"));
    // Formatted with the same default locale as the code under test, so the check holds whether or
    // not that locale groups 1234.
    EXPECT_EQ(nodeAt(box, rowId(kept) + ".kept.checkouts.value").text,
              QLocale().toString(1234).toStdString());
    EXPECT_EQ(nodeAt(box, rowId(kept) + ".kept.path").text,
              "/home/ana/.local/state/pelko/workspaces");
}

// One state is changed step by step, and each tree is drawn from what has accumulated so far.
// Moving or removing a step therefore changes what the later ones see.
TEST(HostDataErasureView, InspectionConfirmationsErrorAndBusy) {
    HostDataErasureContent state;
    // A default state has no operations, yet the list node must exist, since its children are what
    // the paging and row checks look at. Both paging buttons are off: there is no newer page
    // before page 0 and no older one.
    const Node empty = hostDataErasureNode(state, noActions());
    EXPECT_TRUE(nodeAt(empty, "erasure.intents").children.empty());
    EXPECT_FALSE(nodeAt(empty, "erasure.newer").enabled) << "page 0";
    EXPECT_FALSE(nodeAt(empty, "erasure.older").enabled);
    for (const char* absent : {"erasure.inspection.host", "erasure.confirmation.title",
                               "erasure.recovery.title", "erasure.error", "erasure.progress"})
        EXPECT_FALSE(hasNode(empty, absent)) << absent;

    state.inspection = inspectionOf(true);
    const Node clean = hostDataErasureNode(state, noActions());
    EXPECT_EQ(nodeAt(clean, "erasure.inspection.host").text,
              PelkoCopy::stoppedHost_1750e9(std::string(32, '1')));
    EXPECT_EQ(nodeAt(clean, "erasure.inspection.directory").text, "/home/ana/.local/state/pelko");
    EXPECT_FALSE(hasNode(clean, "erasure.inspection.unclean"));
    EXPECT_FALSE(hasNode(clean, "erasure.inspection.recover"));

    state.inspection = inspectionOf(false);
    // The warning and its button follow from the inspection, the recovery block from this second
    // field. Both are set to show that they can stand in the same box.
    state.recoveryConfirmation = state.inspection;
    const Node unclean = hostDataErasureNode(state, noActions());
    EXPECT_EQ(nodeAt(unclean, "erasure.inspection.unclean").textKey, "g.ccde48ba9a26b57b64f1");
    EXPECT_EQ(nodeAt(unclean, "erasure.inspection.recover").textKey, "g.ed476f707c7bbd37f951");
    EXPECT_EQ(nodeAt(unclean, "erasure.recovery.title").text,
              PelkoCopy::recoverShutdownTitle_3c03f2(std::string(32, '1')));
    EXPECT_EQ(nodeAt(unclean, "erasure.recovery.confirm").textKey, "g.f24463a771fcfda44eb2");
    EXPECT_EQ(nodeAt(unclean, "erasure.recovery.cancel").weight, ActionWeight::Cancel);

    // Cleared so that only the deletion's confirmation is under test from here on; the unclean
    // inspection stays in the state.
    state.recoveryConfirmation.reset();
    state.confirmation = intentAt(1, std::nullopt);
    EXPECT_FALSE(hasNode(hostDataErasureNode(state, noActions()), "erasure.confirmation.title"))
        << "a confirmation without a record shows nothing";

    // The phase is the same in both rounds, which shows that the attempted flag alone turns the
    // button from erasing into resuming.
    for (bool attempted : {false, true}) {
        auto intent = intentAt(1, Phase::reviewed, attempted);
        // Three different numbers, so that swapping any two arguments of the size sentence would
        // be noticed.
        intent.record->review.files = 12;
        intent.record->review.bytes = 34567;
        intent.record->review.counts.unresolvedReceipts = 2;
        state.confirmation = intent;
        const Node asked = hostDataErasureNode(state, noActions());
        const Node& confirm = nodeAt(asked, "erasure.confirmation.confirm");
        EXPECT_EQ(confirm.textKey, attempted ? "g.47ea263f818926913705" : "g.8be9b13120a22cc85498");
        EXPECT_EQ(confirm.tone, NodeTone::Destructive);
        // Drawn red as the design system's destructive capsule, and Return presses it; its
        // cancel is a plain capsule that Escape presses.
        EXPECT_EQ(confirm.component, "capsuleButton");
        EXPECT_EQ(confirm.weight, ActionWeight::Default);
        const Node& cancel = nodeAt(asked, "erasure.confirmation.cancel");
        EXPECT_EQ(cancel.component, "capsuleButton");
        EXPECT_EQ(cancel.tone, NodeTone::Normal);
        EXPECT_EQ(cancel.weight, ActionWeight::Cancel);
        EXPECT_EQ(nodeAt(asked, "erasure.confirmation.size").text,
                  PelkoCopy::erasureSize_b46897("12", "34567", "2"));
        EXPECT_EQ(nodeAt(asked, "erasure.confirmation.identity").text,
                  PelkoCopy::erasureIdentity_ddc6b6(std::string(32, '1'), std::string(64, '2'),
                                                    "/home/ana/.local/state/pelko"));
    }

    // The confirmation of the last round and the unclean inspection are still set, so the tree now
    // holds recover, confirm and cancel buttons besides the fixed ones. That gives the loop over
    // the buttons more than the always present controls to examine.
    state.error = "The host is still running.";
    state.busy = true;
    const Node busy = hostDataErasureNode(state, noActions());
    EXPECT_EQ(nodeAt(busy, "erasure.error").text, "The host is still running.");
    EXPECT_EQ(nodeAt(busy, "erasure.error").symbol, "exclamationmark.triangle");
    EXPECT_EQ(nodeAt(busy, "erasure.progress").role, NodeRole::Progress);
    // Only buttons are examined; texts and the progress node carry no such requirement here.
    for (const Node* node : allNodes(busy)) {
        if (node->role == NodeRole::Button) {
            EXPECT_FALSE(node->enabled) << node->id;
        }
    }
}

// While the host runs, inspecting and preparing could only be refused: both are off, with the
// service's reason in the box; reading the saved operations stays on. The scope reads as one
// paragraph, wrapped by the box rather than broken mid-sentence.
TEST(HostDataErasureView, ARefusalTurnsOffInspectAndPrepareWithItsReason) {
    // The tree without a refusal is drawn first, to show that the reason is absent by default and
    // not merely empty.
    HostDataErasureContent state;
    const Node free = hostDataErasureNode(state, noActions());
    EXPECT_FALSE(hasNode(free, "erasure.actions.reason"));
    EXPECT_EQ(nodeAt(free, "erasure.scope").text.find('\n'), std::string::npos);
    state.actionRefusal = "Stop the host first.";
    const Node refused = hostDataErasureNode(state, noActions());
    // Reload is in the list as the counterexample: a refusal that switched off the whole row would
    // pass the first two entries and fail on this one.
    for (auto [id, enabled] : {std::pair{"erasure.inspect", false},
                               {"erasure.prepare", false},
                               {"erasure.reload", true}})
        EXPECT_EQ(nodeAt(refused, id).enabled, enabled) << id;
    EXPECT_EQ(nodeAt(refused, "erasure.actions.reason").text, "Stop the host first.");
}

// Connects the box to a real controller over the scripted service: a click starts an operation,
// the controller changes its state, the observer redraws the view, and the test reads the view,
// the state or the recorded calls. The members are declared in order of dependency. The
// subscription comes after the controller and the box, so it is destroyed before them and no
// notification reaches a box that is gone.
class HostDataErasureBoxTest : public testing::NodeBoxTest {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    HostDataErasureBoxTest() : NodeBoxTest(registerDesignSystem) {
        seen_ = controller_.observe([this](const auto&) { redraw(); });
    }

    // Builds the whole tree anew from the current state, with the refusal passed in because the
    // controller does not hold it. A change to refusal_ alone notifies nobody and is seen at the
    // next redraw.
    void redraw() { view_->setNode(box_.node(refusal_)); }
    // Counts exact names in the service's log, from the start of the test. Expected values are
    // therefore totals, which include the read made on appearing.
    long calls(const std::string& op) const {
        return std::count(service_->calls.begin(), service_->calls.end(), op);
    }
    // Draws before reading, so the buttons exist even if the read changes nothing, then lets the
    // started task finish. Anything the first drawing or read should find must be set before this
    // call.
    void appear() {
        redraw();
        box_.appear();
        settle();
    }

    std::shared_ptr<ScriptedErasureService> service_ = std::make_shared<ScriptedErasureService>();
    HostDataErasureController controller_{service_};
    MemoryPasteboard pasteboard_;
    HostDataErasureBinding box_{controller_, io_.get_executor(), nullptr, &pasteboard_};
    async::Subscription seen_;
    std::optional<std::string> refusal_;
};

// Goes through the controls in the order an owner could meet them, checking after each click what
// reached the service. The steps build on each other, since rows, confirmations and the recovery
// button exist only after the clicks that bring them up.
TEST_F(HostDataErasureBoxTest, EachButtonCallsItsOperationAndCancelSendsNothing) {
    appear();
    EXPECT_EQ(calls("intents"), 1) << "the box reads the saved operations when it appears";
    testing::saveScreenshot(*view_, "erasure-empty");

    click("erasure.inspect");
    EXPECT_EQ(calls("inspect"), 1);
    click("erasure.reload");
    EXPECT_EQ(calls("intents"), 2);
    click("erasure.prepare");
    // The button that prepares a deletion arrives at the service as a review; nothing is confirmed
    // at this point.
    ASSERT_EQ(calls("review"), 1);

    auto ready = intentAt(10, Phase::reviewed);
    auto attempted = intentAt(5, Phase::erasing, true);
    // Changing the script does not touch the view. The rows appear only after the reload below has
    // read the list again.
    service_->saved = {ready, attempted};
    click("erasure.reload");
    testing::saveScreenshot(*view_, "erasure-listed");

    click(rowId(ready) + ".check");
    EXPECT_EQ(calls("status"), 1);
    click(rowId(ready) + ".copyDetails");
    EXPECT_EQ(pasteboard_.string(), erasureIntentDetails(ready));

    // The total length of the log is compared, not the count of one operation, so a call of any
    // kind made by opening or cancelling would be caught.
    const auto before = service_->calls.size();
    click(rowId(ready) + ".review");
    ASSERT_TRUE(controller_.state().confirmation);
    testing::saveScreenshot(*view_, "erasure-confirmation");
    click("erasure.confirmation.cancel");
    EXPECT_FALSE(controller_.state().confirmation);
    EXPECT_EQ(service_->calls.size(), before) << "opening and cancelling call no service";

    // The attempted operation is confirmed rather than the ready one, so that both the label and
    // the flag passed to the service differ from those of a first deletion.
    click(rowId(attempted) + ".review");
    EXPECT_EQ(button("erasure.confirmation.confirm")->text().toStdString(),
              "Resume this permanent deletion");
    click("erasure.confirmation.confirm");
    // Asserted before the entry is read, because indexing an empty list would be undefined. A
    // single entry also proves that the confirmation cancelled earlier was not sent.
    ASSERT_EQ(service_->confirmed.size(), 1u);
    EXPECT_EQ(service_->confirmed[0].first.id, attempted.id);
    EXPECT_TRUE(service_->confirmed[0].second) << "an attempted deletion is passed on as a resume";

    // The earlier inspection is still the one displayed, so a second one is needed before the
    // recovery button exists.
    service_->inspection = inspectionOf(false);
    click("erasure.inspect");
    click("erasure.inspection.recover");
    ASSERT_TRUE(controller_.state().recoveryConfirmation);
    testing::saveScreenshot(*view_, "erasure-recovery");
    click("erasure.recovery.cancel");
    EXPECT_FALSE(controller_.state().recoveryConfirmation);
    // Opened again because cancelling closed it. The single recover call at the end shows that
    // neither opening nor cancelling had sent one.
    click("erasure.inspection.recover");
    click("erasure.recovery.confirm");
    EXPECT_EQ(calls("recover"), 1);
}

// The scope's label spans the box: its sentences wrap at the box's width, not at line breaks of
// their own.
TEST_F(HostDataErasureBoxTest, TheScopeWrapsAtTheBoxWidthAndARefusalShowsBesideTheButtons) {
    // Set before appear(), whose redraw passes it to the box.
    refusal_ = "Stop the reviewed host and finish any update before deleting its data.";
    appear();
    testing::saveScreenshot(*view_, "erasure-refused", 760);
    auto* scope = view_->findChild<QWidget*>("erasure.scope");
    auto* box = view_->findChild<QWidget*>("erasure");
    ASSERT_TRUE(scope && box);
    // Allows for margins: in a box 700 pixels wide the label must be at least 560. A label broken
    // by its own line breaks would be only as wide as its longest line.
    EXPECT_GE(scope->width(), box->width() * 4 / 5) << scope->width() << " of " << box->width();
    EXPECT_FALSE(button("erasure.inspect")->isEnabled());
    EXPECT_FALSE(button("erasure.prepare")->isEnabled());
    click("erasure.reload");
    // One read comes from appearing and one from the click, so the button works in spite of the
    // refusal.
    EXPECT_EQ(calls("intents"), 2);
    EXPECT_TRUE(view_->findChild<QWidget*>("erasure.actions.reason"));
}

// Nine is the smallest number that needs a second page of eight, so both ends of the paging are
// reached with a single step: page 0 holds eight rows and page 1 the ninth.
TEST_F(HostDataErasureBoxTest, NineOperationsPageByEight) {
    for (int i = 0; i < 9; ++i)
        service_->saved.push_back(intentAt(100 - i));
    appear();
    // The tree in the view must match one built now, which shows that the observer redrew it after
    // the read.
    EXPECT_EQ(view_->node().children.size(), box_.node().children.size());
    EXPECT_EQ(nodeAt(view_->node(), "erasure.intents").children.size(), 8u);
    EXPECT_FALSE(button("erasure.newer")->isEnabled());
    click("erasure.older");
    EXPECT_EQ(nodeAt(view_->node(), "erasure.intents").children.size(), 1u);
    // Index 8 is the ninth saved operation, so the second page continues right after the first,
    // without repeating or skipping a row.
    EXPECT_EQ(nodeAt(view_->node(), "erasure.intents").children[0].id, rowId(service_->saved[8]));
    EXPECT_FALSE(button("erasure.older")->isEnabled());
    click("erasure.newer");
    EXPECT_EQ(controller_.state().page, 0u);
}

// Holds an inspection halfway to look at the box while it is busy, then lets it fail to look at
// the box afterwards.
TEST_F(HostDataErasureBoxTest, EverythingIsDisabledWhileAnOperationRuns) {
    service_->saved = {intentAt(1)};
    appear();
    // Opened first so that a confirmation is on screen during the operation; otherwise its cancel
    // button would not exist to be checked.
    click(rowId(service_->saved[0]) + ".review");
    // The gate keeps the service call from finishing, which is why the controller is still busy
    // after the click. It has to be in place before the click.
    service_->gate = std::make_shared<async::OneShot<bool>>();
    service_->inspectFailure = HostServiceError::invalid("The host is still running.");
    click("erasure.inspect");
    ASSERT_TRUE(controller_.state().busy);
    for (auto* control : view_->findChildren<QPushButton*>())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(button("erasure.confirmation.cancel")->isEnabled());
    // Releasing the gate lets the scripted failure through. The controller must then have left the
    // busy state, or the box would stay locked after an error.
    service_->gate->resume(true);
    settle();
    ASSERT_FALSE(controller_.state().busy);
    ASSERT_TRUE(findNode(view_->node(), "erasure.error"));
    testing::saveScreenshot(*view_, "erasure-error");
}

// A deletion confirmed in a box that then goes away is carried to its end by the controller:
// the box going cancels only its own read, never what a button started.
TEST_F(HostDataErasureBoxTest, AnActStartedInABoxThatGoesRunsToItsEnd) {
    // This test uses its own controller instead of the fixture's, because it has to be able to
    // drop the last outside reference to it. The weak pointer observes its lifetime without
    // prolonging it.
    auto owned = std::make_shared<HostDataErasureController>(service_);
    std::weak_ptr<HostDataErasureController> watched = owned;
    auto intent = intentAt(1, Phase::reviewed);
    service_->saved = {intent};
    // The controller is passed twice: by reference to act on, and as the owner that each started
    // task keeps alive.
    auto box = std::make_unique<HostDataErasureBinding>(*owned, io_.get_executor(), owned);
    // The callback refers to the local box and can run after the box is gone, hence the test for
    // null.
    auto shown = owned->observe([&](const auto&) {
        if (box)
            view_->setNode(box->node());
    });
    view_->setNode(box->node());
    box->appear();
    settle();
    click(rowId(intent) + ".review");
    ASSERT_TRUE(owned->state().confirmation);

    service_->gate = std::make_shared<async::OneShot<bool>>();
    click("erasure.confirmation.confirm");
    ASSERT_TRUE(owned->state().busy);
    // Taken while the deletion is held at the gate, so the read made on appearing is already
    // counted and only reads that follow the deletion add to it.
    const long readsBefore = calls("intents");
    // The box and the subscription go before the controller's last outside reference, since both
    // depend on it. After these three steps only the running task can be holding the controller.
    box.reset();
    shown = {};
    owned.reset();
    settle();
    ASSERT_FALSE(watched.expired()) << "the deletion holds its controller";
    service_->gate->resume(true);
    // Removed as well as released, so that the service calls the controller makes after the
    // deletion find no gate.
    service_->gate.reset();
    settle();
    ASSERT_EQ(service_->confirmed.size(), 1u);
    EXPECT_EQ(service_->confirmed[0].first.id, intent.id);
    EXPECT_EQ(calls("intents"), readsBefore + 1) << "the controller read its records after it";
    EXPECT_TRUE(watched.expired()) << "let go once the deletion ended";
}

} // namespace
} // namespace pelko::app
