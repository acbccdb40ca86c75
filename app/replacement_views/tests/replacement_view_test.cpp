// The replacement box on Qt, offscreen, over a scripted replacement service: each control
// reaches its controller operation, the review sheet opens and closes with the controller's
// confirmation, Return confirms nothing and Escape cancels, the setup sheet of a ready
// replacement opens, fails in words or shows the root view, and screenshots of each state.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/replacement_views/host_replacement_sheet_frame.h"
#include "app/replacement_views/host_replacement_view.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement/host_replacement_words.h"
#include "host-installation/replacement/testing/scripted_replacement_service.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

namespace fixtures = pelko::test_support;
using Phase = HostReplacementRecord::Phase;

// The replacement's root view is at least as large as the onboarding's window.
constexpr QSize kRootLeast{900, 600};

// "900x600", and "900x600@2x" on a screen scaled by 2 (QT_SCALE_FACTOR=2).
std::string sizeName(QSize size) {
    // std::to_string is enough for the whole-number sizes, while the ratio goes through
    // QString::number, which drops trailing zeros: 2.0 gives "@2x" and 1.5 gives "@1.5x". At a
    // ratio of 1 there is no suffix, so pictures taken at different scales get different names.
    std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    if (const qreal ratio = qApp->devicePixelRatio(); ratio != 1.0)
        name += "@" + QString::number(ratio).toStdString() + "x";
    return name;
}

// A sheet as the platform shows it: within the room of its screen, with its title and buttons
// inside it, and every text whole (what does not fit scrolls inside the sheet's body).
void expectOnItsScreen(QDialog& sheet, const std::string& name) {
    // The tests call this for several sheets and phases in a row, so the trace puts the sheet's
    // name into each failure reported below.
    SCOPED_TRACE(name);
    const QSize room = sheetRoom(sheet);
    EXPECT_LE(sheet.width(), room.width());
    EXPECT_LE(sheet.height(), room.height());
    // Each text that does not fit is added as a failure of its own without ending the check, so
    // one run lists them all.
    for (const std::string& fault : testing::textsThatDoNotFit(sheet))
        ADD_FAILURE() << fault;
    for (auto* button : sheet.findChildren<QPushButton*>()) {
        // isVisibleTo asks whether the button would show if the sheet did, which leaves out hidden
        // buttons without depending on the sheet being on the screen.
        if (!button->isVisibleTo(&sheet))
            continue;
        // A button's own position is relative to its parent, which may lie deep in the sheet, so
        // its corner is mapped into the sheet's coordinates before the two rectangles are
        // compared.
        const QRect place(button->mapTo(&sheet, QPoint(0, 0)), button->size());
        auto* body = sheet.findChild<QScrollArea*>();
        // A button inside the scrolled content may lie beyond the sheet's edge and be scrolled to,
        // so it is excused. A sheet with no scroll area gives a null body, and then each visible
        // button must lie within the sheet.
        const bool scrolled = body && body->widget()->isAncestorOf(button);
        if (!scrolled) {
            EXPECT_TRUE(sheet.rect().contains(place)) << button->objectName().toStdString();
        }
    }
}

// Runs the view, its controller and the scripted service on one thread. What the view posts to io_
// waits until settle() polls it, so a test can look at the state between two steps. A test fills
// service_ before make(), because showing the view already reads the records; operations then go
// through click() and are read back with actions().
class ReplacementView : public ::testing::Test {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    // The view goes first, while the controller, the executor and the pasteboard it was given
    // still exist, and the events its going leaves behind are run before those members are
    // destroyed.
    void TearDown() override {
        view_.reset();
        testing::OffscreenApplication::drainEvents();
    }

    // Work passes back and forth between io_ and Qt: a handler run by poll() may post a Qt event,
    // whose handling may post to io_ again. One round would stop halfway through such a chain;
    // three carry it as far as these tests need. poll() runs only what is ready and does not wait,
    // so an operation held at a gate stays pending instead of hanging the test.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            // An io_context that has run out of work counts as stopped, and poll() would then
            // return at once without running anything posted since. restart() clears that before
            // each round.
            io_.restart();
            io_.poll();
            QCoreApplication::processEvents();
        }
    }
    // Passing std::nullopt makes a view with no computer name, whose sheet title then says "this
    // computer". On return the first read of the records has been carried through, so
    // service_->calls already holds one "records".
    void make(std::optional<std::string> computer = "Ana’s laptop") {
        view_ = std::make_unique<HostReplacementView>(
            renderer_, HostReplacementView::Inputs{.controller = controller_,
                                                   .main = io_.get_executor(),
                                                   .pasteboard = pasteboard_,
                                                   .computerName = std::move(computer),
                                                   .dates = {"en_US", "UTC"},
                                                   .rootView = [this](const auto& plan) {
                                                       // Keeping each plan lets a test count how often a
                                                       // setup was built and compare the paths it was built
                                                       // from. An empty list means the root view was never
                                                       // asked for.
                                                       plans_.push_back(plan);
                                                       auto* root = new QLabel("root");
                                                       root->setObjectName("replacementRoot");
                                                       // With this least size the root cannot be squeezed
                                                       // into a small sheet, so the sizing test can tell
                                                       // scrolling from shrinking.
                                                       root->setMinimumSize(kRootLeast);
                                                       return root;
                                                   }});
        view_->show();
        settle();
    }
    // A null parent gives null rather than a crash, so a sheet that did not open turns into a
    // failed assertion in click(). The type counts as well as the name: with the default
    // QPushButton a tool button of the same name is not found, which is why the details toggle is
    // looked up as QToolButton.
    template <class T = QPushButton> T* find(QWidget* in, const std::string& id) {
        return in ? in->findChild<T*>(QString::fromStdString(id)) : nullptr;
    }
    // The enabled check matters because QPushButton::click() does nothing on a disabled button,
    // and the test would go on as if it had been pressed. A failed ASSERT here returns from this
    // helper only, not from the test that called it. The settle() at the end also means a state
    // that lasts only until the next poll is over on return.
    void click(QWidget* in, const std::string& id) {
        auto* button = find(in, id);
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
        settle();
    }
    // Reads of the records come with showing the box and follow an operation, so they are left
    // out: calls of "records", "prepare", "records" give just "prepare". The list covers the whole
    // test so far, not only the last click.
    std::vector<std::string> actions() const {
        std::vector<std::string> found;
        for (const auto& call : service_->calls)
            if (call != "records")
                found.push_back(call);
        return found;
    }
    // The common start of a row's control names; callers add ".primary", ".check", ".discard" or
    // ".copyDetails".
    static std::string row(const HostReplacementRecord& r) {
        return "replacement.row." + r.id.string();
    }

    boost::asio::io_context io_;
    std::shared_ptr<fixtures::ScriptedReplacementService> service_ =
        std::make_shared<fixtures::ScriptedReplacementService>();
    // Members are built in the order they are declared and destroyed in reverse. The service
    // therefore has to stand above the controller made from it, and the view last, below what it
    // is handed.
    HostReplacementController controller_{service_};
    NodeRenderer renderer_ = [] {
        NodeRenderer renderer;
        registerDesignSystem(renderer);
        return renderer;
    }();
    MemoryPasteboard pasteboard_;
    std::vector<HostReplacementSetupPlan> plans_;
    std::unique_ptr<HostReplacementView> view_;
};

TEST_F(ReplacementView, AppearingRefreshesAndCreateOpensTheNewestReview) {
    auto saved = fixtures::replacementRecords(2);
    saved[0].phase = Phase::ready;
    saved[1].phase = Phase::dismissed;
    service_->saved = saved;
    make();
    // Exactly one call: appearing reads the records once and starts no operation.
    EXPECT_EQ(service_->calls, std::vector<std::string>{"records"});
    EXPECT_EQ(controller_.state().records, saved);
    testing::saveScreenshot(*view_, "replacement-box");

    // Set only after the box has shown its saved records, one ready and one dismissed, so the
    // confirmation checked below can only match through what prepare handed over.
    service_->prepared = fixtures::replacementRecordAt(2000);
    click(view_.get(), "replacement.create");
    EXPECT_EQ(actions(), std::vector<std::string>{"prepare"});
    ASSERT_TRUE(controller_.state().confirmation);
    EXPECT_EQ(controller_.state().confirmation->id, service_->prepared->id);
    ASSERT_TRUE(view_->sheet());
    EXPECT_TRUE(view_->sheet()->isVisible());
}

// While the original runs the create button is disabled and the service's sentence stands
// beside it, in the box as drawn.
TEST_F(ReplacementView, CreateRefusedWhileTheOriginalRunsSaysWhyBesideIt) {
    const std::string why = "Stop the original host and resolve its update before replacement.";
    NodeView box(renderer_);
    // The node is built directly and drawn in a plain NodeView, without HostReplacementView. The
    // reason is passed in as the last argument, so no read of the service is needed to bring it
    // about.
    box.setNode(
        replacementBoxNode(controller_, "Ana’s laptop", {}, pasteboard_, {"en_US", "UTC"}, why));
    box.resize(560, 200);
    box.show();
    settle();
    QPushButton* create = find(&box, "replacement.create");
    auto* reason = find<QLabel>(&box, "replacement.create.reason");
    ASSERT_TRUE(create && reason);
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(reason->text().toStdString(), why);
    testing::saveScreenshot(box, "replacement-box-create-refused");
}

// Going on from a review checks that the original is stopped first: while it runs, the review's
// primary action is off with the service's sentence above it, and Cancel still closes it.
TEST_F(ReplacementView, TheReviewsActionIsOffWithWhyWhileTheOriginalRuns) {
    const std::string why = "Stop the original host and resolve its update before replacement.";
    // Both a review not yet confirmed and a replacement already at installing are covered, since
    // going on from either needs the original stopped.
    for (const Phase phase : {Phase::reviewed, Phase::installing}) {
        auto record = fixtures::replacementRecordAt(1000, phase);
        // Declared before the sheet, whose cancel callback refers to it, so it outlives the sheet.
        // Each phase starts again from zero, and one click must count exactly one. The confirm
        // callback is left empty because its button has to be disabled.
        int cancels = 0;
        NodeView sheet(renderer_);
        sheet.setNode(
            replacementSheetNode(record, "Ana’s laptop", controller_.state(), false,
                                 {.cancel = [&] { ++cancels; }, .confirm = {}, .showDetails = {}},
                                 pasteboard_, {"en_US", "UTC"}, why));
        sheet.show();
        settle();
        QPushButton* confirm = find(&sheet, "replacementSheet.confirm");
        auto* reason = find<QLabel>(&sheet, "replacementSheet.reason");
        ASSERT_TRUE(confirm && reason);
        EXPECT_FALSE(confirm->isEnabled());
        EXPECT_EQ(reason->text().toStdString(), why);
        click(&sheet, "replacementSheet.cancel");
        EXPECT_EQ(cancels, 1);
        testing::saveScreenshot(sheet, "replacement-sheet-refused-" + std::string(rawValue(phase)));
    }
}

TEST_F(ReplacementView, AFailedPrepareStillOpensAnOlderReviewBesideTheNotice) {
    // With three records and the first one ready, saved[1] is the next in order that can be
    // reviewed. The failed prepare yields no new record, so the box opens saved[1] and not
    // saved[2].
    auto saved = fixtures::replacementRecords(3);
    saved[0].phase = Phase::ready;
    service_->saved = saved;
    service_->actionFailure = fixtures::kReplacementRefused;
    make();
    click(view_.get(), "replacement.create");
    ASSERT_TRUE(controller_.state().error);
    // The title is read from the node tree the view describes, and the reason below from the label
    // actually drawn, so both the description and its rendering are covered.
    const Node* notice = findNode(view_->node(), "replacement.notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, *controller_.state().error) << "the failure is the title";
    // Why the service refused shows in the box itself, in its own words.
    auto* reason = view_->findChild<QLabel*>(QStringLiteral("replacement.notice.reason"));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text().toStdString(), fixtures::kReplacementRefused.description());
    ASSERT_TRUE(controller_.state().confirmation);
    EXPECT_EQ(controller_.state().confirmation->id, saved[1].id);
    testing::saveScreenshot(*view_, "replacement-box-prepare-failed");
}

TEST_F(ReplacementView, ReturnConfirmsNothingEscapeCancelsAndConfirmRunsOnce) {
    auto saved = fixtures::replacementRecords(1);
    service_->saved = saved;
    make();
    click(view_.get(), row(saved[0]) + ".primary");
    QDialog* sheet = view_->sheet();
    ASSERT_TRUE(sheet);
    sheet->activateWindow();
    // Focus on the confirm button is the hardest case: a dialog button set as default or
    // auto-default is pressed by Return. The key is then sent to the sheet as well as to the
    // button, and once as the keypad's Enter, which Qt reports as a key of its own.
    find(sheet, "replacementSheet.confirm")->setFocus();
    QTest::keyClick(sheet, Qt::Key_Return);
    QTest::keyClick(find(sheet, "replacementSheet.confirm"), Qt::Key_Return);
    QTest::keyClick(sheet, Qt::Key_Enter);
    settle();
    EXPECT_EQ(actions(), std::vector<std::string>{}) << "Return confirms nothing";
    ASSERT_TRUE(controller_.state().confirmation);
    // Comparing the pointer shows it is still the same sheet, not one closed and opened again by a
    // key.
    EXPECT_EQ(view_->sheet(), sheet);

    // QDialog answers Escape with reject(). The controller's confirmation has to be emptied along
    // with the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(controller_.state().confirmation);
    EXPECT_FALSE(view_->sheet());
    EXPECT_EQ(actions(), std::vector<std::string>{});

    click(view_.get(), row(saved[0]) + ".primary");
    // actions() still covers the whole test, so a single "proceed" also proves that the earlier
    // Return, Enter and Escape keys started nothing.
    click(view_->sheet(), "replacementSheet.confirm");
    EXPECT_EQ(actions(), std::vector<std::string>{"proceed"});
    EXPECT_FALSE(view_->sheet()) << "confirming closes the sheet first";
}

// A replacement confirmed in a box that then goes away is carried to its end by the controller:
// the box going cancels only its own read, never what a button started.
TEST_F(ReplacementView, AReplacementConfirmedInABoxThatGoesRunsToItsEnd) {
    // A controller of its own, held by shared_ptr and passed to the view as its owner, takes the
    // place of controller_ here. The weak pointer tells whether something still holds it without
    // holding it itself.
    auto owned = std::make_shared<HostReplacementController>(service_);
    std::weak_ptr<HostReplacementController> watched = owned;
    auto saved = fixtures::replacementRecords(1);
    service_->saved = saved;
    view_ = std::make_unique<HostReplacementView>(
        renderer_, HostReplacementView::Inputs{.controller = *owned,
                                               .main = io_.get_executor(),
                                               .pasteboard = pasteboard_,
                                               .computerName = "Ana’s laptop",
                                               .dates = {"en_US", "UTC"},
                                               .rootView = nullptr,
                                               .owner = owned});
    view_->show();
    settle();
    click(view_.get(), row(saved[0]) + ".primary");
    // The gate keeps proceed pending, so that the box can go away in the middle of it. It is put
    // in place only once the review is open.
    service_->gate = std::make_shared<async::OneShot<bool>>();
    click(view_->sheet(), "replacementSheet.confirm");
    ASSERT_EQ(actions(), std::vector<std::string>{"proceed"});
    ASSERT_TRUE(owned->state().busy);
    const auto readsBefore = service_->calls.size();

    // The view goes before the test's own hold, because it was given the controller by reference.
    // After both lines only the pending work can keep the controller alive, which the weak pointer
    // then shows.
    view_.reset();
    owned.reset();
    settle();
    ASSERT_FALSE(watched.expired()) << "the replacement holds its controller";
    service_->gate->resume(true);
    service_->gate.reset();
    settle();
    // One call more than before the box went: the read that follows proceed. Without a view to ask
    // for it, this read can only come from the controller.
    ASSERT_EQ(service_->calls.size(), readsBefore + 1);
    EXPECT_EQ(service_->calls.back(), "records") << "the controller read its records after it";
    EXPECT_TRUE(watched.expired()) << "let go once the replacement ended";
}

TEST_F(ReplacementView, TheSheetInEachPhaseWithDetailsAndCopy) {
    auto saved = fixtures::replacementRecords(4);
    saved[1].phase = Phase::creating;
    saved[2].phase = Phase::installing;
    saved[3].phase = Phase::starting;
    // The record at starting also has its original erased, so the sheet is measured and pictured
    // with that combination too.
    saved[3].originalErased = true;
    service_->saved = saved;
    make();
    for (const auto& record : saved) {
        const std::string phase(rawValue(record.phase));
        click(view_.get(), row(record) + ".primary");
        QDialog* sheet = view_->sheet();
        ASSERT_TRUE(sheet) << phase;
        EXPECT_FALSE(view_->sheetNode()->children.empty());
        // findChild returns hidden widgets as well, so null here means that collapsed details are
        // not in the sheet at all, rather than merely hidden.
        EXPECT_FALSE(find<QWidget>(sheet, "replacementSheet.details.prepared"))
            << "details start collapsed";
        expectOnItsScreen(*sheet, phase);
        testing::saveScreenshot(*sheet, "replacement-sheet-" + phase);
        // Each review line reads across the sheet beside its mark, not in a narrow column.
        const int content = sheet->contentsRect().width() -
                            sheet->layout()->contentsMargins().left() -
                            sheet->layout()->contentsMargins().right();
        // The four points are named from 0 to 3. Each text must take at least three quarters of
        // the width inside the sheet's margins, which leaves the rest for its mark: with 400
        // points of content, a line of 300 passes and one of 299 fails.
        for (int point = 0; point < 4; ++point) {
            auto* line =
                find<QLabel>(sheet, "replacementSheet.point." + std::to_string(point) + ".text");
            ASSERT_TRUE(line) << phase << " " << point;
            EXPECT_GE(line->width(), content * 3 / 4)
                << phase << " " << point << ": " << line->width() << " of " << content;
        }
        auto* toggle = find<QToolButton>(sheet, "replacementSheet.details.toggle");
        ASSERT_TRUE(toggle);
        // Clicked directly because click() looks for a QPushButton and this is a QToolButton;
        // settle() then has to be called by hand.
        toggle->click();
        settle();
        ASSERT_TRUE(find<QWidget>(sheet, "replacementSheet.details.prepared")) << phase;
        // Measured a second time because the open details make the content longer, and the title
        // and buttons must still stay within the sheet.
        expectOnItsScreen(*sheet, phase + " details");
        click(sheet, "replacementSheet.details.copyDetails");
        EXPECT_EQ(pasteboard_.string(), HostReplacementWords::details(record));
        testing::saveScreenshot(*sheet, "replacement-sheet-" + phase + "-details");
        click(sheet, "replacementSheet.cancel");
        EXPECT_FALSE(view_->sheet());
    }
    // Opened again, the details are collapsed anew.
    click(view_.get(), row(saved[0]) + ".primary");
    EXPECT_FALSE(find<QWidget>(view_->sheet(), "replacementSheet.details.prepared"));
    // Closed by the platform: the controller's confirmation is emptied.
    view_->sheet()->reject();
    settle();
    EXPECT_FALSE(controller_.state().confirmation);
    // Opening, copying details, cancelling and closing, over all four records, must not have
    // started a single operation.
    EXPECT_EQ(actions(), std::vector<std::string>{});
}

// Each sheet is named by the title it shows, for assistive technology: the review in each of its
// titles, and the ready replacement's setup.
TEST_F(ReplacementView, EachSheetIsNamedByItsTitle) {
    auto saved = fixtures::replacementRecords(3);
    saved[1].phase = Phase::installing;
    saved[2].phase = Phase::ready;
    service_->saved = saved;
    make();
    for (const auto& record : {saved[0], saved[1]}) {
        const std::string phase(rawValue(record.phase));
        click(view_.get(), row(record) + ".primary");
        QDialog* sheet = view_->sheet();
        ASSERT_TRUE(sheet) << phase;
        // The expected title is built with the same computer name that make() uses by default;
        // changing one without the other breaks the comparison.
        const std::string title = replacementSheetTitle(record, "Ana’s laptop");
        EXPECT_EQ(find<QLabel>(sheet, "replacementSheet.title")->text().toStdString(), title);
        EXPECT_EQ(testing::accessibleName(sheet), title) << phase;
        click(sheet, "replacementSheet.cancel");
    }
    click(view_.get(), row(saved[2]) + ".primary");
    ASSERT_TRUE(view_->setupSheet());
    EXPECT_EQ(testing::accessibleName(view_->setupSheet()), "Replacement Host");
}

// The review opens with the keyboard on Cancel, whose Space creates nothing, rather than on its
// scrolling body, whichever phase it goes on from.
TEST_F(ReplacementView, TheReviewOpensWithTheKeyboardOnCancel) {
    auto saved = fixtures::replacementRecords(2);
    saved[1].phase = Phase::installing;
    service_->saved = saved;
    make();
    for (const auto& record : saved) {
        const std::string phase(rawValue(record.phase));
        // In the second round this runs what the first sheet left behind before the window is
        // activated again.
        testing::OffscreenApplication::drainEvents();
        view_->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks mean something only after the activation has really arrived.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        // Sends a press and a release as a mouse would, so the button can take the focus on the
        // way. button->click() only triggers the button and leaves the focus where it was.
        QTest::mouseClick(find(view_.get(), row(record) + ".primary"), Qt::LeftButton);
        settle();
        QDialog* sheet = view_->sheet();
        ASSERT_TRUE(sheet) << phase;
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet)) << phase;
        settle();
        EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "replacementSheet.cancel")
            << phase;
        // The key goes to whatever holds the focus, not to Cancel by name, so the sheet closes
        // only if the focus really is where a user's Space would land.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        EXPECT_FALSE(view_->sheet()) << phase << ": Space on the first control cancels";
        EXPECT_EQ(actions(), std::vector<std::string>{}) << phase;
    }
}

// Space on the review's Details opens them and Space again closes them: the keyboard stays on
// Details throughout, rather than falling to the sheet, where the second Space was lost.
TEST_F(ReplacementView, SpaceOnDetailsOpensAndClosesThemWithTheKeyboardOnIt) {
    service_->saved = fixtures::replacementRecords(1);
    make();
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    click(view_.get(), row(service_->saved[0]) + ".primary");
    QDialog* sheet = view_->sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    settle();
    const std::string toggle = "replacementSheet.details.toggle";
    ASSERT_TRUE(find<QToolButton>(sheet, toggle));
    find<QToolButton>(sheet, toggle)->setFocus(Qt::TabFocusReason);
    // The first press must open the details and the second close them. Each round looks up the
    // focused widget anew, so a focus lost when the details appear would send the second Space
    // elsewhere and fail the check.
    for (const bool open : {true, false}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        ASSERT_EQ(view_->sheet(), sheet);
        EXPECT_EQ(find<QWidget>(sheet, "replacementSheet.details.prepared") != nullptr, open)
            << (open ? "the first Space opens them" : "the second Space closes them");
        EXPECT_EQ(testing::focusName(QApplication::focusWidget()), toggle) << open;
    }
}

// What the confirmation came to, the ready replacement's row or the notice of its failure, takes
// the keyboard the window gives back once the sheet has gone: its Open Replacement… or Try Again,
// not Create Replacement Host… that opened the sheet.
TEST_F(ReplacementView, WhatAConfirmationCameToTakesTheKeyboardBackInTheWindow) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "ready");
        // The service and controller_ are shared by both rounds, so the records and any scripted
        // failure are cleared before each. The controller itself is kept, while the view is built
        // anew.
        service_->saved.clear();
        service_->actionFailure.reset();
        service_->prepared = fixtures::replacementRecordAt(2000);
        make();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        QTest::mouseClick(find(view_.get(), "replacement.create"), Qt::LeftButton);
        settle();
        ASSERT_TRUE(view_->sheet());
        // Put in place after prepare has finished, so it holds back only the proceed that the
        // confirm button starts.
        service_->gate = std::make_shared<async::OneShot<bool>>();
        click(view_->sheet(), "replacementSheet.confirm");
        EXPECT_FALSE(view_->sheet());
        // Carried to its end while the sheet has gone.
        if (fails)
            service_->actionFailure = fixtures::kReplacementRefused;
        else
            service_->saved.front().phase = Phase::ready;
        // The outcome was set above while proceed still waited, so it is already there when the
        // operation goes on and the records are read again.
        service_->gate->resume(true);
        service_->gate.reset();
        settle();
        ASSERT_FALSE(controller_.state().busy);
        const std::string expected =
            fails ? "replacement.notice.tryAgain" : row(*service_->prepared) + ".primary";
        // The window's own focusWidget() names the control that will have the keyboard once the
        // window is active, even if it is not active now. The check after activation asks the
        // application for the control that really has it.
        EXPECT_EQ(testing::focusName(view_->window()->focusWidget()), expected);
        // Activated again, as the platform does once the sheet has gone.
        testing::OffscreenApplication::drainEvents();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        EXPECT_EQ(testing::focusName(QApplication::focusWidget()), expected);
        if (!fails) {
            EXPECT_EQ(find(view_.get(), expected)->text().toStdString(), "Open Replacement…");
        }
        // make() builds the new view before the assignment destroys the old one, so without this
        // the two rounds' views would exist side by side for a moment.
        view_.reset();
        settle();
    }
}

TEST_F(ReplacementView, RowButtonsCallTheirOperationsAndBusyDisablesThem) {
    // Nine records do not fit on one page, which is what enables the older button. Page 0 holds
    // the first records, and the older button moves to page 1.
    auto saved = fixtures::replacementRecords(9);
    service_->saved = saved;
    make();
    click(view_.get(), "replacement.paging.older");
    EXPECT_EQ(controller_.state().page, 1u);
    click(view_.get(), "replacement.paging.newer");
    EXPECT_EQ(controller_.state().page, 0u);

    // Holds the check pending, so that the busy state lasts long enough to be examined and
    // pictured.
    service_->gate = std::make_shared<async::OneShot<bool>>();
    click(view_.get(), row(saved[0]) + ".check");
    EXPECT_TRUE(controller_.state().busy);
    // These are the buttons of saved[1], while the running check belongs to saved[0]: one
    // operation disables the other rows too. Paging stays enabled meanwhile.
    for (const char* id : {".primary", ".check", ".discard", ".copyDetails"})
        EXPECT_FALSE(find(view_.get(), row(saved[1]) + id)->isEnabled()) << id;
    EXPECT_FALSE(find(view_.get(), "replacement.create")->isEnabled());
    EXPECT_TRUE(find(view_.get(), "replacement.paging.older")->isEnabled());
    testing::saveScreenshot(*view_, "replacement-box-busy");
    service_->gate->resume(true);
    settle();
    EXPECT_FALSE(controller_.state().busy);

    // The gate has done its part; without it the discard runs through within click().
    service_->gate.reset();
    click(view_.get(), row(saved[2]) + ".discard");
    // The control is named discard, but the service's operation is dismiss. The given records
    // stand in the same order as the calls, so the first belongs to the check and the second to
    // the dismiss.
    EXPECT_EQ(actions(), (std::vector<std::string>{"check", "dismiss"}));
    ASSERT_EQ(service_->given.size(), 2u);
    EXPECT_EQ(service_->given[0].id, saved[0].id);
    EXPECT_EQ(service_->given[1].id, saved[2].id);
}

TEST_F(ReplacementView, TryAgainReopensTheFailedReplacement) {
    auto saved = fixtures::replacementRecords(2);
    saved[0].phase = Phase::starting;
    service_->saved = saved;
    service_->actionFailure = fixtures::kReplacementRefused;
    // With no computer name the title falls back to "this computer", whose word comes from the
    // fixture's word_.
    make(std::nullopt);
    click(view_.get(), row(saved[0]) + ".primary");
    EXPECT_NE(findNode(*view_->sheetNode(), "replacementSheet.title")->text.find("this computer"),
              std::string::npos);
    click(view_->sheet(), "replacementSheet.confirm");
    // The controller keeps the id of the record that failed, and Try Again must open the review of
    // that same record again, with its start step marked as failed.
    EXPECT_EQ(controller_.state().failed, saved[0].id);
    EXPECT_EQ(findNode(view_->node(), "replacement.notice")->text,
              "The replacement host didn’t start");
    testing::saveScreenshot(*view_, "replacement-box-failed");
    click(view_.get(), "replacement.notice.tryAgain");
    ASSERT_TRUE(controller_.state().confirmation);
    EXPECT_EQ(controller_.state().confirmation->id, saved[0].id);
    EXPECT_EQ(findNode(*view_->sheetNode(), "replacementSheet.track.start")->value, "failed");
}

TEST_F(ReplacementView, OpenReplacementShowsTheSetupBuiltFromItsOwnStateAndDoneClosesIt) {
    auto saved = fixtures::replacementRecords(1);
    saved[0].phase = Phase::ready;
    service_->saved = saved;
    make();
    // Clicked without the click() helper, whose settle() would already carry the setup past the
    // opening state checked next.
    find(view_.get(), row(saved[0]) + ".primary")->click();
    QDialog* setup = view_->setupSheet();
    ASSERT_TRUE(setup);
    EXPECT_TRUE(find<QWidget>(setup, "replacementSetup.opening")) << "opening first";
    testing::saveScreenshot(*setup, "replacement-setup-opening");
    settle();
    ASSERT_EQ(plans_.size(), 1u);
    EXPECT_TRUE(find<QWidget>(setup, "replacementRoot"));
    EXPECT_EQ(plans_[0].stateDirectory, std::filesystem::path(saved[0].replacementState));
    // The replacement must not share the default state directory, or its setup would point at the
    // original host's state.
    EXPECT_NE(plans_[0].stateDirectory, HostServiceConfiguration::defaultStateDirectory());
    EXPECT_EQ(plans_[0].configuration.name(), saved[0].replacementName);
    EXPECT_EQ(plans_[0].daemon,
              std::filesystem::path(saved[0].replacementInstallation) / "pelko-host");
    EXPECT_FALSE(HostReplacementSetupPlan::hasUpdater);
    testing::saveScreenshot(*setup, "replacement-setup");

    click(setup, "replacementSetup.done");
    EXPECT_FALSE(view_->setupSheet());
    EXPECT_FALSE(view_->opened());
    find(view_.get(), row(saved[0]) + ".primary")->click();
    settle();
    // Done throws the setup away rather than hiding it: opening the same record again asks for a
    // second root view, so two plans are recorded.
    EXPECT_EQ(plans_.size(), 2u) << "built anew";
    EXPECT_NE(view_->setupSheet(), nullptr);
}

// The setup sheet takes the size of the replacement's root view with its title and Done; on a
// screen with less room it stops at the screen's edge and the root view scrolls inside it,
// whole, between the title and Done that stay in place.
TEST_F(ReplacementView, TheSetupSheetSizesItselfToItsContentAndScrollsOnASmallScreen) {
    auto saved = fixtures::replacementRecords(1);
    saved[0].phase = Phase::ready;
    service_->saved = saved;
    make();
    find(view_.get(), row(saved[0]) + ".primary")->click();
    settle();
    QDialog* setup = view_->setupSheet();
    ASSERT_TRUE(setup);
    auto* root = find<QWidget>(setup, "replacementRoot");
    ASSERT_TRUE(root);
    auto* body = find<QScrollArea>(setup, "replacementSetup.body");
    ASSERT_TRUE(body);
    // As the platform shows it on this screen (a large one, or 400 by 300 points in the entry at
    // a scale of 2).
    expectOnItsScreen(*setup, "on its screen");
    // It opened at the size that shows the root view built after it opened, not at the size of
    // what it showed before.
    EXPECT_EQ(setup->size(), fittedSheetSize(*setup, sheetRoom(*setup)));
    EXPECT_GE(root->width(), kRootLeast.width()) << "the root view is scrolled, not squeezed";
    EXPECT_GE(root->height(), kRootLeast.height());

    // The first room equals the root's least size, leaving nothing for the title and Done; the
    // second is narrower than the root's 900, so it cannot fit whatever its height; the third has
    // room for everything.
    for (const QSize room : {QSize(900, 600), QSize(760, 820), QSize(1600, 1000)}) {
        const std::string name = "replacement-setup-" + sizeName(room);
        SCOPED_TRACE(name);
        // The room is passed in, so sizes for other screens can be checked on whichever screen the
        // test runs.
        const QSize size = fittedSheetSize(*setup, room);
        EXPECT_LE(size.width(), room.width());
        EXPECT_LE(size.height(), room.height());
        // Laid out and drawn at this size first, because the scroll bars and the place of Done are
        // read from the sheet afterwards.
        EXPECT_FALSE(testing::saveScreenshotAt(*setup, name, size).empty());
        EXPECT_GE(root->width(), kRootLeast.width());
        EXPECT_GE(root->height(), kRootLeast.height());
        const QSize whole = setup->sizeHint();
        // Both directions must fit. In 760 by 820 the height may be enough, but a sheet at least
        // 900 wide is not, so the scrolling branch applies.
        const bool fits = whole.width() <= room.width() && whole.height() <= room.height();
        if (fits) {
            EXPECT_EQ(size, whole) << "a screen with room shows it all";
            EXPECT_FALSE(body->verticalScrollBar()->isVisible());
            EXPECT_FALSE(body->horizontalScrollBar()->isVisible());
        } else {
            // One bar is enough, since the room may be short in one direction only. The sizes
            // printed on failure tell which part of the sheet took the wrong share.
            EXPECT_TRUE(body->verticalScrollBar()->isVisible() ||
                        body->horizontalScrollBar()->isVisible())
                << body->verticalScrollBar()->maximum() << " "
                << body->horizontalScrollBar()->maximum() << " viewport "
                << body->viewport()->width() << "x" << body->viewport()->height() << " content "
                << body->widget()->width() << "x" << body->widget()->height() << " body "
                << body->width() << "x" << body->height();
        }
        auto* done = find(setup, "replacementSetup.done");
        ASSERT_TRUE(done);
        EXPECT_TRUE(setup->rect().contains(QRect(done->mapTo(setup, QPoint(0, 0)), done->size())))
            << "Done stays in the sheet";
    }
    // On a large screen there is room for all of it.
    EXPECT_EQ(fittedSheetSize(*setup, QSize(1600, 1000)), setup->sizeHint());
    EXPECT_GE(setup->sizeHint().width(), kRootLeast.width());
    // Strictly greater, unlike the width: the title and Done stand above and below the root view
    // and add to its height.
    EXPECT_GT(setup->sizeHint().height(), kRootLeast.height());
}

TEST_F(ReplacementView, AnUnusableServiceNameShowsTheWordedFailureAndOnlyDone) {
    auto saved = fixtures::replacementRecords(1);
    saved[0].phase = Phase::ready;
    // A name with spaces cannot be used for the service, so no plan is made and the root view is
    // never asked for.
    saved[0].replacementName = "not a service";
    service_->saved = saved;
    make();
    find(view_.get(), row(saved[0]) + ".primary")->click();
    settle();
    QDialog* setup = view_->setupSheet();
    ASSERT_TRUE(setup);
    EXPECT_TRUE(plans_.empty());
    auto* failure = find<QWidget>(setup, "replacementSetup.error");
    ASSERT_TRUE(failure);
    // of() returns either a plan or a sentence saying why there is none. It is called here
    // directly to check the wording apart from the sheet.
    const auto plan = HostReplacementSetupPlan::of(saved[0]);
    ASSERT_TRUE(std::holds_alternative<std::string>(plan));
    EXPECT_TRUE(std::get<std::string>(plan).ends_with("Nothing was changed."))
        << std::get<std::string>(plan);
    const auto buttons = setup->findChildren<QPushButton*>();
    // Done must be the only button, so the failed setup offers nothing but closing it.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->objectName(), "replacementSetup.done");
    testing::saveScreenshot(*setup, "replacement-setup-failed");
    click(setup, "replacementSetup.done");
    EXPECT_FALSE(view_->setupSheet());
}

} // namespace
} // namespace pelko::app
