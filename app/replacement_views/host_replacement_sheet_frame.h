#pragma once

// The body of a replacement sheet (the review, the replacement's setup) in a scroll area that
// asks for the body's whole size, so the sheet opens as large as what it shows; where the screen
// has less room the sheet stops at the screen's edge and its body scrolls instead of being cut.
//
//   auto* body = new SheetBody(content);            // content: the sheet's own widget
//   auto* review = new SheetBody(tree, 432);        // or laid out at a chosen width
//   layout->addWidget(body, 1);
//   ...
//   fitSheet(*dialog);                              // on showing it and when its body changes

#include <QScrollArea>
#include <QSize>

class QWidget;

namespace pelko::app {

class SheetBody final : public QScrollArea {
  public:
    // `width`: the width the body is laid out at when the sheet has room; 0: the content's own.
    explicit SheetBody(QWidget* content, int width = 0, QWidget* parent = nullptr);

    // The body's whole size, not QScrollArea's capped guess.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    // A change of the content's wishes is a change of the body's.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int width_;
};

// The size of `sheet` that shows all of its body, held within `room`.
QSize fittedSheetSize(QWidget& sheet, QSize room);
// The room of the screen `sheet` is on, less what the window frame takes around it.
QSize sheetRoom(const QWidget& sheet);
// Resizes the top-level `sheet` to fittedSheetSize within its screen's room.
void fitSheet(QWidget& sheet);

} // namespace pelko::app
