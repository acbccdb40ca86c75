// The owner's word on a request: the owner application's proof on a connection (a fresh
// challenge, then the application's Ed25519 signature over the engine's proof message, bound to
// this host and to this process as the client reached it), and the owner's confirmation of one
// request, which a test hook gives while confirmations are held.

#include "core-client/devices/owner_app_key.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/process_start.h"
#include "host-standin/daemon/standin_host.h"

#include <sodium.h>
#include <unistd.h>

namespace pelko::standin {
namespace {

constexpr std::size_t kChallengeBytes = 32;
constexpr std::int64_t kConfirmationSeconds = 120;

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

void StandinHost::takeOwnerConfirmation(const std::string& value, const std::string& op) const {
    if (!holdConfirmations_)
        return;
    auto found = confirmations_.find(value);
    if (found == confirmations_.end()) {
        confirmations_[value] = {"Confirm " + op + " " + value.substr(0, 4),
                                 now() + kConfirmationSeconds, Confirmation::State::pending};
        throw Refusal("OwnerConfirmationRequired");
    }
    switch (found->second.state) {
    case Confirmation::State::pending:
        throw Refusal("OwnerConfirmationRequired");
    case Confirmation::State::declined:
        throw Refusal("OwnerConfirmationDeclined");
    case Confirmation::State::used:
        throw Refusal("OwnerConfirmationUsed");
    case Confirmation::State::confirmed:
        found->second.state = Confirmation::State::used;
        return;
    }
}

StandinHost::Fields StandinHost::waitForOwner(const StandinRequest& request) const {
    auto found = confirmations_.find(request.requiredText("owner_confirmation"));
    if (found == confirmations_.end() || found->second.expiresAt <= now())
        throw Refusal("OwnerConfirmationExpired");
    const Confirmation& confirmation = found->second;
    switch (confirmation.state) {
    case Confirmation::State::pending:
        return {{"state", "pending"},
                {"phrase", confirmation.phrase},
                {"expires_in", confirmation.expiresAt - now()}};
    case Confirmation::State::confirmed:
        return {{"state", "confirmed"}};
    case Confirmation::State::used:
        return {{"state", "used"}};
    case Confirmation::State::declined:
        break;
    }
    throw Refusal("OwnerConfirmationDeclined");
}

StandinHost::Fields StandinHost::declineOwner(const StandinRequest& request) {
    auto found = confirmations_.find(request.requiredText("owner_confirmation"));
    if (found == confirmations_.end())
        throw Refusal("OwnerConfirmationExpired");
    if (found->second.state == Confirmation::State::pending)
        found->second.state = Confirmation::State::declined;
    return {};
}

void StandinHost::confirmPendingConfirmations() {
    for (auto& [value, confirmation] : confirmations_)
        if (confirmation.state == Confirmation::State::pending)
            confirmation.state = Confirmation::State::confirmed;
}

} // namespace pelko::standin
