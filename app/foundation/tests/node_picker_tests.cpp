// A picker node drawn as Qt's own picker, a combo box: its choices and the one shown, another
// choice by the keyboard and in its popup, the model's choice kept until a new tree, the keyboard
// kept through the redraw, the wheel left to the window around it, and a screenshot of its open
// popup.

#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko::app {
namespace {

const char* const kChoiceIds[] = {"reason.routine", "reason.suspected"};
const char* const kChoiceWords[] = {"Routine key change", "Suspected key compromise"};

// A choice of two kept as a binding keeps it: the picker shows `chosen` (none when -1); each
// choice a person makes is recorded, and taken (the view redrawn with it) when `takes` holds.
struct ReasonChoice {
    explicit ReasonChoice(NodeView& shown) : view(&shown) {}

    NodeView* view;
    int chosen = 0;
    bool takes = true;
    bool enabled = true;
    bool secondEnabled = true;
    std::vector<std::string> picked;

    Node node() {
        std::vector<Node> choices;
        for (int i = 0; i < 2; ++i) {
            Node choice = literal(kChoiceIds[i], NodeRole::Button, kChoiceWords[i]);
            choice.on = i == chosen;
            choice.enabled = i == 0 || secondEnabled;
            choice.action = [this, i] {
                picked.push_back(kChoiceIds[i]);
                if (takes) {
                    chosen = i;
                    redraw();
                }
            };
            choices.push_back(std::move(choice));
        }
        Node picker = group("reason", NodeRole::Picker, std::move(choices));
        picker.enabled = enabled;
        Node label = literal("box.label", NodeRole::Text, "Reason");
        label.labelFor = picker.id;
        return group(
            "box", NodeRole::Row,
            {std::move(label), std::move(picker), literal("box.end", NodeRole::Spacer, "")});
    }
    void redraw() { view->setNode(node()); }
    QComboBox* picker() const { return view->findChild<QComboBox*>("reason"); }
};

// The choice drawn in a view, hidden again at the end.
class PickerTest : public ::testing::Test {
  protected:
    PickerTest() { choice_.redraw(); }
    void TearDown() override {
        view_.hide();
        testing::OffscreenApplication::drainEvents();
    }
    // Shows the view in the active window, where the keyboard is.
    void showActive() {
        view_.resize(480, 120);
        view_.show();
        view_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view_));
    }

    NodeRenderer renderer_;
    NodeView view_{renderer_};
    ReasonChoice choice_{view_};
};

// The picker is a combo box named by its node, of its choices' words, each found by its
// choice's id, showing the one that is on; labelled by the text that names it, and off with its
// node or a choice.
TEST_F(PickerTest, IsAComboBoxOfItsChoicesShowingTheOneOn) {
    for (const int chosen : {0, 1, -1}) {
        SCOPED_TRACE(chosen);
        choice_.chosen = chosen;
        choice_.redraw();
        QComboBox* picker = choice_.picker();
        ASSERT_NE(picker, nullptr);
        ASSERT_EQ(picker->count(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(picker->itemText(i).toStdString(), kChoiceWords[i]);
            EXPECT_EQ(picker->itemData(i).toString().toStdString(), kChoiceIds[i]);
        }
        EXPECT_EQ(picker->currentIndex(), chosen);
        EXPECT_FALSE(picker->isEditable());
        EXPECT_TRUE(picker->isEnabled());
        EXPECT_EQ(testing::accessibleLabels(picker), std::vector<std::string>{"Reason"});
    }
    choice_.secondEnabled = false;
    choice_.redraw();
    auto* choices = qobject_cast<QStandardItemModel*>(choice_.picker()->model());
    ASSERT_NE(choices, nullptr);
    EXPECT_TRUE(choices->item(0)->isEnabled());
    EXPECT_FALSE(choices->item(1)->isEnabled());
    choice_.enabled = false;
    choice_.redraw();
    EXPECT_FALSE(choice_.picker()->isEnabled());
}

// Another choice, by the arrow keys or in the popup, runs that choice's action once; the choice
// shown, or none, runs nothing. The picker goes on showing the model's choice until a new tree
// brings another, and the keyboard stays on the picker through the redraw.
TEST_F(PickerTest, AnotherChoiceRunsItsActionAndThePickerShowsTheModelsChoice) {
    showActive();
    struct Case {
        const char* name;
        int chosen;
        bool takes;
        bool inPopup;
        // The key pressed on the picker, or in its open popup before Return.
        Qt::Key key;
        std::vector<std::string> picked;
    } const cases[] = {
        {"down from the first", 0, true, false, Qt::Key_Down, {"reason.suspected"}},
        {"up from the second", 1, true, false, Qt::Key_Up, {"reason.routine"}},
        {"up from the first", 0, true, false, Qt::Key_Up, {}},
        {"down, not taken", 0, false, false, Qt::Key_Down, {"reason.suspected"}},
        {"in the popup, down", 0, true, true, Qt::Key_Down, {"reason.suspected"}},
        {"in the popup, up, not taken", 1, false, true, Qt::Key_Up, {"reason.routine"}},
        {"in the popup, the one shown", 1, true, true, Qt::Key_unknown, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choice_.chosen = c.chosen;
        choice_.takes = c.takes;
        choice_.picked.clear();
        choice_.redraw();
        view_.activateWindow();
        testing::OffscreenApplication::drainEvents();
        QComboBox* picker = choice_.picker();
        ASSERT_NE(picker, nullptr);
        picker->setFocus(Qt::TabFocusReason);
        if (c.inPopup) {
            QTest::keyClick(picker, Qt::Key_Space);
            ASSERT_TRUE(picker->view()->isVisible()) << "Space opens the popup";
            if (c.key != Qt::Key_unknown)
                QTest::keyClick(picker->view(), c.key);
            QTest::keyClick(picker->view(), Qt::Key_Return);
        } else {
            QTest::keyClick(picker, c.key);
        }
        testing::OffscreenApplication::drainEvents();
        EXPECT_EQ(choice_.picked, c.picked);
        ASSERT_NE(choice_.picker(), nullptr);
        EXPECT_EQ(choice_.picker() != picker, c.takes && !c.picked.empty()) << "a new tree";
        EXPECT_EQ(choice_.picker()->currentIndex(), choice_.chosen) << "the model's choice";
        EXPECT_FALSE(choice_.picker()->view()->isVisible());
        // The keyboard its window holds (an offscreen popup keeps the window inactive).
        EXPECT_EQ(view_.focusWidget(), choice_.picker()) << testing::focusName(view_.focusWidget());
    }
}

// A wheel turned over the picker while the window scrolls past it is left to the window, and
// changes nothing; once the picker holds the keyboard, the wheel picks as Qt's own picker does.
TEST_F(PickerTest, TheWheelPicksOnlyOnceThePickerHoldsTheKeyboard) {
    showActive();
    const auto turn = [&] {
        QComboBox* picker = choice_.picker();
        const QPointF middle = QRectF(picker->rect()).center();
        QWheelEvent wheel(middle, picker->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        return wheel.isAccepted();
    };
    ASSERT_NE(choice_.picker(), nullptr);
    EXPECT_EQ(choice_.picker()->focusPolicy(), Qt::StrongFocus)
        << "a wheel turned over it does not give it the keyboard";
    view_.setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(turn()) << "passed on to the window around it";
    EXPECT_TRUE(choice_.picked.empty());
    EXPECT_EQ(choice_.picker()->currentIndex(), 0);

    choice_.picker()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(turn());
    EXPECT_EQ(choice_.picked, std::vector<std::string>{"reason.suspected"});
    EXPECT_EQ(choice_.picker()->currentIndex(), 1);
}

// A screenshot shows what a person sees: the picker's open popup drawn over the window where it
// stands, the picture grown where it reaches past the window's edge.
TEST_F(PickerTest, AScreenshotShowsItsOpenPopupWhereItStands) {
    // The second choice shown: the popup opens with it over the picker, the first above the
    // window's top.
    choice_.chosen = 1;
    choice_.redraw();
    view_.move(200, 200);
    ASSERT_NE(choice_.picker(), nullptr);
    const std::string closed = testing::saveScreenshot(view_, "picker-closed");
    ASSERT_FALSE(closed.empty());
    const QSize shut = QImage(QString::fromStdString(closed)).size();
    QComboBox* picker = choice_.picker();
    picker->showPopup();
    QWidget* popup = picker->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect place(popup->mapToGlobal(QPoint(0, 0)) - view_.mapToGlobal(QPoint(0, 0)),
                      popup->size());
    ASSERT_LT(place.top(), 0) << "the popup reaches above the window";
    const std::string open = testing::saveScreenshot(view_, "picker-open");
    ASSERT_FALSE(open.empty());
    const QImage picture =
        QImage(QString::fromStdString(open)).convertToFormat(QImage::Format_ARGB32);
    const QRect whole = view_.rect() | place;
    EXPECT_EQ(picture.size(), whole.size());
    EXPECT_GT(picture.height(), shut.height());
    EXPECT_EQ(picture.copy(place.translated(-whole.topLeft())),
              popup->grab().toImage().convertToFormat(QImage::Format_ARGB32));
    picker->hidePopup();
}

// A picker narrower than its widest choice cuts it, and a screenshot says so.
TEST_F(PickerTest, NarrowerThanItsWidestChoiceItIsACutText) {
    view_.resize(480, 120);
    view_.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::textsThatDoNotFit(view_).empty());
    QComboBox* picker = choice_.picker();
    ASSERT_NE(picker, nullptr);
    picker->setFixedWidth(picker->sizeHint().width() - 20);
    EXPECT_EQ(testing::textsThatDoNotFit(view_),
              std::vector<std::string>{
                  "reason \"Routine key change\": a picker narrower than its choices"});
}

} // namespace
} // namespace pelko::app
