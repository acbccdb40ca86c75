#pragma once

// One host's sessions: the status reads, the state log and activity, a fresh target, the three
// session commands (start, input, control) with the lookup of their receipts, what a person
// types, and the receipts kept in the client database.
//
//   LocalCoreStatus status = co_await local_client::sessions::sessionStatus(*client, target);

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/local_core_status.h"
#include "core-storage/database/core_receipt_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko::local_client::sessions {

// ---- Status ---------------------------------------------------------------------------------
// The status of `target`, read with the owner's proof and one recovery; the reply must name that
// session.
async::Awaitable<LocalCoreStatus> sessionStatus(LocalCoreClient& client, CoreSessionTarget target);
// The same inside a timing span of the status stage.
async::Awaitable<LocalCoreStatus> timedSessionStatus(LocalCoreClient& client,
                                                     CoreSessionTarget target);
// Sent only while the connection generation is still `generation` (else `disconnected`).
async::Awaitable<LocalCoreStatus>
sessionStatusInGeneration(LocalCoreClient& client, CoreSessionTarget target, Uuid generation);
// Reads the status over the current connection and hands back the preparation a following
// command to the session travels with. The status is read at most twice: a failed read over the
// connection found at the start is repeated once after reconnecting when the read may be
// retried; a connection replaced meanwhile fails the call as `disconnected`.
struct DispatchStatus {
    LocalCoreStatus status;
    LocalCoreDispatchPreparation preparation;
};
async::Awaitable<DispatchStatus> sessionStatusForDispatch(LocalCoreClient& client,
                                                          CoreSessionTarget target);
// On the strand: the bodies of sessionStatus and sessionStatusForDispatch, for the area's own
// operations.
async::Awaitable<LocalCoreStatus> statusOnStrand(LocalCoreClient& client,
                                                 const CoreSessionTarget& target);
async::Awaitable<DispatchStatus> dispatchStatusOnStrand(LocalCoreClient& client,
                                                        const CoreSessionTarget& target);
// The session's state log (the records under "state_log", in order).
async::Awaitable<std::vector<json::ExactValue>> sessionStateLog(LocalCoreClient& client,
                                                                CoreSessionTarget target);
// The session's activity records.
async::Awaitable<std::vector<json::ExactValue>> sessionActivity(LocalCoreClient& client,
                                                                CoreSessionTarget target);
// A fresh session and incarnation on the connected host, connecting first when the host is not
// known yet.
async::Awaitable<CoreSessionTarget> newSessionTarget(LocalCoreClient& client);

// ---- Commands -------------------------------------------------------------------------------
struct SessionStart {
    struct AccountChoice {
        // Absent when the launch names only a pool.
        std::optional<std::string> id;
        std::optional<std::string> pool;
        std::uint64_t revision = 0;
    };
    struct ChallengeAnswer {
        std::optional<std::string> challenge;
        std::optional<std::string> confirmation;
    };
    Uuid commandID;
    std::optional<std::string> executable;
    std::optional<std::string> project;
    std::optional<std::vector<std::string>> arguments;
    std::string provider;
    std::optional<std::string> data;
    std::optional<CoreProviderSettings> settings;
    std::optional<CoreSessionTarget> target;
    std::optional<AccountChoice> account;
    bool practice = false;
    std::optional<CoreWorktreeSpec> worktree;
    std::optional<ChallengeAnswer> challenge;
    bool startDefaults = false;
};
// Starts a session as a reserved command. Settings with a present field must be valid
// ("InvalidProviderSettings", nothing sent) and the host must offer them
// ("ProviderSettingsUpgradeRequired").
async::Awaitable<CorePendingCommand> startSession(LocalCoreClient& client, SessionStart start,
                                                  ReservedHook hook = {});
async::Awaitable<CorePendingCommand> sessionInput(LocalCoreClient& client, Uuid commandID,
                                                  CoreSessionTarget target, std::string data,
                                                  std::optional<std::string> confirm = {},
                                                  ReservedHook hook = {});
enum class Control { interrupt, stop, kill, resize };
// Columns and rows go out with `resize` only.
async::Awaitable<CorePendingCommand> sendControl(LocalCoreClient& client, Uuid commandID,
                                                 CoreSessionTarget target, Control control,
                                                 std::uint16_t columns = 0, std::uint16_t rows = 0,
                                                 ReservedHook hook = {});
// Switches the session's permission mode as a reserved command under `commandID`: "mode" is the
// mode switched to, and a confirmed challenge travels as "challenge" and "confirm" (both left
// out without one). The host's refusal arrives through the command's receipt or error.
async::Awaitable<CorePendingCommand>
switchPermission(LocalCoreClient& client, std::string mode,
                 std::optional<CorePermissionChallenge> challenge, CoreSessionTarget target,
                 Uuid commandID, ReservedHook hook = {});
// The command brought up to date by the host's receipt; `found` is false when the host has none.
// The wait is capped at 3000 ms. A command of another host is `wrongResponse`.
struct ReceiptLookup {
    CorePendingCommand command;
    bool found = true;
};
async::Awaitable<ReceiptLookup> commandReceipt(LocalCoreClient& client, CorePendingCommand command,
                                               std::uint32_t waitMilliseconds);
inline async::Awaitable<ReceiptLookup>
lookUpReceipt(LocalCoreClient& client, CorePendingCommand command, std::uint32_t waitMilliseconds) {
    return commandReceipt(client, std::move(command), waitMilliseconds);
}

// ---- Input ----------------------------------------------------------------------------------
// What a person typed, over the connection its session's status was just read on: a line for a
// terminal, a message (with its attachments) for an agent. Returns the command as its receipt
// settled it; nothing is reserved when a check before the reservation fails.
async::Awaitable<CorePendingCommand> sendInput(LocalCoreClient& client, std::string text,
                                               CoreSessionTarget target,
                                               std::vector<CoreAssetDescriptor> attachments,
                                               Uuid commandID, ReservedHook onReserved = {});
// "session.message" without a status read first: the text alone, or with its attachments (at
// most ten, checked before anything is sent; an agent that speaks ACP must pass the media check
// first). `authorizeDispatch` runs once the command is reserved, before the attachments are
// bound; its failure leaves the command failed and unsent.
async::Awaitable<CorePendingCommand> message(LocalCoreClient& client, std::string text,
                                             CoreSessionTarget target, Uuid commandID,
                                             std::vector<CoreAssetDescriptor> assets,
                                             ReservedHook authorizeDispatch = {});
// Asks a host offering "acp_media_v1" whether it takes the message with its attachments;
// "ACPMediaUpgradeRequired" without the capability.
async::Awaitable<void> checkSessionMessage(LocalCoreClient& client, std::string text,
                                           std::vector<CoreAssetDescriptor> attachments,
                                           CoreSessionTarget target, Uuid commandID);

// ---- Receipts in the client database --------------------------------------------------------
// They never talk to the host. A command stored for another host than `expectedHost` fails with
// CoreDatabaseError identityMismatch; with no `expectedHost`, the lookup of an account command
// holds only the connected host's commands, and another host's is none (unchecked before the
// first greeting).
async::Awaitable<std::optional<CorePendingCommand>>
accountInputReceipt(LocalCoreClient& client, Uuid id,
                    std::optional<CoreIdentity> expectedHost = std::nullopt);
// The index of the query's host is caught up first; a caller cancelled meanwhile reads nothing.
async::Awaitable<storage::CoreReceiptPage> receiptPage(LocalCoreClient& client,
                                                       storage::CoreReceiptQuery query,
                                                       storage::CoreReceiptCursor cursor);
async::Awaitable<bool> hasUnresolvedReceipts(LocalCoreClient& client,
                                             storage::CoreReceiptQuery query);

} // namespace pelko::local_client::sessions
