#pragma once

// The handle on one agent session: its target and the client of its host. Each operation builds
// one host request for the session and hands it to the client, or reads what the client
// database keeps for it. Commands carry the id the caller made before the call, so the caller
// can keep its own records (draft claims, reviewed decisions) under the same id.
//
//   auto session = std::make_shared<CoreSession>(target, client);
//   CorePendingCommand sent = co_await session->queueMessage("next, the tests", Uuid::random());
//
// Both members are fixed at creation and never change, so operations read them from any
// thread. When the last reference goes, a task of its own disconnects the client.

#include "core-client/local_client/core_contact_change.h"
#include "core-client/local_client/local_core_assets.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol/core_home_edit.h"
#include "core-client/session_actor/core_preview_serving.h"
#include "core-client/session_actor/core_project_reading.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/journals/reviewed_acp_configuration.h"
#include "core/analytics/analytics_contract.h"
#include "core/attachments/asset_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// What a resume asks for besides the session itself.
struct CoreSessionResume {
    struct Challenge {
        std::string challenge;
        std::string phrase;
    };
    std::optional<Challenge> challenge;
    std::optional<std::string> provider;
    std::optional<std::string> executable;
    // The attention item that asked for another account.
    std::optional<std::uint64_t> attentionID;
    bool carryContext = true;
    bool approved = false;
};

class CoreSession final : public CorePreviewServing, public CoreProjectReading {
  public:
    using Control = local_client::sessions::Control;
    // Draws the fresh incarnation of a resume.
    using RandomIdentity = std::function<CoreIdentity()>;

    CoreSession(CoreSessionTarget target, std::shared_ptr<LocalCoreClient> client)
        : target_(target), client_(std::move(client)) {}
    // Starts the client's disconnect in a task of its own, which holds the client alone.
    ~CoreSession() override;
    CoreSession(const CoreSession&) = delete;
    CoreSession& operator=(const CoreSession&) = delete;

    const CoreSessionTarget& target() const override { return target_; }
    const std::shared_ptr<LocalCoreClient>& client() const { return client_; }
    const std::shared_ptr<storage::CoreConversationDatabase>& database() const {
        return client_->database();
    }
    // Where a resume draws its incarnation; random unless a test hands in another.
    void useRandomIdentity(RandomIdentity random) { random_ = std::move(random); }

    async::Awaitable<void> disconnect();
    async::Awaitable<LocalCoreStatus> status();

    // ---- Commands ---------------------------------------------------------------------------
    // The client's input send, by the session's kind: a line to a terminal, a message otherwise.
    async::Awaitable<CorePendingCommand>
    send(std::string text, std::vector<CoreAssetDescriptor> attachments, Uuid commandID);
    // The same, claiming the snapshot's revision for the command after it is reserved and before
    // its first byte; a refused claim sends nothing and settles the command as failed.
    async::Awaitable<CorePendingCommand> sendDraft(storage::CoreDraftSnapshot snapshot,
                                                   std::vector<CoreAssetDescriptor> attachments,
                                                   Uuid commandID);
    async::Awaitable<CorePendingCommand> queueMessage(std::string text, Uuid commandID);
    async::Awaitable<CorePendingCommand> steerMessage(std::string text, Uuid commandID);
    async::Awaitable<CorePendingCommand> unqueue(Uuid queued, Uuid commandID);
    async::Awaitable<CorePendingCommand> input(std::string text, std::optional<std::string> confirm,
                                               Uuid commandID);
    async::Awaitable<CorePendingCommand> answer(std::vector<LocalCoreAnswer> answers,
                                                std::string providerRequestID, Uuid commandID);
    async::Awaitable<CorePendingCommand> approve(std::string providerRequestID, Uuid commandID,
                                                 std::optional<std::string> confirm = std::nullopt,
                                                 bool forSession = false);
    async::Awaitable<CorePendingCommand> deny(std::string providerRequestID, Uuid commandID,
                                              std::optional<std::string> reason = std::nullopt);
    // A resize by control is 80 × 24.
    async::Awaitable<CorePendingCommand> control(Control control, Uuid commandID);
    async::Awaitable<CorePendingCommand> resize(std::uint16_t columns, std::uint16_t rows,
                                                Uuid commandID);
    // One edit of the session's home per "home.set", as the client builds it.
    async::Awaitable<CorePendingCommand> homeSet(CoreHomeEdit edit, Uuid commandID);
    // Fails with wrongResponse when the reply has no body; the command keeps its state.
    async::Awaitable<CorePendingCommand> changeContact(CoreContactChange change, Uuid commandID);
    // A resume under a fresh incarnation. Another account or a fresh context needs the host's
    // "account_failover_v1" ("AccountFailoverUnavailable", nothing sent).
    async::Awaitable<CorePendingCommand> resume(Uuid commandID, CoreSessionResume resume = {});
    // Saves the reviewed decision, checks that the host still shows exactly its request as
    // pending, and sends it; the check runs again inside the reservation, which also seals the
    // decision with the command's digest. A decision of another session is `wrongTarget`, a
    // request that changed CoreDecisionError `changed`; the decision stays saved.
    async::Awaitable<CorePendingCommand> sendDecision(storage::CoreReviewedDecision decision);

    // ---- Permission modes and policy --------------------------------------------------------
    // A challenge for switching this session to `mode` (none: the host's choice).
    async::Awaitable<CorePermissionChallenge> permissionChallenge(std::optional<std::string> mode);
    // Switches the mode under a confirmed challenge (none for a mode that needs no confirmation).
    async::Awaitable<CorePendingCommand>
    switchPermission(std::string mode, std::optional<CorePermissionChallenge> challenge,
                     Uuid commandID);
    // The modes the host lists for the provider installation `installation`: those of the first
    // catalog entry of that id that is not of kind "acp", none when there is no such entry. A
    // catalog of another host than the session's is `wrongResponse`.
    async::Awaitable<std::vector<CorePermissionMode>> permissionModes(std::string installation);
    // Replaces the session's permission policy with `policy` ("policy.set").
    async::Awaitable<CorePendingCommand> setPolicy(std::string policy, Uuid commandID);
    // Revokes the session's grant `name` ("grant.revoke").
    async::Awaitable<CorePendingCommand> revokeGrant(std::string name, Uuid commandID);
    // The session's approval policy and its grants (explained for the provider's request
    // `requestID` with `explain`), as the host wrote them.
    async::Awaitable<Bytes> approvalPolicy();
    async::Awaitable<Bytes> grants(bool explain,
                                   std::optional<std::string> requestID = std::nullopt);

    // ---- Attachments ------------------------------------------------------------------------
    // The files of this session. A record or descriptor of another session is CoreAssetError
    // wrongTarget before anything is stored, sent or counted. A file sent or opened is counted
    // in the client's analytics once the operation has succeeded, never on a failure, which
    // passes unchanged.
    using AttachmentProgress = local_client::assets::AssetProgress;
    // Keeps `content` as a new attachment of this session and sends it ("fileSent").
    async::Awaitable<CoreAssetRecord> attach(Bytes content, std::string name, std::string mime);
    // Keeps `content` as a new staged attachment; nothing is sent or counted.
    async::Awaitable<CoreAssetRecord> stage(Bytes content, std::string name, std::string mime);
    // Sends a stored attachment of this session ("fileSent").
    async::Awaitable<CoreAssetRecord> upload(CoreAssetRecord record,
                                             AttachmentProgress progress = {});
    // This session's attachment records, in the database's order.
    async::Awaitable<std::vector<CoreAssetRecord>> attachments();
    // Brings a stored attachment up to date with the host and finishes its upload.
    async::Awaitable<CoreAssetRecord> resumeAttachment(CoreIdentity assetID,
                                                       AttachmentProgress progress = {});
    // Has the host import the file it holds at `source` as a new attachment, under `commandID`.
    async::Awaitable<CoreAssetRecord> importAttachment(std::string source, Uuid commandID);
    // The verified bytes of an attachment of this session.
    async::Awaitable<Bytes> attachmentData(CoreAssetDescriptor descriptor);
    // Downloads an attachment of this session into `destination` ("fileOpened").
    async::Awaitable<void> writeAsset(CoreAssetDescriptor descriptor,
                                      std::filesystem::path destination);
    // An attachment of this session given up before it is sent with a message, and the later
    // settling of a discard whose receipt was not known yet.
    async::Awaitable<CoreAssetRecord> discardAttachment(CoreIdentity assetID);
    async::Awaitable<CoreAssetRecord> checkAttachmentDiscard(CoreIdentity assetID);

    // ---- Reads ------------------------------------------------------------------------------
    async::Awaitable<Bytes> homeShow();
    async::Awaitable<Bytes> cards(bool all);
    async::Awaitable<Bytes> contacts();
    // The command brought up to date by the host's receipt; a command of another session or
    // incarnation is `wrongReceipt`, nothing sent.
    async::Awaitable<CorePendingCommand> requireReceipt(CorePendingCommand command);
    struct ReceiptCheck {
        CorePendingCommand command;
        bool found = false;
    };
    async::Awaitable<ReceiptCheck> checkReceipt(CorePendingCommand command);
    // The stored commands of this very session and incarnation, in the database's order.
    async::Awaitable<std::vector<CorePendingCommand>> pendingCommands();
    // The client's live watch of this session's events, replacing any watch it had; with
    // `announce`, each confirmed subscription first yields an empty batch.
    async::Awaitable<std::shared_ptr<local_client::SessionEventStream>> events(bool announce);
    async::Awaitable<storage::CoreDraftSnapshot> draft();
    async::Awaitable<bool> saveDraft(storage::CoreDraftSnapshot snapshot);
    async::Awaitable<bool> retire(storage::CoreDraftSnapshot snapshot);

    // ---- Analytics --------------------------------------------------------------------------
    async::Awaitable<CoreAnalyticsSink> analyticsSink();
    analytics_contract::Connection analyticsConnection() const;
    void emitAnalyticsEvent(analytics_contract::Event kind, analytics_contract::Outcome outcome,
                            std::uint32_t milliseconds,
                            analytics_contract::Provider provider) const;

    // ---- Receipts in the client database ------------------------------------------------------
    // The stored command `id`, which must belong to this very session and incarnation
    // (`wrongReceipt` otherwise).
    async::Awaitable<std::optional<CorePendingCommand>> storedPendingCommand(Uuid id);
    async::Awaitable<storage::CoreReceiptPage>
    receiptIndexLookup(storage::CoreReceiptCursor cursor);
    // Whether a message or input to this session is still pending or uncertain.
    async::Awaitable<bool> hasUnresolvedInput();

    // ---- Agent configuration ------------------------------------------------------------
    // The session's agent configuration status, as the host reports it now (and saved).
    async::Awaitable<CoreACPConfigurationStatus>
    acpConfigurationStatus(std::optional<Uuid> expecting = std::nullopt);
    // Sends a reviewed change at most once: the review is kept first, checked against the live
    // status before its command is reserved and again inside the reservation, where the
    // command's digest is written on it. A review of another session is `wrongTarget`.
    async::Awaitable<CorePendingCommand>
    applyReviewedConfiguration(CoreReviewedACPConfiguration review,
                               LocalCoreClient::ReservedHook hook = {});
    // Throws CoreACPConfigurationError changed or uncertain when the live status no longer
    // fits the review.
    async::Awaitable<void> checkReviewedConfiguration(CoreReviewedACPConfiguration review);
    async::Awaitable<std::optional<CoreACPConfigurationStatus>> savedACPConfiguration();
    // Newest first, at most 16, below the row id `before` when given.
    async::Awaitable<std::vector<CoreACPConfigurationReviewRow>>
    acpConfigurationReviews(std::optional<std::uint64_t> before = std::nullopt);

    // ---- Web previews ---------------------------------------------------------------------
    // A review of another session is `wrongTarget` and sends nothing.
    async::Awaitable<CorePreviewContext> previewContext() override;
    async::Awaitable<CorePendingCommand>
    createPreview(CorePreviewReview review, LocalCoreClient::ReservedHook hook = {}) override;
    async::Awaitable<CorePendingCommand>
    revokePreview(CorePreviewReview review, Uuid commandID,
                  LocalCoreClient::ReservedHook hook = {}) override;
    async::Awaitable<CorePreviewStatus> readPreview(CorePreviewReview review) override;
    async::Awaitable<CorePendingCommand> previewReceipt(CorePendingCommand command) override;
    async::Awaitable<void> previewDisconnect() override;
    // A session of the same target over a client of its own: the same profile, connector,
    // analytics sink and database, and a connection shared with no other session.
    async::Awaitable<std::shared_ptr<CoreSession>> withSeparateClient() const;

    // ---- The project ----------------------------------------------------------------------
    using CoreProjectReading::list;
    async::Awaitable<CoreProjectPage> list(std::string path, std::uint64_t after,
                                           std::optional<std::string> revision,
                                           std::optional<CoreProjectSearch> search) override;
    // A window read from the start of its file counts as the file opened.
    async::Awaitable<CoreProjectPreview> read(std::string path, std::uint64_t offset,
                                              std::optional<std::string> revision) override;

  private:
    void requireOwnTarget(const CorePreviewReview& review) const;
    // CoreAssetError wrongTarget unless the attachment belongs to this session.
    void requireOwnAttachment(const CoreSessionTarget& target) const;
    // Counts one file sent or opened, once the client's operation has succeeded.
    async::Awaitable<void> reportFile(analytics_contract::Event kind);
    // A request about this session under `id`.
    LocalCoreRequest request(std::string operation, const Uuid& id) const;
    async::Awaitable<CorePendingCommand> sendCommand(LocalCoreRequest request,
                                                     std::uint64_t payload = 0,
                                                     LocalCoreClient::ReservedHook hook = {});
    void requireOwnReceipt(const CorePendingCommand& command) const;
    // Throws CoreDecisionError changed unless the host shows exactly the decision's request as
    // pending.
    async::Awaitable<void> checkPending(const storage::CoreReviewedDecision& decision);

    const CoreSessionTarget target_;
    const std::shared_ptr<LocalCoreClient> client_;
    RandomIdentity random_;
};

} // namespace pelko
