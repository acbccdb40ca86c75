#pragma once

// The palettes the design system's looks are tested on, and a scope that puts one in place for
// the whole application.

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace pelko::app::testing {

// A palette put in place for the whole application, the one before it put back when it goes.
class ScopedPalette {
  public:
    explicit ScopedPalette(const QPalette& palette) : saved_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(saved_); }
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;

  private:
    QPalette saved_;
};

// The palette Qt's own KDE platform theme makes of Breeze Dark's colour scheme, as it reads it
// from kdeglobals: a window of #232629, a view (Base) of #1b1e20 and buttons of #31363b, shades
// that it lightens for Dark and darkens for Light, the other way round from a light palette, and
// no placeholder colour, which leaves Qt's half-transparent black.
inline QPalette kdeBreezeDarkPalette() {
    struct Role {
        QPalette::ColorRole role;
        QColor on;
        QColor off;
    };
    QPalette palette;
    for (const Role& r : std::initializer_list<Role>{
             {QPalette::Window, QColor(0x23, 0x26, 0x29), QColor(0x31, 0x36, 0x3b)},
             {QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc), QColor(0x62, 0x6c, 0x76)},
             {QPalette::Base, QColor(0x1b, 0x1e, 0x20), QColor(0x31, 0x36, 0x3b)},
             {QPalette::AlternateBase, QColor(0x23, 0x26, 0x29), QColor(0x23, 0x26, 0x29)},
             {QPalette::Text, QColor(0xfc, 0xfc, 0xfc), QColor(0x62, 0x6c, 0x76)},
             {QPalette::Button, QColor(0x31, 0x36, 0x3b), QColor(0x31, 0x36, 0x3b)},
             {QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc), QColor(0x62, 0x6c, 0x76)},
             {QPalette::BrightText, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff)},
             {QPalette::Light, QColor(0x18, 0x1b, 0x1d), QColor(0x18, 0x1b, 0x1d)},
             {QPalette::Midlight, QColor(0x25, 0x29, 0x2c), QColor(0x25, 0x29, 0x2c)},
             {QPalette::Mid, QColor(0x41, 0x48, 0x4e), QColor(0x41, 0x48, 0x4e)},
             {QPalette::Dark, QColor(0x62, 0x6c, 0x76), QColor(0x62, 0x6c, 0x76)},
             {QPalette::Shadow, QColor(0x76, 0x76, 0x76), QColor(0xb1, 0xb1, 0xb1)},
             {QPalette::Highlight, QColor(0x3d, 0xae, 0xe9), QColor(0x41, 0x48, 0x4e)},
             {QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc), QColor(0x25, 0x29, 0x2c)},
             {QPalette::Link, QColor(0x1d, 0x99, 0xf3), QColor(0x1d, 0x99, 0xf3)},
             {QPalette::LinkVisited, QColor(0x9b, 0x59, 0xb6), QColor(0x9b, 0x59, 0xb6)},
             {QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b), QColor(0x31, 0x36, 0x3b)},
             {QPalette::ToolTipText, QColor(0xfc, 0xfc, 0xfc), QColor(0xfc, 0xfc, 0xfc)},
             {QPalette::PlaceholderText, QColor(0, 0, 0, 128), QColor(0, 0, 0, 128)}}) {
        palette.setColor(QPalette::Active, r.role, r.on);
        palette.setColor(QPalette::Inactive, r.role, r.on);
        palette.setColor(QPalette::Disabled, r.role, r.off);
    }
    return palette;
}

// Qt's own light palette (Fusion's), a dark one as an application sets it on Fusion, and the one
// Qt's KDE platform theme reads from a dark colour scheme.
inline std::vector<std::pair<const char*, QPalette>> lightAndDarkPalettes() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = fusion->standardPalette();
    const QPalette fusionDark(Qt::white, QColor(53, 53, 53), QColor(80, 80, 80), QColor(25, 25, 25),
                              QColor(40, 40, 40), Qt::white, Qt::white, QColor(42, 42, 42),
                              QColor(53, 53, 53));
    return {{"light", light}, {"fusion-dark", fusionDark}, {"kde-dark", kdeBreezeDarkPalette()}};
}

} // namespace pelko::app::testing
