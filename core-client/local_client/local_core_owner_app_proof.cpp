// The owner application's proof on every new local connection: the host's challenge, signed
// with the installed key together with the host's identifier and the process the socket
// reached.

#include "core-client/devices/owner_app_key.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/diagnostics/pelko_log.h"

namespace pelko {

using async::Awaitable;

namespace {

// Proves the owner application to the host with two requests of the same operation: the first
// fetches a challenge, the second carries the public key and the signature. Nothing is sent unless
// the connection is a local socket, the connector is not status-only, a key is installed and the
// reached process is known. A failure in the exchange is logged, and only a refusal by the host
// also becomes an event for the handler.
constexpr std::size_t kChallengeBytes = 32;

// These codes lead to a `requiresApproval` event with the fingerprint; other refusals are
// delivered as `refused` with their code.
bool needsApproval(std::string_view code) {
    return code == "OwnerProofRequired" || code == "OwnerConfirmationRequired" ||
           code == "OwnerAppKeyUnenrolled";
}

// Without a handler the event is dropped.
void deliver(const CoreOwnerAppProofEvent& event) {
    if (auto handler = CoreOwnerAppProof::handler())
        handler(event);
}

} // namespace

Awaitable<void> LocalCoreClient::proveOwnerApp(std::shared_ptr<CoreFrameConnection> connection,
                                               std::string host) {
    if (!profile_.connection.asLocalSocket() || connector_->statusOnly())
        co_return;
    const auto key = CoreOwnerAppProof::installedKey();
    if (!key)
        co_return;
    // The process id and version are part of the signed message, so without them there is nothing
    // to sign.
    const std::optional<CoreReachedProcess> reached = connection->reached();
    if (!reached)
        co_return;
    std::exception_ptr failure;
    try {
        const Uuid first = Uuid::random();
        LocalCoreFrame frame =
            co_await requestOver(*connection, LocalCoreRequest("owner.app.prove", first), first);
        LocalCoreResponse challenged = decodeResponse(frame, first);
        std::optional<Bytes> challenge;
        if (challenged.challenge)
            challenge = coreDataFromHex(*challenged.challenge);
        // Checked before signing: the challenge must decode to exactly 32 bytes, which is 64 hex
        // digits.
        if (!challenge || challenge->size() != kChallengeBytes)
            throw LocalCoreError::wrongResponse();
        const Bytes message =
            CoreOwnerAppProof::message(host, *challenge, reached->pid, reached->version);
        // A new id, so the second answer is decoded against its own request and not the first.
        const Uuid second = Uuid::random();
        LocalCoreRequest proof("owner.app.prove", second);
        proof.appKey = coreHexString(key->publicKey());
        proof.appSignature = coreHexString(key->sign(message));
        LocalCoreFrame answer = co_await requestOver(*connection, proof, second);
        // The result is dropped, but a decode that throws skips the `proved` event below.
        decodeResponse(answer, second);
        deliver({CoreOwnerAppProofEvent::Case::proved, host, std::nullopt, {}});
        co_return;
    } catch (...) {
        // Kept for the log and the proof's handler: the proof never fails the connect.
        failure = std::current_exception();
    }
    pelko_log::logFailure(pelko_log::host(), "owner app proof", failure);
    try {
        std::rethrow_exception(failure);
    } catch (const LocalCoreError& e) {
        // A bad challenge, thrown above as `wrongResponse`, ends here without an event.
        if (e.errorCase() != LocalCoreError::Case::refused)
            co_return;
        if (needsApproval(e.refusalCode()))
            deliver({CoreOwnerAppProofEvent::Case::requiresApproval,
                     host,
                     CoreOwnerAppProof::fingerprint(),
                     {}});
        else
            deliver({CoreOwnerAppProofEvent::Case::refused, host, std::nullopt, e.refusalCode()});
    } catch (...) {
        // Logged above; other failures produce no event.
    }
}

} // namespace pelko
