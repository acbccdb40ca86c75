// The setup application: builds the composition from the resources beside this program (or the
// folder the build names) and runs the one window until it is closed.
//
// For tests only: PELKO_TEST_SYSTEMCTL and PELKO_TEST_LAUNCHCTL, both set to programs, stand in
// for /usr/bin/systemctl and /bin/launchctl. For the start-up benchmark: PELKO_FIRST_PAINT_FD
// (see first_paint_report.h).

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/first_paint_report.h"
#include "app/foundation/font_configuration_preload.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/qt_platform_services.h"
#include "app/shell/pelko_host_setup_app.h"
#include "core/async/engine.h"
#include "core/http/relay_http.h"
#include "host-installation/setup/host_display_name.h"
#include "host-installation/updates/host_update_feed_fetcher.h"
#include "host-installation/updates/host_update_information.h"

#include <QApplication>
#include <cstdlib>

namespace {

std::filesystem::path resourceFolder() {
#ifdef PELKO_APP_RESOURCES
    if (std::string_view(PELKO_APP_RESOURCES).size() > 0)
        return PELKO_APP_RESOURCES;
#endif
    return QCoreApplication::applicationDirPath().toStdString();
}

std::optional<pelko::RemappingHostServiceRunner::Programs> testServiceManagers() {
    const char* systemctl = std::getenv("PELKO_TEST_SYSTEMCTL");
    const char* launchctl = std::getenv("PELKO_TEST_LAUNCHCTL");
    if (!systemctl || !launchctl || !*systemctl || !*launchctl)
        return std::nullopt;
    return pelko::RemappingHostServiceRunner::serviceManagers(systemctl, launchctl);
}

} // namespace

int main(int argc, char** argv) {
    using namespace pelko;
    using namespace pelko::app;
    constexpr auto kPlatform = HostServicePlatform::linux;
    // First, so the fonts are read while Qt starts and the composition is built.
    FontConfigurationPreload fonts;
    platform::installThisDeviceWord(thisDeviceWord(kPlatform));
    QApplication application(argc, argv);
    QApplication::setApplicationName("pelko-host-setup");
    QApplication::setApplicationDisplayName("Pelko Host");
    // The installed desktop entry's name, so the desktop pairs the window with its entry and icon.
    QApplication::setDesktopFileName("sh.pelko.host");
    async::Engine engine;
    CoreRelayHTTP http(engine.executor());
    HostUpdateFeedFetcher fetcher(http);
    // After the engine, so work still queued for the window at exit is dropped while what it
    // holds can still be released onto the engine.
    QtMainContext main;
    const auto resources = resourceFolder();

    PelkoHostSetupApp setup([&] {
        return buildHostSetupComposition(
            {.resources = resources,
             .executor = engine.executor(),
             .blocking = engine.blockingExecutor(),
             .main = main.get_executor(),
             .information = readInformationList(resources / "Info.json"),
             .defaults = std::nullopt,
             .fetch = [&fetcher](std::string url) { return fetcher.fetch(std::move(url)); },
             .configuration = {.platform = kPlatform},
             .stateDirectory = std::nullopt,
             .runners = nativeHostServiceRunners(engine.blockingExecutor(), testServiceManagers()),
             .clock = nullptr,
             // The window shows while the daemon's digest is checked.
             .checkPayloadLater = true});
    });

    NodeRenderer renderer;
    registerDesignSystem(renderer);
    QtPasteboard pasteboard;
    QtURLOpener opener;
    QtApplicationState activity;
    auto window = setup.makeWindow(
        renderer,
        [&](HostSetupComposition& composition) {
            return HostRootView::Inputs{.composition = composition,
                                        .main = main.get_executor(),
                                        .clock = async::SystemClock::shared(),
                                        .activity = activity,
                                        .defaults = platform::UserDefaults::standard(),
                                        .pasteboard = pasteboard,
                                        .opener = opener,
                                        .computerName = HostDisplayName::current()};
        },
        // The window's size is its texts' measure, which reads the fonts: waited for there, the
        // toolkit takes the configuration the thread read instead of reading a copy of its own,
        // and the views are made while the thread reads.
        [&] { fonts.wait(); });
    reportFirstPaint(*window);
    window->show();
    application.exec();
    window.reset();
    return 0;
}
