// The composition's edge cases and the application's window: the first failure of the building
// is the window's "Host setup unavailable" screen; an update controller exists only with a feed
// and its key; the trust service's runner admits twice the output of the others.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/shell/pelko_host_setup_app.h"
#include "app/shell/shell_texts.h"
#include "core/async/engine.h"
#include "core/base/failure_description.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/setup/host_setup_service.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

namespace fs = std::filesystem;
using OutputLimit = NativeHostServiceRunner::OutputLimit;

class HostSetupCompositionTest : public ::testing::Test {
  protected:
    HostSetupCompositionSettings settings(std::optional<fs::path> resources) {
        return {.resources = std::move(resources),
                .executor = engine_.executor(),
                .blocking = engine_.blockingExecutor(),
                .information = {},
                .defaults = platform::UserDefaults(temp_.path() / "defaults.json"),
                .fetch = [](std::string) -> async::Awaitable<Bytes> { co_return Bytes{}; },
                .configuration = {.installDirectory = temp_.path() / "install",
                                  .configurationDirectory = temp_.path() / "config",
                                  .platform = HostServicePlatform::linux},
                .stateDirectory = temp_.path() / "state",
                .runners =
                    [this](OutputLimit limit) {
                        limits_.push_back(limit);
                        return std::make_shared<NativeHostServiceRunner>(engine_.blockingExecutor(),
                                                                         limit);
                    },
                .clock = nullptr};
    }
    // The folder the build places HostPayload/ in.
    static fs::path builtResources() { return fs::path(PELKO_STANDIN_PAYLOAD).parent_path(); }

    static std::string failureOf(const std::function<void()>& build) {
        try {
            build();
        } catch (...) {
            return describeFailure(std::current_exception());
        }
        return {};
    }

    test_support::TempDir temp_;
    async::Engine engine_;
    std::vector<OutputLimit> limits_;
};

TEST_F(HostSetupCompositionTest, BuildsEveryControllerOverTheCarriedPayload) {
    auto composition = buildHostSetupComposition(settings(builtResources()));
    EXPECT_EQ(composition.payload.build, 1);
    EXPECT_FALSE(composition.payload.relay.empty());
    EXPECT_TRUE(composition.controller && composition.accounts && composition.dataErasure &&
                composition.replacement && composition.trust);
    EXPECT_EQ(composition.configuration.name(), "sh.pelko.host");
    EXPECT_EQ(composition.configuration.platform(), HostServicePlatform::linux);
    EXPECT_FALSE(composition.updater) << "no feed in the information list";
    // Setup, erasure and replacement read the standard amount; trust reads the inventory.
    EXPECT_EQ(limits_,
              (std::vector<OutputLimit>{OutputLimit::standard, OutputLimit::standard,
                                        OutputLimit::standard, OutputLimit::publicInventory}));
    EXPECT_EQ(static_cast<std::size_t>(limits_.back()), 131'072u);
    EXPECT_EQ(static_cast<std::size_t>(limits_.back()),
              2 * static_cast<std::size_t>(limits_.front()));
    EXPECT_FALSE(fs::exists(temp_.path() / "install")) << "building touches no file";

    // Each pairing sheet gets a setup service of its own for the installed daemon, carrying the
    // reviewed key's context.
    const auto context = *pelko::test_support::HostTrustFixture().status().trustContext();
    const auto pairing = composition.pairingServices(context);
    auto* setup = dynamic_cast<HostSetupService*>(pairing.setup.get());
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->trustContext(), context);
    EXPECT_EQ(pairing.accounts.get(), static_cast<CoreProviderAccountsService*>(setup));
    EXPECT_EQ(setup->configuration().name(), "sh.pelko.host");
    EXPECT_NE(composition.pairingServices(context).setup, pairing.setup) << "a new one each time";
    EXPECT_EQ(limits_.size(), 6u);
    EXPECT_EQ(limits_.back(), OutputLimit::standard);
    EXPECT_FALSE(fs::exists(temp_.path() / "install"));
}

TEST_F(HostSetupCompositionTest, AReplacementsSetupIsBuiltOverItsOwnServiceAndNeverUpdates) {
    auto given = settings(builtResources());
    given.information = {{"PelkoHostUpdateFeed", "https://u.example/feed.json"},
                         {"PelkoUpdatePublicKey", json::base64Encode(Bytes(32, 7))}};
    auto original = buildHostSetupComposition(std::move(given));
    ASSERT_TRUE(original.updater);
    ASSERT_TRUE(original.replacementSetup);
    const auto originalService =
        std::dynamic_pointer_cast<HostSetupService>(original.controller->service());
    ASSERT_TRUE(originalService);
    EXPECT_EQ(originalService->stateDirectory(), temp_.path() / "state");

    const auto configuration = HostServiceConfiguration::create(
        "sh.pelko.host.replacement", {.installDirectory = temp_.path() / "replacement" / "install",
                                      .configurationDirectory = temp_.path() / "replacement",
                                      .platform = HostServicePlatform::linux});
    const HostReplacementSetupPlan plan{configuration,
                                        temp_.path() / "replacement" / "install" / "pelko-host",
                                        temp_.path() / "replacement" / "state"};
    limits_.clear();
    auto replacement = original.replacementSetup(plan);
    EXPECT_FALSE(replacement.updater) << "a replacement's setup never updates";
    EXPECT_TRUE(replacement.controller && replacement.accounts && replacement.dataErasure &&
                replacement.replacement && replacement.trust)
        << "the five controllers of a host's setup";
    EXPECT_TRUE(replacement.replacementSetup);
    EXPECT_EQ(replacement.payload, original.payload);
    EXPECT_EQ(replacement.configuration.name(), "sh.pelko.host.replacement");
    const auto service =
        std::dynamic_pointer_cast<HostSetupService>(replacement.controller->service());
    ASSERT_TRUE(service);
    EXPECT_EQ(service->configuration().name(), "sh.pelko.host.replacement");
    EXPECT_EQ(service->stateDirectory(), plan.stateDirectory) << "never the original's data";
    EXPECT_EQ(service->binary(), plan.daemon) << "its own installed daemon";
    EXPECT_EQ(limits_,
              (std::vector<OutputLimit>{OutputLimit::standard, OutputLimit::standard,
                                        OutputLimit::standard, OutputLimit::publicInventory}));
    EXPECT_FALSE(fs::exists(temp_.path() / "replacement")) << "building touches no file";
}

TEST_F(HostSetupCompositionTest, TheFirstFailureIsTheError) {
    const fs::path empty = temp_.path() / "resources";
    fs::create_directories(empty);
    const std::string payloadError =
        failureOf([&] { (void)HostSetupPayload::load(empty / "HostPayload"); });
    ASSERT_FALSE(payloadError.empty());

    struct Case {
        std::string name;
        std::optional<fs::path> resources;
        std::string error;
    } cases[] = {
        {"no resource folder", std::nullopt, "The bundled host is missing."},
        {"no HostPayload", empty, payloadError},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { (void)buildHostSetupComposition(settings(c.resources)); }),
                  c.error)
            << c.name;
        PelkoHostSetupApp app([&] { return buildHostSetupComposition(settings(c.resources)); });
        EXPECT_FALSE(app.composition()) << c.name;
        EXPECT_EQ(app.error(), c.error) << c.name;
    }
    EXPECT_TRUE(limits_.empty()) << "no service was made";
}

TEST_F(HostSetupCompositionTest, AnUpdateControllerNeedsTheFeedAndItsKey) {
    const std::string key = json::base64Encode(Bytes(32, 7));
    struct Case {
        std::string name;
        boost::json::object information;
        bool fetcher;
        bool updater;
    } cases[] = {
        {"feed and key",
         {{"PelkoHostUpdateFeed", "https://u.example/feed.json"}, {"PelkoUpdatePublicKey", key}},
         true,
         true},
        {"feed without key", {{"PelkoHostUpdateFeed", "https://u.example/feed.json"}}, true, false},
        {"key not text",
         {{"PelkoHostUpdateFeed", "https://u.example/feed.json"}, {"PelkoUpdatePublicKey", 7}},
         true,
         false},
        {"feed not a URL",
         {{"PelkoHostUpdateFeed", "not a url"}, {"PelkoUpdatePublicKey", key}},
         true,
         false},
        {"key not a public key",
         {{"PelkoHostUpdateFeed", "https://u.example/feed.json"}, {"PelkoUpdatePublicKey", "AAAA"}},
         true,
         false},
        {"no fetcher",
         {{"PelkoHostUpdateFeed", "https://u.example/feed.json"}, {"PelkoUpdatePublicKey", key}},
         false,
         false},
    };
    for (const auto& c : cases) {
        auto given = settings(builtResources());
        given.information = c.information;
        if (!c.fetcher)
            given.fetch = {};
        auto composition = buildHostSetupComposition(std::move(given));
        EXPECT_EQ(composition.updater != nullptr, c.updater) << c.name;
    }
}

TEST_F(HostSetupCompositionTest, TheWindowShowsWhyHostSetupIsUnavailable) {
    const fs::path empty = temp_.path() / "resources";
    fs::create_directories(empty);
    PelkoHostSetupApp app([&] { return buildHostSetupComposition(settings(empty)); });
    ASSERT_TRUE(app.error());
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    // The step before the window is sized runs once, with its views already made.
    int measuredAfter = 0;
    QWidget* made = nullptr;
    auto window = app.makeWindow(
        renderer,
        [](HostSetupComposition&) -> HostRootView::Inputs {
            ADD_FAILURE() << "no root view without a composition";
            std::abort();
        },
        [&] {
            ++measuredAfter;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == "setup")
                    made = top->findChild<QWidget*>("unavailable.view");
            }
        });
    EXPECT_EQ(measuredAfter, 1);
    EXPECT_TRUE(made != nullptr) << "the views are made before the window is measured";
    window->show();
    EXPECT_EQ(window->objectName(), "setup");
    EXPECT_EQ(window->windowTitle(), "Pelko Host");
    EXPECT_EQ(window->size(), QSize(760, 820));
    auto* title = window->findChild<QLabel*>("unavailable.title");
    auto* reason = window->findChild<QLabel*>("unavailable.reason");
    ASSERT_TRUE(title && reason);
    EXPECT_EQ(title->text().toStdString(), "Host setup unavailable");
    EXPECT_EQ(reason->text().toStdString(), *app.error());
    auto* screen = window->findChild<QWidget*>("unavailable.view");
    ASSERT_TRUE(screen);
    EXPECT_GE(screen->minimumWidth(), 560);
    EXPECT_GE(screen->minimumHeight(), 300);
    window->resize(100, 100);
    testing::OffscreenApplication::drainEvents();
    EXPECT_GE(screen->width(), 560) << "the screen never shrinks below its minimum";
    EXPECT_GE(screen->height(), 300);
    window->resize(760, 820);
    testing::saveScreenshot(*window, "app-unavailable");
}

} // namespace
} // namespace pelko::app
