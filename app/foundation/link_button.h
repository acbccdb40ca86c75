#pragma once

// The push button a Link node is drawn as: its words underlined on no face of their own, as wide
// as they are with its icon (so a click beside them does nothing), and a ring in the focus
// colour round them while it holds the keyboard, however the keyboard came to it. Its words and
// ring are inked for the ground it is drawn on, the window's when it is made; a frame drawing a
// ground of its own behind it inks them again for that one.

#include <QColor>
#include <QPushButton>

namespace pelko::app {

class LinkButton final : public QPushButton {
  public:
    explicit LinkButton(const QString& text);

    void inkFor(const QColor& ground);

  private:
    // The palette's button text it was made with, the shade of which its words take.
    QColor words_;
};

} // namespace pelko::app
