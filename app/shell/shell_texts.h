#pragma once

// The fixed texts of the application's window, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::shell_texts {

using platform::LocalizedText;

// The window's title is the product's name and is not looked up.
inline constexpr const char* kWindowTitle = "Pelko Host";

inline constexpr LocalizedText kBundledHostMissing{"g.b5d98d5dd629fc3d2fa4",
                                                   "The bundled host is missing.",
                                                   "HostSetupComposition: no resource folder."};
inline constexpr LocalizedText kUnavailableTitle{
    "g.fa493fae099567f75fa7", "Host setup unavailable",
    "PelkoHostSetupApp: the title of the screen shown when the composition failed."};

} // namespace pelko::shell_texts
