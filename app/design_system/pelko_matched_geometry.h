#pragma once

// An identity for matched geometry: the widget carrying it in one tree and the widget carrying it
// in the tree that replaces it are one element, which moves from its old place and size to the new
// one's instead of fading with its tree. A container owns one per identity and calls it around
// the swap:
//
//   MatchedGeometry art(container, "art");
//   const bool move = art.take(*stageView);          // before: its picture and place; hidden
//   transitionOut(*stageView, timing);               // the leaving picture lacks the element
//   stageView->setNode(next);
//   if (move) art.moveInto(*stageView, timing);      // a picture glides there, then it shows
//
// While the picture moves, the new element is hidden (keeping its room); at the end the picture
// goes and the element shows. A move still running is taken to its end by the next take.

#include "app/design_system/pelko_motion.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <string_view>

class QLabel;

namespace pelko::app {

class MatchedGeometry {
  public:
    MatchedGeometry(QWidget& container, std::string_view id);

    // The visible widget below `tree` carrying this identity (the first one); none without one.
    QWidget* find(QWidget& tree) const;
    // Ends a running move, then remembers the element of `tree` (its picture and its place in the
    // container) and makes it transparent, so a picture of the tree taken next leaves it out.
    // False, and nothing changed but the ended move, when `tree` has no shown element.
    bool take(QWidget& tree);
    // Moves a picture of the taken element from its old place to the place of the element of
    // `tree` (laid out first), over `timing`, keeping that element hidden until the end. None,
    // with the new element shown as it is, when nothing was taken, `tree` has no element, or the
    // timing has no duration. The animation animates the picture's "geometry".
    QPointer<QAbstractAnimation> moveInto(QWidget& tree, const MotionTiming& timing);
    // While a move runs, `tree` (redrawn in place) holds the element now: it is hidden instead
    // and the picture heads for its place.
    void follow(QWidget& tree);
    // Takes a running move to its end (the picture gone, the element shown).
    void finish();
    QAbstractAnimation* running() const { return move_.data(); }

  private:
    void hide(QWidget& element);
    void arrived();

    QWidget& container_;
    QString id_;
    // The picture taken of the old element (null when none) and its place in the container.
    QPixmap taken_;
    QRect takenRect_;
    QPointer<QAbstractAnimation> move_;
    QPointer<QLabel> picture_;
    // The element kept hidden until the move ends, and whether it kept its room when hidden
    // before.
    QPointer<QWidget> hidden_;
    bool retained_ = false;
};

} // namespace pelko::app
