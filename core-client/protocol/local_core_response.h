#pragma once

#include "core-client/accounts/provider_settings.h"
#include "core-client/addressing/relay_records.h"
#include "core-client/attention/attention_records.h"
#include "core-client/catalog/host_records.h"
#include "core-client/devices/device_wire.h"
#include "core-client/devices/invite_entry.h"
#include "core-client/devices/owner_confirmation.h"
#include "core-client/preview/preview_wire.h"
#include "core-client/protocol/local_core_attention.h"
#include "core-client/protocol/local_core_session.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol/pending_requests.h"
#include "core-client/protocol/session_companions.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/session_features/feature_records.h"
#include "core-client/session_features/session_permission.h"
#include "core-client/sessions/draft_transfer_records.h"
#include "core/agent_configuration/acp_configuration.h"
#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/base/shared_bytes.h"
#include "core/command/core_command.h"
#include "core/json/json_exact_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class LocalCoreSessionMemo;

// Why a refused command needs a named confirmation, in the host's words.
struct LocalCoreRefusalRisk {
    std::string level;
    std::string reason;
    std::string action;

    static LocalCoreRefusalRisk fromJSON(const boost::json::value& value, const std::string& path);
};

// The decoded body of a host's reply. One record serves every method; a reply sets the keys its
// method answers with. Every present key is type-checked, even the ones no reader uses, and a
// single bad key rejects the whole reply.
struct LocalCoreResponse {
    // Filled by the request exchange, never by decoding: the reply's body, the same buffer the
    // exchange hands out beside this record.
    SharedBytes rawBody;
    std::optional<Bytes> envelopeCorrelation;

    std::optional<CorePreviewStatusWire> preview;
    std::optional<std::vector<CoreDraftTransferRecipient>> draftRecipients;
    std::optional<std::vector<CoreDraftTransferOffer>> draftTransfers;
    std::optional<CoreDraftTransferOffer> draftTransfer;
    std::optional<std::string> draftViewer;
    std::optional<CoreRelayStatusWire> relayStatus;
    std::optional<CorePushHostStatus> pushStatus;
    std::optional<CorePushAuthorization> pushAuthorization;
    std::optional<std::string> id;
    std::optional<std::string> commandID;
    bool succeeded = false;
    std::optional<std::string> error;
    std::optional<std::string> host;
    std::optional<LocalCoreTarget> target;
    std::optional<std::string> executable;
    std::optional<CoreAccountLoginFailure> accountFailure;
    std::optional<CoreLaunchFailure> launchFailure;
    std::optional<std::vector<LocalCoreSession>> sessions;
    std::optional<std::string> state;
    std::optional<std::uint64_t> bytesWritten;
    std::optional<bool> notDispatched;
    std::optional<LocalCoreRefusalRisk> risk;
    std::optional<std::string> line;
    std::optional<std::uint64_t> resetAfter;
    std::optional<std::uint64_t> sequence;
    std::optional<std::uint64_t> cursor;
    std::optional<std::string> text;
    std::optional<bool> mediaChecked;
    std::optional<CoreACPConfigurationStatus> acpConfiguration;
    std::optional<CoreProviderSettings> settings;
    std::optional<LocalCoreStatusBudgetHold> budgetHold;
    std::optional<CoreSessionWake> wake;
    std::optional<CoreGrantUsage> usage;
    std::optional<CoreSessionPermission> permissionMode;
    std::optional<std::vector<CoreSessionQueuedTask>> queued;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::string> provider;
    std::optional<std::string> project;
    std::optional<std::string> agentState;
    std::optional<std::string> label;
    std::optional<bool> practice;
    std::optional<std::string> providerSessionID;
    std::optional<std::vector<LocalCoreAgentNotification>> notifications;
    std::optional<std::vector<LocalCorePendingRequest>> pendingRequests;
    std::optional<std::vector<json::ExactValue>> activity;
    std::optional<CoreAssetDescriptor> asset;
    std::optional<std::string> assetState;
    std::optional<std::uint64_t> offset;
    std::optional<std::string> dataBase64;
    std::optional<std::uint32_t> tunnel;
    std::optional<std::string> hostPublicKey;
    std::optional<CoreEndpointWire> direct;
    std::optional<CoreRelayEndpointWire> relay;
    std::optional<CoreDeviceWire> deviceStatus;
    std::optional<std::int64_t> enrollmentReview;
    std::optional<CoreTrustStatus> trust;
    std::optional<std::vector<CoreDeviceWire>> devices;
    std::optional<std::vector<CoreInviteEntry>> invites;
    std::optional<std::string> device;
    std::optional<CoreDevicePermission> permission;
    std::optional<std::string> enrollmentCommandID;
    std::optional<std::vector<LocalCoreAttention>> attention;
    std::optional<std::uint64_t> after;
    std::optional<std::uint64_t> overviewRevision;
    std::optional<std::string> path;
    std::optional<std::string> revision;
    std::optional<std::vector<CoreProjectEntry>> entries;
    std::optional<std::int64_t> omittedNames;
    std::optional<std::uint64_t> nextAfter;
    std::optional<std::uint64_t> nextOffset;
    std::optional<std::uint64_t> size;
    std::optional<bool> binary;
    std::optional<std::string> head;
    std::optional<std::string> status;
    std::optional<std::string> staged;
    std::optional<std::string> unstaged;
    std::optional<std::string> nextCursor;
    std::optional<std::string> home;
    std::optional<std::vector<CoreProviderInstallation>> providers;
    std::optional<std::string> name;
    std::optional<std::vector<CoreProviderModel>> models;
    std::optional<CoreProviderInstallation> installation;
    std::optional<CoreProviderSettings> startDefaults;
    std::optional<std::vector<CoreHostDirectory>> directories;
    std::optional<std::string> requestedPath;
    std::optional<bool> filtersDisabled;
    std::optional<std::vector<CoreOwnerConfirmation>> ownerConfirmations;
    std::optional<std::string> confirmationID;
    std::optional<std::string> phrase;
    std::optional<std::uint32_t> expiresIn;
    std::optional<std::string> challenge;

    // Decodes a reply body. Throws JsonError naming the key for a body that is not an object,
    // a missing or non-boolean `ok`, or any present key of the wrong shape; nested records may
    // also throw their own errors (an identity that is not hexadecimal, an attention item or
    // owner confirmation the client cannot use).
    // With `sessions`, the entries of a session list are decoded through that memo.
    static LocalCoreResponse decode(ByteView body, LocalCoreSessionMemo* sessions = nullptr);
    // With the reply's number texts, free-form values keep their numbers exactly.
    static LocalCoreResponse fromJSON(const boost::json::value& value,
                                      const json::NumberTextDocument* texts = nullptr,
                                      LocalCoreSessionMemo* sessions = nullptr);

    // The refusal this reply stands for (nothing when `ok` is true). `body` is the raw body,
    // read once more for the detail of a repository-filter refusal.
    std::optional<LocalCoreError> refusal(ByteView body) const;
};

} // namespace pelko
