// The keyboard's road through the whole application on a laptop's screen, against the stand-in
// under the fake systemctl: with a running host, a paired device and a signed-in account, Tab
// goes down the dashboard's column in the order it is drawn and Shift+Tab back up, each stop
// wholly in view, and so in a replacement host's window, Tab from its Done included; a device's
// removal leaves the keyboard on a control in view; a window shrunk to its least keeps its
// focused control in view.

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/replacement_views/host_replacement_view.h"
#include "app/shell/host_replacement_root_view.h"
#include "app/shell/tests/host_setup_app_road_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <sstream>
#include <tuple>

namespace pelko::app {
namespace {

using namespace road_test;

// Where a widget is drawn, for the order of a window: the place of each scroll area around it,
// outermost first, then its own rectangle in the innermost one's content (or the window).
struct DrawnPlace {
    std::vector<int> areas;
    QRect rect;
};

DrawnPlace drawnPlace(const QWidget& widget) {
    std::vector<const QScrollArea*> areas;
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up);
            area && area->widget() && area->widget()->isAncestorOf(&widget))
            areas.push_back(area);
    DrawnPlace place;
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
        const QWidget* in = it == areas.rbegin() ? widget.window() : (*(it - 1))->widget();
        place.areas.push_back((*it)->mapTo(in, QPoint(0, 0)).y());
    }
    const QWidget* in = areas.empty() ? widget.window() : areas.front()->widget();
    place.rect = QRect(widget.mapTo(in, QPoint(0, 0)), widget.size());
    return place;
}

// Whether `second` is drawn after `first`: further down, or on the same line further right. Two
// widgets share a line when their heights overlap.
bool drawnAfter(const DrawnPlace& first, const DrawnPlace& second) {
    const std::size_t shared = std::min(first.areas.size(), second.areas.size());
    for (std::size_t i = 0; i < shared; ++i)
        if (first.areas[i] != second.areas[i])
            return second.areas[i] > first.areas[i];
    // One inside a scroll area, the other beside it: the area's place against the widget's.
    if (first.areas.size() != second.areas.size()) {
        const bool firstInside = first.areas.size() > second.areas.size();
        const int areaTop = firstInside ? first.areas[shared] : second.areas[shared];
        const bool outsideBelow = (firstInside ? second.rect : first.rect).top() > areaTop;
        return firstInside ? outsideBelow : !outsideBelow;
    }
    const QRect& x = first.rect;
    const QRect& y = second.rect;
    if (y.top() < x.bottom() && x.top() < y.bottom())
        return y.left() >= x.right();
    return y.top() >= x.bottom();
}

// Whether `widget` lies whole in the view of every scroll area around it and in its window.
bool whollyInView(const QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up);
            area && area->widget() && area->widget()->isAncestorOf(&widget)) {
            const QRect place(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
            if (!area->viewport()->rect().contains(place))
                return false;
        }
    const QRect place(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    return widget.window()->rect().contains(place);
}

// A stop of a Tab cycle, as it was when the keyboard reached it: a redraw may replace the widget
// later in the cycle.
struct Stop {
    std::string name;
    DrawnPlace place;
    bool inView = false;
};

Stop stopAt(const QWidget& widget) {
    return {testing::focusName(&widget), drawnPlace(widget), whollyInView(widget)};
}

std::string describe(const Stop& stop) {
    std::ostringstream out;
    out << stop.name << " at ";
    for (int area : stop.place.areas)
        out << area << "/";
    out << stop.place.rect.y() << "+" << stop.place.rect.height() << " x " << stop.place.rect.x();
    return out.str();
}

std::string describe(const QWidget& widget) {
    return describe(stopAt(widget));
}

// The stops of one Tab cycle from the widget holding the keyboard, pressing `key`, each checked
// wholly in view as it is reached; ends back at the first (or after `limit` presses).
std::vector<Stop> tabCycle(Qt::Key key, int limit = 200) {
    QWidget* first = QApplication::focusWidget();
    std::vector<Stop> stops;
    if (first == nullptr) {
        ADD_FAILURE() << "no widget holds the keyboard";
        return stops;
    }
    stops.push_back(stopAt(*first));
    for (int press = 0; press < limit; ++press) {
        QTest::keyClick(QApplication::focusWidget(), key);
        testing::OffscreenApplication::drainEvents();
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr) {
            ADD_FAILURE() << "the keyboard went nowhere after " << describe(stops.back());
            return stops;
        }
        Stop reached = stopAt(*now);
        EXPECT_TRUE(reached.inView)
            << describe(reached) << ", reached from " << describe(stops.back());
        if (reached.name == stops.front().name)
            return stops;
        stops.push_back(std::move(reached));
    }
    ADD_FAILURE() << "Tab never came back to " << describe(stops.front());
    return stops;
}

std::vector<std::string> namesOf(const std::vector<Stop>& stops) {
    std::vector<std::string> names;
    for (const Stop& stop : stops)
        names.push_back(stop.name);
    return names;
}

// Tab goes through the window's stops from `start` in drawn order, wrapping once from the last
// to the first, and Shift+Tab goes through the same stops backwards. Returns their names.
std::vector<std::string> expectDrawnOrder(QWidget& start) {
    start.setFocus(Qt::OtherFocusReason);
    testing::OffscreenApplication::drainEvents();
    const std::vector<Stop> forward = tabCycle(Qt::Key_Tab);
    std::size_t wraps = 0;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        const Stop& from = forward[i];
        const Stop& to = forward[(i + 1) % forward.size()];
        if (!drawnAfter(from.place, to.place)) {
            ++wraps;
            EXPECT_LE(wraps, 1u) << "Tab went back up from " << describe(from) << " to "
                                 << describe(to);
        }
    }
    std::vector<std::string> backward = namesOf(tabCycle(Qt::Key_Backtab));
    if (!backward.empty())
        std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(backward, namesOf(forward)) << "Shift+Tab does not retrace Tab";
    return namesOf(forward);
}

bool holds(const std::vector<std::string>& stops, const std::string& id) {
    return std::find(stops.begin(), stops.end(), id) != stops.end();
}

class HostSetupAppKeyboardRoadTest : public HostSetupAppRoadFixture {
  protected:
    // A device named `name` paired through the dashboard's add-device window; returns its key.
    std::string pairDevice() {
        press("devices.add", "");
        if (!waitFor("the add-device window", [&] { return rootView().sheet() != nullptr; }))
            return {};
        QWidget& sheet = *rootView().sheetWindow();
        const auto sheetButton = [&](const char* id) {
            return sheet.findChild<QPushButton*>(QString::fromLatin1(id));
        };
        const auto pressInSheet = [&](const char* id) {
            return waitFor(
                id,
                [&] {
                    auto* button = sheetButton(id);
                    if (!button || !button->isEnabled() || controller().busy())
                        return false;
                    button->click();
                    return true;
                },
                30s);
        };
        if (!pressInSheet("onboarding.add.make") ||
            !waitFor("the invitation", [&] { return controller().invitation().has_value(); }))
            return {};
        const std::string key = enroll(*controller().invitation(), "control");
        if (!pressInSheet("onboarding.approve.confirm") || !pressInSheet("onboarding.done.finish"))
            return {};
        waitFor("the add-device window closed", [&] { return rootView().sheet() == nullptr; });
        waitFor(
            "the paired device's row",
            [&] { return widgetNamed("devices.device." + key + ".revoke") != nullptr; }, 30s);
        return key;
    }
    // Claude Code's first account signed in with a code typed into its sign-in.
    void signInAnAccount() {
        auto& accounts = *app_->composition()->accounts;
        const std::string add = "accounts.claude.add";
        ASSERT_TRUE(waitFor(
            "Sign in to Claude Code",
            [&] { return find(add) && find(add)->isEnabled() && !accounts.busy(); }, 30s));
        find(add)->click();
        const std::string row = claudeCodeRowAskingForCode();
        ASSERT_FALSE(row.empty()) << "the host never asked for the code";
        auto* field = window_->findChild<QLineEdit*>(QString::fromStdString(row + ".signIn.input"));
        ASSERT_TRUE(field);
        field->setText("typed-code");
        Q_EMIT field->textEdited(field->text());
        find(row + ".signIn.submit")->click();
        ASSERT_TRUE(waitFor("the account signed in", claudeCodeSignedIn(row), 30s));
    }
};

// The whole dashboard's Tab cycle, from its head: every control in the column's order, each in
// view, and Shift+Tab back the same way.
TEST_F(HostSetupAppKeyboardRoadTest, TabGoesDownTheDashboardInItsDrawnOrderAndShiftTabBackUp) {
    installFromTheDashboard();
    const std::string key = pairDevice();
    ASSERT_FALSE(key.empty());
    signInAnAccount();
    activate(*window_);
    auto* dashboard = rootView().dashboard();
    dashboard->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !controller().busy(); }));
    QWidget* head = nullptr;
    for (QWidget* candidate : dashboard->widget()->findChildren<QWidget*>())
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisible() &&
            candidate->isEnabled() &&
            (head == nullptr || drawnAfter(drawnPlace(*candidate), drawnPlace(*head))))
            head = candidate;
    ASSERT_TRUE(head);
    const std::vector<std::string> stops = expectDrawnOrder(*head);
    for (const std::string& id :
         {"devices.device." + key + ".revoke", std::string("devices.add"),
          std::string("accounts.claude.add"), std::string("maintenance.button.stop")})
        EXPECT_TRUE(holds(stops, id)) << id << " is not a stop of the cycle";
    // A flat button, a switch and an account's menu button, each holding the keyboard as Tab
    // leaves it, in the window as it stands.
    const auto& accounts = *app_->composition()->accounts;
    ASSERT_FALSE(accounts.rows(HostAccountProvider::claude).empty());
    const std::string menu =
        hostAccountRowID(accounts.rows(HostAccountProvider::claude)[0].id()) + ".menu";
    for (const auto& [id, shot] :
         {std::pair{std::string("accounts.codex.add"), "focused-flat-button"},
          std::pair{std::string("accounts.claude.unknownCapacity"), "focused-switch"},
          std::pair{menu, "focused-menu-button"}}) {
        QWidget* control = widgetNamed(id);
        ASSERT_TRUE(control) << id;
        control->setFocus(Qt::TabFocusReason);
        testing::OffscreenApplication::drainEvents();
        EXPECT_TRUE(whollyInView(*control)) << describe(*control);
        shootInPlace(shot);
    }
}

// A replacement host's own window, opened from the ready replacement's row: Tab goes down its
// column in the order drawn and Shift+Tab back up, each stop in view, and Tab from its Done,
// below the scrolling column, goes to the column's first control, brought into view.
TEST_F(HostSetupAppKeyboardRoadTest, TabGoesDownTheReplacementHostsWindowInItsDrawnOrder) {
    installFromTheDashboard();
    run([&] { return controller().maintain(HostSetupMaintenance::stop, true); });
    ASSERT_FALSE(controller().error()) << controller().errorDetails().value_or("");
    auto* box = dynamic_cast<HostReplacementView*>(rootView().dashboard()->replacement());
    ASSERT_TRUE(box);
    auto& replacements = *app_->composition()->replacement;
    ASSERT_TRUE(
        waitFor("the replacements' first load", [&] { return !replacements.state().busy; }));
    box->findChild<QPushButton*>("replacement.create")->click();
    ASSERT_TRUE(waitFor(
        "the review", [&] { return box->sheet() != nullptr; }, 60s));
    box->sheet()->findChild<QPushButton*>("replacementSheet.confirm")->click();
    ASSERT_TRUE(waitFor(
        "the replacement ready", [&] { return replacementSettled(replacements.state()); }, 60s));
    ASSERT_FALSE(replacements.state().error) << replacements.state().errorDetails.value_or("");
    const QString open = QString::fromStdString(
        "replacement.row." + replacements.state().records.front().id.string() + ".primary");
    ASSERT_TRUE(waitFor("the replacement row's Open", [&] {
        auto* button = box->findChild<QPushButton*>(open);
        return button && button->isEnabled() && !replacements.state().busy;
    }));
    box->findChild<QPushButton*>(open)->click();
    QDialog* sheet = box->setupSheet();
    ASSERT_TRUE(sheet);
    HostReplacementRootView* root = nullptr;
    ASSERT_TRUE(waitFor("the replacement's own root view",
                        [&] { return (root = HostReplacementRootView::in(*sheet)) != nullptr; }));
    auto& replacement = *root->composition().controller;
    ASSERT_TRUE(waitFor(
        "the replacement's readout",
        [&] { return replacement.readout().has_value() && !replacement.busy(); }, 30s));
    ASSERT_TRUE(root->root()->dashboard());
    auto& accounts = *root->composition().accounts;
    ASSERT_TRUE(waitFor(
        "the replacement's accounts",
        [&] {
            return sheet->findChild<QWidget*>("accounts.codex.add") && !accounts.busy() &&
                   !replacement.busy();
        },
        30s));
    activate(*sheet);
    testing::OffscreenApplication::drainEvents();

    auto* done = sheet->findChild<QPushButton*>("replacementSetup.done");
    ASSERT_TRUE(done);
    const std::vector<std::string> stops = expectDrawnOrder(*done);
    for (const char* id : {"accounts.claude.add", "accounts.codex.add", "dashboard.status.refresh"})
        EXPECT_TRUE(holds(stops, id)) << id << " is not a stop of the cycle";
    // From Done, below the column, to the column's first control, in view.
    done->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(done, Qt::Key_Tab);
    testing::OffscreenApplication::drainEvents();
    QWidget* next = QApplication::focusWidget();
    ASSERT_TRUE(next);
    EXPECT_NE(next, done);
    EXPECT_TRUE(whollyInView(*next)) << describe(*next);
    shootInPlace("replacement-tab-from-done", sheet);
    done->click();
}

// A device removed from its inline confirmation by the keyboard alone: the keyboard is then on
// the control that takes its row's place, Add a Device…, in view.
TEST_F(HostSetupAppKeyboardRoadTest, AfterADevicesRemovalTheKeyboardIsOnAControlInView) {
    installFromTheDashboard();
    const std::string key = pairDevice();
    ASSERT_FALSE(key.empty());
    activate(*window_);
    const std::string revoke = "devices.device." + key + ".revoke";
    ASSERT_TRUE(waitFor(
        "Revoke pressable", [&] { return find(revoke) && find(revoke)->isEnabled(); }, 30s));
    find(revoke)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(find(revoke), Qt::Key_Space);
    ASSERT_TRUE(waitFor("the removal's confirmation", [&] {
        return testing::focusName(QApplication::focusWidget()).find("cancel") != std::string::npos;
    }));
    // From its safe choice to the removal itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    testing::OffscreenApplication::drainEvents();
    QWidget* remove = QApplication::focusWidget();
    ASSERT_TRUE(remove);
    auto* removeButton = qobject_cast<QPushButton*>(remove);
    ASSERT_TRUE(removeButton) << testing::focusName(remove);
    EXPECT_EQ(removeButton->text().toStdString(), "Remove Phone");
    QTest::keyClick(remove, Qt::Key_Space);
    ASSERT_TRUE(waitFor(
        "the device's row gone",
        [&] { return widgetNamed(revoke) == nullptr && !controller().busy(); }, 30s));
    testing::OffscreenApplication::drainEvents();
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(testing::focusName(keyboard), "devices.add");
    EXPECT_TRUE(whollyInView(*keyboard)) << describe(*keyboard);
    shootInPlace("device-removed-keyboard");
}

// A sign-in opened from the keyboard puts it on the sign-in's own first control: Claude Code's
// code field, and for Codex, whose page shows a code to copy rather than a field, that code's
// first control; not on the button that opened it, which now adds another account.
TEST_F(HostSetupAppKeyboardRoadTest, ASignInThatOpensTakesTheKeyboardToItsFirstControl) {
    installFromTheDashboard();
    activate(*window_);
    auto& accounts = *app_->composition()->accounts;
    for (const auto& [provider, add, first] :
         {std::tuple{HostAccountProvider::claude, "accounts.claude.add", ".signIn.input"},
          std::tuple{HostAccountProvider::codex, "accounts.codex.add", ".signIn."}}) {
        SCOPED_TRACE(add);
        ASSERT_TRUE(waitFor(
            add, [&] { return find(add) && find(add)->isEnabled() && !accounts.busy(); }, 30s));
        rootView().dashboard()->ensureWidgetVisible(find(add));
        find(add)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(find(add), Qt::Key_Space);
        std::string form;
        ASSERT_TRUE(waitFor(
            "the sign-in's form",
            [&, provider = provider] {
                // The row that signs in, beside any signed in before.
                for (const auto& row : accounts.rows(provider))
                    if (widgetNamed(hostAccountRowID(row.id()) + ".signIn") != nullptr) {
                        form = hostAccountRowID(row.id()) + ".signIn";
                        return !accounts.busy();
                    }
                return false;
            },
            30s));
        testing::OffscreenApplication::drainEvents();
        QWidget* keyboard = QApplication::focusWidget();
        ASSERT_TRUE(keyboard);
        const std::string expected = form.substr(0, form.size() - 7) + first;
        EXPECT_EQ(testing::focusName(keyboard).substr(0, expected.size()), expected)
            << testing::focusName(keyboard);
        EXPECT_TRUE(widgetNamed(form)->isAncestorOf(keyboard)) << testing::focusName(keyboard);
        EXPECT_TRUE(whollyInView(*keyboard)) << describe(*keyboard);
        // The host signs in one account at a time.
        const std::string cancel = form.substr(0, form.size() - 7) + ".cancel";
        ASSERT_TRUE(find(cancel));
        find(cancel)->click();
        ASSERT_TRUE(waitFor(
            "the sign-in cancelled", [&] { return !widgetNamed(form) && !accounts.busy(); }, 30s));
    }
}

// Shrunk to its least, the window keeps the control holding the keyboard in view.
TEST_F(HostSetupAppKeyboardRoadTest, AWindowShrunkToItsLeastKeepsItsFocusedControlInView) {
    installFromTheDashboard();
    activate(*window_);
    const std::string stop = "maintenance.button.stop";
    ASSERT_TRUE(waitFor("Stop", [&] { return find(stop) && find(stop)->isEnabled(); }));
    rootView().dashboard()->ensureWidgetVisible(find(stop));
    find(stop)->setFocus(Qt::TabFocusReason);
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(whollyInView(*find(stop)));
    window_->resize(window_->minimumSizeHint());
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        testing::OffscreenApplication::drainEvents();
    }
    ASSERT_EQ(QApplication::focusWidget(), find(stop));
    EXPECT_TRUE(whollyInView(*find(stop))) << describe(*find(stop));
}

} // namespace
} // namespace pelko::app
