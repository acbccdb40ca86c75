// The design system's controls and words in a tone as a person sees them: drawn by the style the
// application runs under (Fusion, which Qt picks on the offscreen platform and, where no Breeze
// style is installed, under its KDE theme) on each palette of lightAndDarkPalettes(), on each
// ground a view sets them on (the window, a group box, a card), beside Qt's own push button, check
// box and combo box drawn on the same ground, with and without the keyboard. What is read is what
// was drawn: the pixels of a grab.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/secondary_ink.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/foundation/testing/offscreen_harness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelko::app {
namespace {

const std::vector<std::string> kGrounds = {"window", "box", "card"};
// The palettes the view is saved on with the keyboard on a control, to be looked at.
const std::set<std::string> kFocusShots = {"light", "kde-dark"};

struct ToneCase {
    NodeTone tone;
    PelkoColor color;
    const char* name;
    const char* words;
    const char* symbol;
};

const ToneCase kTones[] = {
    {NodeTone::Accent, PelkoColor::poppy, "accent", "Review setup", "arrow.clockwise"},
    {NodeTone::Positive, PelkoColor::success, "success", "Connected to Relay",
     "checkmark.circle.fill"},
    {NodeTone::Caution, PelkoColor::warning, "caution", "Relay not ready yet",
     "exclamationmark.triangle"},
    {NodeTone::Destructive, PelkoColor::danger, "danger", "The host could not be started.",
     "xmark.circle"},
};

// A node drawn by one of Qt's own controls, registered below.
Node qtControl(std::string id, std::string component, std::string text) {
    Node node = literal(std::move(id), NodeRole::Text, std::move(text));
    node.component = std::move(component);
    return node;
}

// A row whose end is left bare, so the ground shows there; it starts with a word, so the ground
// shows between that and the first control too.
Node row(const std::string& id, std::vector<Node> controls) {
    std::vector<Node> children = {literal(id + ".lead", NodeRole::Text, "Host")};
    for (Node& control : controls)
        children.push_back(std::move(control));
    children.push_back(literal(id + ".end", NodeRole::Spacer, ""));
    return group(id, NodeRole::Row, std::move(children));
}

// A picker of two reasons showing the second, as the host-key panel's; drawn by the renderer, or
// by Qt's own combo box of the same choices when `component` names it.
Node picker(const std::string& id, std::string component = {}) {
    std::vector<Node> choices;
    for (const char* words : {"Routine key change", "Suspected key compromise"})
        choices.push_back(
            literal(id + "." + std::to_string(choices.size()), NodeRole::Button, words));
    choices.back().on = true;
    Node node = group(id, NodeRole::Picker, std::move(choices));
    node.component = std::move(component);
    return node;
}

Node capsule(std::string id, std::string label, CapsuleForm form, bool enabled = true) {
    Node node = capsuleButton(std::move(id), std::move(label), "", nullptr, form);
    node.enabled = enabled;
    return node;
}

// A flat button with an icon, as the accounts list's "Add another Claude Code account".
Node flat(std::string id, std::string words) {
    Node node = literal(std::move(id), NodeRole::Button, std::move(words));
    node.symbol = "plus";
    node.component = "borderless";
    return node;
}

// An account's menu, an icon alone ("More actions for Personal").
Node menu(const std::string& id) {
    Node node = group(id, NodeRole::Menu, {literal(id + ".rename", NodeRole::Button, "Rename…")});
    node.symbol = "ellipsis.circle";
    node.accessibleLabel = "More actions for Personal";
    return node;
}

// A closed disclosure, as the replacement sheet's "Details".
Node disclosure(const std::string& id) {
    Node node = literal(id, NodeRole::Disclosure, "Details");
    node.children = {literal(id + ".line", NodeRole::Caption, "Prepared today")};
    return node;
}

// Words that run an action, as a row's "Manage usage with provider" or a sign-in's "Open page".
Node link(std::string id, std::string words, std::string symbol) {
    Node node = literal(std::move(id), NodeRole::Link, std::move(words));
    node.symbol = std::move(symbol);
    return node;
}

// One of each control, word and mark on `ground`, their ids led by its name.
Node specimens(const std::string& ground) {
    const auto id = [&ground](const std::string& name) { return ground + "." + name; };
    std::vector<Node> lines = {
        row(id("buttons"),
            {qtControl(id("qtButton"), "qtPushButton", "Stop Pelko Host…"),
             capsule(id("capsule"), "Stop Pelko Host…", CapsuleForm::secondary),
             capsule(id("off"), "Uninstall Pelko Host…", CapsuleForm::secondary, false)}),
        row(id("coloured"), {capsule(id("primary"), "Continue", CapsuleForm::primary),
                             capsule(id("destructive"), "Delete", CapsuleForm::destructive)}),
        row(id("links"),
            {styled(link(id("link"), "Manage usage with provider", ""), PelkoType::detail),
             link(id("pageLink"), "Open page", "link")}),
        row(id("switches"),
            {literal(id("switch"), NodeRole::Toggle, "Try accounts with unknown balances"),
             qtControl(id("qtSwitch"), "qtCheckBox", "Qt's own")}),
        row(id("pickers"), {picker(id("picker")), picker(id("qtPicker"), "qtComboBox")}),
        row(id("plain"), {flat(id("flat"), "Add another Claude Code account"), menu(id("menu")),
                          disclosure(id("details"))}),
        row(id("pressables"),
            {pressable(id("pressable"), toast(id("pressable.toast"), "Could not start", 1),
                       nullptr)}),
    };
    for (const ToneCase& c : kTones) {
        const std::string name = c.name;
        Node mark = literal(id(name + ".mark"), NodeRole::Symbol, "");
        mark.symbol = c.symbol;
        mark.tone = c.tone;
        Node words = literal(id(name + ".words"), NodeRole::Text, c.words);
        words.tone = c.tone;
        lines.push_back(row(id(name), {std::move(mark), std::move(words)}));
    }
    if (ground == "window")
        // Steps are tracked at the top of a step, on the window.
        lines.push_back(row(id("track"), {stepTrack(id("track.dots"), 1, 4)}));
    if (ground == "box")
        return groupBox(ground, "Identity", std::move(lines));
    if (ground == "card")
        return stepCard(ground, std::move(lines));
    return group(ground, NodeRole::Stack, std::move(lines));
}

// The specimens on every ground, drawn on one palette (saved as "controls-<name>.png"), and what
// their pixels show.
class Drawn {
  public:
    Drawn(const std::string& name, const QPalette& palette) : name_(name), palette_(palette) {
        registerDesignSystem(renderer_);
        renderer_.registerComponent("qtPushButton", [](const Node& node, const NodeRenderer&) {
            return static_cast<QWidget*>(new QPushButton(QString::fromStdString(node.text)));
        });
        renderer_.registerComponent("qtCheckBox", [](const Node& node, const NodeRenderer&) {
            return static_cast<QWidget*>(new QCheckBox(QString::fromStdString(node.text)));
        });
        renderer_.registerComponent("qtComboBox", [](const Node& node, const NodeRenderer&) {
            auto* box = new QComboBox;
            for (const Node& choice : node.children) {
                box->addItem(QString::fromStdString(choice.text));
                if (choice.on)
                    box->setCurrentIndex(box->count() - 1);
            }
            return static_cast<QWidget*>(box);
        });
        std::vector<Node> grounds;
        for (const std::string& ground : kGrounds)
            grounds.push_back(specimens(ground));
        view_.setNode(spaced(group("grounds", NodeRole::Stack, std::move(grounds)), 12));
        EXPECT_FALSE(testing::saveScreenshot(view_, "controls-" + name, 720).empty());
        shown_ = view_.grab().toImage();
    }
    ~Drawn() {
        if (QApplication::activeWindow() == &view_)
            QApplication::setActiveWindow(nullptr);
        view_.hide();
        testing::OffscreenApplication::drainEvents();
    }
    Drawn(const Drawn&) = delete;
    Drawn& operator=(const Drawn&) = delete;

    QWidget* find(const std::string& id) const {
        return view_.findChild<QWidget*>(QString::fromStdString(id));
    }
    QColor pixel(const QWidget& widget, QPoint at) const {
        return shown_.pixelColor(widget.mapTo(&view_, at) * shown_.devicePixelRatio());
    }
    // The ground at the bare end of a row.
    QColor groundAtEnd(const QWidget& row) const {
        return pixel(row, QPoint(row.width() - 2, row.height() / 2));
    }
    // How plainly a control's edge stands out from the ground just before it: the most that any
    // pixel where it begins, along its middle, differs from that ground.
    double edge(const QWidget& control) const {
        const int middle = control.height() / 2;
        const QColor ground = pixel(control, QPoint(-3, middle));
        double most = 1.0;
        for (int x = 0; x < 6; ++x)
            most = std::max(most, contrastRatio(pixel(control, QPoint(x, middle)), ground));
        return most;
    }
    // The pixel of `rect` (in the widget's points) that differs most from `ground`.
    QColor farthest(const QWidget& widget, const QRect& rect, const QColor& ground) const {
        QColor found = ground;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (const QColor at = pixel(widget, QPoint(x, y));
                    contrastRatio(at, ground) > contrastRatio(found, ground))
                    found = at;
        return found;
    }
    QColor farthest(const QWidget& widget, const QColor& ground) const {
        return farthest(widget, widget.rect(), ground);
    }
    // How plainly a capsule's words read on its face: the face is its top middle, inside the
    // border, and the words lie away from its rounded ends.
    double wordsOnFace(const QWidget& capsule) const {
        const QColor face = pixel(capsule, QPoint(capsule.width() / 2, 3));
        const QRect inside = capsule.rect().adjusted(12, 4, -12, -4);
        return contrastRatio(farthest(capsule, inside, face), face);
    }
    // The view drawn again in its active window with the keyboard on the control `id` (on none for
    // an empty one): given to it by the view, as after a press, or reached by Tab, which the style
    // marks as well.
    QImage withKeyboardOn(const std::string& id, bool byTab) {
        // Drawn without a platform window, the view is never activated by the platform: a control
        // holds the keyboard only in the active window.
        QApplication::setActiveWindow(&view_);
        view_.setAttribute(Qt::WA_KeyboardFocusChange, byTab);
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        if (!id.empty()) {
            QWidget* control = find(id);
            EXPECT_NE(control, nullptr) << id;
            if (control != nullptr) {
                control->setFocus(byTab ? Qt::TabFocusReason : Qt::OtherFocusReason);
                EXPECT_TRUE(control->hasFocus()) << id;
            }
        }
        QCoreApplication::processEvents();
        return view_.grab().toImage();
    }
    // What `drawing` (a grab of the view) shows of `widget`, a pixel for each of its points.
    QImage part(const QImage& drawing, const QWidget& widget) const {
        const qreal ratio = drawing.devicePixelRatio();
        return drawing
            .copy(QRect(widget.mapTo(&view_, QPoint(0, 0)) * ratio, widget.size() * ratio))
            .scaled(widget.size());
    }
    // Saves the view as it is drawn now, as "controls-<palette>-<shot>.png".
    void save(const std::string& shot) {
        EXPECT_FALSE(testing::saveScreenshot(view_, "controls-" + name_ + "-" + shot, 720).empty());
    }
    // The widget as it was drawn.
    QImage drawnOf(const QWidget& widget) const {
        const qreal ratio = shown_.devicePixelRatio();
        return shown_.copy(
            QRect(widget.mapTo(&view_, QPoint(0, 0)) * ratio, widget.size() * ratio));
    }
    // The square the style draws a check box's box in, as it was drawn.
    QImage switchBox(const QCheckBox& box) const {
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect square =
            box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        return shown_.copy(QRect(box.mapTo(&view_, square.topLeft()), square.size()));
    }

  private:
    std::string name_;
    testing::ScopedPalette palette_;
    NodeRenderer renderer_;
    NodeView view_{renderer_};
    QImage shown_;
};

std::string trace(const char* palette, const std::string& ground) {
    return std::string(palette) + ", on the " + ground;
}

// The distance in degrees between the hues of two colours.
int hueDistance(const QColor& a, const QColor& b) {
    const int apart = std::abs(a.hslHue() - b.hslHue()) % 360;
    return std::min(apart, 360 - apart);
}

// A secondary capsule ("Stop Pelko Host…", "Revoke", "Add a Device…") is a button a person sees
// as one: its edge stands out from the ground at least as plainly as Qt's own push button drawn
// beside it, and one that is off is quieter in its edge and its words, yet still a button.
TEST(ControlLook, ASecondaryCapsuleStandsOutFromItsGroundAsPlainlyAsQtsOwnButton) {
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        const Drawn drawn(name, palette);
        for (const std::string& ground : kGrounds) {
            SCOPED_TRACE(trace(name, ground));
            const QWidget* qt = drawn.find(ground + ".qtButton");
            const QWidget* on = drawn.find(ground + ".capsule");
            const QWidget* off = drawn.find(ground + ".off");
            ASSERT_TRUE(qt && on && off);
            const double qtEdge = drawn.edge(*qt);
            const double onEdge = drawn.edge(*on);
            const double offEdge = drawn.edge(*off);
            EXPECT_GE(onEdge, qtEdge) << "Qt's own button stands out at " << qtEdge;
            EXPECT_LT(offEdge, onEdge) << "one that is off is quieter";
            EXPECT_GE(offEdge, 1.3) << "and still drawn as a button";
            const double onWords = drawn.wordsOnFace(*on);
            EXPECT_GE(onWords, kTextContrast);
            EXPECT_LT(drawn.wordsOnFace(*off), onWords) << "its words are quieter too";
        }
    }
}

// The primary and destructive capsules keep the theme's colours, whatever the palette and ground.
TEST(ControlLook, ThePrimaryAndDestructiveCapsulesKeepTheThemesColours) {
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        const Drawn drawn(name, palette);
        for (const std::string& ground : kGrounds) {
            SCOPED_TRACE(trace(name, ground));
            for (const auto& [id, color] : {std::pair{".primary", PelkoColor::poppy},
                                            std::pair{".destructive", PelkoColor::danger}}) {
                const QWidget* shown = drawn.find(ground + id);
                ASSERT_NE(shown, nullptr) << id;
                EXPECT_EQ(drawn.pixel(*shown, QPoint(shown->width() / 2, 3)).rgb(),
                          pelkoColor(color).rgb())
                    << id;
                EXPECT_GE(drawn.wordsOnFace(*shown), kTextContrast) << id;
            }
        }
    }
}

// An unchecked switch ("Try accounts with unknown balances") shows where its box is on every
// palette, at least as plainly as Qt's own check box does on Fusion's light palette, on the same
// ground; there it is drawn as Qt's own.
TEST(ControlLook, AnUncheckedSwitchShowsItsBoxAsPlainlyAsFusionsLightOne) {
    const auto palettes = testing::lightAndDarkPalettes();
    std::map<std::string, double> fusionLight;
    {
        const Drawn light(palettes.front().first, palettes.front().second);
        for (const std::string& ground : kGrounds) {
            SCOPED_TRACE(ground);
            const auto* qt = qobject_cast<QCheckBox*>(light.find(ground + ".qtSwitch"));
            const auto* ours = qobject_cast<QCheckBox*>(light.find(ground + ".switch"));
            ASSERT_TRUE(qt && ours);
            fusionLight[ground] = light.edge(*qt);
            EXPECT_EQ(light.switchBox(*ours), light.switchBox(*qt)) << "Fusion's light look";
        }
    }
    for (const auto& [name, palette] : palettes) {
        const Drawn drawn(name, palette);
        for (const std::string& ground : kGrounds) {
            SCOPED_TRACE(trace(name, ground));
            const auto* shown = qobject_cast<QCheckBox*>(drawn.find(ground + ".switch"));
            ASSERT_NE(shown, nullptr);
            EXPECT_FALSE(shown->isChecked());
            EXPECT_GE(drawn.edge(*shown), fusionLight[ground])
                << "Qt's own check box on Fusion's light palette stands out at "
                << fusionLight[ground];
        }
    }
}

// A picker (the reason for a key change) is drawn as Qt's own picker is, a combo box of the same
// choices on the same ground: its size, its face and its open popup, which marks the choice shown.
TEST(ControlLook, APickerIsDrawnAsQtsOwnComboBox) {
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        const Drawn drawn(name, palette);
        for (const std::string& ground : kGrounds) {
            SCOPED_TRACE(trace(name, ground));
            auto* qt = qobject_cast<QComboBox*>(drawn.find(ground + ".qtPicker"));
            auto* ours = qobject_cast<QComboBox*>(drawn.find(ground + ".picker"));
            ASSERT_TRUE(qt && ours);
            EXPECT_EQ(ours->sizeHint(), qt->sizeHint());
            EXPECT_EQ(ours->size(), qt->size());
            EXPECT_EQ(drawn.drawnOf(*ours), drawn.drawnOf(*qt)) << "its face";
            const auto popup = [](QComboBox& box) {
                box.showPopup();
                QWidget* shown = box.view()->window();
                EXPECT_TRUE(shown->isVisible());
                const QImage drawnPopup = shown->grab().toImage();
                box.hidePopup();
                return drawnPopup;
            };
            EXPECT_EQ(popup(*ours), popup(*qt)) << "its popup";
        }
    }
}

// Words in a tone (the step being worked on, "Connected to Relay", an error a person must read)
// read at 4.5:1 on the ground they are drawn on, and marks in a tone (a check, an icon) stand out
// at 3:1, each in a shade of its tone's own hue.
TEST(ControlLook, WordsAndMarksInAToneReadOnTheirGroundInTheirTonesHue) {
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        const Drawn drawn(name, palette);
        for (const std::string& ground : kGrounds) {
            for (const ToneCase& c : kTones) {
                SCOPED_TRACE(trace(name, ground) + ", " + c.name);
                const std::string id = ground + "." + c.name;
                const QWidget* line = drawn.find(id);
                const QWidget* words = drawn.find(id + ".words");
                const QWidget* mark = drawn.find(id + ".mark");
                ASSERT_TRUE(line && words && mark);
                const QColor under = drawn.groundAtEnd(*line);
                const QColor ink = drawn.farthest(*words, under);
                EXPECT_GE(contrastRatio(ink, under), kTextContrast)
                    << ink.name().toStdString() << " on " << under.name().toStdString();
                EXPECT_LE(hueDistance(ink, pelkoColor(c.color)), 8) << ink.name().toStdString();
                const QColor markInk = drawn.farthest(*mark, under);
                EXPECT_GE(contrastRatio(markInk, under), kMarkContrast)
                    << markInk.name().toStdString() << " on " << under.name().toStdString();
                EXPECT_LE(hueDistance(markInk, pelkoColor(c.color)), 8)
                    << markInk.name().toStdString();
            }
        }
    }
}

// The lit dots of a step's track (the steps done and the one being worked on) stand out from the
// window as marks do, in the accent's hue.
TEST(ControlLook, AStepTracksLitDotsStandOutFromTheWindow) {
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        SCOPED_TRACE(name);
        const Drawn drawn(name, palette);
        const QWidget* line = drawn.find("window.track");
        const QWidget* dots = drawn.find("window.track.dots");
        ASSERT_TRUE(line && dots);
        const QColor under = drawn.groundAtEnd(*line);
        // The first dot is centred 6 points in and 5 down, in a track of 10.
        const QColor lit = drawn.pixel(*dots, QPoint(6, (dots->height() - 10) / 2 + 5));
        EXPECT_GE(contrastRatio(lit, under), kMarkContrast)
            << lit.name().toStdString() << " on " << under.name().toStdString();
        EXPECT_LE(hueDistance(lit, pelkoColor(PelkoColor::poppy)), 8) << lit.name().toStdString();
    }
}

// The points two drawings of one widget show differently, each with its colour in the second.
std::vector<std::pair<QPoint, QColor>> changed(const QImage& before, const QImage& after) {
    std::vector<std::pair<QPoint, QColor>> found;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                found.emplace_back(QPoint(x, y), after.pixelColor(x, y));
    return found;
}

// A link ("Manage usage with provider", a sign-in's "Open page" with its icon) shows where the
// keyboard is, whether the view gave it the keyboard (after a sign-in code was sent) or Tab reached
// it: a mark goes round its words and stands out from its ground as a mark must, on every palette
// and ground, and the link keeps its size. Its words read there as text must.
TEST(ControlLook, AFocusedLinkIsMarkedRoundItsWordsAsPlainlyAsAMarkMustBe) {
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        Drawn drawn(name, palette);
        for (const bool byTab : {false, true}) {
            const QImage none = drawn.withKeyboardOn("", byTab);
            for (const std::string& ground : kGrounds) {
                for (const char* id : {".link", ".pageLink"}) {
                    SCOPED_TRACE(trace(name, ground) + ", " + id + (byTab ? ", by Tab" : ""));
                    const QWidget* row = drawn.find(ground + ".links");
                    const QWidget* shown = drawn.find(ground + id);
                    ASSERT_TRUE(row && shown);
                    const QColor under = drawn.groundAtEnd(*row);
                    EXPECT_GE(contrastRatio(drawn.farthest(*shown, under), under), kTextContrast)
                        << "its words on " << under.name().toStdString();
                    const QSize size = shown->size();
                    const QImage focused = drawn.withKeyboardOn(ground + id, byTab);
                    EXPECT_EQ(shown->size(), size);
                    const auto mark =
                        changed(drawn.part(none, *shown), drawn.part(focused, *shown));
                    if (mark.empty()) {
                        ADD_FAILURE() << "nothing shows the keyboard is on it";
                        continue;
                    }
                    QRect spread;
                    double plainest = 1.0;
                    for (const auto& [at, color] : mark) {
                        spread |= QRect(at, QSize(1, 1));
                        plainest = std::max(plainest, contrastRatio(color, under));
                    }
                    EXPECT_GE(plainest, kMarkContrast) << "on " << under.name().toStdString();
                    EXPECT_TRUE(spread.left() <= 2 && spread.top() <= 2 &&
                                spread.right() >= shown->width() - 3 &&
                                spread.bottom() >= shown->height() - 3)
                        << "the mark spans only " << spread.x() << "," << spread.y() << " "
                        << spread.width() << "x" << spread.height() << " of " << shown->width()
                        << "x" << shown->height();
                }
            }
        }
        if (kFocusShots.contains(name)) {
            drawn.withKeyboardOn("window.link", false);
            drawn.save("focused-link");
        }
    }
}

// A capsule holding the keyboard ("Inspect installation", "Start Pelko Host", "Open
// Replacement…") shows one mark, its ring: what changes lies in a band along its rounded edge,
// its face and words are drawn as they were, and its size stays. Reached by Tab too, where the
// style would box its words as well.
TEST(ControlLook, AFocusedCapsuleChangesOnlyItsRing) {
    // The capsule's corners are rounded by 12 points; the ring is 2 wide, with a point more where
    // it is smoothed.
    constexpr int kRadius = 12;
    constexpr int kBand = 3;
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        Drawn drawn(name, palette);
        for (const bool byTab : {false, true}) {
            const QImage none = drawn.withKeyboardOn("", byTab);
            for (const std::string& ground : kGrounds) {
                for (const char* id : {".capsule", ".primary", ".destructive"}) {
                    SCOPED_TRACE(trace(name, ground) + ", " + id + (byTab ? ", by Tab" : ""));
                    const QWidget* shown = drawn.find(ground + id);
                    ASSERT_NE(shown, nullptr);
                    const QSize size = shown->size();
                    const QImage focused = drawn.withKeyboardOn(ground + id, byTab);
                    EXPECT_EQ(shown->size(), size);
                    QPainterPath inside;
                    inside.addRoundedRect(
                        QRectF(shown->rect()).adjusted(kBand, kBand, -kBand, -kBand),
                        kRadius - kBand, kRadius - kBand);
                    // The ground just left of the capsule, which the ring stands out from.
                    const QColor under = drawn.pixel(*shown, QPoint(-3, shown->height() / 2));
                    int ring = 0;
                    double plainest = 1.0;
                    std::vector<QPoint> within;
                    for (const auto& [at, color] :
                         changed(drawn.part(none, *shown), drawn.part(focused, *shown))) {
                        if (inside.contains(QPointF(at) + QPointF(0.5, 0.5))) {
                            within.push_back(at);
                        } else {
                            ++ring;
                            plainest = std::max(plainest, contrastRatio(color, under));
                        }
                    }
                    EXPECT_GT(ring, 0) << "no ring is drawn";
                    EXPECT_GE(plainest, kMarkContrast)
                        << "the ring on " << under.name().toStdString();
                    EXPECT_TRUE(within.empty())
                        << within.size() << " points inside the ring change, the first at "
                        << within.front().x() << "," << within.front().y() << " of "
                        << shown->width() << "x" << shown->height();
                }
            }
        }
        if (kFocusShots.contains(name)) {
            drawn.withKeyboardOn("card.capsule", true);
            drawn.save("focused-capsule");
        }
    }
}

// Every other control the design system draws holding the keyboard ("Add another Claude Code
// account", "More actions for Personal", "Try accounts with unknown balances", a sheet's
// "Details", an error toast one presses to dismiss) shows the one mark a capsule or a link shows:
// a ring round it that stands out from its ground as a mark must, however the keyboard came to
// it. What changes lies in a band along its edge, the style's own faint box inside it left out;
// without the keyboard that band is the ground alone, and the control keeps its size.
TEST(ControlLook, EveryFocusedControlShowsOneRingThatReadsOnItsGround) {
    // The ring is 2 points wide, with a point more where it is smoothed.
    constexpr int kRing = 2;
    constexpr int kBand = kRing + 1;
    const struct {
        const char* id;
        const char* shot;
        int radius;
    } controls[] = {
        {".flat", "focused-flat", 4},     {".menu", "focused-menu", 4},
        {".switch", "focused-switch", 4}, {".details.toggle", nullptr, 4},
        {".pressable", nullptr, 12},
    };
    for (const auto& [name, palette] : testing::lightAndDarkPalettes()) {
        Drawn drawn(name, palette);
        for (const bool byTab : {false, true}) {
            const QImage none = drawn.withKeyboardOn("", byTab);
            for (const std::string& ground : kGrounds) {
                for (const auto& control : controls) {
                    SCOPED_TRACE(trace(name, ground) + ", " + control.id +
                                 (byTab ? ", by Tab" : ""));
                    const QWidget* shown = drawn.find(ground + control.id);
                    ASSERT_NE(shown, nullptr);
                    // The ground just left of the control, which the ring stands out from.
                    const QColor under = drawn.pixel(*shown, QPoint(-3, shown->height() / 2));
                    const QImage without = drawn.part(none, *shown);
                    QPainterPath inside;
                    inside.addRoundedRect(
                        QRectF(shown->rect()).adjusted(kBand, kBand, -kBand, -kBand),
                        std::max(0, control.radius - kBand), std::max(0, control.radius - kBand));
                    const auto inBand = [&](QPoint at) {
                        return !inside.contains(QPointF(at) + QPointF(0.5, 0.5));
                    };
                    const QRect ringInside = shown->rect().adjusted(kRing, kRing, -kRing, -kRing);
                    double plainestWithout = 1.0;
                    for (int y = 0; y < without.height(); ++y)
                        for (int x = 0; x < without.width(); ++x)
                            if (!ringInside.contains(x, y))
                                plainestWithout =
                                    std::max(plainestWithout,
                                             contrastRatio(without.pixelColor(x, y), under));
                    EXPECT_LT(plainestWithout, 1.1) << "a ring shows without the keyboard";
                    const QSize size = shown->size();
                    const QImage focused = drawn.withKeyboardOn(ground + control.id, byTab);
                    EXPECT_EQ(shown->size(), size);
                    QRect spread;
                    double plainest = 1.0;
                    std::vector<QPoint> within;
                    for (const auto& [at, color] : changed(without, drawn.part(focused, *shown))) {
                        if (!inBand(at)) {
                            within.push_back(at);
                            continue;
                        }
                        spread |= QRect(at, QSize(1, 1));
                        plainest = std::max(plainest, contrastRatio(color, under));
                    }
                    EXPECT_GE(plainest, kMarkContrast)
                        << "the ring on " << under.name().toStdString();
                    EXPECT_TRUE(spread.left() <= 2 && spread.top() <= 2 &&
                                spread.right() >= shown->width() - 3 &&
                                spread.bottom() >= shown->height() - 3)
                        << "the ring spans only " << spread.x() << "," << spread.y() << " "
                        << spread.width() << "x" << spread.height() << " of " << shown->width()
                        << "x" << shown->height();
                    EXPECT_TRUE(within.empty())
                        << within.size() << " points inside the ring change, the first at "
                        << within.front().x() << "," << within.front().y() << " of "
                        << shown->width() << "x" << shown->height();
                }
            }
        }
        if (kFocusShots.contains(name))
            for (const auto& control : controls)
                if (control.shot != nullptr) {
                    drawn.withKeyboardOn(std::string("window") + control.id, true);
                    drawn.save(control.shot);
                }
    }
}

} // namespace
} // namespace pelko::app
