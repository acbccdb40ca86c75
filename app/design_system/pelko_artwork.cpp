#include "app/design_system/pelko_artwork.h"

#include "app/design_system/design_system_texts.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/node_renderer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

namespace pelko::app {

namespace {

const QColor kInk(0x2b, 0x2b, 0x33);
// The outlines on a dark ground, where the dark ink would all but vanish.
const QColor kLightInk(0xc9, 0xcd, 0xd6);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kScreen(0xee, 0xf1, 0xf6);
const QColor kCalm(0x2f, 0x6f, 0xd6);
// A third agent's colour: green is kept for the approval and installed check alone.
const QColor kViolet(0x7a, 0x5c, 0xc8);
// The disc of a badge without a meaning of its own: the accent darkened until white text on it
// reads at 4.5:1.
const QColor kBadge(0xb0, 0x36, 0x14);

// Every drawing is laid out on a 100-unit square.
class Sketch {
  public:
    Sketch(QPainter& painter, qreal unit, bool dark = false)
        : p_(painter), u_(unit), ink_(dark ? kLightInk : kInk) {}

    QRectF box(qreal x, qreal y, qreal w, qreal h) const {
        return {x * u_, y * u_, w * u_, h * u_};
    }
    QPen pen(const QColor& color, qreal width) const {
        return QPen(color, width * u_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    void ground(const QColor& tint) {
        QColor soft = tint;
        soft.setAlpha(34);
        p_.setPen(Qt::NoPen);
        p_.setBrush(soft);
        p_.drawEllipse(box(4, 4, 92, 92));
    }
    // A monitor on its stand; returns its screen.
    QRectF computer(qreal x, qreal y, qreal w, qreal h, const QColor& screen) {
        p_.setPen(pen(ink_, 2.6));
        p_.setBrush(kPaper);
        p_.drawRoundedRect(box(x, y, w, h), 4 * u_, 4 * u_);
        const QRectF inner = box(x + 4, y + 4, w - 8, h - 10);
        p_.setPen(Qt::NoPen);
        p_.setBrush(screen);
        p_.drawRoundedRect(inner, 2 * u_, 2 * u_);
        p_.setPen(pen(ink_, 2.6));
        const qreal mid = x + w / 2;
        p_.drawLine(QPointF(mid * u_, (y + h) * u_), QPointF(mid * u_, (y + h + 8) * u_));
        p_.drawLine(QPointF((mid - 11) * u_, (y + h + 8) * u_),
                    QPointF((mid + 11) * u_, (y + h + 8) * u_));
        return inner;
    }
    // A handheld device; returns its screen.
    QRectF phone(qreal x, qreal y, qreal w, qreal h) {
        p_.setPen(pen(ink_, 2.6));
        p_.setBrush(kPaper);
        p_.drawRoundedRect(box(x, y, w, h), 5 * u_, 5 * u_);
        p_.drawLine(QPointF((x + w / 2 - 3) * u_, (y + 4) * u_),
                    QPointF((x + w / 2 + 3) * u_, (y + 4) * u_));
        const QRectF inner = box(x + 3, y + 8, w - 6, h - 14);
        p_.setPen(Qt::NoPen);
        p_.setBrush(kScreen);
        p_.drawRoundedRect(inner, 2 * u_, 2 * u_);
        return inner;
    }
    void tile(const QRectF& r, const QColor& color) {
        p_.setPen(Qt::NoPen);
        p_.setBrush(color);
        p_.drawRoundedRect(r, r.width() / 4, r.width() / 4);
    }
    // A disc with a mark: a tick, a cross, two pause bars or three waiting dots.
    enum class Mark { tick, cross, pause, waiting };
    void seal(qreal cx, qreal cy, qreal r, const QColor& color, Mark mark) {
        p_.setPen(pen(kPaper, 2.4));
        p_.setBrush(color);
        p_.drawEllipse(QPointF(cx * u_, cy * u_), r * u_, r * u_);
        p_.setPen(pen(kPaper, 3));
        const qreal k = r * 0.45;
        switch (mark) {
        case Mark::tick: {
            QPainterPath path;
            path.moveTo((cx - k) * u_, cy * u_);
            path.lineTo((cx - k * 0.25) * u_, (cy + k * 0.75) * u_);
            path.lineTo((cx + k) * u_, (cy - k * 0.7) * u_);
            p_.setBrush(Qt::NoBrush);
            p_.drawPath(path);
            break;
        }
        case Mark::cross:
            p_.drawLine(QPointF((cx - k) * u_, (cy - k) * u_),
                        QPointF((cx + k) * u_, (cy + k) * u_));
            p_.drawLine(QPointF((cx + k) * u_, (cy - k) * u_),
                        QPointF((cx - k) * u_, (cy + k) * u_));
            break;
        case Mark::pause:
            p_.drawLine(QPointF((cx - k * 0.5) * u_, (cy - k) * u_),
                        QPointF((cx - k * 0.5) * u_, (cy + k) * u_));
            p_.drawLine(QPointF((cx + k * 0.5) * u_, (cy - k) * u_),
                        QPointF((cx + k * 0.5) * u_, (cy + k) * u_));
            break;
        case Mark::waiting:
            p_.setPen(Qt::NoPen);
            p_.setBrush(kPaper);
            for (const qreal dx : {-k, 0.0, k})
                p_.drawEllipse(QPointF((cx + dx) * u_, cy * u_), 0.16 * r * u_, 0.16 * r * u_);
            break;
        }
    }
    // Lines of text on a screen, the first in `first`.
    void lines(const QRectF& screen, int count, const QColor& first) {
        for (int i = 0; i < count; ++i) {
            const qreal y = screen.top() + screen.height() * (0.25 + 0.2 * i);
            p_.setPen(pen(i == 0 ? first : QColor(0x9a, 0x9f, 0xab), 2.4));
            p_.drawLine(QPointF(screen.left() + screen.width() * 0.2, y),
                        QPointF(screen.right() - screen.width() * (i == count - 1 ? 0.4 : 0.2), y));
        }
    }
    void bubble(qreal x, qreal y, qreal w, qreal h, const QColor& color) {
        QPainterPath path;
        path.addRoundedRect(box(x, y, w, h), 5 * u_, 5 * u_);
        QPainterPath tail;
        tail.moveTo((x + 6) * u_, (y + h - 1) * u_);
        tail.lineTo((x + 4) * u_, (y + h + 7) * u_);
        tail.lineTo((x + 14) * u_, (y + h - 1) * u_);
        tail.closeSubpath();
        p_.setPen(Qt::NoPen);
        p_.setBrush(color);
        p_.drawPath(path.united(tail));
        p_.setPen(pen(kPaper, 2.4));
        for (int i = 0; i < 2; ++i) {
            const qreal ly = y + h * (0.38 + 0.28 * i);
            p_.drawLine(QPointF((x + 6) * u_, ly * u_), QPointF((x + w - 6 - 6 * i) * u_, ly * u_));
        }
    }
    void dashes(QPointF from, QPointF to, const QColor& color) {
        QPen dashed = pen(color, 2.4);
        dashed.setDashPattern({1.5, 2.5});
        p_.setPen(dashed);
        p_.drawLine(from * u_, to * u_);
    }

  private:
    QPainter& p_;
    qreal u_;
    QColor ink_;
};

void drawArt(Sketch& s, int art) {
    const QColor accent = pelkoColor(PelkoColor::poppy);
    const QColor success = pelkoColor(PelkoColor::success);
    switch (art) {
    case 1: { // a computer whose host is stopped
        s.ground(QColor(0x8a, 0x8f, 0x99));
        const QRectF screen = s.computer(18, 22, 64, 44, QColor(0xd9, 0xdc, 0xe2));
        s.lines(screen, 2, QColor(0x9a, 0x9f, 0xab));
        s.seal(76, 66, 12, QColor(0x6b, 0x70, 0x7a), Sketch::Mark::pause);
        break;
    }
    case 2: { // a device joins the computer
        s.ground(kCalm);
        const QRectF screen = s.computer(8, 26, 52, 36, kScreen);
        s.tile(QRectF(screen.center() - QPointF(screen.height() / 4, screen.height() / 4),
                      QSizeF(screen.height() / 2, screen.height() / 2)),
               accent);
        s.dashes({61, 44}, {69, 44}, kCalm);
        const QRectF phone = s.phone(70, 28, 22, 40);
        s.lines(phone, 3, kCalm);
        break;
    }
    case 3: { // a device waits for the owner's approval: no check until it is approved
        s.ground(accent);
        const QRectF screen = s.phone(34, 14, 32, 62);
        s.lines(screen, 4, accent);
        s.seal(68, 70, 12, kCalm, Sketch::Mark::waiting);
        break;
    }
    case 4: { // a device turned away
        s.ground(pelkoColor(PelkoColor::danger));
        const QRectF screen = s.phone(34, 14, 32, 62);
        s.lines(screen, 3, QColor(0x9a, 0x9f, 0xab));
        s.seal(68, 70, 12, pelkoColor(PelkoColor::danger), Sketch::Mark::cross);
        break;
    }
    case 5: // the agents, each on its own account
        s.ground(accent);
        s.bubble(14, 22, 40, 20, accent);
        s.bubble(46, 40, 40, 20, kCalm);
        s.bubble(22, 58, 40, 20, success);
        break;
    default: { // this computer with its agents; shown before the host is installed too, so
               // it carries no check
        s.ground(kCalm);
        const QRectF screen = s.computer(18, 22, 64, 44, kScreen);
        const qreal side = screen.height() * 0.42;
        const QColor tiles[] = {accent, kCalm, kViolet};
        for (int i = 0; i < 3; ++i)
            s.tile(QRectF(screen.left() + screen.width() * (0.12 + 0.3 * i),
                          screen.center().y() - side / 2, side, side),
                   tiles[i]);
        break;
    }
    }
}

} // namespace

Node pelkoArtwork(std::string id, int art, bool dimmed, std::optional<int> badge) {
    Node node = group(id, NodeRole::Symbol, {});
    node.symbol = "art." + std::to_string(art);
    node.value = std::to_string(art);
    node.muted = dimmed;
    node.component = "artwork";
    if (badge)
        node.children.push_back(literal(id + ".badge", NodeRole::Caption, std::to_string(*badge)));
    return node;
}

QImage artworkImage(int art, int size, bool dimmed, bool dark) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Sketch sketch(painter, size / 100.0, dark);
        drawArt(sketch, art);
    }
    // Dimmed: the same drawing in greys, faded.
    if (dimmed) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(line[x]) * 55 / 100;
                const int grey = qGray(line[x]) * 55 / 100;
                line[x] = qRgba(grey, grey, grey, alpha);
            }
        }
    }
    return image;
}

QPixmap artworkPixmap(int art, int size, bool dimmed, qreal ratio, bool dark) {
    ratio = std::max<qreal>(1.0, ratio);
    QPixmap pixmap = QPixmap::fromImage(
        artworkImage(art, static_cast<int>(std::ceil(size * ratio)), dimmed, dark));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap artworkBadgePixmap(int badge, int size, qreal ratio) {
    ratio = std::max<qreal>(1.0, ratio);
    const int pixels = static_cast<int>(std::ceil(size * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The seal fills the badge's square: a disc of radius 12 units in its white ring.
        Sketch sketch(painter, pixels / 27.0);
        if (badge == kArtworkBadgeApproved)
            sketch.seal(13.5, 13.5, 12, pelkoColor(PelkoColor::success), Sketch::Mark::tick);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

namespace {

qreal screenRatio() {
    return std::max<qreal>(1.0, QGuiApplication::instance() ? qGuiApp->devicePixelRatio() : 1.0);
}

// The approval's check over the waiting mark of a drawing `side` points wide: the mark's disc is
// centred at (68, 70) of the drawing's 100 units, and the check's square is 27 units wide.
void placeSeal(QLabel& seal, int side) {
    const int square = side * 27 / 100;
    seal.setFixedSize(square, square);
    seal.setPixmap(artworkBadgePixmap(kArtworkBadgeApproved, square, screenRatio()));
    seal.move(side * 68 / 100 - square / 2, side * 70 / 100 - square / 2);
}

// The drawing is made on a thread of its own while the rest of the view is built (Qt fills its
// large shapes on a pool of threads and waits for them) and becomes the label's pixmap when the
// label is first polished: before it is shown, grabbed or painted.
// Drawn at the screen's device pixel ratio, so it stays sharp on a scaled screen, and scaled to
// the label's size when a short window gives it less room than its own. That scaling is started
// on a thread when the label takes its size and is drawn as the label would draw its own, so the
// window's first frame does not wait for it on the main thread.
class ArtworkLabel final : public QLabel {
  public:
    ArtworkLabel(int art, bool dimmed) {
        const qreal ratio = screenRatio();
        const bool dark = isDarkPalette(QGuiApplication::palette());
        const int pixels = static_cast<int>(std::ceil(kArtworkSize * ratio));
        setScaledContents(true);
        setProperty(kArtworkProperty, true);
        try {
            drawing_ = std::async(std::launch::async, [art, dimmed, pixels, dark] {
                return artworkImage(art, pixels, dimmed, dark);
            });
            ratio_ = ratio;
        } catch (const std::system_error&) {
            setPixmap(artworkPixmap(art, kArtworkSize, dimmed, ratio, dark));
        }
    }
    ~ArtworkLabel() override {
        if (drawing_.valid())
            drawing_.wait();
        if (scaling_.valid())
            scaling_.wait();
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::Polish && drawing_.valid()) {
            drawn_ = drawing_.get();
            QPixmap pixmap = QPixmap::fromImage(drawn_);
            pixmap.setDevicePixelRatio(ratio_);
            setPixmap(pixmap);
        }
        return QLabel::event(event);
    }

  protected:
    // A numbered badge keeps its place at the top right of the drawing, whatever its size; the
    // approval's check covers the waiting mark, at the drawing's scale.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        scaleToSize();
        for (QWidget* badge : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (auto* seal = qobject_cast<QLabel*>(badge);
                seal && seal->property(kArtworkBadgeProperty).isValid()) {
                placeSeal(*seal, width());
                continue;
            }
            badge->move(width() - badge->width() - width() / 10, width() / 10);
        }
    }

    // What QLabel draws for a scaled pixmap, from the drawing scaled on the thread; any other
    // state (no drawing yet, a size the scaling was not made for) is left to QLabel.
    void paintEvent(QPaintEvent* event) override {
        if (scaling_.valid()) {
            scaled_ = QPixmap::fromImage(scaling_.get());
            scaled_.setDevicePixelRatio(devicePixelRatio());
        }
        if (scaled_.isNull() || scaled_.size() != scaledSize() ||
            scaled_.devicePixelRatio() != devicePixelRatio()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);
        QPixmap shown = scaled_;
        if (!isEnabled()) {
            QStyleOption option;
            option.initFrom(this);
            shown = style()->generatedIconPixmap(QIcon::Disabled, shown, &option);
        }
        style()->drawItemPixmap(&painter, contentRect(),
                                QStyle::visualAlignment(layoutDirection(), alignment()), shown);
    }

  private:
    // Where QLabel draws its pixmap, and the pixels it scales the pixmap to.
    QRect contentRect() const {
        return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    }
    QSize scaledSize() const { return contentRect().size() * devicePixelRatio(); }

    void scaleToSize() {
        const QSize wanted = scaledSize();
        if (drawn_.isNull() || wanted == scaledFor_)
            return;
        if (scaling_.valid())
            scaling_.wait();
        scaling_ = {};
        scaled_ = QPixmap();
        scaledFor_ = wanted;
        // At the drawing's own size, or at none, QLabel has nothing to scale.
        if (wanted.isEmpty() || wanted == drawn_.size())
            return;
        try {
            scaling_ = std::async(std::launch::async, [drawn = drawn_, wanted] {
                return drawn.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            });
        } catch (const std::system_error&) {
            // QLabel scales the pixmap when it paints.
        }
    }

    std::future<QImage> drawing_;
    qreal ratio_ = 1.0;
    QImage drawn_;
    QSize scaledFor_;
    std::future<QImage> scaling_;
    QPixmap scaled_;
};

} // namespace

QWidget* artworkWidget(const Node& node, const NodeRenderer& renderer) {
    const int art = node.value.empty() ? 0 : std::atoi(node.value.c_str());
    auto* label = new ArtworkLabel(art, node.muted);
    label->setFixedSize(kArtworkSize, kArtworkSize);
    if (!node.text.empty())
        label->setAccessibleName(QString::fromStdString(node.text));
    for (const Node& child : node.children) {
        if (child.text == std::to_string(kArtworkBadgeApproved)) {
            // The approval: the check in its disc, drawn at the screen's pixel ratio.
            auto* seal = new QLabel(label);
            seal->setObjectName(QString::fromStdString(child.id));
            seal->setProperty(kArtworkBadgeProperty, kArtworkBadgeApproved);
            seal->setAccessibleName(
                QString::fromStdString(platform::localized(design_system_texts::kApproved)));
            placeSeal(*seal, kArtworkSize);
            seal->show();
            continue;
        }
        QWidget* badge = renderer.render(child);
        badge->setParent(label);
        badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 22px; "
                                            "font-weight: bold; font-size: 20px;")
                                 .arg(kBadge.name()));
        if (auto* text = qobject_cast<QLabel*>(badge))
            text->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(44, 44);
        badge->move(kArtworkSize - 44 - kArtworkSize / 10, kArtworkSize / 10);
        badge->show();
    }
    return label;
}

void setArtworkSide(QWidget& tree, int side) {
    for (QWidget* art : tree.findChildren<QWidget*>())
        if (art->property(kArtworkProperty).toBool() && art->width() != side)
            art->setFixedSize(side, side);
}

} // namespace pelko::app
