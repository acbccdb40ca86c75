#pragma once

// Everything the window works with, built once on the main thread before it shows: the payload
// the application carries, the service configuration, the setup service with its controller, the
// accounts, data-erasure, replacement and trust controllers over their own services, and the
// update controller when the information list names a feed and its key. A ready replacement's
// own setup is built from the composition too (`replacementSetup`).
//
//   auto composition = buildHostSetupComposition({.resources = resourcesBesideExecutable(),
//                                                 .executor = engine.executor(),
//                                                 .blocking = engine.blockingExecutor()});
//   HostRootView root(renderer, *composition, ...);
//
// The first failure ends the building and is the application's error for the run.

#include "app/replacement_views/host_replacement_setup.h"
#include "host-installation/accounts/host_accounts_controller.h"
#include "host-installation/erasure/host_data_erasure_controller.h"
#include "host-installation/key_trust/host_trust_controller.h"
#include "host-installation/payload/host_setup_payload.h"
#include "host-installation/replacement/host_replacement_controller.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"
#include "host-installation/setup_controller/host_setup_controller.h"
#include "host-installation/updates/host_update_controller.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace pelko::app {

// The services of a pairing sheet for a reviewed key.
struct HostPairingServices {
    std::shared_ptr<HostSetupServing> setup;
    // The same service, for the sheet's accounts controller.
    std::shared_ptr<CoreProviderAccountsService> accounts;
};

struct HostSetupComposition {
    HostSetupPayload payload;
    std::shared_ptr<HostSetupController> controller;
    std::shared_ptr<HostAccountsController> accounts;
    std::shared_ptr<HostDataErasureController> dataErasure;
    std::shared_ptr<HostReplacementController> replacement;
    std::shared_ptr<HostTrustController> trust;
    HostServiceConfiguration configuration;
    // Present only when an update feed and its key are configured.
    std::shared_ptr<HostUpdateController> updater;
    // The setup of a ready replacement over the same executors, runners and clock: its own
    // configuration, installed daemon and state folder, no update controller and no replacement
    // box of its own. Absent in a replacement's composition. Throws as the building does.
    std::function<HostSetupComposition(const HostReplacementSetupPlan&)> replacementSetup = {};
    // A new setup service for the installed daemon and the same state directory, carrying the
    // reviewed key's trust context; each pairing sheet builds its own. None: no sheet opens.
    std::function<HostPairingServices(const CoreTrustContext&)> pairingServices = {};
    // Built with `checkPayloadLater`: the rest of the payload's checks (the daemon's file and
    // digest, the addresses), throwing as the building would have. Safe to run on any thread.
    // None: the payload was checked whole.
    std::function<void()> payloadCheck = {};
};

// A runner for one service, admitting `limit` bytes of output.
using HostServiceRunnerFactory =
    std::function<std::shared_ptr<HostServiceCommandRunning>(NativeHostServiceRunner::OutputLimit)>;

struct HostSetupCompositionSettings {
    // The folder holding HostPayload/; none fails with "The bundled host is missing.".
    std::optional<std::filesystem::path> resources;
    boost::asio::any_io_executor executor;
    boost::asio::any_io_executor blocking;
    // The executor the controllers live on. Given, the setup service's host client has an owner
    // prompt: the host may hold an owner action (pairing the first device among them) for the
    // owner's confirmation instead of refusing it, and the phrase it shows reaches the setup
    // controller's message. None: the host refuses such actions.
    boost::asio::any_io_executor main = {};
    // The application's information list (its update feed and key).
    boost::json::object information = {};
    // Where the dismissed update build is kept; none: the standard user defaults.
    std::optional<platform::UserDefaults> defaults = std::nullopt;
    // The fetcher of the update feed; none: no update controller.
    HostUpdateController::Fetch fetch = {};
    // Left out: this platform's defaults.
    HostServiceConfigurationOptions configuration = {.platform = HostServicePlatform::linux};
    // Left out: the default state directory.
    std::optional<std::filesystem::path> stateDirectory = std::nullopt;
    // Left out: a native runner with the asked limit on `blocking`.
    HostServiceRunnerFactory runners = {};
    async::Clock* clock = nullptr; // none: the system clock
    // Read only the payload's manifest now and leave the rest to the composition's
    // `payloadCheck`, so the window can show while the daemon's digest is checked.
    bool checkPayloadLater = false;
};

// Throws the first error met: HostServiceError, or the payload's own errors.
HostSetupComposition buildHostSetupComposition(HostSetupCompositionSettings settings);

// The word the platform's texts use for this computer where they say "this Mac" (see
// `platform::installThisDeviceWord`): none on macOS, "computer" on Linux.
std::optional<std::string> thisDeviceWord(HostServicePlatform platform);

// Native runners, mapping the service managers to `serviceManagers` when given (tests only).
HostServiceRunnerFactory
nativeHostServiceRunners(boost::asio::any_io_executor blocking,
                         std::optional<RemappingHostServiceRunner::Programs> serviceManagers);

} // namespace pelko::app
