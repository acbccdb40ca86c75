// Device administration under a published candidate key: the requests carrying the owner's
// selector "trust_generation", answered with the candidate's identity and grants and with the
// host's trust status for that rotation. Only a local peer may select a candidate.

#include "core/bytes/byte_helpers.h"
#include "host-standin/daemon/standin_host.h"
#include "host-standin/daemon/standin_subcommand_support.h"

#include <algorithm>
#include <limits>
#include <pelko/trust_context.h>

namespace pelko::standin {
namespace {

// The operations that may carry the selector. The first two are answered in underCandidate itself;
// the four that change grants go on to command, and applyUnderCandidate has a branch for each of
// them.
constexpr std::string_view kSelectable[] = {"host.identity", "device.list",
                                            "device.invite", "device.approve",
                                            "device.revoke", "device.invite.revoke"};

// How far the rotation has gone, for a candidate a server may speak with; none before publication
// and for an abandoned operation.
std::optional<std::string> stageOf(const TrustCandidate& candidate) {
    // recovery may be empty, and an empty optional compares unequal to every text below, so such a
    // candidate ends without a stage. Both unconfirmed retirement states count as "retiring".
    const std::optional<std::string> recovery = candidate.recovery();
    if (recovery == "available")
        return "published";
    if (recovery == "retirement_fence_unconfirmed" || recovery == "retirement_unconfirmed")
        return "retiring";
    if (recovery == "retired")
        return "retired";
    return std::nullopt;
}

bool retired(const TrustCandidate& candidate) {
    return candidate.recovery() == "retired";
}

// Shared by the trust status and the invitation, so a device sees the same context and digest in
// both. at() throws when a key is absent, so the candidate's status must hold both.
boost::json::object contextJSON(const TrustCandidate& candidate) {
    return {{"version", 1},
            {"context", candidate.status.at("context")},
            {"digest", candidate.status.at("context_digest")}};
}

boost::json::object trustStatus(const TrustCandidate& candidate) {
    boost::json::object trust = contextJSON(candidate);
    // The stage is read without a check. Pass only candidates that servedCandidate returned, since
    // it drops those without a stage.
    trust["stage"] = *stageOf(candidate);
    trust["authenticated_generation"] = {{"kind", PELKO_KEY_GENERATION_NUMBERED},
                                         {"id", candidate.id},
                                         {"serial", candidate.serial}};
    trust["grant_revision"] = candidate.grantRevision;
    return trust;
}

} // namespace

// The caller must know that "trust_generation" is present, because at() throws otherwise. A
// malformed selector is an InvalidRequest; a well-formed one that names nothing servable is
// TrustGenerationUnavailable.
TrustCandidate StandinHost::selectedCandidate(const StandinRequest& request) const {
    const auto& selector = request.body.at("trust_generation");
    const auto* object = selector.if_object();
    const auto* id = object ? object->if_contains("id") : nullptr;
    const auto* serial = object ? object->if_contains("serial") : nullptr;
    // The range is checked before the narrowing cast: 4294967296 would otherwise become serial 0
    // and could select a different candidate.
    if (!id || !id->is_string() || !lowerHex(std::string(id->as_string()), 16) || !serial ||
        !serial->is_int64() || serial->as_int64() < 0 ||
        serial->as_int64() > std::numeric_limits<std::uint32_t>::max())
        throw Refusal("InvalidRequest");
    std::optional<TrustCandidate> found = servedCandidate(
        std::string(id->as_string()), static_cast<std::uint32_t>(serial->as_int64()));
    if (!found)
        throw Refusal("TrustGenerationUnavailable");
    return std::move(*found);
}

std::optional<TrustCandidate> StandinHost::servedCandidate(const std::string& id,
                                                           std::uint32_t serial) const {
    // Without a store there is no trust file to read, which counts as no candidate and not as an
    // error.
    if (!store_)
        return std::nullopt;
    std::optional<TrustCandidate> found;
    try {
        // The trust file is loaded on each call and nothing is kept here, so a later request sees
        // what has changed on disk. Only a SubcommandRefusal is turned into "no candidate"; other
        // exceptions reach the caller.
        TrustFile trust = loadTrust(store_->file().path().parent_path());
        found = findCandidate(trust, id, serial);
    } catch (const SubcommandRefusal&) {
        return std::nullopt;
    }
    // A retired candidate is served only while it is still the host's own key.
    if (!found || !stageOf(*found) || (retired(*found) && found->publicKey != state_.publicKey))
        return std::nullopt;
    return found;
}

void StandinHost::addPinnedTrust(boost::json::object& status,
                                 const StandinConnection& connection) const {
    // A connection without a candidate gets no "trust" field, and neither does one whose candidate
    // is no longer served; the rest of the status stays untouched.
    if (!connection.candidate)
        return;
    if (const std::optional<TrustCandidate> found =
            servedCandidate(connection.candidate->id, connection.candidate->serial))
        status["trust"] = trustStatus(*found);
}

StandinHost::Fields StandinHost::underCandidate(const StandinRequest& request,
                                                StandinConnection& connection) {
    // The operation and the local peer are checked before the candidate is looked up, so a request
    // that fails either test does not cause the trust file to be read.
    if (std::find(std::begin(kSelectable), std::end(kSelectable), request.op) ==
        std::end(kSelectable))
        throw Refusal("InvalidRequest");
    if (!connection.local)
        throw Refusal("LocalAdminRequired");
    const TrustCandidate candidate = selectedCandidate(request);
    Fields fields;
    if (request.op == "host.identity") {
        fields = {{"host", hostHex()}, {"host_public_key", coreHexString(candidate.publicKey)}};
        if (auto relay = selfCertifyingRelay(candidate.publicKey, true))
            fields["relay"] = std::move(*relay);
    } else if (request.op == "device.list") {
        // state_ has room for the grants of one candidate only, so both id and serial must match.
        // Otherwise the answer is an empty list and not the devices of a different candidate.
        const bool own = state_.candidate && state_.candidate->generation == candidate.id &&
                         state_.candidate->serial == candidate.serial;
        // After retirement the candidate key is the host's own key, so the host's ordinary list
        // applies.
        if (retired(candidate))
            fields = deviceList();
        else
            fields = own ? listOf(state_.candidate->devices, state_.candidate->invitations)
                         : listOf({}, {});
    } else {
        fields = command(request, connection);
    }
    // Added last because each branch above assigns the whole of fields, which would discard an
    // earlier entry.
    fields["trust"] = trustStatus(candidate);
    return fields;
}

// Until the previous key retires the candidate's grants are its own; afterwards they are the
// host's.
StandinHost::Fields StandinHost::applyUnderCandidate(const StandinRequest& request) {
    // The candidate is looked up again from the request, so this method depends on no result
    // handed over from underCandidate.
    const TrustCandidate candidate = selectedCandidate(request);
    std::vector<CoreDeviceWire>* devices = &state_.devices;
    std::vector<StandinInvitation>* invitations = &state_.invitations;
    if (!retired(candidate)) {
        // A different id or serial replaces the slot and drops the grants it held. If it holds
        // serial 3 and the request selects serial 4 of the same id, the devices and invitations of
        // serial 3 are gone and serial 4 starts empty.
        if (!state_.candidate || state_.candidate->generation != candidate.id ||
            state_.candidate->serial != candidate.serial)
            state_.candidate = StandinCandidateGrants{candidate.id, candidate.serial, {}, {}};
        // Taken only after the slot is known to be filled; before that, state_.candidate may be
        // empty. From here on the four operations work on the chosen lists without knowing whose
        // they are.
        devices = &state_.candidate->devices;
        invitations = &state_.candidate->invitations;
    }
    const std::string& op = request.op;
    if (op == "device.invite")
        return candidateInvite(request, candidate, *invitations);
    if (op == "device.approve")
        return approve(request, *devices);
    if (op == "device.revoke")
        return revoke(request, *devices);
    if (op == "device.invite.revoke")
        return revokeInvitation(request, *invitations);
    throw Refusal("InvalidRequest");
}

// A generation invitation: the enrollment names the candidate key and comes with the rotation's
// context, so a device can check that key against the reviewed rotation. Its relay route, if
// any, is the candidate key's self-certifying one.
StandinHost::Fields StandinHost::candidateInvite(const StandinRequest& request,
                                                 const TrustCandidate& candidate,
                                                 std::vector<StandinInvitation>& invitations) {
    StandinInvitation invitation = newInvitation(request);
    boost::json::object enrollment = invitationLink(invitation, candidate.publicKey);
    // The outer invitation object carries the version, so the enrollment inside it goes without
    // one.
    enrollment.erase("version");
    // Version 1 stands for the legacy route, which is not derived from a key and so cannot belong
    // to the candidate. An invitation with no relay version passes and simply has no "relay"
    // field.
    if (invitation.relayVersion == 1u)
        throw Refusal("InvalidRequest");
    if (invitation.relayVersion) {
        auto relay = selfCertifyingRelay(candidate.publicKey, false);
        if (!relay)
            throw Refusal("RelayUnavailable");
        enrollment["relay"] = std::move(*relay);
    }
    // Stored only once nothing can refuse the request any more, so a failed invite leaves no
    // invitation behind. The move also has to follow the last use of invitation.
    invitations.push_back(std::move(invitation));
    return {{"invitation",
             {{"version", 3}, {"trust", contextJSON(candidate)}, {"enrollment", enrollment}}}};
}

} // namespace pelko::standin
