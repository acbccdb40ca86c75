#pragma once

// The actor over one client SQLite file.
//
// Every operation runs on the database's own strand of the blocking pool, so two databases never
// serialise against each other and one database never runs two operations at once. The
// asynchronous operations below hop onto that strand themselves; the synchronous ones (metadata,
// receipts, checkpoints, transactions) must run inside one turn of the actor, which `run` gives:
//
//   auto db = co_await pelko::CoreConversationDatabase::open(pool, "/state/client.sqlite");
//   bool fresh = co_await db->run([&](auto& d) { return d.reserveCommand(command); });
//   auto outcome = co_await db->persist(page);
//
// Transaction bodies are synchronous and never suspend. The in-turn methods stop the process
// when called outside a turn (async::Actor::assertOnStrand).

#include "core-storage/assets/asset_cache_review.h"
#include "core-storage/assets/asset_records.h"
#include "core-storage/database/certified_read.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/database/core_replica_values.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/drafts/dictation_candidates.h"
#include "core-storage/drafts/draft_import_candidates.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/draft_transfer_outbox.h"
#include "core-storage/drafts/launch_forms.h"
#include "core-storage/drafts/narration_claims.h"
#include "core-storage/history/history_records.h"
#include "core-storage/history/overview_records.h"
#include "core-storage/journals/preview_journal.h"
#include "core-storage/journals/reviewed_acp_configuration.h"
#include "core-storage/privacy/core_privacy_gate.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/async/actor.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/identity/core_identity.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelko::storage {

enum class CoreMetadataScope : std::uint8_t { reading, writing };

struct CoreProjectionCheckpoint {
    CoreSessionTarget target;
    std::uint64_t cursor = 0;
    Bytes checkpoint;
    bool omittedHistory = false;
    Bytes terminal;

    friend bool operator==(const CoreProjectionCheckpoint&,
                           const CoreProjectionCheckpoint&) = default;
};

struct CoreProjectionCheckpointRead {
    std::optional<CoreProjectionCheckpoint> checkpoint;
    std::uint64_t replicaCursor = 0;
};

struct CoreSessionRestoreBatch {
    CoreDraftSnapshot draft;
    std::vector<CoreReceiptEntry> submittedReceipts;
    bool hasUnconfirmedInput = false;
    CoreReceiptPage receiptPage;
    std::map<Uuid, std::string> unconfirmedTexts;
    bool requiresDraftReview = false;
    std::vector<CoreAssetRecord> attachments;
    CoreDecisionPage decisionPage;
};

// The actor's strand of the blocking pool is its serial storage executor.
class CoreConversationDatabase : public async::Actor<CoreConversationDatabase> {
  public:
    // Opens (creating or migrating) the file at `location` on a new strand of `pool`.
    static boost::asio::awaitable<std::shared_ptr<CoreConversationDatabase>>
    open(boost::asio::any_io_executor pool, std::filesystem::path location,
         std::optional<CorePrivacyGate> privacyAuthority = std::nullopt,
         bool leaveOpenAtExit = false);

    ~CoreConversationDatabase();
    CoreConversationDatabase(const CoreConversationDatabase&) = delete;
    CoreConversationDatabase& operator=(const CoreConversationDatabase&) = delete;

    const std::filesystem::path& location() const { return location_; }
    // The blocking pool the actor's strand runs on, for other blocking work of its owners.
    boost::asio::any_io_executor blockingExecutor() const { return strand().get_inner_executor(); }
    std::optional<CoreMetadataScope> metadataScope() const { return metadataScope_; }
    // The connection, for the other stores of the file (drafts, history, decisions) that run
    // inside a turn.
    CoreSQLite& database() {
        assertOnStrand();
        return *database_;
    }

    // Runs a synchronous body inside one turn of the actor and returns its result.
    template <class Body> auto run(Body&& body) { return turn(std::forward<Body>(body)); }

    // Runs a body of this turn as the executor side of the caller's timed call at `boundary`.
    template <class Body>
    auto timedBoundary(CoreRuntimeTiming::Boundary boundary, Body&& body)
        -> std::invoke_result_t<Body&> {
        assertOnStrand();
        if (!turnContext()) {
            return body();
        }
        return CoreTimingCall::runBoundary(*turnContext(), boundary, this,
                                           std::forward<Body>(body));
    }

    // ---- Privacy admission -------------------------------------------------------------------
    // A new owner lease on the database's privacy gate, under the generation the database was
    // opened with; the caller releases it when its work is done. `closed` once the database's
    // own lease is stale (an erasure began or finished) or the connection was closed; the gate's
    // errors otherwise (`changed`, `busy`, ...).
    boost::asio::awaitable<std::unique_ptr<CorePrivacyLease>> admitPrivacyLease();
    // In-turn form.
    std::unique_ptr<CorePrivacyLease> admitLease();

    // ---- Replica store -------------------------------------------------------------------
    boost::asio::awaitable<std::optional<std::uint64_t>> cursor(CoreSessionTarget target);
    // Writes one page in one transaction; throws only when reconciling an uncertain commit
    // throws.
    boost::asio::awaitable<CoreStorageOutcome> persist(CoreReplicaPage page);
    // Decides after an uncertain commit whether a page is in the file.
    boost::asio::awaitable<CoreStorageOutcome> reconcile(CoreReplicaPage page);
    boost::asio::awaitable<std::vector<CoreSessionEvent>>
    eventPage(CoreSessionTarget target, std::uint64_t lower, std::uint64_t upper,
              CoreEventDirection direction, std::uint64_t limit);
    boost::asio::awaitable<CoreSavedConversationPage> savedPage(CoreSessionTarget target,
                                                                std::uint64_t after,
                                                                std::optional<std::uint64_t> upper,
                                                                std::uint64_t limit);
    boost::asio::awaitable<CoreSavedConversationPage> latestSavedPage(CoreSessionTarget target,
                                                                      std::uint64_t limit);

    // In-turn forms of the replica operations.
    std::optional<std::uint64_t> readCursor(const CoreSessionTarget& target);
    CoreStorageOutcome persistPage(const CoreReplicaPage& page);
    CoreStorageOutcome reconcilePage(const CoreReplicaPage& page);
    std::vector<CoreSessionEvent> readEventPage(const CoreSessionTarget& target,
                                                std::uint64_t lower, std::uint64_t upper,
                                                CoreEventDirection direction, std::uint64_t limit);
    CoreSavedConversationPage readSavedPage(const CoreSessionTarget& target, std::uint64_t after,
                                            std::optional<std::uint64_t> upper,
                                            std::uint64_t limit);
    CoreSavedConversationPage readLatestSavedPage(const CoreSessionTarget& target,
                                                  std::uint64_t limit);

    // ---- Transactions (in turn) ------------------------------------------------------------
    // BEGIN IMMEDIATE, body, durable commit; ROLLBACK on any failure. Never nests.
    template <class Body> auto writeTransaction(Body&& body) -> std::invoke_result_t<Body&>;
    // The same under NORMAL synchronisation with the relaxed commit.
    template <class Body> auto advisoryWriteTransaction(Body&& body) -> std::invoke_result_t<Body&>;
    // A certified read when no transaction is open; directly inside the open one otherwise.
    template <class Body> auto readInScope(Body&& body) -> std::invoke_result_t<Body&>;

    // ---- Core metadata (in turn) -------------------------------------------------------------
    std::optional<CorePendingCommand> pendingCommand(ByteView key);
    // The command kept under `id`; CoreDatabaseError identityMismatch when it is another host's.
    std::optional<CorePendingCommand> clientCommand(const Uuid& id, const CoreIdentity& host);
    bool reserveCommand(const CorePendingCommand& command);
    void saveCommand(const CorePendingCommand& command, bool advisory);
    std::vector<CorePendingCommand> pendingCommands(const std::optional<CoreIdentity>& host);
    std::optional<CoreIdentity> hostBinding(std::string_view endpoint);
    void bindHost(const std::optional<CoreIdentity>& host, std::string_view endpoint, bool replace);
    void saveSession(ByteView record, const CoreSessionTarget& target);
    std::vector<Bytes> savedSessions();
    void recordRetentionGap(const CoreSessionTarget& target, std::uint64_t sequence);

    // ---- Receipt index ---------------------------------------------------------------------
    // Catches the host's index up in bounded batches, one durable transaction each, yielding to
    // other work of the actor between them.
    boost::asio::awaitable<void> prepareReceiptIndex(CoreIdentity host);
    bool receiptIndexReady(const CoreIdentity& host);
    void indexReceiptBatch(const CoreIdentity& host);
    void indexReceipt(const CorePendingCommand& command, std::uint64_t ordinal);
    void seedReceiptProgress(const CoreIdentity& host);
    void indexReceiptByKey(const CorePendingCommand& command);
    // The index row of a stored command that was just saved again, brought to its new state.
    void reindexReceipt(const CorePendingCommand& stored, const CorePendingCommand& command);
    bool containsReceipt(const CoreReceiptQuery& query);
    CoreReceiptPage receiptPage(const CoreReceiptQuery& query, const CoreReceiptCursor& cursor);
    bool hasUnreviewedDecision(const CoreSessionTarget& target);

    // ---- Projection checkpoints (in turn) ----------------------------------------------------
    CoreProjectionCheckpointRead projectionCheckpoint(const CoreSessionTarget& target);
    bool saveProjectionCheckpoint(const CoreProjectionCheckpoint& checkpoint);
    void deleteProjectionCheckpoint(const CoreSessionTarget& target);

    // ---- Session restore batch -------------------------------------------------------------
    boost::asio::awaitable<CoreSessionRestoreBatch>
    restoreBatch(CoreSessionTarget target, CoreReceiptCursor receiptCursor,
                 std::optional<std::uint64_t> decisionBound);
    boost::asio::awaitable<std::vector<CoreReceiptEntry>>
    submittedReceipts(CoreSessionTarget target, std::uint64_t after);
    std::vector<CoreReceiptEntry> readSubmittedReceipts(const CoreSessionTarget& target,
                                                        std::uint64_t after);

    // ---- Readers of tables other stores own (in turn, scoped reads) ----------------------------
    CoreDraftSnapshot draft(ByteView draftTarget);
    std::optional<CoreDraftSnapshot> submittedDraft(const CoreSessionTarget& target,
                                                    const CorePendingCommand& command);
    bool hasReviewHold(ByteView draftTarget);
    std::vector<CoreAssetRecord> assetRecords(const CoreSessionTarget& target);

    // ---- Drafts, claims and candidates (in turn) ----------------------------------------------
    // Reads join an open scope or run as a certified read. Each write is one write transaction of
    // its own (`storage` while a scope is open); limits are refused with `invalidValue` before
    // it begins, and anything decided before it is decided again inside it.
    CoreDraftSnapshot draft(const CoreSessionTarget& target);
    std::string draftText(const CoreSessionTarget& target);
    // True when the snapshot became the draft; false when it was kept in Draft History only.
    bool saveDraft(const CoreDraftSnapshot& snapshot, const CoreSessionTarget& target,
                   const std::optional<CoreDraftSnapshot>& failed = std::nullopt);
    // True when the retired revision was the draft, which is then empty under a new revision.
    bool retire(const CoreDraftSnapshot& snapshot, const CoreSessionTarget& target);
    std::vector<CoreDraftSnapshot> draftVersions(const CoreSessionTarget& target);
    bool hasReviewHold(const CoreSessionTarget& target);

    // Claims the snapshot for the reserved command `commandID` before any byte of it is written.
    void claimDraft(const Uuid& commandID, const CoreSessionTarget& target,
                    const CoreDraftSnapshot& snapshot);
    std::optional<CoreDraftSnapshot> submittedDraft(const Uuid& commandID,
                                                    const CoreSessionTarget& target);
    bool hasCommandReviewHold(const Uuid& commandID, const CoreSessionTarget& target);
    // The snapshot that was sent when the command was delivered, else none.
    std::optional<CoreDraftSnapshot> settleSubmission(const Uuid& commandID,
                                                      const CoreSessionTarget& target);
    // The new empty draft after the held snapshot is archived.
    CoreDraftSnapshot archiveHeldDraft(const CoreDraftSnapshot& snapshot,
                                       const CoreSessionTarget& target);

    void queueDraftTransfer(const CoreDraftTransferOutgoing& offer);
    std::optional<CoreDraftTransferOutgoing> draftTransfer(const Uuid& id);
    std::vector<CoreDraftTransferOutgoing> draftTransfers(const CoreSessionTarget& target);

    void saveDictationCandidate(const CoreDictationCandidate& candidate);
    std::optional<CoreDictationCandidate> dictationCandidate(const Uuid& id);
    std::vector<CoreDictationCandidate> dictationCandidates(const CoreSessionTarget& target);
    // Appends a final candidate to the draft it was dictated into, once; the new draft.
    CoreDraftSnapshot applyDictationCandidate(const CoreDictationCandidate& candidate);

    // Import candidates: text and files from outside the composer, staged once after their
    // files were hashed, then applied once to the session's draft or dismissed.
    std::optional<CoreDraftImportCandidate>
    importCandidate(CoreDraftImportCandidate::Namespace nameSpace, const Uuid& id);
    // The stored candidate: a stored one of the same content comes back unchanged, whatever its
    // state; another one under the same key is `draftConflict`.
    CoreDraftImportCandidate stageImportCandidate(const CoreDraftImportCandidate& candidate,
                                                  const std::vector<Bytes>& files);
    CoreDraftImportCandidate rebaseImportCandidate(const CoreDraftImportCandidate& candidate,
                                                   const CoreDraftSnapshot& draft);
    // The session's draft afterwards; an applied candidate gives the draft as it is.
    CoreDraftSnapshot applyImportCandidate(const CoreDraftImportCandidate& candidate,
                                           CoreDraftImportCandidate::Mode mode);
    void dismissImportCandidate(const CoreDraftImportCandidate& candidate);
    CoreDraftImportPage importCandidatePage(const std::optional<CoreSessionTarget>& target,
                                            std::optional<std::uint64_t> before);
    // The candidate of a reply typed into an authenticated notice, made once per notice and
    // text; the same reply again gives the stored one back in whatever state it is.
    CoreDraftImportCandidate notificationReplyCandidate(std::string_view text,
                                                        std::string_view sealed,
                                                        const CorePushNotice& notice);

    std::vector<CoreNarrationRecord> narrationClaims(const CoreSessionTarget& target,
                                                     const Uuid& turn);
    void claimNarration(const CoreNarrationRecord& record,
                        const std::optional<CoreNarrationRecord>& expected);
    std::vector<CoreNarrationTurn> narrationTurns(const CoreSessionTarget& target,
                                                  std::optional<std::int64_t> before);

    // ---- New-session forms (in turn) ---------------------------------------------------------
    // Each write is one write transaction of its own; a refused precondition or a stored record
    // other than the expected one is `draftConflict` and stores nothing.
    // The host's active form, created from `defaultData` when it has none.
    CoreLaunchFormRecord activeLaunchForm(const CoreIdentity& host, const Bytes& defaultData);
    // Stores `next` over `expected`; with a hand-over (only for an attempted `next`, a target of
    // this host and a session that never had a draft) the prompt becomes the session's draft in
    // the same transaction.
    void saveLaunchForm(const CoreLaunchFormRecord& next, const CoreIdentity& host,
                        const CoreLaunchFormRecord& expected,
                        const std::optional<CoreLaunchFormHandOver>& handOver = std::nullopt);
    // Stores `next` over the destination's `expected` and the source's active form as `clear`
    // makes it, in one transaction; neither may be attempted.
    CoreLaunchFormMove moveLaunchForm(const CoreIdentity& destination,
                                      const CoreLaunchFormRecord& next,
                                      const CoreLaunchFormRecord& expected,
                                      const CoreIdentity& source, const CoreLaunchFormClear& clear);
    // A fresh active form in place of the attempted `current`, which stays in the history.
    CoreLaunchFormRecord replaceLaunchForm(const CoreIdentity& host,
                                           const CoreLaunchFormRecord& current,
                                           const Bytes& defaultData);
    std::vector<CoreLaunchFormRecord> attemptedLaunchForms(const CoreIdentity& host);

    // ---- Reviewed decisions (in turn) ------------------------------------------------------
    // Checks the decision, then keeps it as its request's claim in a write transaction of its
    // own, after registering the host for receipt indexing: CoreReceiptIndexError while the
    // host's index is incomplete, `unresolved` while a decision command of the session sent
    // outside the journal may be in flight or the request's claimed decision may have arrived.
    void recordReviewedDecision(const CoreReviewedDecision& decision);
    // Writes the digest of the reserved command that carries `decision`, once.
    void recordDecisionDigest(const CorePendingCommand& command,
                              const CoreReviewedDecision& decision);
    CoreDecisionPage reviewedDecisionPage(const CoreSessionTarget& target,
                                          std::optional<std::uint64_t> before,
                                          std::optional<std::uint64_t> after);
    CoreDecisionPage latestDecisionPage(const CoreSessionTarget& target);
    bool isDecisionClaimed(const CoreSessionTarget& target, std::string_view requestID);
    std::optional<CoreReviewedDecision> reviewedDecision(const Uuid& id);
    std::optional<CoreReviewedDecision> claimedDecision(const CoreSessionTarget& target,
                                                        std::string_view requestID);
    bool hasDecisionBeyond(const CoreSessionTarget& target, std::uint64_t order,
                           CoreDecisionStorage::Direction direction);

    // ---- Overview rows, scans and live changes (in turn) --------------------------------------
    // Reads run in a certified read when no transaction is open and inside it otherwise; the
    // last page read of each kind is kept and served again until a commit of another connection
    // moves the data version. Refusals are CoreDatabaseError `invalidValue`, before the file is
    // touched.
    std::vector<CoreOverviewEntry> overviewEntries(const CoreIdentity& host, CoreOverviewKind kind,
                                                   int limit, std::uint64_t offset);
    CoreOverviewHostSnapshot overviewHostSnapshot(const CoreIdentity& host,
                                                  std::uint64_t sessionOffset,
                                                  std::uint64_t attentionOffset);
    std::uint64_t overviewCount(const CoreIdentity& host, CoreOverviewKind kind);
    std::optional<CoreOverviewScan> overviewScan(const CoreIdentity& host, CoreOverviewKind kind);
    // Applies one scan page in a write transaction of its own: true when it began or continued
    // the scan, false when it only revalidated it (nothing is written when every row is already
    // stored under the scan).
    bool saveOverviewPage(const CoreIdentity& host, CoreOverviewKind kind,
                          const CoreOverviewPageCursor& cursor,
                          std::span<const CoreOverviewEntry> entries);
    // Live changes of single items: a list that the cached page already shows is not written,
    // and the pages of the kinds written are patched rather than dropped.
    void saveOverviewHints(const CoreIdentity& host, CoreOverviewKind kind,
                           std::span<const CoreOverviewEntry> entries);
    void saveOverviewHints(const CoreIdentity& host, std::span<const CoreOverviewEntry> sessions,
                           std::span<const CoreOverviewEntry> attention);
    bool overviewPageAlreadyStored(const CoreIdentity& host, CoreOverviewKind kind,
                                   const CoreOverviewPageCursor& cursor,
                                   std::span<const CoreOverviewEntry> entries);

    // ---- Saved sessions, dismissals and guarded command lookup (in turn) ----------------------
    std::optional<Bytes> savedSessionRecord(const CoreSessionTarget& target);
    std::vector<Bytes> savedSessionWindow(const CoreIdentity& host);
    // Writes the entries whose stored record differs, in one relaxed write transaction; a page
    // that changes nothing opens none. `storage` when a write is needed inside an open one.
    void saveSessionPage(std::span<const CoreOverviewEntry> entries);
    std::optional<CoreAttentionDismissal> attentionDismissal(const CoreIdentity& host,
                                                             std::uint64_t id);
    std::uint64_t attentionDismissalCount(const CoreIdentity& host);
    std::vector<CoreAttentionDismissal> attentionDismissals(const CoreIdentity& host,
                                                            std::uint64_t offset);
    // The dismissal first recorded for the item, so a retry reuses its command id.
    CoreAttentionDismissal reserveAttentionDismissal(const CoreSessionTarget& target,
                                                     std::uint64_t id, const Uuid& commandID,
                                                     const std::optional<Bytes>& notice);
    void confirmAttentionDismissal(const CoreAttentionDismissal& dismissal);
    // The command kept under `id`; `identityMismatch` when a host is given and it is another's.
    std::optional<CorePendingCommand> savedCommand(const Uuid& id,
                                                   const std::optional<CoreIdentity>& host);

    // ---- Reviewed agent configuration (in turn) ---------------------------------------------
    // Keeps a reviewed change as its session's claim, in a write transaction of its own; the
    // review's own faults are refused before the file is touched.
    void recordReviewedACPConfiguration(const CoreReviewedACPConfiguration& review);
    // Writes the digest of the reserved command that carries `review`, once.
    void recordACPConfigurationDigest(const CorePendingCommand& command,
                                      const CoreReviewedACPConfiguration& review);
    std::vector<CoreACPConfigurationReviewRow>
    reviewedACPConfigurationPage(const CoreSessionTarget& target,
                                 std::optional<std::uint64_t> before = std::nullopt);
    void saveACPConfiguration(const CoreACPConfigurationStatus& status,
                              const CoreSessionTarget& target);
    std::optional<CoreACPConfigurationStatus>
    savedACPConfiguration(const CoreSessionTarget& target);
    std::optional<CoreReviewedACPConfiguration> reviewedACPConfiguration(const Uuid& id);
    std::optional<Uuid> reviewedACPClaim(const CoreSessionTarget& target);

    // ---- Web-preview reviews (in turn) -----------------------------------------------------
    // Each write is one transaction of its own; the review's own faults are refused before the
    // file is touched. Send order: save the review, reserve "preview.create" under its id (or,
    // after a revocation is recorded, "preview.revoke" under the mutation's id), record the
    // reserved command's digest before anything of it is written, send.
    void savePreviewReview(const CorePreviewReview& review);
    void revokePreviewReview(const CorePreviewReview& review, const Uuid& mutationID);
    void recordPreviewDigest(const CorePreviewReview& review, const CorePendingCommand& command);
    void cancelPreviewMutation(const Uuid& id);
    void checkPreviewClaim(const CoreSessionTarget& target);
    std::optional<CorePreviewReview> previewReview(const Uuid& id);
    std::optional<CorePreviewSaved> savedPreview(const Uuid& id);
    CorePreviewPage savedPreviews(const CoreSessionTarget& target,
                                  std::optional<std::uint64_t> before = std::nullopt);

    // ---- Gathered history (read only) -------------------------------------------------------
    // Each read is pinned to its snapshot and runs in the open scope or as one certified read.
    CoreHistoryPage historyPage(const CoreHistorySnapshot& snapshot,
                                std::optional<CoreHistoryPosition> before,
                                std::optional<CoreHistoryPosition> after, bool lastMessage,
                                std::size_t limit);
    std::optional<CoreHistoryEntry> historyEntry(const CoreHistorySnapshot& snapshot, ByteView id);
    CoreHistoryTextPage historyText(const CoreHistorySnapshot& snapshot, ByteView id,
                                    std::uint64_t offset, std::size_t limit);
    CoreHistoryTextPage historyDetail(const CoreHistorySnapshot& snapshot, ByteView id,
                                      std::uint64_t offset, std::size_t limit);
    CoreHistoryTextPage historyContent(const CoreHistorySnapshot& snapshot, ByteView id,
                                       CoreHistorySearchField field, std::uint64_t offset);
    std::vector<CoreHistoryGap> historyGaps(const CoreHistorySnapshot& snapshot,
                                            std::uint64_t after, std::size_t limit);
    CoreHistorySearchCursor beginHistorySearch(const CoreHistorySnapshot& snapshot,
                                               std::string_view query);
    CoreHistorySearchPage searchHistory(const CoreHistorySearchCursor& cursor);

    // ---- Attachments (in turn) ---------------------------------------------------------------
    // Records: reads join an open scope or run as a certified read; the compare-and-save opens
    // its own write transaction and refuses a stored record other than `expected`
    // (storageConflict) or a change of the source, a stored descriptor or the message binding
    // (changedAsset); the discard fields are left to the discard transitions.
    std::optional<CoreAssetRecord> assetRecord(const CoreIdentity& assetID,
                                               const CoreSessionTarget& target);
    void upsertAssetRecord(const CoreAssetRecord& record); // inside the caller's write
    void updateAssetRecord(const CoreAssetRecord& record,
                           const std::optional<CoreAssetRecord>& expected);
    std::optional<CorePendingCommand> storedCommand(const Uuid& id); // inside the caller's scope

    // Content cache. Each call holds the "asset-cache" lease shared while it works (busy while
    // a clearing holds it; closed once the database's own lease is stale); a download holds
    // its own `acquireAssetCacheLease` for its whole length.
    std::unique_ptr<CorePrivacyLease> acquireAssetCacheLease();
    std::optional<Bytes> cachedAssetContent(const CoreAssetDescriptor& descriptor);
    // The same bytes without their hash checked here, for a caller that checks them
    // (CoreAssetContent::verifyAssetData) off this strand before any of them leaves the device.
    std::optional<Bytes> unverifiedAssetContent(const CoreAssetDescriptor& descriptor);
    Bytes beginAssetDownload(const CoreAssetDescriptor& descriptor);
    void appendAssetPart(ByteView part, std::uint64_t offset,
                         const CoreAssetDescriptor& descriptor);
    void completeAssetDownload(ByteView file, const CoreAssetDescriptor& descriptor);
    void resetAssetDownload(const CoreAssetDescriptor& descriptor);
    // The verified bytes of a file attached on this device with its new staged record.
    CoreAssetRecord saveVerifiedAsset(const CoreAssetDescriptor& descriptor, ByteView file);

    // Totals, review and clearing of the downloaded files; clearing takes the lease exclusively
    // (CoreAssetCacheError busy) and empties every reviewed file or none (changed).
    CoreAssetCacheStatus assetCacheStatus();
    CoreAssetCacheReview reviewAssetCache(std::uint64_t cursor);
    std::uint64_t clearAssetCache(const CoreAssetCacheReview& review);

    // Binding and discard, each in a write transaction of its own; nothing is written on a
    // refusal.
    void bindAssetsToMessage(std::span<const CoreAssetDescriptor> attachments,
                             std::string_view text, const CorePendingCommand& command);
    void reserveAssetDiscard(const CoreAssetRecord& record, const CorePendingCommand& command);
    CoreAssetRecord settleAssetDiscard(const CoreAssetRecord& record,
                                       const CorePendingCommand& command, bool discardWhenUnsent);
    CoreAssetRecord discardStagedAsset(const CoreAssetRecord& record);

  private:
    friend class async::Actor<CoreConversationDatabase>;
    // Statements prepared in a turn are timed against the context of the turn's operation.
    void turnContextChanged();

    CoreConversationDatabase(const boost::asio::any_io_executor& pool,
                             std::filesystem::path location,
                             std::optional<CorePrivacyGate> privacyAuthority);

    // Steps of the transaction forms that need no template.
    void beginWrite();
    void commitDurable();
    void beginAdvisory();
    void commitRelaxed();
    void restoreFullSynchronous();
    void rollbackAfterFailure(const char* operation);
    void requireNoScope();
    // BEGIN IMMEDIATE, body in the writing scope, then `commit`; ROLLBACK on any failure.
    template <class Body>
    auto runWrite(Body& body, void (CoreConversationDatabase::*commit)())
        -> std::invoke_result_t<Body&>;

    bool updateOnlyAttempt(const CorePendingCommand& command, const Bytes& key,
                           const Bytes& record);
    void fullSaveAttempt(const CorePendingCommand& command, const Bytes& key, const Bytes& record);
    boost::asio::awaitable<CoreSessionRestoreBatch>
    restoreWhenIndexed(CoreSessionTarget target, CoreReceiptCursor receiptCursor,
                       std::optional<std::uint64_t> decisionBound);
    CoreStorageOutcome writePage(const CoreReplicaPage& page);
    CoreStorageOutcome reconcileInTransaction(const CoreReplicaPage& page);
    void checkReceiptScopeReady(const CoreIdentity& host);
    std::unique_ptr<CorePrivacyLease> assetCacheLease(bool exclusive);

    std::unique_ptr<CoreSQLite> database_;
    std::filesystem::path location_;
    std::optional<CorePrivacyGate> privacyAuthority_;
    bool backgroundSuspended_ = false;
    std::optional<CoreMetadataScope> metadataScope_;
    CoreOverviewPageCache overviewPages_;
};

// Ends the body's scope when it leaves, however it leaves.
class CoreScopeGuard {
  public:
    explicit CoreScopeGuard(std::optional<CoreMetadataScope>& scope) : scope_(scope) {}
    ~CoreScopeGuard() { scope_.reset(); }
    CoreScopeGuard(const CoreScopeGuard&) = delete;
    CoreScopeGuard& operator=(const CoreScopeGuard&) = delete;

  private:
    std::optional<CoreMetadataScope>& scope_;
};

template <class Body>
auto CoreConversationDatabase::runWrite(Body& body, void (CoreConversationDatabase::*commit)())
    -> std::invoke_result_t<Body&> {
    beginWrite();
    metadataScope_ = CoreMetadataScope::writing;
    CoreScopeGuard guard(metadataScope_);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            (this->*commit)();
        } else {
            auto result = body();
            (this->*commit)();
            return result;
        }
    } catch (...) {
        rollbackAfterFailure("Roll back core metadata");
        throw;
    }
}

template <class Body>
auto CoreConversationDatabase::writeTransaction(Body&& body) -> std::invoke_result_t<Body&> {
    assertOnStrand();
    requireNoScope();
    return runWrite(body, &CoreConversationDatabase::commitDurable);
}

template <class Body>
auto CoreConversationDatabase::advisoryWriteTransaction(Body&& body)
    -> std::invoke_result_t<Body&> {
    assertOnStrand();
    requireNoScope();
    beginAdvisory();
    // Full synchronisation comes back whatever happens from here on.
    struct Restore {
        CoreConversationDatabase& owner;
        ~Restore() { owner.restoreFullSynchronous(); }
    } restore{*this};
    return runWrite(body, &CoreConversationDatabase::commitRelaxed);
}

template <class Body>
auto CoreConversationDatabase::readInScope(Body&& body) -> std::invoke_result_t<Body&> {
    assertOnStrand();
    if (metadataScope_) {
        return body();
    }
    metadataScope_ = CoreMetadataScope::reading;
    CoreScopeGuard guard(metadataScope_);
    return certifiedRead(*database_, std::forward<Body>(body));
}

} // namespace pelko::storage
