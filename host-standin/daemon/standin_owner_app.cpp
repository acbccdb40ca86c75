// The owner application's proof on a connection: a fresh challenge, then the application's
// Ed25519 signature over the engine's proof message, bound to this host and to this process as
// the client reached it.

#include "core-client/devices/owner_app_key.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/process_start.h"
#include "host-standin/daemon/standin_host.h"

#include <sodium.h>
#include <unistd.h>

namespace pelko::standin {
namespace {

constexpr std::size_t kChallengeBytes = 32;

Bytes hexField(const StandinRequest& request, std::string_view key, std::size_t length) {
    std::optional<Bytes> bytes = coreDataFromHex(request.requiredText(key));
    if (!bytes || bytes->size() != length)
        throw Refusal("InvalidRequest");
    return *bytes;
}

} // namespace

StandinHost::Fields StandinHost::proveOwnerApp(const StandinRequest& request,
                                               StandinConnection& connection) {
    if (!request.body.contains("app_key")) {
        connection.challenge = coreRandomBytes(kChallengeBytes);
        return {{"challenge", coreHexString(*connection.challenge)}};
    }
    const Bytes key = hexField(request, "app_key", crypto_sign_PUBLICKEYBYTES);
    const Bytes signature = hexField(request, "app_signature", crypto_sign_BYTES);
    // A challenge answers one proof only.
    const std::optional<Bytes> challenge = std::exchange(connection.challenge, std::nullopt);
    if (!challenge)
        throw Refusal("OwnerProofRequired");
    if (state_.ownerAppKey && *state_.ownerAppKey != key)
        throw Refusal("OwnerAppKeyUnenrolled");
    const auto started = platform::processStartTime(::getpid());
    if (!started)
        throw Refusal("OwnerProofRequired");
    const Bytes message =
        CoreOwnerAppProof::message(hostHex(), *challenge, static_cast<std::uint32_t>(::getpid()),
                                   static_cast<std::uint32_t>(*started & 0xffff'ffffu));
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) !=
        0)
        throw Refusal("OwnerProofRequired");
    if (!state_.ownerAppKey) {
        state_.ownerAppKey = key;
        save();
    }
    connection.ownerApp = true;
    return {};
}

} // namespace pelko::standin
