/*
 * Builds the services and controllers of one host's setup and wires them together.
 * buildHostSetupComposition reads the payload, fills in what the settings leave out and passes the
 * result to compose, which makes everything over the same executors, runner factory and clock.
 * compose also stores closures that build more later: one calls compose again for a replacement,
 * the other makes a service for each pairing sheet. Owner prompts from the setup and pairing
 * services reach one controller through a shared slot, filled once that controller exists.
 */
#include "app/shell/host_setup_composition.h"

#include "app/shell/shell_texts.h"
#include "host-installation/erasure/host_data_erasure_service.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/replacement/host_replacement_service.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup/host_setup_service.h"
#include "host-installation/update_feed/host_update_feed.h"
#include "host-installation/updates/host_update_information.h"

#include <boost/asio/post.hpp>

namespace pelko::app {

using OutputLimit = NativeHostServiceRunner::OutputLimit;

HostServiceRunnerFactory
nativeHostServiceRunners(boost::asio::any_io_executor blocking,
                         std::optional<RemappingHostServiceRunner::Programs> serviceManagers) {
    // Every call makes a new runner, so each service gets its own output limit. The executor is
    // copied from the capture, not moved, because the factory is called many times.
    return [blocking = std::move(blocking), serviceManagers = std::move(serviceManagers)](
               OutputLimit limit) -> std::shared_ptr<HostServiceCommandRunning> {
        auto native = std::make_shared<NativeHostServiceRunner>(blocking, limit);
        if (!serviceManagers)
            return native;
        return std::make_shared<RemappingHostServiceRunner>(native, *serviceManagers);
    };
}

namespace {

// What one host's setup is built over: the application's for the original host, the plan's for a
// replacement.
struct HostSetupTarget {
    HostServiceConfiguration configuration;
    std::filesystem::path daemon;
    std::filesystem::path stateDirectory;
    // The digest the carried daemon was checked against, which its install must find again.
    std::optional<std::string> daemonSHA256 = std::nullopt;
};

// Copied whole into the closures that compose stores, which may run long after the building. The
// clock is a bare pointer, so it must outlive the composition and whatever those closures make.
struct HostSetupServices {
    boost::asio::any_io_executor executor;
    boost::asio::any_io_executor blocking;
    HostServiceRunnerFactory runners;
    async::Clock* clock;
    boost::asio::any_io_executor main;
};

// The setup controller of one composition, known once it is made; the prompt is handed to the
// service, which is made first.
using ControllerSlot = std::shared_ptr<std::weak_ptr<HostSetupController>>;

// The prompt runs on the host client's strand; the controller is told on its own executor and the
// wait goes on at once, since the host holds the action until the owner answers on the device.
CoreOwnerPrompt ownerPrompt(boost::asio::any_io_executor main, ControllerSlot slot) {
    // Without a main executor there is nowhere to tell the controller, so the service gets an
    // empty prompt.
    if (!main)
        return {};
    return [main = std::move(main),
            slot = std::move(slot)](CoreOwnerConfirmationEvent event) -> async::Awaitable<void> {
        std::optional<std::string> phrase;
        // Any event other than waiting posts an empty phrase, so the controller also hears when
        // the wait is over.
        if (event.kind == CoreOwnerConfirmationEvent::Case::waiting)
            phrase = std::move(event.phrase);
        boost::asio::post(main, [slot, phrase = std::move(phrase)] {
            // The slot holds a weak pointer, so a prompt does not keep the controller alive; if
            // the controller has gone by the time this runs, the event is dropped.
            if (auto controller = slot->lock())
                controller->ownerConfirmationAsked(phrase);
        });
        co_return;
    };
}

HostSetupComposition compose(HostSetupPayload payload, HostSetupTarget target,
                             const HostSetupServices& services,
                             std::shared_ptr<HostUpdateController> updater) {
    async::Clock& clock = *services.clock;
    // A reference into target, which the return below moves from: each use must come before that,
    // and closures that need the configuration later capture a copy.
    const auto& configuration = target.configuration;
    // Breaks a circle in the making: the service needs its prompt first, and the controller needs
    // the service. The prompt gets the empty slot now, and the controller is put into it below; a
    // prompt that came in between would find nothing to lock.
    auto slot = std::make_shared<std::weak_ptr<HostSetupController>>();
    auto setup = HostSetupService::make({.configuration = configuration,
                                         .binary = target.daemon,
                                         .stateDirectory = target.stateDirectory,
                                         .runner = services.runners(OutputLimit::standard),
                                         .binarySHA256 = target.daemonSHA256,
                                         .ownerPrompt = ownerPrompt(services.main, slot)},
                                        services.executor, services.blocking, clock);
    auto controller = std::make_shared<HostSetupController>(setup, clock);
    *slot = controller;
    // Shares the setup service with the controller above rather than having one of its own.
    auto accounts = std::make_shared<HostAccountsController>(setup, HostAccountsTiming::standard());
    auto erasure = std::make_shared<HostDataErasureController>(
        HostDataErasureService::make(configuration, services.runners(OutputLimit::standard),
                                     services.executor, services.blocking));
    // Every host's setup can be replaced in turn, a replacement's too; its own setup is built
    // the same way, only when it is opened.
    auto replacement = std::make_shared<HostReplacementController>(HostReplacementService::make(
        configuration, services.runners(OutputLimit::standard), services.executor,
        services.blocking, {.defaultRelay = payload.relay, .clock = nullptr, .socketOptions = {}}));
    // Nothing of the replacement is built until this is called. It holds its own copies of the
    // payload and services, so it does not depend on this call's locals. The replacement gets no
    // update controller, and no daemon digest is passed on for its install.
    std::function<HostSetupComposition(const HostReplacementSetupPlan&)> replacementSetup =
        [payload, services](const HostReplacementSetupPlan& plan) {
            return compose(payload,
                           {.configuration = plan.configuration,
                            .daemon = plan.daemon,
                            .stateDirectory = plan.stateDirectory},
                           services, nullptr);
        };
    // The one service here whose runner is asked for the publicInventory limit instead of the
    // standard one.
    auto trust = std::make_shared<HostTrustController>(
        HostTrustService::make(configuration, services.runners(OutputLimit::publicInventory),
                               services.executor, services.blocking));

    // A pairing sheet's phrase shows on the window's own controller, under the sheet.
    auto pairingServices = [configuration, state = target.stateDirectory, services,
                            slot](const CoreTrustContext& context) -> HostPairingServices {
        // Runs the configuration's installed executable, not the carried daemon that the setup
        // service above is given, and uses the same slot, so its prompts reach the controller made
        // above.
        auto service =
            HostSetupService::make({.configuration = configuration,
                                    .binary = configuration.executableURL(),
                                    .stateDirectory = state,
                                    .runner = services.runners(OutputLimit::standard),
                                    .trustContext = context,
                                    .ownerPrompt = ownerPrompt(services.main, slot)},
                                   services.executor, services.blocking, *services.clock);
        return {service, service};
    };

    // The moves come last: the closures above have already copied the payload and configuration,
    // and would otherwise hold emptied values.
    return HostSetupComposition{.payload = std::move(payload),
                                .controller = std::move(controller),
                                .accounts = std::move(accounts),
                                .dataErasure = std::move(erasure),
                                .replacement = std::move(replacement),
                                .trust = std::move(trust),
                                .configuration = std::move(target.configuration),
                                .updater = std::move(updater),
                                .replacementSetup = std::move(replacementSetup),
                                .pairingServices = std::move(pairingServices)};
}

} // namespace

HostSetupComposition buildHostSetupComposition(HostSetupCompositionSettings settings) {
    if (!settings.resources)
        throw HostServiceError::invalid(platform::localized(shell_texts::kBundledHostMissing));
    auto loaded = settings.checkPayloadLater
                      ? HostSetupPayload::read(*settings.resources / "HostPayload")
                      : HostSetupPayload::load(*settings.resources / "HostPayload");
    std::function<void()> payloadCheck;
    // Copies the whole loaded payload, and must do so before its parts are moved into compose
    // below, or the later check would examine emptied values.
    if (settings.checkPayloadLater)
        payloadCheck = [loaded] { HostSetupPayload::check(loaded); };
    auto configuration = HostServiceConfiguration::create(HostServiceConfiguration::kDefaultName,
                                                          settings.configuration);
    // value_or evaluates its argument even when a state directory is given, so the default is
    // worked out either way.
    const auto state =
        settings.stateDirectory.value_or(HostServiceConfiguration::defaultStateDirectory());
    HostSetupServices services{
        .executor = settings.executor,
        .blocking = settings.blocking,
        .runners = settings.runners ? settings.runners
                                    : nativeHostServiceRunners(settings.blocking, std::nullopt),
        .clock = settings.clock ? settings.clock : &async::SystemClock::shared(),
        .main = settings.main};

    std::shared_ptr<HostUpdateController> updater;
    // Without a fetcher the information list is not looked at. With one, the updater is still left
    // null unless updateSettingsFrom finds settings for this build and target.
    if (settings.fetch) {
        if (auto update = updateSettingsFrom(settings.information, loaded.payload.build,
                                             HostUpdateFeed::currentTarget()))
            updater = HostUpdateController::make(
                std::move(*update), settings.defaults.value_or(platform::UserDefaults::standard()),
                settings.fetch);
    }
    // Copied out before the call, since the order in which arguments are evaluated is not fixed:
    // read inside the call, the digest could come from a payload already moved away.
    std::optional<std::string> digest = loaded.payload.binarySHA256;
    auto composition = compose(std::move(loaded.payload),
                               {.configuration = std::move(configuration),
                                .daemon = std::move(loaded.daemon),
                                .stateDirectory = state,
                                .daemonSHA256 = std::move(digest)},
                               services, std::move(updater));
    // Set here and not in compose, so a replacement's composition carries no deferred check.
    composition.payloadCheck = std::move(payloadCheck);
    return composition;
}

std::optional<std::string> thisDeviceWord(HostServicePlatform platform) {
    if (platform == HostServicePlatform::linux)
        return "computer";
    // A platform added later also ends here, with no word of its own.
    return std::nullopt;
}

} // namespace pelko::app
