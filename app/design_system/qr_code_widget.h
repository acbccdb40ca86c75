#pragma once

// The widget of the design system's "qrCode" component: the text's QR code drawn module by
// module on a light square that includes the quiet zone, or, when the text cannot be encoded,
// a sentence asking to use the link instead.

#include <QWidget>
#include <string>

namespace pelko::app {

// Each module is a whole number of pixels (at least kQrMinimumModulePixels) and the drawn
// square is at most about kQrTargetPixels wide unless the modules would get smaller than that.
inline constexpr int kQrTargetPixels = 232;
inline constexpr int kQrMinimumModulePixels = 3;

// A QLabel with the code's pixmap (property "pelkoQrModulePixels" gives a module's width in
// pixels), or with the fallback sentence (property "pelkoQrFallback" true).
QWidget* makeQrCodeWidget(const std::string& text);

} // namespace pelko::app
