#pragma once

// How the design system moves things: the timing of each kind of change, given whether the person
// asked for reduced motion, and the two transitions of a widget coming in and going out. A view
// asks Motion for the timing and hands it to the transition, so every fade of the same kind looks
// the same and reduced motion is decided in one place.
//
//   const MotionTiming timing = Motion::animation(MotionToken::stepChange, reduce);
//   transitionOut(*oldStep, timing);                 // a picture of it fades out in its place
//   transitionIn(*newStep, timing);                  // fades in; no effect is left at the end
//   transitionIn(*toast, timing, Motion::toastOffset(reduce));  // also slides down into place

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QPointer>

class QLabel;
class QPixmap;
class QRect;
class QString;
class QWidget;

namespace pelko::app {

enum class MotionToken {
    // A box's content changing state (a list's rows, a section's status): no motion when reduced.
    stateChange,
    // One onboarding step replacing another, and a toast coming or going: ease-out, 0.24 s, or
    // 0.15 s when reduced (a fade is no motion), no delay.
    stepChange,
};

struct MotionTiming {
    int milliseconds = 0;
    int delayMilliseconds = 0;
    QEasingCurve curve;
};

struct Motion {
    static MotionTiming animation(MotionToken token, bool reduceMotion);
    static int stateChangeMilliseconds(bool reduceMotion) {
        return animation(MotionToken::stateChange, reduceMotion).milliseconds;
    }
    // How far a toast travels as it comes and goes; not at all when motion is reduced.
    static int toastOffset(bool reduceMotion) { return reduceMotion ? 0 : 8; }
    // The ease-out curve: fast at first, settling at the end.
    static QEasingCurve easeOut();
};

// Fades `widget` in from transparent over `timing` and, when `offset` is not 0, moves it from
// `offset` pixels above its current place into that place (for widgets outside a layout). A
// transition of the widget still running is taken to its end first. At the end the widget is at
// full opacity with no effect left. Returns the running animation (it deletes itself when it
// stops), or none when the timing has no duration and the widget is simply shown as it is.
QPointer<QAbstractAnimation> transitionIn(QWidget& widget, const MotionTiming& timing,
                                          int offset = 0);

// Puts a picture of `widget` over its place in its parent and fades the picture out over
// `timing`, moving it up by `offset` pixels; the picture (objectName: the widget's name plus
// ".leaving") ignores the mouse and goes at the end. The widget itself is free to change or go at
// once, so only what comes next can be found and pressed. None when the widget is not shown, has
// no parent or no size, or the timing has no duration.
QPointer<QAbstractAnimation> transitionOut(QWidget& widget, const MotionTiming& timing,
                                           int offset = 0);

// A shown, mouse-transparent picture named `name` over `parent` at `geometry`, on top of its
// siblings: what a transition animates in place of a widget that has changed or gone.
QLabel* floatingPicture(QWidget& parent, const QPixmap& picture, const QString& name,
                        const QRect& geometry);

} // namespace pelko::app
