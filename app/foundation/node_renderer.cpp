#include "app/foundation/node_renderer.h"

#include "app/foundation/secondary_ink.h"
#include "app/foundation/symbol_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <utility>

namespace pelko::app {

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void applyTone(QWidget& widget, NodeTone tone) {
    const std::string_view name = toneName(tone);
    widget.setProperty("tone", QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QLabel* makeLabel(const Node& node, double scale, bool bold) {
    auto* label = new WrappingLabel(toQString(node.text));
    label->breakLongWords();
    label->selectableOncePolished();
    QFont font = label->font();
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    if (node.tone == NodeTone::Secondary || node.role == NodeRole::Caption || node.muted)
        inkSecondary(*label);
    return label;
}

QWidget* makeButton(const Node& node, const NodeRenderer& renderer) {
    auto* button = new QPushButton(toQString(node.text));
    if (!node.symbol.empty())
        button->setIcon(renderer.icon(node.symbol));
    if (node.role == NodeRole::Link) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        QFont font = button->font();
        font.setUnderline(true);
        button->setFont(font);
    }
    if (node.weight == ActionWeight::Default) {
        // A destructive act is pressed only while it holds the focus: a dialog's Return never
        // reaches it from another control.
        button->setDefault(node.tone != NodeTone::Destructive);
        button->setAutoDefault(true);
    } else {
        button->setAutoDefault(false);
    }
    if (node.weight == ActionWeight::Cancel) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), button);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    }
    if (node.action)
        QObject::connect(button, &QPushButton::clicked, button,
                         [action = node.action] { action(); });
    return button;
}

QWidget* makeTextField(const Node& node) {
    auto* field = new QLineEdit(toQString(node.value));
    field->setPlaceholderText(toQString(node.placeholder));
    // The hint is secondary text on the field's ground, not the palette's placeholder colour,
    // which a dark desktop theme may leave black.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText,
                     secondaryInk(palette.color(QPalette::Text), palette.color(QPalette::Base)));
    field->setPalette(palette);
    if (node.secret) {
        // A secret is never shown, offered to input methods' prediction or copied out.
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText);
    }
    if (node.onEdit)
        QObject::connect(
            field, &QLineEdit::textEdited, field,
            [onEdit = node.onEdit](const QString& text) { onEdit(text.toUtf8().toStdString()); });
    if (node.action)
        QObject::connect(field, &QLineEdit::returnPressed, field,
                         [action = node.action] { action(); });
    return field;
}

QWidget* makeProgress(const Node& node) {
    auto* bar = new QProgressBar;
    bar->setTextVisible(false);
    if (node.progress) {
        bar->setRange(0, 1000);
        double clamped = std::clamp(*node.progress, 0.0, 1.0);
        bar->setValue(static_cast<int>(clamped * 1000.0 + 0.5));
    } else {
        bar->setRange(0, 0);
    }
    if (!node.text.empty())
        bar->setAccessibleName(toQString(node.text));
    return bar;
}

QWidget* makeToggle(const Node& node) {
    auto* box = new QCheckBox(toQString(node.text));
    box->setChecked(node.on);
    if (node.onToggle)
        QObject::connect(box, &QCheckBox::clicked, box,
                         [box, onToggle = node.onToggle, shown = node.on](bool checked) {
                             // The switch keeps showing the model's value; the new tree moves it.
                             box->setChecked(shown);
                             onToggle(checked);
                         });
    return box;
}

QWidget* makeMenu(const Node& node, const NodeRenderer& renderer) {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    if (!node.symbol.empty()) {
        button->setIcon(renderer.icon(node.symbol));
        button->setToolButtonStyle(node.text.empty() ? Qt::ToolButtonIconOnly
                                                     : Qt::ToolButtonTextBesideIcon);
    }
    button->setText(toQString(node.text));
    auto* menu = new QMenu(button);
    for (const Node& entry : node.children) {
        if (entry.role == NodeRole::Separator) {
            menu->addSeparator()->setObjectName(toQString(entry.id));
            continue;
        }
        QAction* action = menu->addAction(toQString(entry.text));
        action->setObjectName(toQString(entry.id));
        action->setEnabled(entry.enabled);
        if (!entry.symbol.empty())
            action->setIcon(renderer.icon(entry.symbol));
        if (entry.tone == NodeTone::Destructive)
            action->setProperty("tone", QStringLiteral("destructive"));
        if (entry.action)
            QObject::connect(action, &QAction::triggered, button, [run = entry.action] { run(); });
    }
    button->setMenu(menu);
    return button;
}

QWidget* makeDisclosure(const Node& node, const NodeRenderer& renderer) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = new QToolButton;
    header->setObjectName(toQString(node.id + ".toggle"));
    header->setText(toQString(node.text));
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(node.on ? Qt::DownArrow : Qt::RightArrow);
    header->setAutoRaise(true);
    header->setCheckable(true);
    header->setChecked(node.on);
    if (node.onToggle)
        QObject::connect(header, &QToolButton::clicked, header,
                         [onToggle = node.onToggle, shown = node.on](bool) { onToggle(!shown); });
    layout->addWidget(header);
    if (node.on) {
        auto* body = new QWidget;
        body->setObjectName(toQString(node.id + ".body"));
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(16, 0, 0, 0);
        bodyLayout->setSpacing(node.spacing.value_or(kStackSpacing));
        renderer.renderChildren(node, *bodyLayout);
        layout->addWidget(body);
    }
    return widget;
}

QWidget* makeContainer(const Node& node, const NodeRenderer& renderer, bool horizontal) {
    auto* widget = new QWidget;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(widget))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(widget));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(node.spacing.value_or(horizontal ? kRowSpacing : kStackSpacing));
    renderer.renderChildren(node, *layout);
    // A row of buttons alone keeps them together at its start, rather than spreading the room
    // they do not take between them.
    const bool buttonsOnly =
        horizontal && !node.children.empty() &&
        std::all_of(node.children.begin(), node.children.end(), [](const Node& child) {
            return child.role == NodeRole::Button || child.role == NodeRole::Link;
        });
    if (buttonsOnly)
        layout->addStretch(1);
    return widget;
}

} // namespace

QSize WrappingLabel::sizeHint() const {
    const int line = lineWidth();
    if (line > kShortLine + extra())
        return QLabel::sizeHint();
    return {line, labelHeightForWidth(line)};
}

QSize WrappingLabel::minimumSizeHint() const {
    const int line = lineWidth();
    if (line > kShortLine + extra())
        return QLabel::minimumSizeHint();
    return {line, labelHeightForWidth(line)};
}

int WrappingLabel::heightForWidth(int width) const {
    if (!(sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag))
        width = std::min(width, sizeHint().width());
    return labelHeightForWidth(width);
}

int WrappingLabel::labelHeightForWidth(int width) const {
    Measure now{.text = text(),
                .font = font(),
                .interaction = textInteractionFlags(),
                .format = textFormat(),
                .alignment = alignment(),
                .wordWrap = wordWrap(),
                .indent = indent(),
                .margin = margin(),
                .around = size() - contentsRect().size(),
                .dpiX = logicalDpiX(),
                .dpiY = logicalDpiY()};
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.clear();
    }
    for (const auto& [measuredWidth, height] : heights_)
        if (measuredWidth == width)
            return height;
    const int height = QLabel::heightForWidth(width);
    // A few widths are asked for in a layout pass; a window resized by hand asks a new one each
    // time, and the oldest goes.
    constexpr std::size_t kKept = 8;
    if (heights_.size() == kKept)
        heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

void WrappingLabel::breakLongWords() {
    const QString plain = text();
    const auto words = plain.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const bool long_ = std::any_of(words.begin(), words.end(),
                                   [](const QString& word) { return word.size() > kLongWord; });
    if (!long_)
        return;
    // A label's text document wraps at word boundaries only, and a word wider than the line
    // runs past its edge: a long word gets a zero-width space between its characters, where a
    // line may end. What the label is read as stays the text itself, and so does what a
    // selection of it copies.
    static const QRegularExpression longWord(QStringLiteral("\\S{%1,}").arg(kLongWord + 1));
    QString shown;
    qsizetype from = 0;
    for (auto it = longWord.globalMatch(plain); it.hasNext();) {
        const auto match = it.next();
        shown += plain.mid(from, match.capturedStart() - from).toHtmlEscaped();
        const QString word = match.captured();
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (i > 0 && !word[i].isLowSurrogate())
                shown += kLineBreakChance;
            shown += QString(word[i]).toHtmlEscaped();
        }
        from = match.capturedEnd();
    }
    shown += plain.mid(from).toHtmlEscaped();
    setTextFormat(Qt::RichText);
    setText(shown);
    setAccessibleName(plain);
    if (!clipboardSeen_)
        clipboardSeen_ = connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
                                 [this](QClipboard::Mode mode) { copiedWithoutBreaks(mode); });
}

// A copy of the selection, or the X11 selection the mouse makes, carries the breaks the label
// was given; the clipboard gets the text itself instead, so a pasted key or address is the one
// shown.
void WrappingLabel::copiedWithoutBreaks(QClipboard::Mode mode) {
    if (!hasSelectedText())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString copied = clipboard->text(mode);
    if (!copied.contains(kLineBreakChance))
        return;
    copied.remove(kLineBreakChance);
    QString selected = selectedText().remove(kLineBreakChance);
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (copied == selected)
        clipboard->setText(copied, mode);
}

void WrappingLabel::selectableOncePolished() {
    if (testAttribute(Qt::WA_WState_Polished))
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    else
        selectable_ = true;
}

bool WrappingLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::Polish && std::exchange(selectable_, false))
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    return handled;
}

int WrappingLabel::extra() const {
    // The frame, the contents margins and a style sheet's border and padding: all that lies
    // between the widget's edge and its text.
    ensurePolished();
    return width() - contentsRect().width() + 2 * margin() + 1;
}

int WrappingLabel::lineWidth() const {
    return fontMetrics().horizontalAdvance(text()) + extra();
}

NodeRenderer::NodeRenderer() : iconSource_(symbolIcon) {}

void NodeRenderer::registerComponent(std::string name, Factory factory) {
    components_.insert_or_assign(std::move(name), std::move(factory));
}

bool NodeRenderer::hasComponent(std::string_view name) const {
    return components_.find(name) != components_.end();
}

void NodeRenderer::setIconSource(IconSource source) {
    iconSource_ = std::move(source);
}

QIcon NodeRenderer::icon(std::string_view symbol) const {
    return iconSource_(symbol);
}

void NodeRenderer::setTextStyler(TextStyler styler) {
    textStyler_ = std::move(styler);
}

QWidget* NodeRenderer::render(const Node& node) const {
    QWidget* widget = nullptr;
    if (!node.component.empty()) {
        if (auto it = components_.find(node.component); it != components_.end())
            widget = it->second(node, *this);
    }
    if (widget == nullptr)
        widget = renderPlain(node);
    widget->setObjectName(toQString(node.id));
    if (!node.enabled)
        widget->setEnabled(false);
    applyTone(*widget, node.tone);
    if (!node.accessibleLabel.empty())
        widget->setAccessibleName(toQString(node.accessibleLabel));
    if (!node.accessibleHint.empty())
        widget->setAccessibleDescription(toQString(node.accessibleHint));
    if (!node.help.empty())
        widget->setToolTip(toQString(node.help));
    if (node.muted)
        widget->setProperty("muted", true);
    if (!node.matchedGeometry.empty())
        widget->setProperty("pelkoMatchedGeometry", toQString(node.matchedGeometry));
    if (textStyler_ && (!node.textStyle.empty() || node.muted ||
                        (node.role == NodeRole::Symbol && node.tone != NodeTone::Normal)))
        textStyler_(*widget, node);
    return widget;
}

QWidget* NodeRenderer::renderPlain(const Node& node) const {
    switch (node.role) {
    case NodeRole::Stack:
        return makeContainer(node, *this, false);
    case NodeRole::Row:
        return makeContainer(node, *this, true);
    case NodeRole::Heading:
        return makeLabel(node, 1.3, true);
    case NodeRole::Text:
        return makeLabel(node, 1.0, false);
    case NodeRole::Caption:
        return makeLabel(node, 0.85, false);
    case NodeRole::Button:
    case NodeRole::Link:
        return makeButton(node, *this);
    case NodeRole::TextField:
        return makeTextField(node);
    case NodeRole::Progress:
        return makeProgress(node);
    case NodeRole::Symbol: {
        auto* label = new QLabel;
        label->setPixmap(icon(node.symbol).pixmap(16, 16));
        // A mark keeps its size; the text beside it takes the room.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (!node.text.empty())
            label->setAccessibleName(toQString(node.text));
        return label;
    }
    case NodeRole::Spacer: {
        auto* spacer = new QWidget;
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return spacer;
    }
    case NodeRole::Toggle:
        return makeToggle(node);
    case NodeRole::Menu:
        return makeMenu(node, *this);
    case NodeRole::Disclosure:
        return makeDisclosure(node, *this);
    case NodeRole::Separator: {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    }
    return new QWidget;
}

void NodeRenderer::renderChildren(const Node& node, QLayout& layout) const {
    const bool stacked = qobject_cast<QVBoxLayout*>(&layout) != nullptr;
    auto* row = qobject_cast<QHBoxLayout*>(&layout);
    for (const Node& child : node.children) {
        QWidget* widget = render(child);
        // A place left empty (a section whose condition failed) takes no room, nor the spacing
        // beside it.
        if ((child.role == NodeRole::Stack || child.role == NodeRole::Row) &&
            child.children.empty() && child.component.empty())
            widget->hide();
        if (row != nullptr && child.fill)
            row->addWidget(widget, 1);
        else
            layout.addWidget(widget);
        if (stacked && child.centred)
            layout.setAlignment(widget, Qt::AlignHCenter);
    }
}

NodeView::NodeView(const NodeRenderer& renderer, QWidget* parent)
    : QWidget(parent), renderer_(renderer), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
}

NodeView::~NodeView() {
    for (const QPointer<QWidget>& old : retired_)
        delete old.data();
}

void NodeView::setNode(Node node) {
    setNode(std::move(node), 0);
}

namespace {

std::set<std::string> idsOf(const Node& root) {
    std::set<std::string> ids;
    for (const Node* node : allNodes(root))
        ids.insert(node->id);
    return ids;
}

bool isControl(NodeRole role) {
    return role == NodeRole::Button || role == NodeRole::Link || role == NodeRole::TextField ||
           role == NodeRole::Toggle || role == NodeRole::Menu || role == NodeRole::Disclosure;
}

bool isText(NodeRole role) {
    return role == NodeRole::Text || role == NodeRole::Caption || role == NodeRole::Heading ||
           role == NodeRole::Progress;
}

// Where the keyboard goes after the tree that held it was replaced: a panel that has just
// appeared offers its default action (its cancel action when the default one destroys);
// otherwise the control that had it, while it is still there and can act; otherwise a text field
// that has just appeared; otherwise the control that had it, held for it while it is off;
// otherwise the line or group that had it, while it is still there;
// otherwise what the action brought (the first new line of text), or else the
// nearest group around the old control that is still there.
std::string nextFocus(const Node& before, const Node& after, const std::string& focusedId) {
    const std::set<std::string> old = idsOf(before);
    const std::vector<const Node*> nodes = allNodes(after);
    for (const Node* node : nodes) {
        if (node->weight != ActionWeight::Default || !node->enabled || old.contains(node->id))
            continue;
        if (node->tone != NodeTone::Destructive)
            return node->id;
        // A confirmation of what cannot be undone offers its safe choice, so one Return or
        // Space does not act.
        for (const Node* safe : nodes)
            if (safe->weight == ActionWeight::Cancel && safe->enabled && !old.contains(safe->id))
                return safe->id;
    }
    const Node* same = findNode(after, focusedId);
    const bool onControl = same && same->enabled && isControl(same->role);
    if (onControl)
        return focusedId;
    // A field that has just appeared asks for what to type (the code a sign-in waits for): it
    // takes the keyboard from a line of text or a group, never from another control.
    for (const Node* node : nodes)
        if (node->role == NodeRole::TextField && node->enabled && !old.contains(node->id))
            return node->id;
    // A control that is only off for a moment (its box busy with a poll) keeps its claim: the
    // view holds the keyboard for it until it can act again.
    if (same && isControl(same->role))
        return focusedId;
    if (same && same->enabled)
        return focusedId;
    for (const Node* node : nodes)
        if (isText(node->role) && !old.contains(node->id) && !node->text.empty())
            return node->id;
    for (const Node* node : nodes)
        if (isText(node->role) && !old.contains(node->id))
            return node->id;
    // The ids of a tree's nodes begin with their group's id; the longest that is still there.
    std::string best;
    for (const Node* node : nodes)
        if (node->id.size() > best.size() && node->role != NodeRole::Separator &&
            focusedId.starts_with(node->id) && node->id.size() < focusedId.size() &&
            (node->role == NodeRole::Stack || node->role == NodeRole::Row ||
             !node->component.empty()))
            best = node->id;
    return best.empty() ? after.id : best;
}

} // namespace

void NodeView::setNode(Node node, int milliseconds) {
    if (content_ != nullptr) {
        const auto buttons = content_->findChildren<QAbstractButton*>();
        const auto held = std::find_if(buttons.begin(), buttons.end(),
                                       [](const QAbstractButton* b) { return b->isDown(); });
        if (held != buttons.end()) {
            if (!waiting_)
                // Shown after the release has run its click, and only then.
                QObject::connect(
                    *held, &QAbstractButton::released, this,
                    [this] {
                        QTimer::singleShot(0, this, [this] {
                            if (auto next = std::exchange(waiting_, std::nullopt))
                                setNode(std::move(next->first), next->second);
                        });
                    },
                    Qt::SingleShotConnection);
            waiting_.emplace(std::move(node), milliseconds);
            return;
        }
    }
    waiting_.reset();
    replace(std::move(node), milliseconds);
}

void NodeView::replace(Node node, int milliseconds) {
    QString focusedId;
    int cursor = -1;
    // Where on the screen the control the keyboard is on stands: the redraw keeps it there, so a
    // section that grows or shrinks above it (a host stopped or started) does not move the
    // place the owner was acting away from under them.
    std::optional<int> anchor;
    const auto placeOf = [this](const QWidget& widget) -> std::optional<int> {
        if (QScrollArea* area = areaShowing(widget))
            return widget.mapTo(area->viewport(), QPoint(0, 0)).y();
        return std::nullopt;
    };
    if (QWidget* focused = QApplication::focusWidget();
        focused && content_ && content_->isAncestorOf(focused)) {
        focusedId = focused->objectName();
        anchor = placeOf(*focused);
        if (auto* field = qobject_cast<QLineEdit*>(focused))
            cursor = field->cursorPosition();
        // Held here while the trees change: a focused widget that is hidden hands the focus to
        // the next control of the window, and a scroll area around would scroll to that one.
        setFocus(Qt::OtherFocusReason);
    } else if (focused == this && !heldFor_.empty()) {
        // Still held for a control that was disabled when it was due (its box busy).
        focusedId = toQString(heldFor_);
        if (content_ != nullptr)
            if (const QWidget* held = content_->findChild<QWidget*>(focusedId))
                anchor = placeOf(*held);
    }

    const Node before = std::exchange(node_, std::move(node));
    QWidget* next = renderer_.render(node_);
    if (content_ != nullptr) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                      [](const QPointer<QWidget>& old) { return old.isNull(); }),
                       retired_.end());
        retired_.emplace_back(content_);
        content_->deleteLater();
    }
    content_ = next;
    layout_->addWidget(content_);
    // Shown now rather than on the next pass of the event loop, so the new tree counts in size
    // hints asked for at once (an overlay placing itself from them).
    if (isVisible())
        content_->show();
    lastTransition_ = std::max(0, milliseconds);
    if (lastTransition_ > 0) {
        auto* effect = new QGraphicsOpacityEffect(content_);
        content_->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", content_);
        fade->setDuration(lastTransition_);
        fade->setStartValue(0.35);
        fade->setEndValue(1.0);
        // The effect goes with the animation, so a settled tree paints without it.
        QObject::connect(fade, &QPropertyAnimation::finished, content_,
                         [widget = content_] { widget->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

    if (focusedId.isEmpty())
        return;
    const std::string target = nextFocus(before, node_, focusedId.toStdString());
    QWidget* again =
        target == node_.id ? content_ : content_->findChild<QWidget*>(toQString(target));
    if (again == nullptr)
        again = content_;
    if (again->isEnabled()) {
        heldFor_.clear();
        again->setFocus(Qt::OtherFocusReason);
        if (auto* field = qobject_cast<QLineEdit*>(again); field && cursor >= 0)
            field->setCursorPosition(cursor);
    } else {
        // A disabled widget takes no focus: this view keeps it for the target until it can.
        heldFor_ = target;
    }
    const bool moved = toQString(target) != focusedId;
    if (anchor && again != content_) {
        // Laid out first, so the place compared is where the new tree is drawn; and once more
        // when the event loop has settled what the first layout pass left (wrapped labels take
        // their heights from the widths it gave them).
        holdPlace(*again, *anchor);
        QTimer::singleShot(0, again, [this, again, place = *anchor] {
            holdPlace(*again, place);
            // The keyboard's place stays whole in sight, wherever the focus went meanwhile.
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr || content_ == nullptr || !content_->isAncestorOf(focused))
                return;
            if (QScrollArea* area = areaShowing(*focused);
                area && !area->viewport()->rect().contains(
                            QRect(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size())))
                keepInSight(*focused);
        });
    }
    if (moved)
        keepInSight(*again);
}

void NodeView::holdPlace(QWidget& widget, int place) {
    QScrollArea* area = areaShowing(widget);
    if (area == nullptr)
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->value() + widget.mapTo(area->viewport(), QPoint(0, 0)).y() - place);
}

QScrollArea* NodeView::areaShowing(const QWidget& widget) const {
    QScrollArea* area = nullptr;
    for (QWidget* up = parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(&widget))
        return nullptr;
    return area;
}

void NodeView::keepInSight(QWidget& widget) {
    QScrollArea* area = areaShowing(widget);
    if (area == nullptr)
        return;
    // The new tree's geometry is laid out first, so the place scrolled to is where it is drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    area->ensureWidgetVisible(&widget, 24, 48);
}

} // namespace pelko::app
