#pragma once

// Whether the desktop asks for reduced motion. Linux has no one setting for it, so this reads, in
// order: PELKO_REDUCE_MOTION ("1" reduces, "0" keeps motion); then GTK's own
// `gtk-enable-animations` in the user's settings.ini (GTK 4's file first, then GTK 3's), which
// desktops outside GNOME write; otherwise motion stays on. It is read again at every question,
// so a changed setting counts from the next animation.
//
//   DesktopReduceMotion platform;                                  // this process's desktop
//   DesktopReduceMotion fixed({.environment = [](auto) { return "1"; }, .configHome = dir});

#include "app/foundation/platform_services.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::app {

class DesktopReduceMotion final : public ReduceMotion {
  public:
    struct Sources {
        // An environment variable's value; none when unset.
        std::function<std::optional<std::string>(std::string_view name)> environment;
        // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty: none.
        std::filesystem::path configHome;
    };
    // This process's environment and configuration folder.
    static Sources desktop();

    DesktopReduceMotion() : DesktopReduceMotion(desktop()) {}
    explicit DesktopReduceMotion(Sources sources) : sources_(std::move(sources)) {}

    bool reduceMotion() const override;

  private:
    Sources sources_;
};

// The value of `gtk-enable-animations` in the [Settings] group of a GTK settings.ini text; none
// when the key is absent or its value is not a boolean GTK reads.
std::optional<bool> gtkEnableAnimations(std::string_view settingsIni);

} // namespace pelko::app
