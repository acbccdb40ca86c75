#pragma once

// Symbol names the views use ("plus", "ellipsis.circle", ...) mapped to the desktop theme's
// icons, each with a built-in fallback drawn here, so that every symbol shows something on a
// desktop without an icon theme (the offscreen platform among them).
//
//   renderer.setIconSource(symbolIcon);

#include <QIcon>
#include <string_view>

namespace pelko::app {

// The theme icon for `symbol` when the theme has one, otherwise the built-in drawing; a symbol
// not in the table gets a neutral dot.
QIcon symbolIcon(std::string_view symbol);
// Whether `symbol` is in the table.
bool isKnownSymbol(std::string_view symbol);
// The built-in drawing alone (what symbolIcon falls back to).
QIcon fallbackSymbolIcon(std::string_view symbol);

} // namespace pelko::app
