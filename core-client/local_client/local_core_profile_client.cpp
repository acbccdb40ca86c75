// A client of any saved host, on the connector its connection profile calls for.

#include "core-client/addressing/connection_error.h"
#include "core-client/best_path/core_best_paths.h"
#include "core-client/direct/core_direct_connector.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/relay/core_relay_connector.h"

namespace pelko {

// Builds a client in two stages: a connector that carries frames to the host is chosen, then
// `make` joins it to the profile and database and the analytics sink is installed. When there are
// credentials, the preparation function gets the first say, and a null answer from it falls
// through to a plain connector picked by the kind of profile. A profile that needs credentials and
// has none is refused before anything is built.
std::shared_ptr<LocalCoreClient> LocalCoreClient::forProfile(
    const async::asio::any_io_executor& executor, CoreHostProfile profile,
    std::shared_ptr<storage::CoreConversationDatabase> database,
    std::shared_ptr<CoreCredentialStore> credentials, CoreAnalyticsSink analytics,
    std::shared_ptr<CoreCandidateProvider> candidates, std::shared_ptr<CorePathMemory> pathMemory,
    BestPathPreparation prepare) {
    const CoreConnectionProfile& connection = profile.connection;
    const auto* socket = connection.asLocalSocket();
    // Only a local socket is reached without this device's keys.
    if (!socket && !credentials)
        throw CoreConnectionError(CoreConnectionError::Case::credentialUnavailable);
    std::shared_ptr<CoreFrameConnector> connector;
    if (credentials) {
        if (!prepare) {
            // Captures `executor` by reference, which holds because the function is called below,
            // before this one returns.
            prepare = [&executor](const CoreConnectionProfile& at,
                                  std::shared_ptr<CoreCredentialStore> keys,
                                  std::shared_ptr<CoreCandidateProvider> provider,
                                  std::shared_ptr<CorePathMemory> memory) {
                return CoreBestPathConnector::forProfile(executor, at, std::move(keys),
                                                         std::move(provider), std::move(memory));
            };
        }
        // `credentials` is copied because a null result still leaves the direct and relay branches
        // needing it; the candidates and path memory have no later use and are moved.
        connector = prepare(connection, credentials, std::move(candidates), std::move(pathMemory));
    }
    if (!connector) {
        if (socket)
            connector = std::make_shared<CoreLocalConnector>(socket->path);
        else if (const auto* direct = connection.asDirect())
            connector = std::make_shared<CoreDirectConnector>(*direct, credentials);
        else if (const auto* relay = connection.asRelay())
            connector = std::make_shared<CoreRelayConnector>(*relay, credentials, std::nullopt,
                                                             false, CoreRelayMode::websocket);
        else
            throwInvalidProfile();
    }
    // `connection` and `socket` point into `profile`, so they must not be read once it is moved
    // here.
    auto client = make(executor, std::move(profile), std::move(database), std::move(connector));
    // No one else holds the client yet, so its sink is set outside its strand.
    client->analytics_ = std::move(analytics);
    return client;
}

} // namespace pelko
