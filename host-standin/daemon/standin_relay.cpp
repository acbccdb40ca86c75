// The relay generations: the legacy route a configured relay starts with, the self-certifying
// route "relay.enable_v2" adds, and the retirement of the legacy one. The stand-in opens no
// connection to the relay, so it reports every route as not ready (with no failure, since none
// was tried) unless the relay hook says otherwise.

#include "core/bytes/byte_helpers.h"
#include "core/relay/core_relay_egress.h"
#include "host-standin/daemon/standin_host.h"

namespace pelko::standin {
// Creates the random legacy route once and saves it. The test of upgradedRelay matters after
// retirement: legacyRelay is then empty, and without that test the next call would bring a legacy
// route back.
void StandinHost::configureRelay() {
    if (!options_.relay || state_.legacyRelay || state_.upgradedRelay)
        return;
    state_.legacyRelay = StandinRelayGeneration{coreHexString(coreRandomBytes(16)), false, {}, {}};
    save();
}

// Gives nothing when no relay is configured or the generation asked for does not exist, so callers
// can simply leave the field out.
std::optional<boost::json::object> StandinHost::relayWire(bool upgraded, bool withState) const {
    const auto& generation = upgraded ? state_.upgradedRelay : state_.legacyRelay;
    if (!options_.relay || !generation)
        return std::nullopt;
    boost::json::object wire{
        {"version", upgraded ? 2 : 1}, {"url", *options_.relay}, {"route", generation->route}};
    if (upgraded) {
        wire["epoch"] = kRelayEpoch;
        wire["auth_public_key"] = coreHexString(state_.publicKey);
    }
    if (withState) {
        wire["ready"] = generation->ready;
        wire["failure"] = generation->failure.value_or("none");
    }
    return wire;
}

// Works for a key that has no generation in state_: the route follows from the key and the epoch
// alone, so a candidate's route needs no stored entry.
std::optional<boost::json::object> StandinHost::selfCertifyingRelay(ByteView key,
                                                                    bool withState) const {
    if (!options_.relay)
        return std::nullopt;
    boost::json::object wire{{"version", 2},
                             {"url", *options_.relay},
                             {"route", coreHexString(CoreRelayEgress::routeV2(key, kRelayEpoch))},
                             {"epoch", kRelayEpoch},
                             {"auth_public_key", coreHexString(key)}};
    if (withState) {
        // A candidate key's route rides the host's one relay connection: it is as ready as the
        // route the host prefers.
        const auto preferred = preferredRelay();
        // preferredRelay asks for the state as well, so both fields are present whenever it
        // returns a value. With no route at all, the answer is not ready and "none".
        wire["ready"] = preferred ? preferred->at("ready") : boost::json::value(false);
        wire["failure"] = preferred ? preferred->at("failure") : boost::json::value("none");
    }
    return wire;
}

std::optional<boost::json::object> StandinHost::preferredRelay() const {
    // The upgraded route wins when it is ready or when it is the only one. While it is not ready
    // and a legacy route exists, the legacy one is reported, ready or not.
    if (state_.upgradedRelay && (state_.upgradedRelay->ready || !state_.legacyRelay))
        return relayWire(true, true);
    return relayWire(false, true);
}

StandinHost::Fields StandinHost::relayStatus() const {
    boost::json::object status{
        {"configured", options_.relay.has_value() && state_.legacyRelay.has_value()}};
    if (auto legacy = relayWire(false, true))
        status["legacy"] = std::move(*legacy);
    if (auto upgraded = relayWire(true, true)) {
        status["upgraded"] = std::move(*upgraded);
        // relayWire returned a value, which proves that upgradedRelay is set, so it can be read
        // here without another check.
        if (state_.upgradedRelay->command)
            status["upgrade_command"] = *state_.upgradedRelay->command;
    }
    if (state_.retirementCommand)
        status["retirement_command"] = *state_.retirementCommand;
    return {{"host", hostHex()},
            {"host_public_key", coreHexString(state_.publicKey)},
            {"relay_status", std::move(status)}};
}

StandinHost::Fields StandinHost::enableUpgradedRelay(const std::string& commandID) {
    if (!options_.relay)
        throw Refusal("RelayUnavailable");
    // A repeated call keeps the existing route, its readiness and the first command id, and only
    // reports the status again.
    if (!state_.upgradedRelay)
        state_.upgradedRelay = StandinRelayGeneration{
            coreHexString(CoreRelayEgress::routeV2(state_.publicKey, kRelayEpoch)),
            false,
            {},
            commandID};
    return relayStatus();
}

StandinHost::Fields StandinHost::retireLegacyRelay(const std::string& commandID) {
    // The upgraded route must be ready before the legacy one goes, so that retirement does not
    // leave the host without a ready route.
    if (!options_.relay || !state_.upgradedRelay || !state_.upgradedRelay->ready)
        throw Refusal("RelayUnavailable");
    state_.legacyRelay.reset();
    state_.retirementCommand = commandID;
    return relayStatus();
}

void StandinHost::setRelayHealth(bool upgraded, bool ready, std::optional<std::string> failure) {
    auto& generation = upgraded ? state_.upgradedRelay : state_.legacyRelay;
    if (!generation)
        return;
    // "none" is how the wire format writes no failure, so it is cleared before the next line looks
    // at it. A real failure overrides ready: ready = true with failure "timeout" is stored as not
    // ready.
    if (failure == "none")
        failure.reset();
    generation->ready = ready && !failure;
    generation->failure = std::move(failure);
    save();
}

} // namespace pelko::standin
