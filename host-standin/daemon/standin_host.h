#pragma once

// The stand-in host's protocol state machine: it answers one request frame at a time from its
// state, applies each command id at most once and keeps its state file up to date. It holds no
// socket and no thread; the program serves connections and calls `answer` for every frame.
//
//   StandinHost host(options, StandinStateFile(dir / "state.json"));
//   StandinHost::Answer a = host.answer(frameBytes);
//   if (a.reply) write(a.reply->encoded()); else close();

#include "host-standin/daemon/standin_hooks.h"
#include "host-standin/daemon/standin_options.h"
#include "host-standin/daemon/standin_request.h"
#include "host-standin/daemon/standin_state.h"
#include "host-standin/daemon/standin_state_journal.h"
#include "host-standin/daemon/standin_trust_file.h"

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelko::standin {

// What the host knows of one connection: the process at the other end, the owner-app challenge
// it handed out and whether the peer proved to be the owner's application.
struct StandinConnection {
    std::optional<Bytes> challenge;
    bool ownerApp = false;
    // The peer process as the socket reported it; an owner confirmation names it.
    std::int32_t peerPid = 0;
    std::string peerName;
    // False for a peer that reached the host from another computer (a paired device's
    // channel); such a peer never changes the relay routes.
    bool local = true;
    // A device on its own encrypted channel: its key (hex) from the handshake, and the
    // invitation (hex id) it came with. Such a connection carries enrollment requests only.
    std::optional<std::string> device;
    std::optional<std::string> invitation;
    // The published candidate generation (id in lower-case hexadecimal, serial) the device
    // pinned: until it retired, its invitation and its device are that candidate's grants, not
    // the current key's. Its status replies carry the host's trust status for that rotation.
    struct CandidateGeneration {
        std::string id;
        std::uint32_t serial = 0;
        bool retired = false;
    };
    std::optional<CandidateGeneration> candidate;
    // The device's status subscription on its channel: the request's correlation and id, and
    // the status last sent, so that only a change is pushed.
    struct StatusSubscription {
        std::array<std::uint8_t, 16> correlation{};
        std::string id;
        std::string last;
    };
    std::optional<StatusSubscription> statusSubscription;
};

class StandinHost {
  public:
    // Seconds since 1970; the system clock unless a test hands in another.
    using Clock = std::function<std::int64_t()>;

    // With a file the state is loaded (or created) from it and every change is made durable in
    // it (through its journal) before the reply; without one it lives in memory only.
    // Hooks come only from StandinHooks::fromEnvironment or a test.
    StandinHost(DaemonOptions options, std::optional<StandinStateFile> file, Clock clock = {},
                std::optional<StandinHooks> hooks = std::nullopt);

    struct Answer {
        // Nothing: the bytes were no request frame and the connection ends.
        std::optional<LocalCoreFrame> reply;
        // What a hook asked for; always a plain answer without hooks.
        HookAction action;
    };
    // Exactly one complete frame's bytes, from `connection`. Never throws for anything a peer
    // can send.
    Answer answer(ByteView frame, StandinConnection& connection);
    LocalCoreFrame answer(const StandinRequest& request, StandinConnection& connection);

    const StandinState& state() const { return state_; }
    bool hasHooks() const { return hooks_.has_value(); }
    const DaemonOptions& options() const { return options_; }
    std::string hostHex() const;

    // The running sessions "session.list" and "host.status" report (a test hook sets them).
    void setRunningSessions(std::size_t count) { runningSessions_ = count; }
    // A device that answered an open invitation: pending, with the invitation consumed, under
    // `commandID` (a fresh one when none is given). Refused with "InvitationUnavailable" for an
    // invitation that is not open.
    CoreDeviceWire enrollDevice(const std::string& invitation, const std::string& deviceKey,
                                const std::string& name, CoreDevicePermission ceiling,
                                std::optional<std::string> commandID = std::nullopt,
                                std::string kind = "linux");
    // The id of the invitation of the current key made last that is still open, if any.
    std::optional<std::string> newestOpenInvitation() const;
    // Devices on their own channel (standin_enrollment.cpp): the secret of an open invitation
    // for a device's handshake, and the loopback port of the direct listener, which invitations
    // then name.
    // With a candidate only that candidate's invitations count, else only the current key's.
    std::optional<Bytes> invitationSecret(
        ByteView invitationID,
        const std::optional<StandinConnection::CandidateGeneration>& candidate = {}) const;
    // The key a device's handshake is answered with: the host's own without a pinned generation;
    // the candidate's for a pinned generation that names a published (or retiring) candidate,
    // or the host's own once that candidate retired into it; none for any other generation.
    struct PinnedGeneration {
        Bytes id; // 16 bytes
        std::uint32_t serial = 0;
    };
    struct DeviceKey {
        Bytes privateKey;
        std::optional<StandinConnection::CandidateGeneration> candidate;
    };
    std::optional<DeviceKey> deviceKey(const std::optional<PinnedGeneration>& pinned) const;
    // The push (a frame of kind 8 under the subscription's correlation) when the subscribed
    // device's status changed since the last one sent; none otherwise.
    std::optional<LocalCoreFrame> statusUpdate(StandinConnection& connection) const;
    void setDirectPort(std::uint16_t port) { directPort_ = port; }
    // Relay generations as a hook reports them; a failure text leaves the generation not ready.
    void setRelayHealth(bool upgraded, bool ready, std::optional<std::string> failure);
    // Ends the sign-in in progress of `account`: signed in, or failed as "login_failed".
    // Refused with "NoAccountLogin" when that account has none.
    void finishLogin(const std::string& account, bool succeeded);
    // As the development host does: a device-code sign-in is answered by the host itself
    // `seconds` after it starts, as the provider would once the person typed the code at its
    // page, and the account is signed in. Its login command stays pending until the sign-in
    // ends, then says how it ended (dispatched when signed in, failed when cancelled).
    void answerDeviceCodesAfter(std::int64_t seconds) { deviceCodeAnswer_ = seconds; }
    // How long the development host takes to answer a device code.
    static constexpr std::int64_t kDevelopmentDeviceCodeSeconds = 4;
    // While held, a confirmation value the host has not seen is answered with
    // "OwnerConfirmationRequired" and waits for the owner (a hook confirms).
    void holdOwnerConfirmations(bool hold) { holdConfirmations_ = hold; }
    void confirmPendingConfirmations();

  private:
    using Fields = boost::json::object;

    Fields dispatch(const StandinRequest& request, StandinConnection& connection);
    Fields command(const StandinRequest& request, const StandinConnection& connection);
    Fields apply(const StandinRequest& request, const std::string& commandID);
    // Under "--owner-proof required": passes for the proven owner application, takes the
    // confirmation the request's value names, or refuses with "OwnerProofRequired".
    void requireOwnerProof(const StandinRequest& request,
                           const StandinConnection& connection) const;
    // The owner application's proof: a challenge, then its signature (Ed25519) over the
    // engine's proof message. The first key that proves itself is the owner's from then on.
    Fields proveOwnerApp(const StandinRequest& request, StandinConnection& connection);
    // The confirmation a request's value names, taken when it was confirmed.
    void takeOwnerConfirmation(const std::string& value, const StandinRequest& request,
                               const StandinConnection& connection) const;
    Fields waitForOwner(const StandinRequest& request) const;
    // The owner's decisions: the pending confirmations, and the confirmation or decline of one
    // by its id; a waiting program declines its own by its value.
    Fields listOwnerConfirmations(const StandinRequest& request,
                                  const StandinConnection& connection) const;
    Fields confirmOwner(const StandinRequest& request, const StandinConnection& connection);
    Fields declineOwner(const StandinRequest& request, const StandinConnection& connection);
    struct Confirmation;
    // The unexpired confirmation the owner names by `id`.
    Confirmation* confirmationWithID(const std::string& id);
    // Makes the state durable, first dropping what it no longer needs to keep: expired
    // invitations (in batches) and receipts past their window or their number.
    void save();
    void forgetExpired();
    // For a state at its limit: drops the closed invitations and the older half of the
    // receipts; false when there was nothing to drop.
    bool makeRoom();
    std::int64_t now() const { return clock_(); }

    // Host reads (standin_host.cpp).
    Fields hello(const StandinRequest& request) const;
    Fields identity() const;
    Fields status() const;
    Fields catalog() const;
    Fields provider(const StandinRequest& request) const;
    Fields models(const StandinRequest& request) const;
    Fields sessionList() const;
    Fields receipt(const StandinRequest& request) const;
    // The "command_id" a receipt is asked for by: present and no longer than commands take.
    static std::string receiptCommandID(const StandinRequest& request);

    // Devices (standin_devices.cpp), of the current key or of a published candidate's.
    Fields deviceList() const;
    Fields listOf(const std::vector<CoreDeviceWire>& devices,
                  const std::vector<StandinInvitation>& invitations) const;
    Fields invite(const StandinRequest& request);
    // A new invitation's own values, checked; the caller keeps it where it belongs.
    StandinInvitation newInvitation(const StandinRequest& request) const;
    // The version-1 invitation object naming `key`, without a relay; with the direct listener
    // as its endpoint when there is one.
    boost::json::object invitationLink(const StandinInvitation& invitation, ByteView key) const;
    Fields approve(const StandinRequest& request, std::vector<CoreDeviceWire>& devices);
    Fields revoke(const StandinRequest& request, std::vector<CoreDeviceWire>& devices);
    Fields revokeInvitation(const StandinRequest& request,
                            std::vector<StandinInvitation>& invitations);
    CoreDeviceWire& deviceNamed(const StandinRequest& request,
                                std::vector<CoreDeviceWire>& devices);
    boost::json::object inviteEntry(const StandinInvitation& invitation) const;

    // Requests that select a published candidate generation (standin_owner_trust.cpp).
    Fields underCandidate(const StandinRequest& request, StandinConnection& connection);
    Fields applyUnderCandidate(const StandinRequest& request);
    // The operation whose candidate the request selects, published and still the host's to
    // speak with; refused with "TrustGenerationUnavailable" otherwise.
    TrustCandidate selectedCandidate(const StandinRequest& request) const;
    // The same for a generation named by its id (lower-case hexadecimal) and serial; none when
    // it is not one the host may speak with.
    std::optional<TrustCandidate> servedCandidate(const std::string& id,
                                                  std::uint32_t serial) const;
    Fields candidateInvite(const StandinRequest& request, const TrustCandidate& candidate,
                           std::vector<StandinInvitation>& invitations);

    // Devices on their own channel (standin_enrollment.cpp).
    Fields dispatchDevice(const StandinRequest& request, StandinConnection& connection);
    Fields connectedDeviceStatus(const StandinConnection& connection) const;
    Fields enrollConnectedDevice(const StandinRequest& request, const StandinConnection& connection,
                                 const std::string& commandID);
    const CoreDeviceWire* connectedDevice(const StandinConnection& connection) const;
    // A device's status on a channel that pinned a rotation's generation carries the host's
    // trust status for that rotation, as the device's pin requires.
    void addPinnedTrust(boost::json::object& status, const StandinConnection& connection) const;
    // The grants a device's channel acts on: the candidate's or the current key's.
    // None for a candidate that has no grants yet.
    struct ChannelGrants {
        const std::vector<CoreDeviceWire>* devices;
        const std::vector<StandinInvitation>* invitations;
    };
    std::optional<ChannelGrants>
    grantsOf(const std::optional<StandinConnection::CandidateGeneration>& candidate) const;

    // Relay (standin_relay.cpp).
    Fields relayStatus() const;
    Fields enableUpgradedRelay(const std::string& commandID);
    Fields retireLegacyRelay(const std::string& commandID);
    std::optional<boost::json::object> relayWire(bool upgraded, bool withState) const;
    // The self-certifying route of `key`, at the configured relay.
    std::optional<boost::json::object> selfCertifyingRelay(ByteView key, bool withState) const;
    std::optional<boost::json::object> preferredRelay() const;
    void configureRelay();

    // Provider accounts (standin_accounts.cpp).
    Fields accountsSnapshot() const;
    Fields accountRoutes(const StandinRequest& request) const;
    Fields configureAccounts(const StandinRequest& request);
    Fields accountAction(const StandinRequest& request, const std::string& commandID);
    const CoreProviderAccountReference& accountNamed(const StandinRequest& request) const;
    // Ends the sign-in in progress, settling the login command the host kept pending for it.
    void endLogin(bool signedIn);
    // Signs in the account of a device code the host answers itself once its time has come.
    void answerDueDeviceCode();

    DaemonOptions options_;
    // The state as the disk last took it.
    std::unique_ptr<StandinStateStore> store_;
    Clock clock_;
    StandinState state_;
    std::optional<StandinHooks> hooks_;
    struct Confirmation {
        enum class State { pending, confirmed, used, declined };
        std::string id; // what the owner names it by; never the waiting program's value
        std::uint64_t sequence = 0;
        std::string op;
        std::string phrase;
        std::int64_t expiresAt = 0;
        State state = State::pending;
        std::int32_t requesterPid = 0;
        std::string requesterName;
        std::optional<std::string> device;
        std::optional<std::string> permission;
        // The command id of the request a value accepted at once was spent on.
        std::optional<std::string> command;
    };
    // By confirmation value; they live as long as the process.
    mutable std::map<std::string, Confirmation> confirmations_;
    mutable std::uint64_t confirmationSequence_ = 0;
    bool holdConfirmations_ = false;
    std::size_t runningSessions_ = 0;
    std::optional<std::uint16_t> directPort_;
    std::optional<std::int64_t> deviceCodeAnswer_;
};

} // namespace pelko::standin
