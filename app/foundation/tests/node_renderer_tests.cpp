#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace pelko::app {
namespace {

constexpr platform::LocalizedText kSave{"g.00000000000000000b01", "Save", "test: a button"};
constexpr platform::LocalizedText kCancel{"g.00000000000000000b02", "Cancel", "test: a button"};

struct Form {
    int saved = 0;
    int cancelled = 0;
    std::string typed;

    Node view(bool busy) {
        Node field = literal("form.key", NodeRole::TextField, "");
        field.value = typed;
        field.placeholder = "API key";
        field.secret = true;
        field.enabled = !busy;
        field.onEdit = [this](const std::string& text) { typed = text; };
        Node save = button("form.save", kSave, [this] { ++saved; });
        save.enabled = !busy && !typed.empty();
        save.weight = ActionWeight::Default;
        Node cancel = button("form.cancel", kCancel, [this] { ++cancelled; });
        cancel.weight = ActionWeight::Cancel;
        Node progress = literal("form.waiting", NodeRole::Progress, "");
        return group("form", NodeRole::Stack,
                     {literal("form.title", NodeRole::Heading, "Sign in"), field,
                      group("form.actions", NodeRole::Row, {cancel, save}), progress});
    }
};

TEST(NodeRenderer, EveryWidgetIsNamedByItsNodeAndControlsReachTheirActions) {
    NodeRenderer renderer;
    NodeView view(renderer);
    Form form;
    view.setNode(form.view(false));

    for (const char* id : {"form", "form.title", "form.key", "form.actions", "form.save",
                           "form.cancel", "form.waiting"})
        EXPECT_NE(view.findChild<QWidget*>(id), nullptr) << id;
    EXPECT_EQ(view.findChild<QLabel*>("form.title")->text(), "Sign in");

    auto* field = view.findChild<QLineEdit*>("form.key");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), "API key");
    EXPECT_FALSE(view.findChild<QPushButton*>("form.save")->isEnabled());

    field->setFocus();
    QTest::keyClicks(field, "sk-1");
    EXPECT_EQ(form.typed, "sk-1");
    view.setNode(form.view(false));
    // The re-rendered field keeps the value, the focus and the cursor.
    auto* again = view.findChild<QLineEdit*>("form.key");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, field);
    EXPECT_EQ(again->text(), "sk-1");
    EXPECT_EQ(view.findChildren<QLineEdit*>("form.key").size(), 1);

    auto* save = view.findChild<QPushButton*>("form.save");
    ASSERT_TRUE(save->isEnabled());
    EXPECT_TRUE(save->isDefault());
    save->click();
    EXPECT_EQ(form.saved, 1);

    // Busy: everything but Cancel is disabled.
    view.setNode(form.view(true));
    EXPECT_FALSE(view.findChild<QLineEdit*>("form.key")->isEnabled());
    EXPECT_FALSE(view.findChild<QPushButton*>("form.save")->isEnabled());
    view.findChild<QPushButton*>("form.cancel")->click();
    EXPECT_EQ(form.cancelled, 1);
    testing::OffscreenApplication::drainEvents();
}

TEST(NodeRenderer, ReplacingTheTreeFromInsideItsOwnButtonIsSafe) {
    NodeRenderer renderer;
    NodeView view(renderer);
    int generation = 0;
    std::function<Node()> make = [&] {
        return group("root", NodeRole::Stack, {button("root.next", kSave, [&] {
                         ++generation;
                         view.setNode(make());
                     })});
    };
    view.setNode(make());
    for (int i = 0; i < 3; ++i)
        view.findChild<QPushButton*>("root.next")->click();
    EXPECT_EQ(generation, 3);
    EXPECT_EQ(view.findChildren<QPushButton*>("root.next").size(), 1);
}

// A poll that redraws between a button's press and its release (by mouse or by Space) must
// not swallow the press: the press's button still receives the release and acts, and the new
// tree is shown after it.
TEST(NodeView, ARedrawBetweenPressAndReleaseKeepsThePress) {
    NodeRenderer renderer;
    NodeView view(renderer);
    int made = 0;
    int redraws = 0;
    const auto make = [&] {
        return group("root", NodeRole::Stack,
                     {literal("root.poll", NodeRole::Text, std::to_string(redraws)),
                      button("root.code", kSave, [&] { ++made; })});
    };
    view.setNode(make());
    view.show();
    testing::OffscreenApplication::drainEvents();

    auto* pressed = view.findChild<QPushButton*>("root.code");
    ASSERT_TRUE(pressed);
    QTest::mousePress(pressed, Qt::LeftButton);
    ++redraws;
    view.setNode(make());
    QTest::mouseRelease(view.findChild<QPushButton*>("root.code"), Qt::LeftButton);
    testing::OffscreenApplication::drainEvents();
    EXPECT_EQ(made, 1) << "the mouse press was swallowed";
    EXPECT_EQ(view.findChild<QLabel*>("root.poll")->text(), "1") << "the redraw came after it";

    auto* focused = view.findChild<QPushButton*>("root.code");
    focused->setFocus(Qt::TabFocusReason);
    QTest::keyPress(focused, Qt::Key_Space);
    ++redraws;
    view.setNode(make());
    ++redraws;
    view.setNode(make());
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
    testing::OffscreenApplication::drainEvents();
    EXPECT_EQ(made, 2) << "the key press was swallowed";
    EXPECT_EQ(view.findChild<QLabel*>("root.poll")->text(), "3") << "the latest tree shows";
    EXPECT_EQ(view.findChildren<QPushButton*>("root.code").size(), 1);
}

// A section far down a scrolling column: a tall block above it, a button that opens a panel
// with a default action, whose cancel closes it again and whose confirm leaves a result line.
Node weighted(Node node, ActionWeight weight) {
    node.weight = weight;
    return node;
}

struct Section {
    bool asking = false;
    bool done = false;
    // The panel's confirm destroys something that cannot be undone.
    bool destructive = false;
    std::function<void()> redraw;

    Node view() {
        std::vector<Node> lines;
        for (int i = 0; i < 40; ++i)
            lines.push_back(literal("line." + std::to_string(i), NodeRole::Text, "A line above"));
        std::vector<Node> section = {literal("section.title", NodeRole::Heading, "Section")};
        if (!asking && !done)
            section.push_back(button("section.ask", kSave, [this] { change(true, false); }));
        if (asking) {
            for (int i = 0; i < 12; ++i)
                section.push_back(literal("section.panel.line." + std::to_string(i), NodeRole::Text,
                                          "What the panel says"));
            section.push_back(group(
                "section.panel.buttons", NodeRole::Row,
                {weighted(button("section.panel.cancel", kCancel, [this] { change(false, false); }),
                          ActionWeight::Cancel),
                 weighted(button(
                              "section.panel.confirm", kSave, [this] { change(false, true); },
                              destructive ? NodeTone::Destructive : NodeTone::Normal),
                          ActionWeight::Default)}));
        }
        if (done)
            section.push_back(literal("section.result", NodeRole::Text, "Saved."));
        return group("column", NodeRole::Stack,
                     {group("above", NodeRole::Stack, std::move(lines)),
                      group("section", NodeRole::Stack, std::move(section)),
                      group("below", NodeRole::Stack,
                            {literal("below.text", NodeRole::Text, "Below"),
                             button("below.button", kSave, [] {})})});
    }
    void change(bool ask, bool finish) {
        asking = ask;
        done = finish;
        redraw();
    }
};

// The section shown in a 400×300 scroll area.
struct ShownSection {
    NodeRenderer renderer;
    QScrollArea area;
    NodeView* view = new NodeView(renderer);
    Section section;

    explicit ShownSection(bool destructive) {
        area.setWidgetResizable(true);
        area.setWidget(view);
        section.destructive = destructive;
        section.redraw = [this] { view->setNode(section.view()); };
        view->setNode(section.view());
        area.resize(400, 300);
        area.show();
        area.activateWindow();
    }
    // Whether the window became active, with what that brought handled.
    bool active() {
        const bool shown = QTest::qWaitForWindowActive(&area);
        testing::OffscreenApplication::drainEvents();
        return shown;
    }
};

bool inViewport(QScrollArea& area, QWidget& widget) {
    const QRect shown(widget.mapTo(area.viewport(), QPoint(0, 0)), widget.size());
    return area.viewport()->rect().contains(shown);
}

// After each press the keyboard goes where the press led and the scroll area keeps that in sight,
// rather than the focus falling to the next control of the window and the column jumping to it:
// to the panel's default action; after the panel, back to the control that opened it, or, when
// that is gone and no control takes its place, to the view itself, while the line the press left
// comes into view. The keyboard never rests on a line of text.
TEST(NodeView, AfterAnActionTheFocusMovesToWhatItBroughtAndStaysInSight) {
    ShownSection shown(false);
    ASSERT_TRUE(shown.active());
    auto& area = shown.area;
    auto* view = shown.view;
    auto& section = shown.section;

    const auto widget = [&](const char* id) { return view->findChild<QWidget*>(id); };
    auto* ask = view->findChild<QPushButton*>("section.ask");
    ASSERT_TRUE(ask);
    area.ensureWidgetVisible(ask);
    QTest::keyClick(ask, Qt::Key_Space);
    testing::OffscreenApplication::drainEvents();
    auto* confirm = widget("section.panel.confirm");
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->hasFocus()) << "the panel offers its default action";
    EXPECT_TRUE(inViewport(area, *confirm));

    // Escape cancels a panel; the keyboard is back on the button that opened it, in sight.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(section.asking) << "Escape cancelled the panel";
    ASSERT_TRUE(widget("section.ask"));
    EXPECT_TRUE(widget("section.ask")->hasFocus());
    EXPECT_TRUE(inViewport(area, *widget("section.ask")));

    // Return presses the default action; the result line it leaves comes into view, and with
    // no control left in the section the view keeps the keyboard.
    QTest::keyClick(widget("section.ask"), Qt::Key_Space);
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(widget("section.panel.confirm"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(section.done) << "Return pressed the default action";
    auto* result = widget("section.result");
    ASSERT_TRUE(result);
    EXPECT_TRUE(inViewport(area, *result));
    EXPECT_EQ(QApplication::focusWidget(), view) << testing::focusName(QApplication::focusWidget());
    area.hide();
    testing::OffscreenApplication::drainEvents();
}

// A panel whose confirm cannot be undone offers the keyboard its safe choice instead, in sight:
// Return or Space there cancels, and the destroying button, never a dialog's default, acts only
// when the owner moves to it and presses it, by Return as by Space.
TEST(NodeView, APanelThatDestroysOffersItsSafeChoice) {
    ShownSection shown(true);
    ASSERT_TRUE(shown.active());
    auto& area = shown.area;
    auto* view = shown.view;
    auto& section = shown.section;

    const auto widget = [&](const char* id) { return view->findChild<QPushButton*>(id); };
    const struct {
        const char* name;
        Qt::Key key;
        bool confirmed;
    } cases[] = {{"Return on the safe choice", Qt::Key_Return, false},
                 {"Space on the safe choice", Qt::Key_Space, false},
                 {"Return on the destroying button", Qt::Key_Return, true},
                 {"Space on the destroying button", Qt::Key_Space, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        section.done = false;
        section.change(false, false);
        testing::OffscreenApplication::drainEvents();
        auto* ask = widget("section.ask");
        ASSERT_TRUE(ask);
        area.ensureWidgetVisible(ask);
        ask->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ask, Qt::Key_Space);
        testing::OffscreenApplication::drainEvents();
        auto* cancel = widget("section.panel.cancel");
        auto* confirm = widget("section.panel.confirm");
        ASSERT_TRUE(cancel && confirm);
        EXPECT_TRUE(cancel->hasFocus()) << "the panel offers its safe choice";
        EXPECT_TRUE(inViewport(area, *cancel));
        EXPECT_FALSE(confirm->isDefault());
        if (c.confirmed)
            confirm->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        testing::OffscreenApplication::drainEvents();
        EXPECT_FALSE(section.asking);
        EXPECT_EQ(section.done, c.confirmed);
    }
    area.hide();
    testing::OffscreenApplication::drainEvents();
}

// A box whose buttons stay while the confirmation one of them opened shows below them (a host's
// stop beside its uninstall), far down a scrolling column.
struct Confirming {
    bool asking = false;
    int confirmed = 0;
    std::function<void()> redraw;

    Node view() {
        std::vector<Node> lines;
        for (int i = 0; i < 40; ++i)
            lines.push_back(literal("line." + std::to_string(i), NodeRole::Text, "A line above"));
        std::vector<Node> box = {literal("box.title", NodeRole::Heading, "Maintenance"),
                                 group("box.buttons", NodeRole::Row,
                                       {button("box.stop", kSave, [this] { change(true); }),
                                        button("box.uninstall", kSave, [] {})})};
        if (asking)
            box.push_back(group(
                "box.panel", NodeRole::Stack,
                {literal("box.panel.title", NodeRole::Heading, "Stop?"),
                 group("box.panel.buttons", NodeRole::Row,
                       {weighted(button("box.panel.cancel", kCancel, [this] { change(false); }),
                                 ActionWeight::Cancel),
                        weighted(button(
                                     "box.panel.confirm", kSave,
                                     [this] {
                                         ++confirmed;
                                         change(false);
                                     },
                                     NodeTone::Destructive),
                                 ActionWeight::Default)})}));
        return group("column", NodeRole::Stack,
                     {group("above", NodeRole::Stack, std::move(lines)),
                      group("box", NodeRole::Stack, std::move(box))});
    }
    void change(bool ask) {
        asking = ask;
        redraw();
    }
};

// A click in a window that is not active leads the keyboard the window gets back once it is
// activated as a click in the active window leads it: to the confirmation's safe choice, in
// sight, rather than to the scroll area around; and Cancel gives it back to the button that
// opened the confirmation, not to the last one beside that button.
TEST(NodeView, APressInAWindowThatIsNotActiveLeadsItsKeyboardAsInTheActiveOne) {
    NodeRenderer renderer;
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* view = new NodeView(renderer);
    area.setWidget(view);
    Confirming box;
    box.redraw = [&] { view->setNode(box.view()); };
    box.redraw();
    area.resize(400, 300);
    area.show();
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    testing::OffscreenApplication::drainEvents();

    auto* stop = view->findChild<QPushButton*>("box.stop");
    ASSERT_TRUE(stop);
    area.ensureWidgetVisible(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(box.asking);
    EXPECT_EQ(testing::focusName(area.focusWidget()), "box.panel.cancel")
        << "what the window gives back";
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    testing::OffscreenApplication::drainEvents();
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "box.panel.cancel");
    auto* cancel = view->findChild<QPushButton*>("box.panel.cancel");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(inViewport(area, *cancel));

    // However the keyboard came to Cancel, Return there gives it back to the opener.
    cancel->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Return);
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(box.asking);
    EXPECT_EQ(box.confirmed, 0);
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "box.stop");
    area.hide();
    other.hide();
    testing::OffscreenApplication::drainEvents();
}

// A sign-in: its button goes while the host is asked, a line says so, and the field for the code
// the host asks for comes on a later redraw. The view keeps the keyboard for the sign-in's place
// meanwhile, never on the line, and the keyboard follows to the field, ready to type.
TEST(NodeView, AFieldThatAppearsLaterTakesTheFocusFromALineButNotFromAControl) {
    NodeRenderer renderer;
    NodeView view(renderer);
    int stage = 0;
    std::function<void()> redraw;
    const auto tree = [&] {
        std::vector<Node> signIn;
        if (stage == 0)
            signIn.push_back(button("signIn.start", kSave, [&] {
                stage = 1;
                redraw();
            }));
        else
            signIn.push_back(literal("signIn.waiting", NodeRole::Text, "Signing in"));
        if (stage == 2) {
            Node field = literal("signIn.code", NodeRole::TextField, "");
            field.placeholder = "Paste the code";
            signIn.push_back(std::move(field));
        }
        return group(
            "root", NodeRole::Stack,
            {button("other", kSave, [] {}), group("signIn", NodeRole::Stack, std::move(signIn))});
    };
    const auto focused = [] { return testing::focusName(QApplication::focusWidget()); };
    redraw = [&] { view.setNode(tree()); };
    redraw();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* signIn = view.findChild<QPushButton*>("signIn.start");
    ASSERT_TRUE(signIn);
    signIn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(signIn, Qt::Key_Space);
    testing::OffscreenApplication::drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), &view) << focused();
    stage = 2;
    redraw();
    testing::OffscreenApplication::drainEvents();
    auto* code = view.findChild<QLineEdit*>("signIn.code");
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->hasFocus()) << focused();

    // On another control the keyboard stays there when a field appears.
    stage = 0;
    redraw();
    auto* other = view.findChild<QPushButton*>("other");
    ASSERT_TRUE(other);
    other->setFocus(Qt::TabFocusReason);
    stage = 2;
    redraw();
    testing::OffscreenApplication::drainEvents();
    EXPECT_TRUE(view.findChild<QPushButton*>("other")->hasFocus());
    view.hide();
    testing::OffscreenApplication::drainEvents();
}

// The control a press took away gives the keyboard to the one that takes its place: the button
// drawn where it was (a start that becomes a stop), else the next one after it, else the last
// one before it; a submitted sign-in that goes gives it to the row's next control. Never to a
// line of text or the group around.
TEST(NodeView, TheKeyboardGoesToTheControlThatTakesThePressedOnesPlace) {
    NodeRenderer renderer;
    NodeView view(renderer);
    const auto line = [](std::string id) {
        return literal(std::move(id), NodeRole::Text, "A line");
    };
    const struct {
        const char* name;
        std::vector<Node> before;
        std::vector<Node> after;
        std::string pressed;
        std::string expected;
    } cases[] = {
        {"a new button where it was",
         {line("box.state"),
          group("box.buttons", NodeRole::Row,
                {button("box.start", kSave, [] {}), button("box.remove", kSave, [] {})})},
         {line("box.state"), line("box.running"),
          group("box.buttons", NodeRole::Row,
                {button("box.stop", kSave, [] {}), button("box.remove", kSave, [] {})})},
         "box.start",
         "box.stop"},
        {"the next one after it",
         {group("box.list", NodeRole::Stack,
                {button("box.a", kSave, [] {}), button("box.b", kSave, [] {}),
                 button("box.c", kSave, [] {})})},
         {group(
             "box.list", NodeRole::Stack,
             {button("box.a", kSave, [] {}), line("box.b.gone"), button("box.c", kSave, [] {})})},
         "box.b",
         "box.c"},
        {"the last one before it",
         {group("box.list", NodeRole::Stack,
                {button("box.a", kSave, [] {}), button("box.b", kSave, [] {})})},
         {group("box.list", NodeRole::Stack, {button("box.a", kSave, [] {}), line("box.done")})},
         "box.b",
         "box.a"},
        {"a sign-in that went",
         {group("box.row", NodeRole::Stack,
                {line("box.row.name"),
                 group("box.row.form", NodeRole::Stack,
                       {group("box.row.form.line", NodeRole::Row,
                              {literal("box.row.form.code", NodeRole::TextField, ""),
                               button("box.row.form.submit", kSave, [] {})})}),
                 button("box.row.disconnect", kCancel, [] {})})},
         {group("box.row", NodeRole::Stack,
                {line("box.row.name"), line("box.row.state"),
                 button("box.row.disconnect", kCancel, [] {})})},
         "box.row.form.submit",
         "box.row.disconnect"},
    };
    view.setNode(group("box", NodeRole::Stack, cases[0].before));
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.setNode(group("box", NodeRole::Stack, c.before));
        testing::OffscreenApplication::drainEvents();
        auto* pressed = view.findChild<QWidget*>(QString::fromStdString(c.pressed));
        ASSERT_TRUE(pressed);
        pressed->setFocus(Qt::TabFocusReason);
        view.setNode(group("box", NodeRole::Stack, c.after));
        testing::OffscreenApplication::drainEvents();
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.expected);
    }
    view.hide();
    testing::OffscreenApplication::drainEvents();
}

TEST(NodeRenderer, RegisteredComponentsReplaceThePlainWidget) {
    NodeRenderer renderer;
    renderer.registerComponent("badge", [](const Node& node, const NodeRenderer&) -> QWidget* {
        auto* label = new QLabel(QString::fromStdString("[" + node.text + "]"));
        return label;
    });
    Node badge = literal("badge", NodeRole::Text, "new");
    badge.component = "badge";
    badge.enabled = false;
    badge.tone = NodeTone::Destructive;
    std::unique_ptr<QWidget> widget(renderer.render(badge));
    auto* label = qobject_cast<QLabel*>(widget.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "[new]");
    EXPECT_EQ(label->objectName(), "badge");
    EXPECT_FALSE(label->isEnabled());
    EXPECT_EQ(label->property("tone").toString(), "destructive");

    Node unknown = literal("plain", NodeRole::Text, "x");
    unknown.component = "noSuchComponent";
    std::unique_ptr<QWidget> plain(renderer.render(unknown));
    EXPECT_NE(qobject_cast<QLabel*>(plain.get()), nullptr);
}

TEST(NodeRenderer, ProgressIsDeterminateOnlyWhenAFractionIsKnown) {
    NodeRenderer renderer;
    Node waiting = literal("waiting", NodeRole::Progress, "");
    std::unique_ptr<QWidget> indeterminate(renderer.render(waiting));
    EXPECT_EQ(qobject_cast<QProgressBar*>(indeterminate.get())->maximum(), 0);
    waiting.progress = 1.7;
    std::unique_ptr<QWidget> full(renderer.render(waiting));
    EXPECT_EQ(qobject_cast<QProgressBar*>(full.get())->value(), 1000);
}

TEST(NodeRenderer, TogglesMenusAndDisclosuresReportTheUsersChoice) {
    NodeRenderer renderer;
    NodeView view(renderer);
    std::vector<bool> flips;
    int renamed = 0;
    bool open = false;
    std::function<void()> redraw = [&] {
        Node toggle = literal("auto", NodeRole::Toggle, "Choose automatically");
        toggle.on = true;
        toggle.onToggle = [&](bool value) { flips.push_back(value); };
        Node menu = group("menu", NodeRole::Menu,
                          {button("menu.rename", kSave, [&] { ++renamed; }),
                           literal("menu.divider", NodeRole::Separator, ""),
                           button("menu.remove", kCancel, nullptr, NodeTone::Destructive)});
        menu.symbol = "ellipsis.circle";
        menu.accessibleLabel = "More actions for Personal";
        Node limits =
            group("limits", NodeRole::Disclosure, {literal("limits.week", NodeRole::Text, "Week")});
        limits.text = "Limits and resets";
        limits.on = open;
        limits.onToggle = [&](bool value) {
            open = value;
            redraw();
        };
        view.setNode(group("root", NodeRole::Stack, {toggle, menu, limits}));
    };
    redraw();

    auto* toggle = view.findChild<QCheckBox*>("auto");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    // The switch reports the flip but keeps showing the model's value.
    EXPECT_EQ(flips, std::vector<bool>{false});
    EXPECT_TRUE(toggle->isChecked());

    auto* menu = view.findChild<QToolButton*>("menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->accessibleName(), "More actions for Personal");
    auto* rename = view.findChild<QAction*>("menu.rename");
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(view.findChild<QAction*>("menu.remove")->property("tone").toString(), "destructive");

    EXPECT_EQ(view.findChild<QWidget*>("limits.week"), nullptr); // closed at first
    view.findChild<QToolButton*>("limits.toggle")->click();
    EXPECT_TRUE(open);
    EXPECT_NE(view.findChild<QWidget*>("limits.week"), nullptr);
    testing::OffscreenApplication::drainEvents();
}

// A menu shown by its icon alone (the ellipsis of an account's row, which says there is more) draws
// that icon and no arrow over it: the button looks the same as it would with no menu at all.
TEST(NodeRenderer, AMenuShownByItsIconDrawsNoArrowOverIt) {
    NodeRenderer renderer;
    NodeView view(renderer);
    Node menu = group("menu", NodeRole::Menu, {button("menu.rename", kSave, [] {})});
    menu.symbol = "ellipsis.circle";
    view.setNode(group("root", NodeRole::Stack, {menu}));
    view.resize(200, 100);
    view.show();
    testing::OffscreenApplication::drainEvents();
    auto* shown = view.findChild<QToolButton*>("menu");
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->icon().isNull());
    const QImage withMenu = shown->grab().toImage();
    QMenu* entries = shown->menu();
    shown->setMenu(nullptr);
    const QImage without = shown->grab().toImage();
    shown->setMenu(entries);
    EXPECT_EQ(withMenu, without) << "something is drawn over the icon";
}

// A link ("Manage usage with provider", a sign-in's "Open page" with its icon) is as wide as its
// words and icon, in a stack or a row however wide (in a row the words after it take the room): a
// click beside it does not run it.
TEST(NodeRenderer, ALinkIsAsWideAsItsWordsAndAClickBesideThemDoesNothing) {
    struct Case {
        const char* name;
        NodeRole role;
        const char* symbol;
    };
    for (const Case& c : {Case{"in a stack", NodeRole::Stack, ""},
                          Case{"with its icon, in a stack", NodeRole::Stack, "link"},
                          Case{"in a row", NodeRole::Row, ""}}) {
        SCOPED_TRACE(c.name);
        NodeRenderer renderer;
        NodeView view(renderer);
        int opened = 0;
        Node link = literal("usage.link", NodeRole::Link, "Manage usage with provider");
        link.symbol = c.symbol;
        link.action = [&opened] { ++opened; };
        view.setNode(group("usage", c.role,
                           {link, literal("usage.checked", NodeRole::Text, "Checked now")}));
        view.resize(900, 200);
        view.show();
        testing::OffscreenApplication::drainEvents();

        auto* shown = view.findChild<QPushButton*>("usage.link");
        QWidget* usage = view.findChild<QWidget*>("usage");
        ASSERT_TRUE(shown && usage);
        int words = shown->fontMetrics().horizontalAdvance(shown->text());
        if (!shown->icon().isNull())
            words += shown->iconSize().width() + 4;
        EXPECT_GE(shown->width(), words + 8) << "its words and icon fit";
        EXPECT_LE(shown->width(), words + 24) << "in a group " << usage->width() << " wide";
        EXPECT_EQ(shown->x(), 0) << "at the group's start, where the words beside it begin";

        // Past where its words end, in the group's room.
        const QPoint beside = shown->pos() + QPoint(words + 40, shown->height() / 2);
        ASSERT_LT(beside.x(), usage->width());
        QWidget* hit = usage->childAt(beside);
        if (hit == nullptr)
            QTest::mouseClick(usage, Qt::LeftButton, {}, beside);
        else
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(usage, beside));
        EXPECT_EQ(opened, 0) << "a click beside its words opened it";
        const int before = opened;
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
        EXPECT_EQ(opened, before + 1) << "a click on its words opens it";
        view.hide();
        testing::OffscreenApplication::drainEvents();
    }
}

// A switch ("Try accounts with unknown balances") is as wide as its box and words in a column
// however wide, so that its ring goes round them alone, and a click on its words still flips it.
TEST(NodeRenderer, ASwitchIsAsWideAsItsBoxAndWords) {
    NodeRenderer renderer;
    NodeView view(renderer);
    std::vector<bool> flips;
    Node toggle = literal("unknown", NodeRole::Toggle, "Try accounts with unknown balances");
    toggle.onToggle = [&](bool value) { flips.push_back(value); };
    view.setNode(
        group("accounts", NodeRole::Stack,
              {toggle, literal("accounts.note", NodeRole::Text, "Pelko may be refused.")}));
    view.resize(900, 200);
    view.show();
    testing::OffscreenApplication::drainEvents();

    auto* shown = view.findChild<QCheckBox*>("unknown");
    QWidget* accounts = view.findChild<QWidget*>("accounts");
    ASSERT_TRUE(shown && accounts);
    EXPECT_EQ(shown->width(), shown->sizeHint().width()) << "in a column " << accounts->width();
    EXPECT_EQ(shown->x(), 0) << "at the column's start";
    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
    EXPECT_EQ(flips, std::vector<bool>{true}) << "a click on its words flips it";
}

TEST(NodeRenderer, TextsTakeTheRoomTheyNeedAndWrapOnlyWhenItRunsOut) {
    NodeRenderer renderer;
    NodeView view(renderer);
    const std::string paragraph =
        "A longer text that does not fit on one line of the narrow window wraps between its words "
        "and every one of its lines stays readable.";
    view.setNode(group(
        "root", NodeRole::Stack,
        {group("row", NodeRole::Row,
               {group("lines", NodeRole::Stack,
                      {literal("title", NodeRole::Text, "Personal"),
                       group("detailLine", NodeRole::Row,
                             {literal("paused", NodeRole::Caption, "Paused"),
                              literal("detail", NodeRole::Caption, "Signed in · 75% left")})}),
                literal("spacer", NodeRole::Spacer, ""),
                literal("status", NodeRole::Text, "Host service running")}),
         literal("paragraph", NodeRole::Text, paragraph)}));
    testing::saveScreenshot(view, "renderer-text-room", 360);
    EXPECT_TRUE(testing::textsThatDoNotFit(view).empty());
    auto* detail = view.findChild<QLabel*>("detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->height(), detail->heightForWidth(detail->width()));
    EXPECT_LT(detail->height(), 2 * detail->fontMetrics().height()) << "one line";
    auto* long_ = view.findChild<QLabel*>("paragraph");
    ASSERT_NE(long_, nullptr);
    EXPECT_GE(long_->height(), 2 * long_->fontMetrics().height()) << "wrapped, every line shown";
}

TEST(NodeRenderer, TextsAreSelectableOnceShownInTheFontTheyAreStyledWith) {
    NodeRenderer renderer;
    // A styler that changes the font after the label is made, as the design system's does.
    renderer.setTextStyler([](QWidget& widget, const Node&) {
        QFont font = widget.font();
        font.setPointSizeF(font.pointSizeF() * 2);
        widget.setFont(font);
    });
    NodeView view(renderer);
    Node title = literal("title", NodeRole::Heading, "Set up this computer");
    title.textStyle = "screenTitle";
    view.setNode(group("root", NodeRole::Stack,
                       {title, literal("note", NodeRole::Caption, "It takes a minute")}));
    auto* heading = view.findChild<QLabel*>("title");
    ASSERT_NE(heading, nullptr);
    const qreal styled = heading->font().pointSizeF();

    view.show();
    QCoreApplication::processEvents();
    for (const char* id : {"title", "note"}) {
        auto* label = view.findChild<QLabel*>(id);
        ASSERT_NE(label, nullptr) << id;
        EXPECT_EQ(label->textInteractionFlags(), Qt::TextSelectableByMouse) << id;
    }
    EXPECT_EQ(heading->font().pointSizeF(), styled);
    // A label polished before it is shown is selectable as well.
    auto* late = new WrappingLabel(QStringLiteral("Later"));
    late->ensurePolished();
    late->selectableOncePolished();
    EXPECT_EQ(late->textInteractionFlags(), Qt::TextSelectableByMouse);
    delete late;
    testing::OffscreenApplication::drainEvents();
}

// A label asked its height again after something it is laid out by changed answers as a label
// made that way answers, never with the height it gave before.
TEST(NodeRenderer, ATextsHeightFollowsEachChangeOfWhatItIsLaidOutBy) {
    const QString text = QStringLiteral(
        "The host keeps its sessions, drafts and attachments on this computer and answers the "
        "devices you approve, from wherever they are.");
    struct Case {
        const char* change;
        std::function<void(WrappingLabel&)> apply;
    };
    const std::vector<Case> cases = {
        {"text", [&](WrappingLabel& l) { l.setText(text + text); }},
        {"font",
         [](WrappingLabel& l) {
             QFont font = l.font();
             font.setPointSizeF(font.pointSizeF() * 1.6);
             l.setFont(font);
         }},
        {"no wrap", [](WrappingLabel& l) { l.setWordWrap(false); }},
        {"margin", [](WrappingLabel& l) { l.setMargin(9); }},
        {"contents margins", [](WrappingLabel& l) { l.setContentsMargins(0, 11, 0, 7); }},
        {"indent", [](WrappingLabel& l) { l.setIndent(40); }},
        {"style sheet",
         [](WrappingLabel& l) { l.setStyleSheet("padding: 6px; font-size: 19px;"); }},
    };
    for (const Case& c : cases) {
        // Polished, as a shown label is: a style sheet takes effect then.
        WrappingLabel label(text);
        label.ensurePolished();
        WrappingLabel fresh(text);
        fresh.ensurePolished();
        c.apply(fresh);
        // Asked at several widths, as a layout asks, before and after the change.
        for (const int width : {180, 260, 400})
            (void)label.heightForWidth(width);
        (void)label.sizeHint();
        (void)label.minimumSizeHint();
        c.apply(label);
        WrappingLabel unchanged(text);
        unchanged.ensurePolished();
        bool changed = false;
        for (const int width : {180, 260, 400}) {
            EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width))
                << c.change << " at " << width;
            changed = changed || fresh.heightForWidth(width) != unchanged.heightForWidth(width);
        }
        EXPECT_TRUE(changed) << c.change << " changes no height, so shows nothing";
        EXPECT_EQ(label.sizeHint(), fresh.sizeHint()) << c.change;
        EXPECT_EQ(label.minimumSizeHint(), fresh.minimumSizeHint()) << c.change;
    }
}

// A key or an address is one long word: in a narrow column its line ends inside it instead of
// running past the edge, and what it is read as and what a copy of it carries is the text itself.
TEST(NodeRenderer, ALongWordBreaksAtTheLineEndAndIsCopiedAsItIs) {
    const QString key = QStringLiteral("Previous key ") + QString(64, QLatin1Char('5'));
    NodeRenderer renderer;
    NodeView view(renderer);
    view.setNode(
        group("root", NodeRole::Stack, {literal("key", NodeRole::Caption, key.toStdString())}));
    view.show();
    view.resize(240, view.heightForWidth(240));
    QCoreApplication::processEvents();
    auto* label = view.findChild<QLabel*>("key");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(testing::textsThatDoNotFit(view).empty());
    EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << "broken inside the key";
    const QRect place(label->mapTo(&view, QPoint(0, 0)), label->size());
    EXPECT_LE(place.right(), view.rect().right());
    EXPECT_EQ(label->accessibleName(), key);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), key);
    // Another text on the clipboard is left as it is, breaks and all.
    const QString other = QStringLiteral("a") + QChar(0x200B) + QStringLiteral("b");
    label->setSelection(0, 0);
    QGuiApplication::clipboard()->setText(other);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), other);
    testing::OffscreenApplication::drainEvents();
}

TEST(OffscreenHarness, ACutTextIsNamedWithItsFault) {
    NodeRenderer renderer;
    NodeView view(renderer);
    view.setNode(
        group("root", NodeRole::Stack,
              {literal("label", NodeRole::Text, "Waiting for a device"),
               button("button", {"g.00000000000000000009", "Open the sign-in page", "t"}, [] {})}));
    view.show();
    auto* label = view.findChild<QLabel*>("label");
    auto* press = view.findChild<QPushButton*>("button");
    ASSERT_TRUE(label && press);
    view.resize(600, 200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::textsThatDoNotFit(view).empty());
    label->setMinimumSize(0, 0);
    label->setFixedSize(60, label->heightForWidth(60));
    press->setFixedSize(press->sizeHint().width(), 10);
    const auto faults = testing::textsThatDoNotFit(view);
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "label \"Waiting for a device\": a short text wrapped in a narrow column",
                          "button \"Open the sign-in page\": a button shorter than its text"}));
    // A rich text is cut as well when one of its words is wider than the label.
    label->setTextFormat(Qt::RichText);
    label->setText(QString(64, QLatin1Char('5')));
    label->setFixedSize(120, label->heightForWidth(120));
    EXPECT_EQ(testing::textsThatDoNotFit(view),
              (std::vector<std::string>{"label \"" + std::string(64, '5') +
                                            "\": narrower than its longest word",
                                        "button \"Open the sign-in page\": a button shorter "
                                        "than its text"}));
    testing::OffscreenApplication::drainEvents();
}

TEST(OffscreenHarness, SavesAScreenshotAsPng) {
    NodeRenderer renderer;
    NodeView view(renderer);
    Form form;
    view.setNode(form.view(false));
    std::string path = testing::saveScreenshot(view, "foundation-form");
    ASSERT_FALSE(path.empty());
    QFileInfo info(QString::fromStdString(path));
    EXPECT_TRUE(info.exists());
    EXPECT_GT(info.size(), 100);
    QPixmap loaded(info.absoluteFilePath());
    EXPECT_GE(loaded.width(), 480);
}

} // namespace
} // namespace pelko::app
