// The steps of a replacement that act on the fresh host itself: its install as a second service
// beside the original, its start, and the check that it answers with the identity the daemon
// created for it.

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/base/error.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement/host_replacement_paths.h"
#include "host-installation/replacement/host_replacement_service.h"
#include "host-installation/replacement/host_replacement_service_texts.h"
#include "host-installation/service_files/host_service_error.h"

namespace pelko {

using async::Awaitable;

std::shared_ptr<HostServiceManager>
HostReplacementService::replacementManager(const HostServiceConfiguration& replacement) {
    auto manager = HostServiceManager::make(replacement, runner_, executor_, blocking_);
    // The manager's own steps reach the same hook, so a test can stop the install between them.
    manager->setStepHookForTesting(stepHook_);
    return manager;
}

Awaitable<void> HostReplacementService::install(const HostReplacementRecord& record,
                                                std::shared_ptr<HostServiceManager> manager) {
    // An install of this replacement that was cut off is first finished or undone: the manager
    // recognises its own files, and the install below then finds them complete or gone.
    auto interrupted = manager->changeInterrupted();
    if (co_await std::move(interrupted)) {
        auto recovering = manager->recoverChange(true);
        co_await std::move(recovering);
    }
    // The daemon the original runs, installed again under the replacement's name; it is not
    // started here, so a failed install never leaves a half-configured host running.
    HostServiceInstallRequest request{.binary = configuration_.executableURL(),
                                      .stateDirectory = record.replacementState,
                                      .relay = record.original.relay.value_or(defaultRelay_),
                                      .pushURL = record.original.pushURL,
                                      .start = false};
    auto installing = manager->install(std::move(request));
    co_await std::move(installing);
}

Awaitable<void> HostReplacementService::start(std::shared_ptr<HostServiceManager> manager) {
    // Looked at under the replacement's installation lock, released before the start takes it.
    auto looking = manager->status();
    const HostServiceSnapshot snapshot = co_await std::move(looking);
    if (snapshot.active)
        co_return;
    auto starting = manager->start();
    co_await std::move(starting);
}

Awaitable<void> HostReplacementService::verify(const HostReplacementRecord& record) {
    const auto& created = record.creation;
    if (!created || !created->isComplete() || !created->host || !created->publicKey)
        throw HostServiceError::invalid(
            platform::localized(host_replacement_service_texts::kIdentityMissing));
    const HostServiceConfiguration replacement = record.configuration();
    auto opening = storage::CoreConversationDatabase::open(
        blocking_, replacement.installDirectory() / "client.sqlite");
    auto database = co_await std::move(opening);
    auto client = LocalCoreClient::forSocketPath(
        executor_, HostReplacementPaths::socket(record.replacementState).string(), database,
        socketOptions_);

    // Attempts one after the other; the last attempt's error is the one reported.
    std::exception_ptr failure;
    for (int attempt = 1;; ++attempt) {
        failure = nullptr;
        try {
            auto connecting = client->connect();
            co_await std::move(connecting);
        } catch (const Cancelled&) {
            failure = std::current_exception();
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || attempt == kVerifyAttempts)
            break;
        try {
            auto pausing = clock_.sleep(kVerifyPause);
            co_await std::move(pausing);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    if (!failure) {
        try {
            auto asking = local_client::devices::hostIdentity(*client);
            const CoreHostIdentity identity = co_await std::move(asking);
            if (identity.hostID.text() != *created->host ||
                coreHexString(identity.publicKey) != *created->publicKey)
                throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto closing = client->disconnect();
    co_await std::move(closing);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pelko
