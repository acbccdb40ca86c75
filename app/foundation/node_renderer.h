#pragma once

// Turns a node tree into Qt widgets. Every widget's objectName is its node's id, so tests find
// controls with findChild<T>(id). Design-system components register a factory under their
// name; a node naming a component is built by it, any other node by its role's plain widget.
//
//   NodeRenderer renderer;
//   registerDesignSystem(renderer);          // adds "card", "capsuleButton", ...
//   NodeView view(renderer);
//   view.setNode(accountsSection(state));    // again after every state change

#include "app/foundation/keyboard_room.h"
#include "app/foundation/view_node.h"

#include <QClipboard>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QVBoxLayout;

class QScrollArea;

namespace pelko::app {

// A word-wrapping label that keeps a short text (one that fits in `kShortLine`) on one line: a
// plain wrapping QLabel asks for a squarish block, so beside other widgets "Host service running"
// was folded into a narrow column. A longer text wraps as a QLabel does.
class WrappingLabel final : public QLabel {
  public:
    static constexpr int kShortLine = 320;
    // Characters in a word (an address, a key) beyond which it may break anywhere.
    static constexpr int kLongWord = 40;

    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr)
        : QLabel(text, parent) {
        setWordWrap(true);
    }

    // Lets a word longer than kLongWord characters break where a line ends, so an address or
    // key wider than the window wraps instead of being cut. Call after the text is set.
    void breakLongWords();
    // Lets the mouse select the text from when the label is first polished. A selectable label
    // lays its text out again at each change of its font, and every font it is laid out in is
    // loaded; polished, the label has the font it is shown in.
    void selectableOncePolished();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A label that may not grow past its hint is laid out no wider than the hint, so its lines
    // are counted at that width: counted at the column's width, a narrower label takes more lines
    // than its column was given, and the rows below it are squeezed to make up the difference.
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent* event) override;

  private:
    // Where a long word may end a line; never part of what is read or copied.
    static constexpr QChar kLineBreakChance{0x200B};

    int extra() const;
    int lineWidth() const;
    // QLabel's height at `width`. A selectable label lays its whole text out again for each
    // height it is asked (twice: at the width, then back), and a layout asks the same ones
    // several times over; the heights are kept for as long as all they depend on stays.
    int labelHeightForWidth(int width) const;
    void copiedWithoutBreaks(QClipboard::Mode mode);

    bool selectable_ = false;
    QMetaObject::Connection clipboardSeen_;

    struct Measure {
        QString text;
        QFont font;
        Qt::TextInteractionFlags interaction;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wordWrap = false;
        int indent = 0;
        int margin = 0;
        // The frame's and the contents margins' share of the width and the height.
        QSize around;
        int dpiX = 0;
        int dpiY = 0;
        bool operator==(const Measure&) const = default;
    };
    mutable Measure measured_;
    // Widths and their heights under `measured_`.
    mutable std::vector<std::pair<int, int>> heights_;
};

// The room between a stack's children and between a row's, in points, when the node names none.
inline constexpr int kStackSpacing = 6;
inline constexpr int kRowSpacing = 8;

class NodeRenderer {
  public:
    // Builds the widget of one node (its children through renderer.renderChildren or render).
    // The renderer sets objectName and the enabled flag afterwards.
    using Factory = std::function<QWidget*(const Node& node, const NodeRenderer& renderer)>;
    using IconSource = std::function<QIcon(std::string_view symbol)>;
    // Applies a node's textStyle, muted flag and tone to its widget (a Symbol node's tone to its
    // mark), and gives a Toggle's switch the edge its ground asks for (the design system installs
    // one).
    using TextStyler = std::function<void(QWidget& widget, const Node& node)>;

    NodeRenderer();

    void registerComponent(std::string name, Factory factory);
    bool hasComponent(std::string_view name) const;
    // Where Symbol nodes and symbols beside button texts get their icons (symbolIcon unless
    // replaced).
    void setIconSource(IconSource source);
    QIcon icon(std::string_view symbol) const;
    void setTextStyler(TextStyler styler);

    // A new widget tree without a parent; the caller owns it.
    QWidget* render(const Node& node) const;
    // The plain widget of the node's role, ignoring its component (for factories that wrap it).
    QWidget* renderPlain(const Node& node) const;
    // Renders the children of `node` into `layout` (used by container factories).
    void renderChildren(const Node& node, QLayout& layout) const;

  private:
    std::map<std::string, Factory, std::less<>> components_;
    IconSource iconSource_;
    TextStyler textStyler_;
};

// A widget that shows one node tree and replaces it on setNode. The old tree is detached at
// once (so findChild only sees the new one) and deleted later, because setNode usually runs
// inside a signal of one of the old tree's own buttons. Keyboard focus and a text field's cursor
// stay on the control with the same id (the keyboard the window holds, also while another window
// is active, to be given back when this one is); when it is gone, the keyboard goes on from the
// control that takes its place (or, back from a panel, from the control that opened it), never from
// a line of text or a bare group. In a scrolling window the box the keyboard is in keeps its place
// on the screen through the redraw, and what the redraw brought to it comes into view.
class NodeView : public QWidget {
  public:
    explicit NodeView(const NodeRenderer& renderer, QWidget* parent = nullptr);
    ~NodeView() override;

    void setNode(Node node);
    // The same, fading the new tree in over `milliseconds` (0: at once, as for reduced motion).
    void setNode(Node node, int milliseconds);
    // How long the last replacement animated (0 when it did not).
    int lastTransitionMilliseconds() const { return lastTransition_; }
    const Node& node() const { return node_; }
    QWidget* content() const { return content_; }
    // The widget of this view its window's keyboard is on, or that this view holds the keyboard
    // for while it cannot take it (off for a moment, or a place still without a control); none.
    QWidget* keyboardPlace() const;
    // The box `widget` is in: the widget of the tree's top level that holds it.
    QWidget* boxOf(QWidget& widget) const;

  protected:
    bool event(QEvent* event) override;

  private:
    // The nearest scroll area around this view whose content holds it, if any.
    QScrollArea* scrollArea() const;
    // Replaces the tree now; setNode waits for a held-down button of the old tree first.
    void replace(Node node, int milliseconds);
    // Gives the keyboard, which was on `focusedId` of `before`, to what the new tree offers;
    // whether that is another place.
    bool moveFocus(const Node& before, const std::string& focusedId, int cursor);

    const NodeRenderer& renderer_;
    Node node_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    // The id the keyboard focus is kept for while that widget is disabled, or while that place
    // holds no control.
    std::string heldFor_;
    // While it is held: the tree and the id the keyboard was last on before it was.
    std::optional<LastSeen> heldFrom_;
    // Each panel that was offered the keyboard, with the control the keyboard came from.
    PanelOpeners openers_;
    std::vector<QPointer<QWidget>> retired_;
    int lastTransition_ = 0;
    // The tree a redraw brought while a button of the shown one was held down (by mouse or
    // Space): replacing that button then would take the release from it and swallow the press,
    // so the latest such tree is shown once the button is let go.
    std::optional<std::pair<Node, int>> waiting_;
};

} // namespace pelko::app
