#pragma once

// The onboarding's artwork: numbered drawings of this system's own (the computer with its agents,
// a stopped computer, a device joining, a device waiting for approval, a device turned away, the
// agents' accounts), each drawn in colour or dimmed, at any size, with an optional badge at its top
// right. A drawing never carries the green check by itself: the check means approved, and only
// the approval badge (kArtworkBadgeApproved) draws it. Another badge number is shown in a disc.
//
//   Node art = pelkoArtwork("step.art", 3, false, 2);   // drawn by registerDesignSystem's renderer

#include "app/foundation/view_node.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>
#include <string>

namespace pelko::app {

inline constexpr int kArtworkSize = 300;
// The art numbers that have a drawing; any other number draws the computer.
inline constexpr int kArtworkCount = 6;

// A node drawn as art `art` at kArtworkSize; the badge is a caption child "<id>.badge".
Node pelkoArtwork(std::string id, int art, bool dimmed, std::optional<int> badge = std::nullopt);
// The badge shown while an approval holds: the green check in its disc.
inline constexpr int kArtworkBadgeApproved = 2;

// Drawn `size` points wide at `ratio` device pixels a point (the pixmap's devicePixelRatio), so
// it stays sharp on a scaled screen; `dark`: its outlines light, for a dark theme's ground.
QPixmap artworkPixmap(int art, int size, bool dimmed, qreal ratio = 1.0, bool dark = false);
// The drawing of badge `badge` in a square of `size` points; empty for a badge of no drawing.
QPixmap artworkBadgePixmap(int badge, int size, qreal ratio = 1.0);
// The same drawing as an image; safe on any thread.
QImage artworkImage(int art, int size, bool dimmed, bool dark = false);

class NodeRenderer;
// The widget of an artwork node: the drawing, with its badge as a child widget over it. The
// drawing is made on a thread while the caller builds the rest of its view, and is the widget's
// pixmap from its polish on (show, grab and ensurePolished all polish it).
QWidget* artworkWidget(const Node& node, const NodeRenderer& renderer);
// The property that marks an artwork widget.
inline constexpr const char* kArtworkProperty = "pelkoArtwork";
// The property of a drawn badge: its number.
inline constexpr const char* kArtworkBadgeProperty = "pelkoArtworkBadge";
// Draws every artwork below `tree` in a square of `side` points (kArtworkSize is its own size).
void setArtworkSide(QWidget& tree, int side);

} // namespace pelko::app
