/*
 * Encodes a text and paints it at a whole-pixel scale into a label, returning early with a wrapped
 * sentence when encoding fails.
 */
#include "app/design_system/qr_code_widget.h"

#include "app/design_system/design_system_texts.h"
#include "app/design_system/qr_code_matrix.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace pelko::app {

QWidget* makeQrCodeWidget(const std::string& text) {
    // Has no parent yet, so the caller must give it one or delete it.
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    const auto matrix = QrCodeMatrix::encode(text);
    if (!matrix) {
        label->setText(
            QString::fromStdString(platform::localized(design_system_texts::kQrCodeUnavailable)));
        label->setWordWrap(true);
        label->setProperty("pelkoQrFallback", true);
        return label;
    }
    const int side = matrix->side();
    // Division rounds down: 29 modules a side get 232 / 29 = 8 pixels each; 185 would get 1,
    // raised to 3, making a 555-pixel square.
    const int module = std::max(kQrMinimumModulePixels, kQrTargetPixels / side);
    QPixmap pixmap(side * module, side * module);
    // Scanners need dark modules on a light ground, whatever the window's theme.
    pixmap.fill(Qt::white);
    {
        // The block ends painting before the label takes the pixmap.
        QPainter painter(&pixmap);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (matrix->dark(x, y))
                    painter.fillRect(x * module, y * module, module, module, Qt::black);
    }
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
    label->setProperty("pelkoQrModulePixels", module);
    label->setAccessibleName(
        QString::fromStdString(platform::localized(design_system_texts::kQrCodeLabel)));
    return label;
}

} // namespace pelko::app
