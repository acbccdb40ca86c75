// The owner's word on a request: the owner application's proof on a connection (a fresh
// challenge, then the application's Ed25519 signature over the engine's proof message, bound to
// this host and to this process as the client reached it), and the owner's confirmation of one
// request, which a test hook gives while confirmations are held.

#include "core-client/devices/owner_app_key.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/process_start.h"
#include "host-standin/daemon/standin_host.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <sodium.h>
#include <unistd.h>

namespace pelko::standin {
namespace {

constexpr std::size_t kChallengeBytes = 32;
constexpr std::int64_t kConfirmationSeconds = 120;
constexpr std::size_t kListedConfirmations = 16;

// The decoded length must match exactly, because libsodium's verify call takes raw pointers for
// key and signature and reads a fixed number of bytes from each.
Bytes hexField(const StandinRequest& request, std::string_view key, std::size_t length) {
    std::optional<Bytes> bytes = coreDataFromHex(request.requiredText(key));
    if (!bytes || bytes->size() != length)
        throw Refusal("InvalidRequest");
    return *bytes;
}

} // namespace

// Called twice on one connection. A request without "app_key" gets a new challenge; the next one
// brings key and signature and is checked against the challenge stored on that connection.
StandinHost::Fields StandinHost::proveOwnerApp(const StandinRequest& request,
                                               StandinConnection& connection) {
    if (!request.body.contains("app_key")) {
        // Asking again replaces an unanswered challenge, so only the newest one can be answered.
        connection.challenge = coreRandomBytes(kChallengeBytes);
        return {{"challenge", coreHexString(*connection.challenge)}};
    }
    // Both fields are decoded before the challenge is taken, so a malformed request does not use
    // it up. From the exchange onwards a failure costs the challenge, and the client must ask for
    // another.
    const Bytes key = hexField(request, "app_key", crypto_sign_PUBLICKEYBYTES);
    const Bytes signature = hexField(request, "app_signature", crypto_sign_BYTES);
    // A challenge answers one proof only.
    const std::optional<Bytes> challenge = std::exchange(connection.challenge, std::nullopt);
    if (!challenge)
        throw Refusal("OwnerProofRequired");
    // Once a key is enrolled, only that key can prove the owner, however valid a signature by
    // another one is.
    if (state_.ownerAppKey && *state_.ownerAppKey != key)
        throw Refusal("OwnerAppKeyUnenrolled");
    const auto started = platform::processStartTime(::getpid());
    if (!started)
        throw Refusal("OwnerProofRequired");
    // The message is rebuilt here from the host's own values and not taken from the request, so a
    // signature made for another host, challenge or process does not verify. The start time
    // contributes its low 32 bits: 0x100000005 becomes 5. The signing side has to cut it the same
    // way.
    const Bytes message =
        CoreOwnerAppProof::message(hostHex(), *challenge, static_cast<std::uint32_t>(::getpid()),
                                   static_cast<std::uint32_t>(*started & 0xffff'ffffu));
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) !=
        0)
        throw Refusal("OwnerProofRequired");
    // The first key whose signature verifies is enrolled and saved. This must stay after the
    // verification, or an unproven key could take the place for good.
    if (!state_.ownerAppKey) {
        state_.ownerAppKey = key;
        save();
    }
    connection.ownerApp = true;
    return {};
}

void StandinHost::takeOwnerConfirmation(const std::string& value, const StandinRequest& request,
                                        const StandinConnection& connection) const {
    // When confirmations are not held, a value seen for the first time gets an entry that is
    // already used. A repeat passes only with the same operation and command id; any other reuse
    // falls through to the switch below, which answers OwnerConfirmationUsed.
    if (!holdConfirmations_) {
        // Accepted at once, and once: the value is spent on this request, which may still come
        // again under the same command id to be answered from its receipt.
        const std::string command = request.text("command_id").value_or(request.id);
        // try_emplace leaves an existing entry as it is, and fresh tells the two cases apart, so a
        // repeat cannot renew the expiry or change the recorded command.
        auto [found, fresh] = confirmations_.try_emplace(value);
        Confirmation& confirmation = found->second;
        if (fresh) {
            confirmation.id = coreHexString(coreRandomBytes(16));
            confirmation.sequence = ++confirmationSequence_;
            confirmation.op = request.op;
            confirmation.command = command;
            confirmation.expiresAt = now() + kConfirmationSeconds;
            confirmation.state = Confirmation::State::used;
            return;
        }
        if (confirmation.state == Confirmation::State::used && confirmation.op == request.op &&
            confirmation.command == command)
            return;
    }
    // In the held case the first request only records the question and is refused. The client
    // waits for the decision and sends the request again with the same value, which then finds
    // this entry.
    auto found = confirmations_.find(value);
    if (found == confirmations_.end()) {
        Confirmation held;
        held.id = coreHexString(coreRandomBytes(16));
        held.sequence = ++confirmationSequence_;
        held.op = request.op;
        // The id has to be made first because the phrase ends in its first four hex digits. For
        // the operation device.revoke and an id starting 9f3c, the phrase is "Confirm
        // device.revoke 9f3c".
        held.phrase = "Confirm " + request.op + " " + held.id.substr(0, 4);
        held.expiresAt = now() + kConfirmationSeconds;
        held.requesterPid = connection.peerPid;
        held.requesterName = connection.peerName.empty() ? "unknown" : connection.peerName;
        // What the owner is asked about, as far as the request names it.
        if (const auto device = request.text("device"))
            if (auto key = coreDataFromHex(*device); key && key->size() == 32)
                held.device = coreHexString(*key);
        if (const auto permission = request.text("permission");
            permission && devicePermission(*permission))
            held.permission = *permission;
        confirmations_.emplace(value, std::move(held));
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
        // The approval is spent as it is taken, so one confirmation lets one request through.
        found->second.state = Confirmation::State::used;
        return;
    }
}

// Answers at once with the current state; a client that wants to wait has to ask again. An unknown
// value and an expired one get the same refusal.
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

StandinHost::Fields StandinHost::listOwnerConfirmations(const StandinRequest& request,
                                                        const StandinConnection& connection) const {
    requireOwnerProof(request, connection);
    // The pointers refer to entries inside confirmations_, so nothing may be removed from it until
    // the reply is built.
    std::vector<const Confirmation*> pending;
    for (const auto& [value, confirmation] : confirmations_)
        if (confirmation.state == Confirmation::State::pending && confirmation.expiresAt > now())
            pending.push_back(&confirmation);
    // Entries are found by the value the requester sent, which says nothing about age; sequence
    // restores the order in which they were made. With 20 pending, the first 16 are listed, and
    // later ones appear as earlier ones are decided or expire.
    std::sort(pending.begin(), pending.end(), [](const Confirmation* a, const Confirmation* b) {
        return a->sequence < b->sequence;
    });
    // A paired device takes at most this many at once; the oldest come first.
    if (pending.size() > kListedConfirmations)
        pending.resize(kListedConfirmations);
    boost::json::array list;
    for (const Confirmation* confirmation : pending) {
        // The entry carries the id but not the value it is stored under, so a reader of the list
        // can decide a request without learning the requester's own value.
        boost::json::object entry{
            {"id", confirmation->id},
            {"operation", confirmation->op},
            {"phrase", confirmation->phrase},
            {"requester",
             {{"pid", confirmation->requesterPid}, {"name", confirmation->requesterName}}},
            {"expires_in", confirmation->expiresAt - now()},
        };
        if (confirmation->device)
            entry["device"] = *confirmation->device;
        if (confirmation->permission)
            entry["permission"] = *confirmation->permission;
        list.push_back(std::move(entry));
    }
    return {{"owner_confirmations", std::move(list)}};
}

// The map is keyed by value, so an id needs a walk through the entries. An expired entry gives
// null just like an unknown id, and the pointer lets the caller change the state in place.
StandinHost::Confirmation* StandinHost::confirmationWithID(const std::string& id) {
    for (auto& [value, confirmation] : confirmations_)
        if (confirmation.id == id)
            return confirmation.expiresAt > now() ? &confirmation : nullptr;
    return nullptr;
}

StandinHost::Fields StandinHost::confirmOwner(const StandinRequest& request,
                                              const StandinConnection& connection) {
    const std::string id = request.requiredText("confirmation_id");
    const std::string phrase = request.requiredText("confirm");
    requireOwnerProof(request, connection);
    Confirmation* confirmation = confirmationWithID(id);
    if (!confirmation)
        throw Refusal("OwnerConfirmationExpired");
    // The state is checked before the phrase, so a decided entry reports its decision whatever
    // phrase was sent.
    switch (confirmation->state) {
    case Confirmation::State::pending:
        break;
    case Confirmation::State::used:
        throw Refusal("OwnerConfirmationUsed");
    case Confirmation::State::confirmed:
    case Confirmation::State::declined:
        throw Refusal("OwnerConfirmationDecided");
    }
    // The comparison is exact, and a mismatch leaves the entry pending, so the owner can try again
    // until it expires.
    if (phrase != confirmation->phrase)
        throw Refusal("OwnerConfirmationMismatch");
    // This records the decision but does not run the operation. The requester's next attempt turns
    // the entry from confirmed to used in takeOwnerConfirmation.
    confirmation->state = Confirmation::State::confirmed;
    return {{"confirmation_id", id}, {"state", "confirmed"}};
}

StandinHost::Fields StandinHost::declineOwner(const StandinRequest& request,
                                              const StandinConnection& connection) {
    Confirmation* confirmation = nullptr;
    // The field present selects the route: "confirmation_id" is a decision by the owner and needs
    // the owner's proof, while "owner_confirmation" is the requester's own value.
    if (request.body.contains("confirmation_id")) {
        // The owner's decision from a paired device.
        const std::string id = request.requiredText("confirmation_id");
        requireOwnerProof(request, connection);
        confirmation = confirmationWithID(id);
        if (!confirmation)
            throw Refusal("OwnerConfirmationExpired");
        // Declining twice succeeds both times, so a repeated message does no harm; a confirmed or
        // used entry can no longer be declined here.
        if (confirmation->state != Confirmation::State::pending &&
            confirmation->state != Confirmation::State::declined)
            throw Refusal("OwnerConfirmationDecided");
        confirmation->state = Confirmation::State::declined;
        return {{"confirmation_id", id}, {"state", "declined"}};
    }
    // The waiting program gives up its own request.
    auto found = confirmations_.find(request.requiredText("owner_confirmation"));
    if (found == confirmations_.end())
        throw Refusal("OwnerConfirmationExpired");
    if (found->second.state == Confirmation::State::pending)
        found->second.state = Confirmation::State::declined;
    return {{"state", "declined"}};
}

// Decides everything still pending without asking for a phrase. Declined and used entries keep
// their state.
void StandinHost::confirmPendingConfirmations() {
    for (auto& [value, confirmation] : confirmations_)
        if (confirmation.state == Confirmation::State::pending)
            confirmation.state = Confirmation::State::confirmed;
}

} // namespace pelko::standin
