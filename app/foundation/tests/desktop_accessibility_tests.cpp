// The desktop's reduce-motion setting as read from its injected sources (the variable wins, then
// GTK 4's settings, then GTK 3's, otherwise motion stays on), and the Qt announcer's Alert on
// its source, seen through Qt's own accessibility update hook.

#include "app/foundation/desktop_reduce_motion.h"
#include "app/foundation/qt_platform_services.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/base/testing/temp_dir.h"

#include <QAccessible>
#include <fstream>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

namespace fs = std::filesystem;

TEST(GtkSettings, EnableAnimationsIsReadFromTheSettingsGroup) {
    const struct {
        const char* text;
        std::optional<bool> animations;
    } cases[] = {
        {"[Settings]\ngtk-enable-animations=false\n", false},
        {"[Settings]\n  gtk-enable-animations = 0  \n", false},
        {"[Settings]\ngtk-enable-animations=TRUE\n", true},
        {"[Settings]\ngtk-theme-name=Adwaita\n", std::nullopt},
        {"[Other]\ngtk-enable-animations=false\n", std::nullopt},
        {"# [Settings]\ngtk-enable-animations=false\n", std::nullopt},
        {"[Settings]\n# gtk-enable-animations=false\n", std::nullopt},
        {"[Settings]\ngtk-enable-animations=sometimes\n", std::nullopt},
        {"[Settings]\ngtk-enable-animations=false\ngtk-enable-animations=true\n", true},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gtkEnableAnimations(c.text), c.animations) << c.text;
}

TEST(DesktopReduceMotion, TheVariableWinsThenGtkFourThenGtkThreeOtherwiseMotion) {
    const struct {
        const char* name;
        std::optional<std::string> variable;
        std::optional<std::string> gtk4;
        std::optional<std::string> gtk3;
        bool reduce;
    } cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, false},
        {"variable on", "1", std::nullopt, std::nullopt, true},
        {"variable off over GTK", "0", "gtk-enable-animations=false", std::nullopt, false},
        {"variable not a boolean", "maybe", "gtk-enable-animations=false", std::nullopt, true},
        {"GTK 4 off", std::nullopt, "gtk-enable-animations=false", std::nullopt, true},
        {"GTK 3 off", std::nullopt, std::nullopt, "gtk-enable-animations=false", true},
        {"GTK 4 wins", std::nullopt, "gtk-enable-animations=true", "gtk-enable-animations=false",
         false},
        {"GTK 4 silent", std::nullopt, "gtk-theme-name=Adwaita", "gtk-enable-animations=0", true},
    };
    for (const auto& c : cases) {
        test_support::TempDir config;
        for (const auto& [folder, line] : {std::pair{"gtk-4.0", c.gtk4}, {"gtk-3.0", c.gtk3}})
            if (line) {
                fs::create_directories(config.path() / folder);
                std::ofstream(config.path() / folder / "settings.ini") << "[Settings]\n"
                                                                       << *line << "\n";
            }
        DesktopReduceMotion setting(
            {.environment = [&](std::string_view name) -> std::optional<std::string> {
                 return name == "PELKO_REDUCE_MOTION" ? c.variable : std::nullopt;
             },
             .configHome = config.path()});
        EXPECT_EQ(setting.reduceMotion(), c.reduce) << c.name;
    }
    // No sources at all: motion.
    EXPECT_FALSE(DesktopReduceMotion(DesktopReduceMotion::Sources{}).reduceMotion());
}

std::vector<QObject*> alerts;

// Qt hands events to the hook only while a platform accessibility bridge is on (a screen reader
// listens); the offscreen platform has none, so there the name is what can be seen.
TEST(QtAccessibilityAnnouncer, NamesItsSourceAndSendsAnAlertOnIt) {
    alerts.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::Alert)
            alerts.push_back(event->object());
    });
    {
        QWidget layer;
        QtAccessibilityAnnouncer announcer(layer);
        announcer.announce("The host did not answer.");
        EXPECT_EQ(layer.accessibleName(), QStringLiteral("The host did not answer."));
        if (QAccessible::isActive())
            EXPECT_EQ(alerts, std::vector<QObject*>{&layer});
        else
            EXPECT_TRUE(alerts.empty());
    }
    auto* gone = new QWidget;
    QtAccessibilityAnnouncer late(*gone);
    delete gone;
    late.announce("Nobody listens."); // its source is gone: nothing happens
    EXPECT_LE(alerts.size(), 1u);
    QAccessible::installUpdateHandler(nullptr);
}

} // namespace
} // namespace pelko::app
