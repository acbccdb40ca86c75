#include "app/foundation/node_renderer.h"

#include "app/foundation/focus_ring.h"
#include "app/foundation/keyboard_room.h"
#include "app/foundation/link_button.h"
#include "app/foundation/secondary_ink.h"
#include "app/foundation/switch_box.h"
#include "app/foundation/symbol_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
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
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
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
    auto* button = node.role == NodeRole::Link ? new LinkButton(toQString(node.text))
                                               : new QPushButton(toQString(node.text));
    if (!node.symbol.empty())
        button->setIcon(renderer.icon(node.symbol));
    if (node.weight == ActionWeight::Default) {
        // A destructive act is pressed only while it holds the focus: a dialog's Return never
        // reaches it from another control.
        button->setDefault(node.tone != NodeTone::Destructive);
        button->setAutoDefault(true);
    } else {
        button->setAutoDefault(false);
    }
    if (node.weight == ActionWeight::Cancel) {
        const auto pressOn = [button](int key, Qt::ShortcutContext context) {
            auto* shortcut = new QShortcut(QKeySequence(key), button);
            shortcut->setContext(context);
            QObject::connect(shortcut, &QShortcut::activated, button, [button] {
                if (button->isEnabled())
                    button->click();
            });
        };
        pressOn(Qt::Key_Escape, Qt::WindowShortcut);
        // Return on the focused cancel action cancels, as Space does, before a dialog or a step
        // takes it for its default action. (An automatic default would be a dialog's default
        // from the start, and Return anywhere in it would cancel.)
        pressOn(Qt::Key_Return, Qt::WidgetShortcut);
        pressOn(Qt::Key_Enter, Qt::WidgetShortcut);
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
    auto* box = new SwitchBox(toQString(node.text));
    box->setChecked(node.on);
    // The ring goes round the box and its words.
    ringFocus(*box,
              {.type = QStringLiteral("QCheckBox"), .own = QStringLiteral("padding: 1px 3px;")});
    if (node.onToggle)
        QObject::connect(box, &QCheckBox::clicked, box,
                         [box, onToggle = node.onToggle, shown = node.on](bool checked) {
                             // The switch keeps showing the model's value; the new tree moves it.
                             box->setChecked(shown);
                             onToggle(checked);
                         });
    return box;
}

// A tool button (a menu's, a disclosure's header) ringed while it holds the keyboard. Its face
// shows only while the pointer is over it or it is held down, as an auto-raised one's does, in a
// grey that shows on a light ground and on a dark one. `more` adds rules of the button's own.
void ringToolButton(QToolButton& button, const QString& more = {}) {
    button.setAutoRaise(true);
    ringFocus(button,
              {.type = QStringLiteral("QToolButton"),
               .own = QStringLiteral("background: transparent; padding: 2px;"),
               .more = QStringLiteral("QToolButton:hover { background: rgba(128, 128, 128, 40); } "
                                      "QToolButton:pressed { background: rgba(128, 128, 128, 80); "
                                      "} ") +
                       more});
}

QWidget* makeMenu(const Node& node, const NodeRenderer& renderer) {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    // An icon alone (an ellipsis) already says there is more; the style's arrow would be drawn
    // over it, in the corner of a button with no room of its own for it.
    ringToolButton(*button, node.text.empty() && !node.symbol.empty()
                                ? QStringLiteral("QToolButton::menu-indicator { image: none; }")
                                : QString());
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

// Qt's own picker, but for the wheel: turned over it while the window scrolls past, the wheel
// scrolls on, and only a picker that holds the keyboard takes it, so that scrolling never changes
// a choice by the way.
class PickerBox final : public QComboBox {
  public:
    PickerBox() { setFocusPolicy(Qt::StrongFocus); }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

QWidget* makePicker(const Node& node, const NodeRenderer& renderer) {
    auto* picker = new PickerBox;
    auto* choices = qobject_cast<QStandardItemModel*>(picker->model());
    std::vector<std::function<void()>> actions;
    int shown = -1;
    for (const Node& choice : node.children) {
        if (choice.on)
            shown = picker->count();
        // A choice is found by its node's id, as a widget is by its object name.
        picker->addItem(toQString(choice.text), toQString(choice.id));
        if (!choice.symbol.empty())
            picker->setItemIcon(picker->count() - 1, renderer.icon(choice.symbol));
        if (choices != nullptr && !choice.enabled)
            choices->item(picker->count() - 1)->setEnabled(false);
        actions.push_back(choice.action);
    }
    picker->setCurrentIndex(shown);
    // Another choice runs its action, and the picker goes on showing the model's choice until a
    // new tree brings another, as a switch does; the one shown runs nothing.
    QObject::connect(picker, &QComboBox::activated, picker,
                     [picker, actions = std::move(actions), shown](int index) {
                         picker->setCurrentIndex(shown);
                         if (index != shown && index >= 0 && actions.at(index))
                             actions.at(index)();
                     });
    return picker;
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
    ringToolButton(*header);
    header->setCheckable(true);
    header->setChecked(node.on);
    if (node.onToggle)
        QObject::connect(header, &QToolButton::clicked, header,
                         [onToggle = node.onToggle, shown = node.on](bool) { onToggle(!shown); });
    layout->addWidget(header);
    // The keyboard given to the disclosure goes to its header, which the view finds by the
    // disclosure's own id after a redraw.
    widget->setFocusProxy(header);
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
    if (textStyler_ && (!node.textStyle.empty() || node.muted || node.tone != NodeTone::Normal ||
                        node.role == NodeRole::Toggle))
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
    case NodeRole::Picker:
        return makePicker(node, *this);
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
    std::vector<QWidget*> rendered;
    for (const Node& child : node.children) {
        QWidget* widget = render(child);
        rendered.push_back(widget);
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
    // Assistive technology reads a control's label from the sibling text whose buddy it is: a
    // picker's own name, on Linux, is the choice it shows.
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(rendered[i]);
        if (label == nullptr || node.children[i].labelFor.empty())
            continue;
        const QString named = toQString(node.children[i].labelFor);
        for (QWidget* sibling : rendered)
            if (sibling->objectName() == named)
                label->setBuddy(sibling);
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

QWidget* NodeView::keyboardPlace() const {
    if (content_ == nullptr)
        return nullptr;
    QWidget* focused = windowKeyboard(*this);
    if (focused && content_->isAncestorOf(focused))
        return focused;
    if (focused == this && !heldFor_.empty()) {
        if (toQString(heldFor_) == content_->objectName())
            return content_;
        return content_->findChild<QWidget*>(toQString(heldFor_));
    }
    return nullptr;
}

QWidget* NodeView::boxOf(QWidget& widget) const {
    if (content_ == nullptr || (&widget != content_ && !content_->isAncestorOf(&widget)))
        return nullptr;
    QWidget* box = &widget;
    while (box != content_ && box->parentWidget() != content_)
        box = box->parentWidget();
    return box;
}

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
    QScrollArea* area = scrollArea();
    if (area != nullptr)
        ScrollPlace::of(*area).note();
    QString focusedId;
    int cursor = -1;
    if (QWidget* focused = windowKeyboard(*this);
        focused && content_ && content_->isAncestorOf(focused)) {
        focusedId = focused->objectName();
        // A widget a component made inside a node's own (a disclosure's header) stands for it.
        for (QWidget* up = focused; up != content_->parentWidget(); up = up->parentWidget())
            if (findNode(node_, up->objectName().toStdString()) != nullptr) {
                focusedId = up->objectName();
                break;
            }
        if (auto* field = qobject_cast<QLineEdit*>(focused))
            cursor = field->cursorPosition();
        // Held here while the trees change: a focused widget that is hidden hands the focus to
        // the next control of the window, and a scroll area around would scroll to that one.
        setFocus(Qt::OtherFocusReason);
    } else if (focused == this && !heldFor_.empty()) {
        // Still held for a control that was disabled when it was due (its box busy), or for a
        // place that had no control yet.
        focusedId = toQString(heldFor_);
    } else {
        heldFrom_.reset();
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
    // The new tree's controls join the window's Tab chain at its end; they go back to where
    // they are drawn.
    KeyboardRoom::instance().reorder(*this);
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

    const bool moved = !focusedId.isEmpty() && moveFocus(before, focusedId.toStdString(), cursor);
    // A panel that has gone has handed the keyboard back, if it had it.
    std::erase_if(openers_,
                  [this](const auto& opened) { return findNode(node_, opened.first) == nullptr; });
    if (area == nullptr)
        return;
    ScrollPlace& place = ScrollPlace::of(*area);
    if (!focusedId.isEmpty()) {
        place.sightBrought(before, node_, focusedId.toStdString(), *content_);
        // Where the keyboard went comes into view, last of all; a redraw that leaves it where it
        // was does not scroll to it (the owner may have scrolled it away).
        if (QWidget* focused = keyboardPlace(); moved && focused && focused != content_)
            place.sight(*focused);
    }
    place.settle();
}

bool NodeView::moveFocus(const Node& before, const std::string& focusedId, int cursor) {
    // Held for a place, the keyboard goes on from the control it was last on, in the tree that
    // still had it: a place held while its box was busy is not where that control stood.
    const FocusChoice choice =
        nextFocus(before, node_, focusedId, openers_, heldFrom_ ? &*heldFrom_ : nullptr);
    QWidget* again =
        choice.id == node_.id ? content_ : content_->findChild<QWidget*>(toQString(choice.id));
    const auto hold = [&](std::string id) {
        if (!heldFrom_)
            heldFrom_.emplace(before, focusedId);
        heldFor_ = std::move(id);
    };
    if (again == nullptr) {
        hold(node_.id);
        return true;
    }
    if (choice.place || !again->isEnabled()) {
        // A disabled widget takes no focus, and a place without a control should not: this view
        // keeps the keyboard for it until it can.
        hold(choice.id);
    } else {
        heldFrom_.reset();
        heldFor_.clear();
        again->setFocus(Qt::OtherFocusReason);
        if (auto* field = qobject_cast<QLineEdit*>(again); field && cursor >= 0)
            field->setCursorPosition(cursor);
    }
    return choice.id != focusedId;
}

bool NodeView::event(QEvent* event) {
    // A view put into a window, or shown there, after its tree was drawn: its controls go to
    // where the window draws them in its Tab chain.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        KeyboardRoom::instance().reorder(*this);
    return QWidget::event(event);
}

QScrollArea* NodeView::scrollArea() const {
    return scrollAreaAround(*this);
}
} // namespace pelko::app
