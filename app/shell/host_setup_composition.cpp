#include "app/shell/host_setup_composition.h"

#include "app/shell/shell_texts.h"
#include "host-installation/erasure/host_data_erasure_service.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/replacement/host_replacement_service.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup/host_setup_service.h"
#include "host-installation/update_feed/host_update_feed.h"
#include "host-installation/updates/host_update_information.h"

namespace pelko::app {

using OutputLimit = NativeHostServiceRunner::OutputLimit;

HostServiceRunnerFactory
nativeHostServiceRunners(boost::asio::any_io_executor blocking,
                         std::optional<RemappingHostServiceRunner::Programs> serviceManagers) {
    return [blocking = std::move(blocking), serviceManagers = std::move(serviceManagers)](
               OutputLimit limit) -> std::shared_ptr<HostServiceCommandRunning> {
        auto native = std::make_shared<NativeHostServiceRunner>(blocking, limit);
        if (!serviceManagers)
            return native;
        return std::make_shared<RemappingHostServiceRunner>(native, *serviceManagers);
    };
}

HostSetupComposition buildHostSetupComposition(HostSetupCompositionSettings settings) {
    if (!settings.resources)
        throw HostServiceError::invalid(platform::localized(shell_texts::kBundledHostMissing));
    auto loaded = HostSetupPayload::load(*settings.resources / "HostPayload");
    auto configuration = HostServiceConfiguration::create(HostServiceConfiguration::kDefaultName,
                                                          settings.configuration);
    const auto state =
        settings.stateDirectory.value_or(HostServiceConfiguration::defaultStateDirectory());
    auto runners = settings.runners ? settings.runners
                                    : nativeHostServiceRunners(settings.blocking, std::nullopt);
    async::Clock& clock = settings.clock ? *settings.clock : async::SystemClock::shared();

    auto setup = HostSetupService::make({.configuration = configuration,
                                         .binary = loaded.daemon,
                                         .stateDirectory = state,
                                         .runner = runners(OutputLimit::standard)},
                                        settings.executor, settings.blocking, clock);

    std::shared_ptr<HostUpdateController> updater;
    if (settings.fetch) {
        if (auto update = updateSettingsFrom(settings.information, loaded.payload.build,
                                             HostUpdateFeed::currentTarget()))
            updater = HostUpdateController::make(
                std::move(*update), settings.defaults.value_or(platform::UserDefaults::standard()),
                settings.fetch);
    }

    auto controller = std::make_shared<HostSetupController>(setup, clock);
    auto accounts = std::make_shared<HostAccountsController>(setup, HostAccountsTiming::standard());
    auto erasure = std::make_shared<HostDataErasureController>(HostDataErasureService::make(
        configuration, runners(OutputLimit::standard), settings.executor, settings.blocking));
    auto replacement = std::make_shared<HostReplacementController>(HostReplacementService::make(
        configuration, runners(OutputLimit::standard), settings.executor, settings.blocking,
        {.defaultRelay = loaded.payload.relay, .clock = nullptr, .socketOptions = {}}));
    auto trust = std::make_shared<HostTrustController>(
        HostTrustService::make(configuration, runners(OutputLimit::publicInventory),
                               settings.executor, settings.blocking));

    return HostSetupComposition{.payload = std::move(loaded.payload),
                                .controller = std::move(controller),
                                .accounts = std::move(accounts),
                                .dataErasure = std::move(erasure),
                                .replacement = std::move(replacement),
                                .trust = std::move(trust),
                                .configuration = std::move(configuration),
                                .updater = std::move(updater)};
}

} // namespace pelko::app
