#pragma once

// The client of one host. It owns at most one connection at a time: every caller of connect()
// during an attempt waits for that one attempt, which opens a connection through the connector,
// greets the host and installs it. Requests go out one frame each and accept only the reply
// with the same correlation and id. A disconnect renews the connection generation, so work
// captured under the old one fails with `disconnected` instead of going out on a new
// connection.
//
//   auto client = LocalCoreClient::make(executor, profile, database, connector);
//   CoreIdentity host = co_await client->connect();
//   auto reply = co_await client->sendRequest(LocalCoreRequest("session.list", Uuid::random()));
//   co_await client->disconnect();

#include "core-client/addressing/connection_failure.h"
#include "core-client/addressing/connection_profile.h"
#include "core-client/credentials/core_credential_store.h"
#include "core-client/frame_connection/core_frame_connector.h"
#include "core-client/frame_connection/local_core_socket.h"
#include "core-client/host/host_hello.h"
#include "core-client/local_client/core_owner_confirmation_event.h"
#include "core-client/local_client/local_core_attention_watch.h"
#include "core-client/local_client/local_core_dispatch_preparation.h"
#include "core-client/local_client/local_core_event_watch.h"
#include "core-client/local_client/local_core_replica.h"
#include "core-client/local_client/local_core_subscription_watch.h"
#include "core-client/protocol/attention_page.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/local_core_session.h"
#include "core-client/protocol/local_core_session_memo.h"
#include "core-client/replica/core_conversation_replica.h"
#include "core/analytics/analytics_sink.h"
#include "core/async/actor.h"
#include "core/async/async_stream.h"
#include "core/async/clock.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/base/error.h"
#include "core/identity/core_identity.h"
#include "core/platform/signposter.h"
#include "core/terminal/session_commands.h"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>

namespace pelko::storage {
class CoreConversationDatabase;
class CorePrivacyLease;
} // namespace pelko::storage

namespace pelko {

namespace storage::overview_storage {
struct SavedSession;
}

class LocalCoreSaveGroups;
class CoreBestPathConnector;
class CoreCandidateProvider;
class CorePathMemory;

class CoreSendLedgerBatch;

// A local host that answered with a new identity and could not show that it replaced the bound
// one. Nothing was sent.
class CoreLocalHostReplaced final : public Error {
  public:
    explicit CoreLocalHostReplaced(CoreIdentity identity) : identity_(identity) {}
    const CoreIdentity& identity() const { return identity_; }
    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CoreLocalHostReplaced"; }
    int code() const override { return 0; }
    friend bool operator==(const CoreLocalHostReplaced& a, const CoreLocalHostReplaced& b) {
        return a.identity_ == b.identity_;
    }

  private:
    CoreIdentity identity_;
};

class LocalCoreClient : public async::Actor<LocalCoreClient> {
  public:
    // The capability a relay host must offer before its connection is used.
    static constexpr std::string_view kRelayReaderLiveness = "relay_reader_liveness_v1";
    // Connection durations are logged and measured within 0 to this many milliseconds.
    static constexpr std::int64_t kLongestMeasuredConnect = 600'000;

    struct Reply {
        LocalCoreResponse response;
        // The reply's body: one buffer with `response.rawBody`.
        SharedBytes body;
    };

    static std::shared_ptr<LocalCoreClient>
    make(const async::asio::any_io_executor& executor, CoreHostProfile profile,
         std::shared_ptr<storage::CoreConversationDatabase> database,
         std::shared_ptr<CoreFrameConnector> connector);
    // A client of the host service at `socketPath`, under a fresh profile "Local host".
    static std::shared_ptr<LocalCoreClient>
    forSocketPath(const async::asio::any_io_executor& executor, std::string socketPath,
                  std::shared_ptr<storage::CoreConversationDatabase> database,
                  LocalCoreSocketOptions options = {});

    // Asks for the pair of a best path of `connection` with `credentials`, the candidates and
    // the path memory; nothing when the connection has no best path.
    using BestPathPreparation = std::function<std::shared_ptr<CoreBestPathConnector>(
        const CoreConnectionProfile& connection, std::shared_ptr<CoreCredentialStore> credentials,
        std::shared_ptr<CoreCandidateProvider> candidates,
        std::shared_ptr<CorePathMemory> pathMemory)>;
    // A client of any saved host, on the connector its connection calls for: a best path when
    // the preparation (CoreBestPathConnector::forProfile unless given) returns one, else the
    // local socket, a direct connector or a relay connector over a websocket. A direct or relay
    // host without `credentials` is CoreConnectionError credentialUnavailable, before the
    // preparation is asked.
    static std::shared_ptr<LocalCoreClient>
    forProfile(const async::asio::any_io_executor& executor, CoreHostProfile profile,
               std::shared_ptr<storage::CoreConversationDatabase> database,
               std::shared_ptr<CoreCredentialStore> credentials, CoreAnalyticsSink analytics,
               std::shared_ptr<CoreCandidateProvider> candidates = nullptr,
               std::shared_ptr<CorePathMemory> pathMemory = nullptr,
               BestPathPreparation prepare = {});

    const CoreHostProfile& profile() const { return profile_; }
    const std::string& endpoint() const { return endpoint_; }

    // The connected host's identity, connecting first when needed.
    async::Awaitable<CoreIdentity> connect();
    // Ends the connection and any attempt; concurrent callers share one teardown.
    async::Awaitable<void> disconnect();
    // Returns when a connection of `generation` is established and answers.
    async::Awaitable<void> confirmConnection(Uuid generation);
    // One request and its correlated reply. A refusal of the host keeps the connection; any
    // other failure drops it and the next request connects again.
    // With a preparation the request goes only over the prepared connection, checked right
    // before it is written.
    // With `Lease::held` the caller holds a connectionLease() through the request, which then
    // takes none of its own.
    enum class Lease { take, held };
    async::Awaitable<Reply>
    sendRequest(LocalCoreRequest request, std::optional<Uuid> expectedGeneration = std::nullopt,
                bool forbidConnect = false,
                std::optional<LocalCoreDispatchPreparation> preparation = std::nullopt,
                Lease lease = Lease::take);
    // Greets the host over `connection` and returns its identity.
    async::Awaitable<CoreIdentity>
    requireReaderLiveness(std::shared_ptr<CoreFrameConnection> connection,
                          std::optional<std::string> requiredCapability = std::nullopt);
    // Binds this endpoint to `identity`, which the next connection then presents without a
    // "replaces"; local profiles only.
    async::Awaitable<void> adoptReplacedHost(CoreIdentity identity);

    // Checks that `frame` answers the request `id` and turns a refusal into a LocalCoreError.
    // With `sessions`, a session list's entries are decoded through that memo.
    static LocalCoreResponse decodeResponse(const LocalCoreFrame& frame, const Uuid& id,
                                            LocalCoreSessionMemo* sessions = nullptr);
    // The same, keeping the frame's body as the record's raw body without copying it.
    static LocalCoreResponse decodeResponse(LocalCoreFrame&& frame, const Uuid& id,
                                            LocalCoreSessionMemo* sessions = nullptr);
    // Whole milliseconds since `started`, within 0 to 600,000.
    static std::int64_t measuredMilliseconds(std::chrono::steady_clock::duration elapsed);

    // ---- Reserved commands ----------------------------------------------------------------
    // Runs after the command's row is written and before anything is sent; a failure cancels
    // the send and settles the row as failed.
    using ReservedHook = std::function<async::Awaitable<void>(const CorePendingCommand&)>;
    // Runs inside the reservation's own database turn, right after the row is written and
    // before any hook; a failure is treated as a hook's.
    using ReservedStep =
        std::function<void(storage::CoreConversationDatabase&, const CorePendingCommand&)>;
    struct Receipt {
        CorePendingCommand command;
        LocalCoreResponse response;
    };
    // Sends a command at most once: the row reads "uncertain" before a byte goes out, a second
    // call with the same id is refused as `alreadyReserved`, and the receipt of the reply
    // settles the row.
    async::Awaitable<Receipt>
    sendReservedCommand(LocalCoreRequest request, std::uint64_t totalBytes,
                        std::optional<Bytes> digest = std::nullopt,
                        std::optional<LocalCoreDispatchPreparation> preparation = std::nullopt,
                        ReservedHook onReserved = {});
    // Applies a receipt that a reply carries to the stored command and saves the result.
    async::Awaitable<CorePendingCommand> awaitReceipt(LocalCoreResponse response,
                                                      CorePendingCommand command);
    // Refuses with "DispatchConnectionChanged" when `preparation` no longer holds for a request
    // naming `target`.
    async::Awaitable<void> checkGeneration(LocalCoreDispatchPreparation preparation,
                                           std::optional<CoreSessionTarget> target);
    // Where command outcomes are counted; disabled unless set.
    async::Awaitable<void> setAnalyticsSink(CoreAnalyticsSink sink);
    async::Awaitable<CoreAnalyticsSink> analyticsSink();
    // The connection analytics name for this client's host profile.
    analytics_contract::Connection analyticsConnection() const;

    // ---- The owner's confirmation --------------------------------------------------------
    // The clock of the owner-confirmation polls; the system's unless a test hands in another,
    // before the client is used.
    void useClock(async::Clock& clock) { clock_ = &clock; }
    async::Clock& clock() const { return *clock_; }
    // Replaces the owner prompt; an empty one removes it, and a client without one never waits
    // for the owner.
    async::Awaitable<void> setOwnerPrompt(CoreOwnerPrompt prompt);
    // Sends a copy of `request` under a fresh confirmation value, waits for the owner when the
    // host asks for it and sends the same copy once more after the confirmation.
    async::Awaitable<Reply>
    sendWithOwnerConfirmation(LocalCoreRequest request, Uuid generation,
                              std::optional<LocalCoreDispatchPreparation> preparation,
                              CoreOwnerPrompt prompt);

    // A read that survives the host asking for the owner's proof and one lost connection: a
    // reply from a connection replaced meanwhile is dropped as `disconnected`.
    async::Awaitable<Reply> sendProvingOwner(LocalCoreRequest request);

    // ---- Connection failures ----------------------------------------------------------------
    // What the user has to do about `error`, read with the host's last hello and the state
    // directory its last refusal of a greeting named.
    async::Awaitable<CoreConnectionFailure> connectionFailure(std::exception_ptr error);

    // ---- The session subscription: its watch, first reply and group saving -------------------
    // The watch's values are in local_core_event_watch.h, the replica store's in
    // local_core_replica.h (the names stay the client's too), the event watch's operations, the
    // replies, saves and streamed events in local_core_session_events.h.
    using SessionEvents = local_client::SessionEvents;
    // Makes the replica over the client database when it is first needed; without one the client
    // makes a CoreReplicaActor over its database.
    using ReplicaFactory = local_client::ReplicaFactory;
    void useReplicaFactory(ReplicaFactory factory) { replica_.use(std::move(factory)); }
    // The continuous clock of the save back-off; the boot clock unless a test hands in another.
    void useContinuousClock(async::Clock& clock) { continuousClock_ = &clock; }
    // In showing mode, how long after a save the next one gathers frames (1 s unless set before
    // the client is used).
    void useShowingGather(async::Clock::Duration gather) { eventWatches_.showingGather = gather; }
    // Starts a watch: a fresh watch id, any previous subscription torn down, then `reader(id)` as
    // the new reading task on the client. Cancelled when superseded, closing or changing its
    // connection meanwhile; `disconnected` while the client closes.
    using WatchReader = local_client::WatchReader;
    async::Awaitable<Uuid> startWatching(WatchReader reader);
    // The subscription connection of watch `watchID`, opened through the connector, kept as the
    // client's subscription and greeted. Cancelled once the watch is no longer current.
    using SubscriptionConnection = local_client::SubscriptionConnection;
    async::Awaitable<SubscriptionConnection> openSubscription(Uuid watchID);
    // pelko::Cancelled unless `watchID` is current, the client is not closing and the caller is
    // not cancelled.
    async::Awaitable<void> requireCurrentWatch(Uuid watchID);
    async::Awaitable<void> stopWatching();
    async::Awaitable<void> stopWatchingIfCurrent(Uuid watchID);
    using WatchState = local_client::WatchState;
    async::Awaitable<WatchState> watchState();

    // A new client of the same host: the same profile, connector, analytics sink and database,
    // with a connection of its own.
    async::Awaitable<std::shared_ptr<LocalCoreClient>> sibling();

    // ---- The send ledger's counts --------------------------------------------------------------
    // Replies are counted in memory and written to the user's defaults together, on the blocking
    // pool, this long after the first count that waits; disconnect and the client's end write
    // whatever still waits.
    static constexpr std::chrono::seconds kSendLedgerDelay{1};
    // Writes the counts that wait now, off the client's executor.
    async::Awaitable<void> writeSendLedger();

    // A snapshot of the connection state, for callers and tests.
    struct State {
        Uuid generation;
        bool connected = false;
        bool connecting = false;
        bool disconnecting = false;
        std::optional<CoreIdentity> host;
        std::optional<CoreHostHello> hostHello;
        std::optional<CoreHostRefusalDetail> connectRefusal;
        std::size_t waiters = 0;
        // How long the last connection attempt took, within 0 to 600,000 ms.
        std::int64_t lastConnectMilliseconds = 0;
    };
    async::Awaitable<State> state();

    // ---- What the areas' operations build on ----------------------------------------------
    // Each area's operations (accounts, devices, sessions...) are free functions in the area's
    // own header beside this one, taking the client; these primitives are all they reach of it.
    // Runs the coroutine `body()` on the client's strand, holding the client until it ends.
    template <class Body> auto onStrand(Body&& body) { return hop(std::forward<Body>(body)); }
    // On the strand only: the connected host (connecting first when needed), the connection
    // generation, the host known from the last greeting and its hello.
    async::Awaitable<CoreIdentity> connectOnStrand();
    Uuid connectionGeneration() const {
        assertOnStrand();
        return connectionGeneration_;
    }
    const std::optional<CoreIdentity>& connectedHost() const {
        assertOnStrand();
        return host_;
    }
    const std::optional<CoreHostHello>& hostHello() const {
        assertOnStrand();
        return hostHello_;
    }
    // Anywhere: the host known from the last greeting, read in a turn.
    async::Awaitable<std::optional<CoreIdentity>> knownHost();
    // Whether the connection of `generation` is gone or going.
    bool generationMoved(const Uuid& generation) const {
        assertOnStrand();
        return disconnecting_ || connectionGeneration_ != generation;
    }
    // On the strand: one send; a refusal for owner proof goes to the owner's confirmation when a
    // prompt is set and the request carries no confirmation yet.
    async::Awaitable<Reply> sendHandingOverOwnerProof(
        const LocalCoreRequest& request, Uuid generation,
        std::optional<LocalCoreDispatchPreparation> preparation = std::nullopt,
        Lease lease = Lease::take);
    // Anywhere: one read over the current connection with the owner-proof hand-over, without
    // sendProvingOwner's retry.
    async::Awaitable<Reply> sendReadingOwnerProof(LocalCoreRequest request);
    // On the strand: a plain "hello" over the current generation, with the owner-proof
    // hand-over.
    async::Awaitable<Reply> freshHello();
    // The one way a request of this client goes out over a connection, the client's or one of
    // its own: recorded in the request trace, then sent as a frame correlated by `id`. The next
    // frame read comes back unexamined (decodeResponse checks it).
    static async::Awaitable<LocalCoreFrame>
    requestOver(CoreFrameConnection& connection, const LocalCoreRequest& request, const Uuid& id);
    // The same for a request whose reply the connection's reader takes: recorded, then written.
    static async::Awaitable<void> sendRequestOver(CoreFrameConnection& connection,
                                                  const LocalCoreRequest& request, const Uuid& id);
    // On the strand: sendReservedCommand's body.
    async::Awaitable<Receipt>
    sendReservedOnStrand(LocalCoreRequest request, std::uint64_t totalBytes,
                         std::optional<Bytes> digest,
                         std::optional<LocalCoreDispatchPreparation> preparation,
                         ReservedHook onReserved, ReservedStep inReservation = {});
    // The client's strand, for the tasks an area starts on it.
    const async::Strand& taskStrand() const { return strand(); }
    // The connector every connection of this client is opened through.
    const std::shared_ptr<CoreFrameConnector>& connector() const { return connector_; }
    // Counts one outcome in the analytics sink.
    void emitOutcome(analytics_contract::Event event, analytics_contract::Outcome outcome,
                     analytics_contract::Provider provider, std::uint32_t hostBuild,
                     std::int64_t milliseconds) const;
    // Counts one reply in the send ledger, on the route of this client's host profile.
    void recordSend() const;
    // Refuses with "LocalAdminRequired" unless the profile is the local socket.
    void requireLocalAdministration() const;
    // On the strand: the current connection, absent between connections.
    const std::shared_ptr<CoreFrameConnection>& connection() const {
        assertOnStrand();
        return socket_;
    }
    // Keeps local data from being erased while it is held.
    async::Awaitable<std::unique_ptr<storage::CorePrivacyLease>> connectionLease();
    // A connectionLease() and, read in the same turn under it, the host this endpoint is bound
    // to (none when unbound or unreadable).
    struct BoundLease {
        std::unique_ptr<storage::CorePrivacyLease> lease;
        std::optional<CoreIdentity> binding;
    };
    async::Awaitable<BoundLease> connectionLeaseReadingBinding();
    // A confirming greeting already on its way over `connection` (of connection generation
    // `generation`) while the caller's lease is admitted; its exchange runs as a task.
    struct SentGreeting {
        std::shared_ptr<CoreFrameConnection> connection;
        Uuid generation;
        Uuid id;
        async::TaskHandle<LocalCoreFrame> reply;
    };
    // On the strand: the greeting sent over the current connection; none without one.
    async::Awaitable<std::optional<SentGreeting>> sendGreeting();
    // Waits for a greeting's exchange that is not used, so none is left running.
    static async::Awaitable<void> settleGreeting(std::optional<SentGreeting> sent);
    // On the strand: refuses with "DispatchConnectionChanged" when `preparation` no longer holds
    // for a request naming `target`.
    void checkPreparation(const LocalCoreDispatchPreparation& preparation,
                          const std::optional<CoreSessionTarget>& target) const;
    // On the strand: awaitReceipt's body.
    async::Awaitable<CorePendingCommand> applyReceipt(const LocalCoreResponse& response,
                                                      const CorePendingCommand& command);
    // On the strand: the saved records of a listing's entries. An entry equal to the one listed
    // before reuses its record instead of being encoded again (a record depends on the entry's
    // value alone); only the last listing's entries are kept.
    std::vector<storage::overview_storage::SavedSession>
    listingRecords(std::span<const LocalCoreSession> sessions);
    // On the strand: holds `auxiliary` under the returned key until it is released; a disconnect
    // of this client disconnects every auxiliary client it holds and releases them.
    Uuid holdAuxiliaryClient(std::shared_ptr<LocalCoreClient> auxiliary);
    void releaseAuxiliaryClient(const Uuid& key);
    std::size_t auxiliaryClients() const {
        assertOnStrand();
        return auxiliaryClients_.size();
    }
    // The continuous clock that deadlines and back-off pauses run on.
    async::Clock& continuousClock() const { return *continuousClock_; }
    // On the strand: the keys of the attachment jobs running in this client, so two operations
    // that must not overlap on one attachment never do.
    std::set<std::string>& assetJobs() {
        assertOnStrand();
        return assetJobs_;
    }
    // The client database, for the records areas and sessions keep of their own.
    const std::shared_ptr<storage::CoreConversationDatabase>& database() const { return database_; }
    // The client's replica store, made over its database on first use (see useReplicaFactory).
    async::Awaitable<std::shared_ptr<CoreConversationReplica>> savedReplica();
    // On the strand: the same store, the client's watch and whether the client is closing, what
    // its event watches keep and streamed ahead of their save, and its attention subscription.
    std::shared_ptr<CoreConversationReplica> replica();
    const LocalCoreSubscriptionWatch& subscriptionWatch() const {
        assertOnStrand();
        return watch_;
    }
    bool disconnecting() const {
        assertOnStrand();
        return disconnecting_;
    }
    local_client::EventWatchMemory& eventWatches() {
        assertOnStrand();
        return eventWatches_;
    }
    local_client::StreamedEvents& streamedEvents() {
        assertOnStrand();
        return streamed_;
    }
    LocalCoreAttentionWatch& attentionWatch() {
        assertOnStrand();
        return attention_;
    }
    // On the strand: greets the host over a connection of the caller's own.
    async::Awaitable<CoreIdentity> greetConnection(std::shared_ptr<CoreFrameConnection> connection);
    // On the strand: closes `connection` and forgets it when it is the client's current one;
    // `disconnected` when the client closes or moved past `generation` meanwhile.
    async::Awaitable<void> closeConnection(std::shared_ptr<CoreFrameConnection> connection,
                                           Uuid generation);

  private:
    struct LocalCoreConnectionAttempt {
        Uuid id;
        async::TaskHandle<void> task;
        std::map<Uuid, std::shared_ptr<async::OneShot<CoreIdentity>>> waiters;
    };

    LocalCoreClient(const async::asio::any_io_executor& executor, CoreHostProfile profile,
                    std::shared_ptr<storage::CoreConversationDatabase> database,
                    std::shared_ptr<CoreFrameConnector> connector);

    async::Awaitable<void> disconnectOnStrand();
    async::Awaitable<void> runConnectionAttempt(Uuid id, Uuid generation);
    async::Awaitable<void> finishDisconnect(std::optional<LocalCoreConnectionAttempt> attempt,
                                            std::shared_ptr<CoreFrameConnection> socket,
                                            std::shared_ptr<CoreFrameConnection> opening);
    void joinConnectionAttempt(const Uuid& waiter,
                               std::shared_ptr<async::OneShot<CoreIdentity>> slot,
                               const Uuid& generation, const async::TaskContextPtr& context);
    void cancelConnectWaiter(const Uuid& waiter);
    async::Awaitable<void> dropConnection(std::shared_ptr<CoreFrameConnection> connection,
                                          Uuid generation);
    // A connection that was just opened proves the owner app; one greeted again does not.
    enum class Greeting { newConnection, again };
    // `bound`: the endpoint's binding as read under the caller's lease; a host presenting that
    // identity needs no binding turn of its own. `sent`: the greeting's frame already sent over
    // `connection`, whose reply is read instead of sending another.
    async::Awaitable<CoreIdentity> greet(std::shared_ptr<CoreFrameConnection> connection,
                                         std::optional<std::string> requiredCapability,
                                         Greeting greeting = Greeting::newConnection,
                                         std::optional<CoreIdentity> bound = std::nullopt,
                                         std::optional<SentGreeting> sent = std::nullopt);
    LocalCoreRequest greetingRequest(const Uuid& id) const;
    // confirmConnection, the greeting again taking `bound` as greet does; a greeting `sent` over
    // the connection of `generation` that is still current is the one confirming it.
    async::Awaitable<void> confirmConnection(Uuid generation, std::optional<CoreIdentity> bound,
                                             std::optional<SentGreeting> sent = std::nullopt);
    // Never fails the connect: its outcome goes to the proof's handler and the log.
    async::Awaitable<void> proveOwnerApp(std::shared_ptr<CoreFrameConnection> connection,
                                         std::string host);
    // A status-only greeting's reply must be a readable device status for this host and the
    // connection's authenticated peer.
    void reviewDeviceStatus(const LocalCoreResponse& response, const CoreIdentity& identity,
                            const CoreFrameConnection& connection) const;
    // The connection's log line and analytics after an attempt, `milliseconds` already clamped.
    void reportConnected(bool reconnect, std::int64_t milliseconds) const;
    void reportConnectFailure(const std::exception_ptr& error, bool reconnect,
                              std::int64_t milliseconds) const;
    async::Awaitable<void> bindConnectedHost(const CoreIdentity& identity,
                                             const std::optional<CoreHostHello>& hello);
    async::Awaitable<Receipt>
    requestToReceipt(LocalCoreRequest request, CorePendingCommand command, Uuid generation,
                     std::optional<LocalCoreDispatchPreparation> preparation);
    async::Awaitable<Reply>
    sendWithOwnerConfirmationOnStrand(LocalCoreRequest request, Uuid generation,
                                      std::optional<LocalCoreDispatchPreparation> preparation,
                                      CoreOwnerPrompt prompt);
    async::Awaitable<void> waitForOwnerConfirmation(std::string value, Uuid generation,
                                                    CoreOwnerPrompt prompt);
    async::Awaitable<void> withdrawOwnerConfirmation(std::string value);
    // The auxiliary clients, taken down with this client's connection.
    async::Awaitable<void> disconnectAuxiliaryClients();
    std::map<Uuid, std::shared_ptr<LocalCoreClient>> auxiliaryClients_;

    const CoreHostProfile profile_;
    const std::string endpoint_;
    const std::shared_ptr<storage::CoreConversationDatabase> database_;
    const std::shared_ptr<CoreFrameConnector> connector_;

    std::shared_ptr<CoreFrameConnection> socket_;
    std::shared_ptr<CoreFrameConnection> openingSocket_;
    Uuid connectionGeneration_ = Uuid::random();
    std::optional<LocalCoreConnectionAttempt> connectionAttempt_;
    std::shared_ptr<async::OneShot<bool>> disconnectDone_;
    bool disconnecting_ = false;
    bool analyticsConnectedOnce_ = false;
    std::int64_t lastConnectMilliseconds_ = 0;
    std::optional<CoreIdentity> host_;
    std::optional<CoreHostHello> hostHello_;
    std::optional<CoreHostRefusalDetail> connectRefusal_;
    CoreAnalyticsSink analytics_ = CoreAnalyticsSink::disabled();
    CoreOwnerPrompt ownerPrompt_;
    async::Clock* clock_ = &async::SystemClock::shared();
    // The send ledger's waiting counts (local_core_send_ledger.cpp).
    std::shared_ptr<CoreSendLedgerBatch> sendLedger_;

    // The session subscription.
    async::Awaitable<void> tearDownSubscription();
    LocalCoreSubscriptionWatch watch_;
    local_client::StreamedEvents streamed_;
    local_client::EventWatchMemory eventWatches_;
    local_client::ReplicaSlot replica_;
    async::Clock* continuousClock_ = &async::BootClock::shared();

    // The attention subscription (local_core_attention_subscription.h).
    LocalCoreAttentionWatch attention_;

    // ---- The records of the last listing ----
    struct ListedRecord {
        LocalCoreSession session;
        Bytes record;
        std::uint64_t listing = 0;
    };
    std::unordered_map<CoreSessionTarget, ListedRecord> listedRecords_;
    std::uint64_t listings_ = 0;
    // The entries of the last session list the host sent, used only in the client's turn.
    LocalCoreSessionMemo listedEntries_;
    std::set<std::string> assetJobs_;
};

namespace local_client {
// The hook of a reserved command, as every area's commands take it.
using ReservedHook = LocalCoreClient::ReservedHook;
} // namespace local_client

} // namespace pelko
