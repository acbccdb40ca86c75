#include "app/replacement_views/host_replacement_sheet_frame.h"

#include "app/foundation/screen_room.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace pelko::app {

SheetBody::SheetBody(QWidget* content, int width, QWidget* parent)
    : QScrollArea(parent), width_(width) {
    setObjectName(QStringLiteral("sheet.body"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The focus belongs to the sheet's controls, as in the onboarding's scrolling step: a sheet
    // opened with the body first in its focus chain would give the keyboard to the body. The keys
    // the controls leave still scroll it.
    setFocusPolicy(Qt::NoFocus);
    // The sheet's own ground shows through (the scroll area would paint over it).
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setWidget(content);
    content->installEventFilter(this);
}

bool SheetBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QSize SheetBody::sizeHint() const {
    const QWidget* content = widget();
    if (content == nullptr)
        return QScrollArea::sizeHint();
    const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize());
    QSize hint = content->sizeHint().expandedTo(least);
    if (width_ > 0)
        hint.setWidth(std::max(width_, least.width()));
    if (content->hasHeightForWidth())
        hint.setHeight(std::max(content->heightForWidth(hint.width()), least.height()));
    const int frame = 2 * frameWidth();
    return hint + QSize(frame, frame);
}

QSize SheetBody::minimumSizeHint() const {
    // As small as the scroll bars let it be: what does not fit scrolls.
    return QScrollArea::minimumSizeHint();
}

bool SheetBody::hasHeightForWidth() const {
    // Its height depends on its width even when its content's does not: narrower than the
    // content, a scroll bar across takes a line of its own.
    return widget() != nullptr;
}

int SheetBody::heightForWidth(int width) const {
    const QWidget* content = widget();
    if (content == nullptr)
        return QScrollArea::heightForWidth(width);
    const int frame = 2 * frameWidth();
    const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize());
    const int inner = std::max(width - frame, least.width());
    const int lines = content->hasHeightForWidth() ? content->heightForWidth(inner)
                                                   : content->sizeHint().height();
    // Narrower than the content can be, it is laid out at its least width and scrolls across.
    const int across =
        width - frame < least.width() ? horizontalScrollBar()->sizeHint().height() : 0;
    return std::max(lines, least.height()) + frame + across;
}

QSize fittedSheetSize(QWidget& sheet, QSize room) {
    sheet.ensurePolished();
    // A body whose content just changed learns of it here, not on a later turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = sheet.layout())
        layout->activate();
    const QSize hint = sheet.sizeHint().expandedTo(sheet.minimumSizeHint());
    const int width = std::min(hint.width(), room.width());
    int height = hint.height();
    if (sheet.hasHeightForWidth())
        height = std::max(sheet.heightForWidth(width), sheet.minimumSizeHint().height());
    return QSize(width, std::min(height, room.height())).expandedTo(sheet.minimumSize());
}

QSize sheetRoom(const QWidget& sheet) {
    return screenRoom(sheet);
}

void fitSheet(QWidget& sheet) {
    sheet.resize(fittedSheetSize(sheet, sheetRoom(sheet)));
}

} // namespace pelko::app
