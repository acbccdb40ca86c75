#include "core-client/relay/core_relay_connector.h"

#include "core-client/addressing/connection_error.h"
#include "core/async/cancellation.h"

namespace pelko {

async::Awaitable<std::shared_ptr<CoreFrameConnection>> CoreRelayConnector::connect() {
    co_await credentials()->credential(host().credentialReference());
    co_await async::throwIfCancelled();
    // The relay hub that would carry the channel is not part of the engine yet.
    throw CoreConnectionError(CoreConnectionError::Case::networkUnavailable);
}

} // namespace pelko
