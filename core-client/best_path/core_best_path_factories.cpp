// The two kinds of best path the registry makes, and the dials they carry.

#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/relay_host.h"
#include "core-client/best_path/core_best_path.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/direct/core_direct_connection.h"
#include "core-client/relay/core_relay_connector.h"
#include "core/async/cancellation.h"

namespace pelko {

using async::Awaitable;

namespace {

// The direct connector's own sequence, at an endpoint the race chose. Making the host checks
// the template's key and trust context (invalidProfile otherwise).
Awaitable<std::shared_ptr<CoreFrameConnection>>
openDirect(CoreDirectHost directTemplate, std::shared_ptr<CoreCredentialStore> credentials,
           CoreNetworkEndpoint endpoint) {
    CoreDirectHost host(std::move(endpoint), directTemplate.hostID(),
                        directTemplate.hostPublicKey(), directTemplate.credentialReference(),
                        directTemplate.trust());
    CoreDeviceCredential credential = co_await credentials->credential(host.credentialReference());
    co_await async::throwIfCancelled();
    co_return co_await CoreDirectConnection::open(std::move(host), std::move(credential.keyPair),
                                                  std::nullopt);
}

Awaitable<std::shared_ptr<CoreFrameConnection>>
openRelay(std::shared_ptr<CoreRelayConnector> relay) {
    co_return co_await relay->connect();
}

} // namespace

CoreBestPath::Dials::Direct
CoreBestPath::dialDirect(const CoreDirectHost& directTemplate,
                         std::shared_ptr<CoreCredentialStore> credentials) {
    return [directTemplate, credentials = std::move(credentials)](CoreNetworkEndpoint endpoint) {
        return openDirect(directTemplate, credentials, std::move(endpoint));
    };
}

CoreBestPath::Dials::Relay CoreBestPath::dialRelay(std::shared_ptr<CoreRelayConnector> relay) {
    return [relay = std::move(relay)]() { return openRelay(relay); };
}

std::shared_ptr<CoreBestPath>
CoreBestPath::makeDirect(const async::asio::any_io_executor& executor,
                         std::shared_ptr<CoreCandidateSource> source, const CoreDirectHost& host,
                         std::shared_ptr<CoreCredentialStore> credentials,
                         std::shared_ptr<CorePathMemory> memory) {
    return make(executor,
                Parts{host.hostID(), host.hostPublicKey(), host.endpoint(), std::move(source),
                      Dials{dialDirect(host, std::move(credentials)), {}}, Clock::live(),
                      std::move(memory)});
}

std::shared_ptr<CoreBestPath> CoreBestPath::makeRelayed(
    const async::asio::any_io_executor& executor, std::shared_ptr<CoreCandidateSource> source,
    const CoreRelayHost& host, const CoreDirectHost& directTemplate,
    std::shared_ptr<CoreCredentialStore> credentials, std::shared_ptr<CoreRelayConnector> relay,
    std::shared_ptr<CorePathMemory> memory) {
    return make(executor,
                Parts{host.hostID(), host.hostPublicKey(), host.direct(), std::move(source),
                      Dials{dialDirect(directTemplate, std::move(credentials)),
                            dialRelay(std::move(relay))},
                      Clock::live(), std::move(memory)});
}

} // namespace pelko
