/*
 * Suspends for the credential lookup, then for the open; the key pair is moved out of the local
 * credential, so nothing is kept between calls.
 */
#include "core-client/direct/core_direct_connector.h"

#include "core/async/cancellation.h"

namespace pelko {

async::Awaitable<std::shared_ptr<CoreFrameConnection>> CoreDirectConnector::connect() {
    CoreDeviceCredential credential =
        co_await credentials()->credential(host().credentialReference());
    co_await async::throwIfCancelled();
    co_return co_await CoreDirectConnection::open(host(), std::move(credential.keyPair),
                                                  invitation(), options_);
}

} // namespace pelko
