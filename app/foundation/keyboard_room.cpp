#include "app/foundation/keyboard_room.h"

#include "app/foundation/node_renderer.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace pelko::app {

namespace {

std::set<std::string> idsOf(const Node& root) {
    std::set<std::string> ids;
    for (const Node* node : allNodes(root))
        ids.insert(node->id);
    return ids;
}

bool isText(NodeRole role) {
    return role == NodeRole::Text || role == NodeRole::Caption || role == NodeRole::Heading ||
           role == NodeRole::Progress;
}

bool isGroup(const Node& node) {
    return node.role == NodeRole::Stack || node.role == NodeRole::Row || !node.component.empty();
}

// The nodes from the root down to the one named `id` (that one last); empty when absent.
bool pathTo(const Node& node, std::string_view id, std::vector<const Node*>& path) {
    path.push_back(&node);
    if (node.id == id)
        return true;
    for (const Node& child : node.children)
        if (pathTo(child, id, path))
            return true;
    path.pop_back();
    return false;
}

std::vector<const Node*> pathTo(const Node& root, std::string_view id) {
    std::vector<const Node*> path;
    pathTo(root, id, path);
    return path;
}

void controlsIn(const Node& node, std::vector<const Node*>& found) {
    if (isControl(node.role) && node.enabled)
        found.push_back(&node);
    // A menu's entries and a picker's choices are drawn inside their control, not as controls.
    if (node.role == NodeRole::Menu || node.role == NodeRole::Picker)
        return;
    for (const Node& child : node.children)
        controlsIn(child, found);
}

// The controls below `place`, the place itself included, in the order they are drawn.
std::vector<const Node*> controlsIn(const Node& place) {
    std::vector<const Node*> found;
    controlsIn(place, found);
    return found;
}

// Whether a place without a control to act on is waiting for one: a control of it is off for a
// moment (its box busy), or it shows work in progress (a sign-in waiting for its code). A place
// that is neither (a removed device's row, which only says so) has nothing to come.
bool awaitsControl(const Node& place) {
    for (const Node* node : allNodes(place))
        if (isControl(node->role) || node->role == NodeRole::Progress)
            return true;
    return false;
}

// The control that takes the place of `gone` (a control of `before` that `after` lacks): in the
// nearest group around it that is still there, the first control drawn where it was or after it
// (one that has just appeared there, or one that came after it), else the last one before it. A
// group that holds no control yet, but awaits one, keeps the place, as a box of the view without a
// control does; one that awaits none leaves it to the group around it.
std::optional<FocusChoice> placeTaker(const Node& before, const Node& after,
                                      const std::string& gone) {
    const std::vector<const Node*> path = pathTo(before, gone);
    if (path.empty())
        return std::nullopt;
    // Where `gone` was, in the new tree: just after the last node drawn before it that is still
    // there (the group around it, at least, or the root).
    std::map<std::string, std::size_t> order;
    for (const Node* node : allNodes(after))
        order.emplace(node->id, order.size());
    std::size_t was = 0;
    for (const Node* node : allNodes(before)) {
        if (node->id == gone)
            break;
        if (const auto kept = order.find(node->id); kept != order.end())
            was = kept->second;
    }
    for (auto up = path.rbegin() + 1; up != path.rend(); ++up) {
        const Node* place = findNode(after, (*up)->id);
        if (place == nullptr)
            continue;
        const std::vector<const Node*> controls = controlsIn(*place);
        // A box of the view (or the view itself) keeps the place: the keyboard does not leave
        // the box it was in for another by itself.
        const bool box = path.rend() - up <= 2;
        if (controls.empty() && (box || awaitsControl(*place)))
            return FocusChoice{place->id, true};
        if (controls.empty())
            continue;
        for (const Node* control : controls)
            if (order.at(control->id) > was)
                return FocusChoice{control->id};
        return FocusChoice{controls.back()->id};
    }
    return std::nullopt;
}

} // namespace

bool isControl(NodeRole role) {
    return role == NodeRole::Button || role == NodeRole::Link || role == NodeRole::TextField ||
           role == NodeRole::Toggle || role == NodeRole::Menu || role == NodeRole::Disclosure ||
           role == NodeRole::Picker;
}

// Where the keyboard goes after the tree that held it was replaced, in this order: a panel that
// has just appeared offers its default action (its cancel action when the default one destroys);
// the control that had it, while it is still there and can act; a text field that has just
// appeared; the control that had it, held for it while it is off; within a place the view holds
// the keyboard for, its first control; a line of text that had it, while it is still there; the
// control that opened a panel the keyboard was in, once the panel has gone; and the control that
// takes the place of the one that had it. The keyboard never goes to a line of text or a bare group
// by itself: without a control to go to, the view keeps it. `openers` pairs each panel offered
// the keyboard with the control it came from.
FocusChoice nextFocus(const Node& before, const Node& after, const std::string& focusedId,
                      PanelOpeners& openers, const LastSeen* lastSeen) {
    const std::set<std::string> old = idsOf(before);
    const std::vector<const Node*> nodes = allNodes(after);
    // Where the place taker is looked for from: the control the keyboard was last on.
    const Node& from = lastSeen ? lastSeen->first : before;
    const std::string& fromId = lastSeen ? lastSeen->second : focusedId;
    const auto offered = [&](const Node& action) {
        // The panel is the outermost group around the action that has just appeared.
        std::string panel = action.id;
        for (const Node* up : pathTo(after, action.id))
            if (!old.contains(up->id)) {
                panel = up->id;
                break;
            }
        const Node* opener = findNode(before, focusedId);
        if (opener != nullptr && isControl(opener->role))
            openers.emplace_back(panel, focusedId);
        return FocusChoice{action.id};
    };
    for (const Node* node : nodes) {
        if (node->weight != ActionWeight::Default || !node->enabled || old.contains(node->id))
            continue;
        if (node->tone != NodeTone::Destructive)
            return offered(*node);
        // A confirmation of what cannot be undone offers its safe choice, so one Return or
        // Space does not act.
        for (const Node* safe : nodes)
            if (safe->weight == ActionWeight::Cancel && safe->enabled && !old.contains(safe->id))
                return offered(*safe);
    }
    // A form that has just appeared in the box the keyboard is in asks for what comes next: its
    // field, else its first control, even from the control that opened it. It opened as an
    // answer rather than as a panel to go back from, so it leaves no opener behind.
    const std::vector<const Node*> was = pathTo(before, focusedId);
    if (const Node* box = was.size() > 1 ? findNode(after, was[1]->id) : nullptr)
        for (const Node* form : allNodes(*box)) {
            if (!form->asksForKeyboard || old.contains(form->id))
                continue;
            const std::vector<const Node*> controls = controlsIn(*form);
            const auto field = std::find_if(controls.begin(), controls.end(), [](const Node* c) {
                return c->role == NodeRole::TextField;
            });
            if (field != controls.end())
                return {(*field)->id};
            if (!controls.empty())
                return {controls.front()->id};
        }
    const Node* same = findNode(after, focusedId);
    if (same && same->enabled && isControl(same->role))
        return {focusedId};
    // Held for a place since its control went for a moment (a notice drawn again once a refresh
    // has read the host): back to that control, now that it is there again.
    if (lastSeen && lastSeen->second != focusedId)
        if (const Node* back = findNode(after, lastSeen->second);
            back && back->enabled && isControl(back->role) && !old.contains(back->id))
            return {back->id};
    // A field that has just appeared asks for what to type (the code a sign-in waits for): it
    // takes the keyboard from a line of text or a group, never from another control.
    for (const Node* node : nodes)
        if (node->role == NodeRole::TextField && node->enabled && !old.contains(node->id))
            return {node->id};
    // A control that is only off for a moment (its box busy) keeps its claim: the view holds the
    // keyboard for it until it can act again.
    if (same && isControl(same->role))
        return {focusedId};
    // A place held for what is to come there (a sign-in's code field): its first control.
    if (same && isGroup(*same) && same != &after) {
        const std::vector<const Node*> controls = controlsIn(*same);
        // Held while its box was busy: the control that takes the place of the one it was on.
        if (lastSeen && !controls.empty())
            if (auto taker = placeTaker(from, after, fromId); taker && !taker->place)
                return *taker;
        if (!controls.empty())
            return {controls.front()->id};
        if (awaitsControl(*same))
            return {focusedId, true};
        if (auto taker = placeTaker(from, after, fromId))
            return *taker;
        return {focusedId, true};
    }
    if (same == &after)
        return {after.id, true};
    if (same && same->enabled)
        return {focusedId};
    // Back from a panel: to the control that opened it.
    for (auto it = openers.rbegin(); it != openers.rend(); ++it) {
        const bool inPanel = std::any_of(was.begin(), was.end(),
                                         [&](const Node* up) { return up->id == it->first; });
        if (!inPanel || findNode(after, it->first) != nullptr)
            continue;
        if (const Node* opener = findNode(after, it->second); opener && isControl(opener->role))
            return {opener->id};
    }
    if (auto taker = placeTaker(from, after, fromId))
        return *taker;
    return {after.id, true};
}

QWidget* windowKeyboard(const QWidget& widget) {
    return widget.window()->focusWidget();
}

QScrollArea* scrollAreaAround(const QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            return area->widget() && area->widget()->isAncestorOf(&widget) ? area : nullptr;
    return nullptr;
}
ScrollPlace::ScrollPlace(QScrollArea& area) : QObject(&area), area_(area) {}

ScrollPlace& ScrollPlace::of(QScrollArea& area) {
    for (QObject* child : area.children())
        if (auto* place = dynamic_cast<ScrollPlace*>(child))
            return *place;
    return *new ScrollPlace(area);
}

void ScrollPlace::note() {
    if (noted_)
        return;
    noted_ = true;
    QTimer::singleShot(0, this, [this] {
        settle();
        noted_ = false;
        box_.clear();
        sights_.clear();
    });
    QWidget* focused = windowKeyboard(area_);
    if (focused == nullptr || area_.widget() == nullptr || !area_.widget()->isAncestorOf(focused))
        return;
    NodeView* view = nullptr;
    for (QWidget* up = focused; up && !view; up = up->parentWidget())
        view = dynamic_cast<NodeView*>(up);
    QWidget* pressed = view ? view->keyboardPlace() : nullptr;
    QWidget* box = pressed ? view->boxOf(*pressed) : nullptr;
    if (box == nullptr || box->objectName().isEmpty())
        return;
    box_ = box->objectName();
    place_ = box->mapTo(area_.viewport(), QPoint(0, 0)).y();
}

void ScrollPlace::sight(const QWidget& widget) {
    if (widget.objectName().isEmpty())
        return;
    sights_.removeAll(widget.objectName());
    sights_.append(widget.objectName());
}

void ScrollPlace::sightBrought(const Node& before, const Node& after, const std::string& focusedId,
                               const QWidget& content) {
    const std::vector<const Node*> path = pathTo(before, focusedId);
    const Node* box = path.size() > 1 ? findNode(after, path[1]->id) : nullptr;
    if (box == nullptr)
        return;
    const std::set<std::string> old = idsOf(before);
    std::vector<QWidget*> brought;
    for (const Node* line : allNodes(*box))
        if (isText(line->role) && !line->text.empty() && !old.contains(line->id))
            if (QWidget* shown = content.findChild<QWidget*>(QString::fromStdString(line->id)))
                brought.push_back(shown);
    for (auto it = brought.rbegin(); it != brought.rend(); ++it)
        sight(**it);
}

void ScrollPlace::settle() {
    if (area_.widget() == nullptr || (box_.isEmpty() && sights_.empty()))
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!box_.isEmpty())
        if (QWidget* box = area_.widget()->findChild<QWidget*>(box_); box && box->isVisible()) {
            QScrollBar* bar = area_.verticalScrollBar();
            bar->setValue(bar->value() + box->mapTo(area_.viewport(), QPoint(0, 0)).y() - place_);
        }
    // By name: a later redraw of the pass draws them anew.
    for (const QString& name : sights_)
        if (QWidget* widget = area_.widget()->findChild<QWidget*>(name);
            widget && widget->isVisible())
            area_.ensureWidgetVisible(widget, 24, 48);
}

void keepInSightAfterRedraw(QWidget& widget) {
    QScrollArea* area = scrollAreaAround(widget);
    if (area == nullptr)
        return;
    ScrollPlace& place = ScrollPlace::of(*area);
    place.note();
    place.sight(widget);
    place.settle();
}

void bringIntoView(QWidget& widget) {
    // Each scroll area around brings into view the part of it that holds the widget, so that
    // nested areas show it too.
    QWidget* shown = &widget;
    for (QScrollArea* area = scrollAreaAround(widget); area != nullptr;
         area = scrollAreaAround(*area)) {
        area->ensureWidgetVisible(shown, 24, 48);
        shown = area;
    }
}

QWidget* firstControlInView(const QScrollArea& area, int below) {
    if (area.widget() == nullptr)
        return nullptr;
    const QWidget* viewport = area.viewport();
    QWidget* first = nullptr;
    QPoint firstAt;
    for (QWidget* candidate : area.widget()->findChildren<QWidget*>()) {
        if (!(candidate->focusPolicy() & Qt::TabFocus) || !candidate->isEnabled() ||
            !candidate->isVisibleTo(area.widget()))
            continue;
        const QPoint at = candidate->mapTo(viewport, QPoint(0, 0));
        if (at.y() < below || !viewport->rect().contains(QRect(at, candidate->size())))
            continue;
        if (first == nullptr || at.y() < firstAt.y() ||
            (at.y() == firstAt.y() && at.x() < firstAt.x())) {
            first = candidate;
            firstAt = at;
        }
    }
    return first;
}

bool controlHoldsKeyboard(const QWidget& widget) {
    QWidget* held = widget.window()->focusWidget();
    return held && held->isVisible() && (held->focusPolicy() & Qt::TabFocus);
}

void giveFirstControlInView(QScrollArea& area) {
    if (controlHoldsKeyboard(area))
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QWidget* first = firstControlInView(area))
        first->setFocus(Qt::OtherFocusReason);
}

namespace {

void collectLayout(const QLayout& layout, std::vector<QWidget*>& order, std::set<QWidget*>& seen);

// The widgets under `widget` that take the keyboard by Tab, in the order they are drawn.
void collectDrawn(QWidget& widget, std::vector<QWidget*>& order, std::set<QWidget*>& seen) {
    if (!seen.insert(&widget).second)
        return;
    if ((widget.focusPolicy() & Qt::TabFocus) != 0 && widget.focusProxy() == nullptr)
        order.push_back(&widget);
    if (const QLayout* layout = widget.layout())
        collectLayout(*layout, order, seen);
    // A scroll area's content, then what no layout holds, in the order it was made.
    if (auto* area = qobject_cast<QScrollArea*>(&widget); area && area->widget())
        collectDrawn(*area->widget(), order, seen);
    for (QObject* child : widget.children())
        if (auto* inner = qobject_cast<QWidget*>(child); inner && !inner->isWindow())
            collectDrawn(*inner, order, seen);
}

void collectLayout(const QLayout& layout, std::vector<QWidget*>& order, std::set<QWidget*>& seen) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (item == nullptr)
            continue;
        if (QWidget* widget = item->widget(); widget && !widget->isWindow())
            collectDrawn(*widget, order, seen);
        else if (const QLayout* inner = item->layout())
            collectLayout(*inner, order, seen);
    }
}

bool isTabKey(const QEvent& event) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent&>(event).key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

void followDrawnOrder(QWidget& window) {
    std::vector<QWidget*> order;
    std::set<QWidget*> seen;
    collectDrawn(window, order, seen);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

KeyboardRoom::KeyboardRoom() : QObject(QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(this);
}

KeyboardRoom& KeyboardRoom::instance() {
    // Owned by the application, so a test program's next QApplication gets a new one.
    static QPointer<KeyboardRoom> room;
    if (room.isNull())
        room = new KeyboardRoom;
    return *room;
}

void KeyboardRoom::reorder(QWidget& widget) {
    QWidget* window = widget.window();
    if (std::find(pending_.begin(), pending_.end(), window) != pending_.end())
        return;
    if (pending_.empty())
        QTimer::singleShot(0, this, [this] { flush(); });
    pending_.emplace_back(window);
}

void KeyboardRoom::flush() {
    for (const QPointer<QWidget>& window : std::exchange(pending_, {}))
        if (!window.isNull())
            followDrawnOrder(*window);
}

void KeyboardRoom::flush(QWidget& window) {
    const auto due = std::find(pending_.begin(), pending_.end(), &window);
    if (due == pending_.end())
        return;
    pending_.erase(due);
    followDrawnOrder(window);
}

bool KeyboardRoom::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // A Tab that comes before the end of the pass that built the window's parts again
        // already follows their drawn order.
        if (isTabKey(*event) && watched->isWidgetType() && !pending_.empty())
            flush(*static_cast<QWidget*>(watched)->window());
        break;
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
            watched->isWidgetType())
            bringIntoView(*static_cast<QWidget*>(watched));
        break;
    }
    case QEvent::Resize: {
        // A scroll area's viewport whose height changed, the window's with it: the focused
        // control stays in view, once the content has been laid out at the new size.
        auto* viewport = qobject_cast<QWidget*>(watched);
        auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
        const auto* resized = static_cast<QResizeEvent*>(event);
        if (area == nullptr || area->viewport() != viewport ||
            resized->size().height() == resized->oldSize().height() ||
            !resized->oldSize().isValid())
            break;
        QTimer::singleShot(0, area, [area = QPointer<QScrollArea>(area)] {
            if (area.isNull() || area->widget() == nullptr)
                return;
            QWidget* focused = windowKeyboard(*area);
            if (focused == nullptr || !area->widget()->isAncestorOf(focused))
                return;
            // Within the pass's keeping of the box in place, so that a redraw of this pass
            // does not put the box back where the taller view had it.
            keepInSightAfterRedraw(*focused);
        });
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace pelko::app
