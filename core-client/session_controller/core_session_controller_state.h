#pragma once

// The state a session controller shows, and why Send cannot go in it: plain values, apart from
// the controller that writes them.
//
//   std::optional<CoreSendBlock> block = sendBlockOf(controller->state(), commandsLoaded);

#include "core-client/conversation/core_conversation_update.h"
#include "core-client/host/host_link.h"
#include "core-client/protocol/local_core_session.h"
#include "core-client/session_actor/core_session.h"
#include "core-client/session_controller/core_draft_writer.h"
#include "core-client/sessions/core_send_block.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core/attachments/asset_record.h"
#include "core/base/uuid.h"
#include "core/conversation/core_continuation_destination.h"
#include "core/terminal/session_commands.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelko {

// What the views of a session controller read.
struct CoreSessionControllerState {
    using Snapshot = storage::CoreDraftSnapshot;

    std::optional<CoreContinuationDestination> continuationDestination;
    std::optional<std::string> continuationScrollTarget;
    std::optional<std::string> continuationMessage;
    Uuid continuationRevision;
    std::optional<CoreConversationAnchor> viewedAnchor;
    LocalCoreSession information;
    bool canControl = false;
    bool inputAvailable = false;
    std::optional<CoreSessionCommands::List> slashCommands;
    std::vector<CoreSessionQueuedTask> hostQueued;
    bool lastControl = true;
    std::string hostName;
    std::optional<CoreConversationUpdate> conversation;
    bool isRestoring = true;
    // Once true it never turns false again.
    bool presentationReleased = false;
    std::optional<CoreSessionTarget> resumedFrom;
    std::optional<Snapshot> draft;
    std::vector<CorePendingCommand> receipts;
    bool hasOlderReceipts = false;
    bool hasNewerReceipts = false;
    std::vector<storage::CoreReceiptEntry> receiptEntries;
    storage::CoreReceiptCursor receiptCursor;
    bool unconfirmedInput = false;
    CoreHostLink link = CoreHostLink::online();
    bool hostResponding = true;
    std::optional<Snapshot> held;
    std::map<Uuid, std::string> unconfirmedTexts;
    std::optional<Uuid> unknownSend;
    std::set<CoreIdentity> uploading;
    std::map<CoreIdentity, double> uploadProgress;
    std::vector<storage::CoreDecisionRecovery> decisions;
    bool hasOlderDecisions = false;
    bool hasNewerDecisions = false;
    std::optional<std::uint64_t> decisionBefore;
    std::vector<CoreAssetRecord> attachments;
    int stagingAttachments = 0;
    bool isSending = false;
    bool isFollowing = false;
    Uuid followRevision;
    bool needsDraftReview = false;
    std::optional<std::string> error;
    bool restoredClosingDraft = false;
    std::shared_ptr<CoreDraftWriter> draftWriter;
    std::optional<CoreSendOutcome> unknownCheck;
    std::map<Uuid, CoreCheckOutcome> checkOutcomes;
};

// Why Send cannot go now; none when it may, while sending, or while the link is not online
// (both have words of their own).
std::optional<CoreSendBlock> sendBlockOf(const CoreSessionControllerState& state,
                                         bool commandsLoaded);

} // namespace pelko
