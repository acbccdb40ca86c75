#pragma once

// Where the keyboard goes and what stays in sight, for every window the application draws from
// node trees. One place holds the rules:
//
// - after a redraw, which control of the new tree takes the keyboard (`nextFocus`);
// - in a scrolling window, the box the keyboard is in keeps its place on the screen through the
//   redraws of a pass of the event loop, and then what they brought comes into view
//   (`ScrollPlace`, `keepInSightAfterRedraw`);
// - Tab goes through a window's controls in the order its layouts draw them, and Shift+Tab back,
//   however and whenever each part of the window was built (`followDrawnOrder`);
// - a control that takes the keyboard by Tab, Shift+Tab or a wrap comes wholly into view in every
//   scroll area around it, and the focused control stays in view when its scroll area's height
//   changes with the window's (`KeyboardRoom`).

#include "app/foundation/view_node.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

class QScrollArea;
class QWidget;

namespace pelko::app {

// Where the keyboard goes after a redraw.
struct FocusChoice {
    std::string id;
    // The view keeps the keyboard itself until the place `id` holds a control that can take it.
    bool place = false;
};

// Each panel that was offered the keyboard, with the control the keyboard came from.
using PanelOpeners = std::vector<std::pair<std::string, std::string>>;

// A tree and the id of the control the keyboard was on in it.
using LastSeen = std::pair<Node, std::string>;

// Where the keyboard goes once the tree `before`, whose node `focusedId` had it, is replaced by
// `after`. `openers` is kept by the view across redraws. While the view has held the keyboard for
// a place, `lastSeen` is where it was before that: the control that takes the place is the one
// that takes that control's.
FocusChoice nextFocus(const Node& before, const Node& after, const std::string& focusedId,
                      PanelOpeners& openers, const LastSeen* lastSeen = nullptr);

// Whether a node of this role takes the keyboard.
bool isControl(NodeRole role);

// Where the keyboard of the window around `widget` is: on the focused widget while the window is
// active, else on the one the window gives it back to once activated. A click in a window that is
// not active moves the latter, so a redraw that click brings leads it on as in the active window.
QWidget* windowKeyboard(const QWidget& widget);

// The nearest scroll area around `widget` whose content holds it, if any.
QScrollArea* scrollAreaAround(const QWidget& widget);

// Brings `widget` wholly into view in every scroll area around it, the innermost first.
void bringIntoView(QWidget& widget);

// The first control of `area`'s content that can take the keyboard from `below` down (a line of
// its viewport) and is wholly in view, left to right on a line; none when none is in view.
QWidget* firstControlInView(const QScrollArea& area, int below = 0);

// Whether a control of the window around `widget` holds its keyboard, rather than a view that
// holds it for what is still to come, or nothing.
bool controlHoldsKeyboard(const QWidget& widget);

// A window that opens over what it has still to read holds its keyboard in a view of its own
// until the read is done: the window's own choice would be the first control that can take it
// (far down while the others wait for the read), and the box the keyboard is in keeps its place
// as the read's sections come in above it. Then, unless a control took it meanwhile, the
// keyboard goes to the first control in view of `area`, once laid out.
void giveFirstControlInView(QScrollArea& area);

// Where the box the keyboard is in stood in its scrolling window when the first redraw of a pass
// of the event loop began, held through every redraw of the pass (a window made of several views
// redraws each in turn, and each one laid out moves the others) and once more when the event loop
// has settled the layout: a section that grows or shrinks above it (a host stopped or started)
// or a panel that opens inside it does not move the box the owner was pressing in. What the
// redraws bring that the owner should see (where the keyboard went, the result of a press) is
// brought into view after that.
class ScrollPlace final : public QObject {
  public:
    static ScrollPlace& of(QScrollArea& area);

    // Notes the keyboard's box, once per pass.
    void note();
    // Brought into view once the box stands where it stood, after what was asked before.
    void sight(const QWidget& widget);
    // The lines of text a press brought to the box it was pressed in (a result under its
    // button): `before` held the keyboard on `focusedId`, `after` is drawn in `content`. The last
    // line is asked first, so that the first one shows whatever the room.
    void sightBrought(const Node& before, const Node& after, const std::string& focusedId,
                      const QWidget& content);
    // Lays the window out, puts the box back where it stood, then brings the sights into view.
    void settle();

  private:
    explicit ScrollPlace(QScrollArea& area);

    QScrollArea& area_;
    bool noted_ = false;
    QString box_;
    int place_ = 0;
    QStringList sights_;
};

// Brings `widget` into view in the scrolling window around it, once the redraws of this pass of
// the event loop have put the box the keyboard is in back where it stood.
void keepInSightAfterRedraw(QWidget& widget);

// Sets the window's Tab chain to the order its layouts draw its controls: a widget's layout
// items first, depth first, then the children no layout holds. Windows it opens are left alone.
void followDrawnOrder(QWidget& window);

// Watches the whole application for what moves the keyboard: a window whose parts were built
// again has its Tab chain put in drawn order once per pass of the event loop, and before any Tab
// reaches it; a control reached by Tab comes into view; a scroll area whose height changes keeps
// the focused control in view.
class KeyboardRoom final : public QObject {
  public:
    // The application's one watcher, installed on first use.
    static KeyboardRoom& instance();

    // The window around `widget` follows its drawn order again once this pass of the event loop
    // ends (or before a Tab in it, if sooner).
    void reorder(QWidget& widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    KeyboardRoom();

    void flush();
    void flush(QWidget& window);

    std::vector<QPointer<QWidget>> pending_;
};

} // namespace pelko::app
