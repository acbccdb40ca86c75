#include "app/design_system/pelko_artwork.h"
#include "app/design_system/pelko_design_system.h"
#include "app/design_system/qr_code_widget.h"
#include "app/foundation/focus_ring.h"
#include "app/foundation/link_button.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/secondary_ink.h"
#include "app/foundation/switch_box.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

namespace pelko::app {

namespace {

// How long a copy button says "Copied".
constexpr int kCopiedMilliseconds = 2000;

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString cssColor(const QColor& color) {
    return color.name(QColor::HexRgb);
}

std::optional<QColor> toneColor(NodeTone tone) {
    switch (tone) {
    case NodeTone::Destructive:
        return pelkoColor(PelkoColor::danger);
    case NodeTone::Caution:
        return pelkoColor(PelkoColor::warning);
    case NodeTone::Positive:
        return pelkoColor(PelkoColor::success);
    case NodeTone::Accent:
        return pelkoColor(PelkoColor::poppy);
    case NodeTone::Normal:
    case NodeTone::Secondary:
        return std::nullopt;
    }
    return std::nullopt;
}

// The ink of words in a tone on `ground`: the tone's colour, or the shade of its hue that reads
// there as body text must (the theme's colours are made for a light window).
std::optional<QColor> toneInk(NodeTone tone, const QColor& ground) {
    const auto color = toneColor(tone);
    if (!color)
        return std::nullopt;
    return readableShade(*color, ground, kTextContrast);
}

// A mark's ink on `ground`: the tone's colour, the quiet role-3 ground for a secondary mark, in the
// shade that reads there as a mark must.
std::optional<QColor> symbolInk(NodeTone tone, const QColor& ground) {
    const auto color = tone == NodeTone::Secondary ? pelkoGround("3") : toneColor(tone);
    if (!color)
        return std::nullopt;
    return readableShade(*color, ground, kMarkContrast);
}

// The drawing's shape filled with `ink`, so a mark takes its tone's colour whatever the icon's own.
QPixmap inked(const QPixmap& pixmap, const QColor& ink) {
    QPixmap out = pixmap;
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), ink);
    return out;
}

// The property that keeps the tone a word or mark was inked in, so a frame can ink it again for
// its own ground.
constexpr const char* kTonedIn = "pelkoTonedIn";

// Draws a word or mark that was given a tone in that tone's ink for `ground`.
void inkTone(QWidget& widget, const QColor& ground) {
    const QVariant toned = widget.property(kTonedIn);
    if (!toned.isValid())
        return;
    const auto tone = static_cast<NodeTone>(toned.toInt());
    auto* label = qobject_cast<QLabel*>(&widget);
    if (label && !label->pixmap().isNull()) {
        if (const auto ink = symbolInk(tone, ground))
            label->setPixmap(inked(label->pixmap(), *ink));
        return;
    }
    if (const auto ink = toneInk(tone, ground)) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, *ink);
        widget.setPalette(palette);
    }
}

// The edge of a switch on `ground`. On a light palette the style's box stands out already and is
// left as it is; on a dark one the style draws the box in the palette's Base, about the ground's
// own tone, with an outline darker still, so it gets an edge that reads as a mark does.
void edgeSwitch(SwitchBox& box, const QColor& ground) {
    const QPalette palette = box.palette();
    if (!isDarkPalette(palette)) {
        box.setEdge(std::nullopt);
        return;
    }
    box.setEdge(
        towardsContrast(ground, palette.color(QPalette::WindowText), ground, kMarkContrast));
}

void styleText(QWidget& widget, const Node& node) {
    if (auto* box = dynamic_cast<SwitchBox*>(&widget)) {
        edgeSwitch(*box, box->palette().color(QPalette::Window));
        return;
    }
    const QColor window = widget.palette().color(QPalette::Window);
    if (node.role == NodeRole::Symbol) {
        if (symbolInk(node.tone, window)) {
            widget.setProperty(kTonedIn, static_cast<int>(node.tone));
            inkTone(widget, window);
        }
        return;
    }
    if (auto type = typeFromName(node.textStyle))
        widget.setFont(pelkoFont(*type, widget.font()));
    if (node.muted)
        inkSecondary(widget);
    // Words only: a tone on a group or a button is the look of the whole, not of its texts.
    if (qobject_cast<QLabel*>(&widget) && toneColor(node.tone)) {
        widget.setProperty(kTonedIn, static_cast<int>(node.tone));
        clearSecondaryInk(widget);
        inkTone(widget, window);
    }
}

const char* capsuleFormName(CapsuleForm form) {
    switch (form) {
    case CapsuleForm::primary:
        return "primary";
    case CapsuleForm::destructive:
        return "destructive";
    case CapsuleForm::secondary:
        break;
    }
    return "secondary";
}

std::optional<CapsuleForm> capsuleFormNamed(const QString& name) {
    for (const CapsuleForm form :
         {CapsuleForm::primary, CapsuleForm::secondary, CapsuleForm::destructive})
        if (name == QLatin1String(capsuleFormName(form)))
            return form;
    return std::nullopt;
}

// Draws a capsule of `form` on `under`, the ground it sits on. One shape for every form: the
// border is always there, 2 points of the keyboard's focus ring when the button has it; a form
// without an edge of its own keeps it clear, and an edge of 1 point gives up the other to the
// padding, so the capsule never changes size. The ring is its one focus mark, in the focus colour's
// shade that stands out from `under` as a mark must (a dark window dims the colour itself); the
// style's own box round its words, which it draws after Tab, is left out.
void paintCapsule(QPushButton& button, CapsuleForm form, const QColor& under) {
    const QPalette palette = button.palette();
    const CapsuleColors on = capsuleColors(form, palette, under);
    const CapsuleColors off = capsuleColors(form, palette, under, false);
    const int edge = on.edge ? 1 : 2;
    const auto edgeColor = [](const CapsuleColors& colors) {
        return colors.edge ? cssColor(*colors.edge) : QStringLiteral("transparent");
    };
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3px solid %4; "
                       "border-radius: 12px; padding: %5px %6px; outline: none; } "
                       "QPushButton:focus { border: 2px solid %7; padding: 4px 14px; } "
                       "QPushButton:disabled { background: %8; color: %9; border-color: %10; }")
            .arg(cssColor(on.ground), cssColor(on.ink))
            .arg(edge)
            .arg(edgeColor(on))
            .arg(6 - edge)
            .arg(16 - edge)
            .arg(cssColor(focusRingColor(under)), cssColor(off.ground), cssColor(off.ink),
                 edgeColor(off)));
}

// The frame nearest around `widget`, below `top`.
const QWidget* frameAround(const QWidget& widget, const QWidget& top) {
    for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &top;
         up = up->parentWidget())
        if (up->property("pelkoFrame").toBool())
            return up;
    return &top;
}

// What inside `frame` was inked for the window (secondary texts, words and marks in a tone, the
// edges of secondary capsules and of switches, links, the focus ring of every control) is inked
// again for the ground the frame draws; what is inside a frame within it is left to that one.
void inkForGround(QWidget& frame, const QColor& ground) {
    frame.setProperty("pelkoFrame", true);
    for (QWidget* inside : frame.findChildren<QWidget*>()) {
        if (frameAround(*inside, frame) != &frame)
            continue;
        if (hasSecondaryInk(*inside))
            inkSecondary(*inside, ground);
        inkTone(*inside, ground);
        if (auto* box = dynamic_cast<SwitchBox*>(inside))
            edgeSwitch(*box, ground);
        if (auto* link = dynamic_cast<LinkButton*>(inside))
            link->inkFor(ground);
        ringFocusAgain(*inside, ground);
        // A capsule's ring, and a secondary one's colours and edge, are for the ground.
        if (auto* button = qobject_cast<QPushButton*>(inside))
            if (const auto form = capsuleFormNamed(button->property("pelkoCapsule").toString()))
                paintCapsule(*button, *form, ground);
    }
}

// A frame of its own ground (`style` draws it) around the node's children, 8 apart unless the
// node says otherwise.
QWidget* framed(const Node& node, const NodeRenderer& renderer, const QString& style,
                const QColor& ground, int margin) {
    auto* frame = new QFrame;
    // Ids hold dots, which a style sheet's id selector cannot name; a property selects the frame
    // alone (its labels are frames too).
    frame->setProperty("pelkoFrame", true);
    frame->setStyleSheet(QStringLiteral("QFrame[pelkoFrame=\"true\"] { %1 }").arg(style));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(node.spacing.value_or(8));
    renderer.renderChildren(node, *layout);
    inkForGround(*frame, ground);
    return frame;
}

// The ground a group box's style draws inside its frame. A style may shade it (Fusion darkens the
// window a little) and none says by how much, so it is read from a box the style draws; the last
// answer is kept, so a redraw's boxes read it once per palette.
QColor groupBoxGround(const QGroupBox& box) {
    thread_local const QStyle* lastStyle = nullptr;
    thread_local QPalette lastPalette;
    thread_local std::optional<QColor> lastGround;
    if (lastGround && lastStyle == box.style() && lastPalette == box.palette())
        return *lastGround;
    QGroupBox sample(box.title());
    sample.setStyle(box.style());
    sample.setPalette(box.palette());
    sample.resize(64, 64);
    const QImage drawn = sample.grab().toImage();
    lastStyle = box.style();
    lastPalette = box.palette();
    lastGround = drawn.pixelColor(drawn.width() / 2, drawn.height() * 3 / 4);
    return *lastGround;
}

QWidget* capsule(const Node& node, const NodeRenderer& renderer) {
    QWidget* widget = renderer.renderPlain(node);
    const CapsuleForm form = capsuleForm(node);
    if (auto* button = qobject_cast<QPushButton*>(widget))
        paintCapsule(*button, form, button->palette().color(QPalette::Window));
    widget->setProperty("pelkoCapsule", QString::fromLatin1(capsuleFormName(form)));
    // Capsules keep their natural width inside stacks and rows, and never stretch across a wide
    // window. (A maximum width of their own would let a layout stretch them up to it.)
    widget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return widget;
}

// A pixmap of `width` by `height` points at the screen's device pixel ratio, so what is drawn
// into it stays sharp on a scaled screen; painted in points.
QPixmap screenPixmap(int width, int height) {
    const qreal ratio =
        std::max<qreal>(1.0, QGuiApplication::instance() ? qGuiApp->devicePixelRatio() : 1.0);
    QPixmap pixmap(static_cast<int>(std::ceil(width * ratio)),
                   static_cast<int>(std::ceil(height * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap markPixmap(const Node& node, int size) {
    QPixmap pixmap = screenPixmap(size, size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pelkoGround(node.symbol));
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    if (node.progress) {
        QPen ring(pelkoColor(*node.progress > 0 ? PelkoColor::success : PelkoColor::danger), 2.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(2, 2, size - 4, size - 4), 90 * 16,
                        static_cast<int>(-360 * 16 * std::clamp(*node.progress, 0.0, 1.0)));
    }
    painter.setPen(QColor(0x33, 0x33, 0x38));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size / 2);
    painter.setFont(font);
    const QString initial =
        node.symbol.empty() ? QStringLiteral("?") : toQString(node.symbol).left(1).toUpper();
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initial);
    return pixmap;
}

// A push button drawn by its children: the layout's wishes are its size, and it draws only the
// focus ring, round the face (the label inside); while held down the face shrinks a little.
class PressableButton final : public QPushButton {
  public:
    PressableButton(double pressedScale, int cornerRadius)
        : pressedScale_(std::clamp(pressedScale, 0.5, 1.0)), cornerRadius_(cornerRadius) {
        setFlat(true);
        setAutoDefault(false);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setProperty("pelkoPressedScale", pressedScale_);
        setProperty("pelkoCornerRadius", cornerRadius_);
        ringFocus(*this, {.type = QStringLiteral("QPushButton"),
                          .own = QStringLiteral("background: transparent; padding: 0;"),
                          .radius = cornerRadius_});
        QObject::connect(this, &QPushButton::pressed, this, [this] { shrink(true); });
        QObject::connect(this, &QPushButton::released, this, [this] { shrink(false); });
    }
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QSize(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->totalMinimumSize() : QSize();
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : -1;
    }

    // The face stands inside the ring, which would otherwise be drawn under it.
    static constexpr int kRingWidth = 2;

  private:
    void shrink(bool down) {
        if (QLayout* inner = layout()) {
            const QSize size = this->size();
            const int dx = kRingWidth +
                           (down ? static_cast<int>(size.width() * (1.0 - pressedScale_) / 2) : 0);
            const int dy = kRingWidth +
                           (down ? static_cast<int>(size.height() * (1.0 - pressedScale_) / 2) : 0);
            inner->setContentsMargins(dx, dy, dx, dy);
        }
    }

    double pressedScale_;
    int cornerRadius_;
};

QWidget* makePressable(const Node& node, const NodeRenderer& renderer) {
    double scale = 0.97;
    int radius = 12;
    char slash = 0;
    std::istringstream(node.value) >> scale >> slash >> radius;
    auto* button = new PressableButton(scale, radius);
    // No text of its own: assistive technology reads the face's.
    button->setAccessibleName(toQString(node.text));
    auto* layout = new QVBoxLayout(button);
    const int ring = PressableButton::kRingWidth;
    layout->setContentsMargins(ring, ring, ring, ring);
    renderer.renderChildren(node, *layout);
    // The face's own widgets let the press through to the button.
    for (auto* child : button->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (node.action)
        QObject::connect(button, &QPushButton::clicked, button,
                         [action = node.action] { action(); });
    return button;
}

} // namespace

void registerDesignSystem(NodeRenderer& renderer) {
    renderer.setTextStyler(styleText);
    renderer.registerComponent("capsuleButton", capsule);
    renderer.registerComponent("choiceCapsule", [](const Node& node, const NodeRenderer& r) {
        QWidget* widget = capsule(node, r);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setCheckable(true);
            button->setChecked(node.on);
            // A press checks or unchecks it on the way; it keeps showing the model's choice.
            QObject::connect(button, &QPushButton::clicked, button,
                             [button, shown = node.on] { button->setChecked(shown); });
        }
        return widget;
    });
    renderer.registerComponent("pressable", makePressable);
    renderer.registerComponent("artwork", artworkWidget);
    renderer.registerComponent("copyButton", [](const Node& node, const NodeRenderer& r) {
        QWidget* widget = capsule(node, r);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QObject::connect(button, &QPushButton::clicked, button,
                             [button, label = button->text(), copied = toQString(node.value)] {
                                 button->setText(copied);
                                 QTimer::singleShot(kCopiedMilliseconds, button,
                                                    [button, label] { button->setText(label); });
                             });
        }
        return widget;
    });
    renderer.registerComponent(
        "borderless", [](const Node& node, const NodeRenderer& r) -> QWidget* {
            auto* button = qobject_cast<QPushButton*>(r.renderPlain(node));
            if (button == nullptr)
                return r.renderPlain(node);
            button->setFlat(true);
            // As wide as its text, like a capsule, rather than a bar across the window.
            button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            // Its words on no face of their own, the ring round them while it holds the
            // keyboard; a face shows while it is held down.
            ringFocus(*button, {.type = QStringLiteral("QPushButton"),
                                .own = QStringLiteral(
                                    "background: transparent; text-align: left; padding: 2px 4px;"),
                                .more = QStringLiteral("QPushButton:pressed { background: "
                                                       "rgba(128, 128, 128, 80); }")});
            return button;
        });
    renderer.registerComponent("card", [](const Node& node, const NodeRenderer& r) -> QWidget* {
        // The card's texts are drawn in the theme's colours, so in a dark theme its ground is a
        // shade off the window's own rather than the light theme's near-white.
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        const bool dark = window.lightness() < 128;
        QString border = node.tone == NodeTone::Destructive
                             ? cssColor(pelkoColor(PelkoColor::danger))
                         : dark ? cssColor(window.lighter(180))
                                : QStringLiteral("#d6d6db");
        const QColor ground = dark ? window.lighter(130) : QColor(0xfb, 0xfb, 0xfd);
        return framed(node, r,
                      QStringLiteral("background: %1; border: 1px solid %2; border-radius: 10px;")
                          .arg(cssColor(ground), border),
                      ground, 12);
    });
    renderer.registerComponent("notice", [](const Node& node, const NodeRenderer& r) -> QWidget* {
        QColor color = toneColor(node.tone).value_or(pelkoColor(PelkoColor::poppy));
        QColor tint = color;
        tint.setAlpha(30);
        const QColor ground = composited(tint, QGuiApplication::palette().color(QPalette::Window));
        // The bar down its side is the notice's mark.
        return framed(node, r,
                      QStringLiteral("background: rgba(%1,%2,%3,30); border-left: 3px solid %4; "
                                     "border-radius: 4px;")
                          .arg(tint.red())
                          .arg(tint.green())
                          .arg(tint.blue())
                          .arg(cssColor(readableShade(color, ground, kMarkContrast))),
                      ground, 10);
    });
    renderer.registerComponent("groupBox", [](const Node& node, const NodeRenderer& r) -> QWidget* {
        auto* box = new QGroupBox(toQString(node.text));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(node.spacing.value_or(12));
        r.renderChildren(node, *layout);
        inkForGround(*box, groupBoxGround(*box));
        return box;
    });
    renderer.registerComponent("waiting", [](const Node& node, const NodeRenderer& r) -> QWidget* {
        QWidget* widget = r.renderPlain(node);
        for (auto* bar : widget->findChildren<QProgressBar*>())
            bar->setFixedWidth(72);
        widget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        return widget;
    });
    renderer.registerComponent("step", [](const Node& node, const NodeRenderer& r) -> QWidget* {
        QWidget* widget = r.renderPlain(node);
        if (auto* layout = qobject_cast<QBoxLayout*>(widget->layout())) {
            layout->setContentsMargins(20, 16, 20, 16);
            layout->setSpacing(node.spacing.value_or(12));
            // The room the step does not need goes above its actions, so they sit at the bottom
            // of the window and every row above keeps its content's height; a step drawn without
            // its actions (a window keeps them in view below it) leaves the room below its rows.
            const bool withActions =
                !node.children.empty() && node.children.back().id == node.id + ".actions";
            if (withActions)
                layout->insertStretch(layout->count() - 1, 1);
            else
                layout->addStretch(1);
        }
        return widget;
    });
    renderer.registerComponent("toast", [](const Node& node, const NodeRenderer&) -> QWidget* {
        auto* label = new WrappingLabel(toQString(node.text));
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // Option 1 is a failure the owner should notice, so it sits on the danger colour.
        const QColor ground =
            node.value == "1" ? pelkoColor(PelkoColor::danger) : QColor(0x2c, 0x2c, 0x2e);
        // The room around the text is the label's margins, not style sheet padding, so the
        // label's own size hints count it.
        label->setContentsMargins(14, 6, 14, 6);
        // A style sheet draws a corner too round for its box square, so a one-line toast is
        // never lower than its two rounded ends.
        constexpr int kRadius = 14;
        label->setMinimumHeight(2 * kRadius);
        label->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px;")
                                 .arg(cssColor(ground))
                                 .arg(kRadius));
        return label;
    });
    renderer.registerComponent("gauge", [](const Node& node, const NodeRenderer&) -> QWidget* {
        auto* widget = new QWidget;
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QProgressBar;
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(node.progress.value_or(0) * 1000 + 0.5));
        bar->setTextVisible(false);
        bar->setFixedWidth(64);
        QColor color = toneColor(node.tone).value_or(pelkoColor(PelkoColor::success));
        bar->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #c7c7cc; "
                                          "border-radius: 3px; background: #f2f2f7; height: 6px; } "
                                          "QProgressBar::chunk { background: %1; }")
                               .arg(cssColor(color)));
        layout->addWidget(bar);
        auto* label = new QLabel(toQString(node.text));
        layout->addWidget(label);
        return widget;
    });
    renderer.registerComponent("agentMark", [](const Node& node, const NodeRenderer&) -> QWidget* {
        int size = 28;
        std::istringstream(node.value) >> size;
        size = std::clamp(size, 12, 128);
        auto* label = new QLabel;
        label->setFixedSize(size, size);
        label->setPixmap(markPixmap(node, size));
        return label;
    });
    renderer.registerComponent("qrCode", [](const Node& node, const NodeRenderer&) -> QWidget* {
        return makeQrCodeWidget(node.value);
    });
    renderer.registerComponent("stepTrack", [](const Node& node, const NodeRenderer&) -> QWidget* {
        int position = 0;
        int count = 0;
        char slash = 0;
        std::istringstream(node.value) >> position >> slash >> count;
        count = std::clamp(count, 0, 12);
        // Unlit dots are a quiet grey on a light palette and a shade off the window's own ground
        // on a dark one, where the light grey would glare (a theme's mid tone may all but vanish).
        const QPalette palette = QGuiApplication::palette();
        const QColor window = palette.color(QPalette::Window);
        const QColor unlit =
            isDarkPalette(palette) ? window.lighter(250) : QColor(0xd1, 0xd1, 0xd6);
        const QColor lit = readableShade(pelkoColor(PelkoColor::poppy), window, kMarkContrast);
        QPixmap pixmap = screenPixmap(std::max(1, count * 14), 10);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < count; ++i) {
            // Positions count from 0: the current step's dot is lit with those before it.
            painter.setBrush(i <= position ? lit : unlit);
            painter.drawEllipse(QRectF(i * 14 + 2, 1, 8, 8));
        }
        painter.end();
        auto* label = new QLabel;
        label->setPixmap(pixmap);
        return label;
    });
}

} // namespace pelko::app
