#pragma once

#include "core-client/accounts/provider_settings.h"
#include "core-client/addressing/relay_records.h"
#include "core-client/attention/attention_records.h"
#include "core-client/devices/device_wire.h"
#include "core-client/devices/owner_confirmation.h"
#include "core-client/protocol/core_home_edit.h"
#include "core-client/protocol/local_core_attention.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/sessions/draft_transfer_records.h"
#include "core-client/sessions/worktree_records.h"
#include "core/agent_configuration/acp_configuration.h"
#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// The body of every request the engine sends to a host: the method, the request id and the
// keys the method needs. Unset keys are left out of the JSON, never written as null. The host
// alone reads it, so it is only ever encoded.
struct LocalCoreRequest {
    // A body the native core already encoded (the greeting); sent unchanged when present.
    std::optional<Bytes> coreEncodedBody;
    // The request id: a UUID in upper-case canonical text. The reply repeats it, and the frame
    // carrying the request uses its 16 bytes as the correlation.
    std::string id;
    std::string operation;

    std::optional<std::string> method;
    std::optional<bool> binarySync;
    std::optional<std::string> commandID;
    std::optional<LocalCoreTarget> target;
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
    std::optional<std::uint64_t> since;
    std::optional<std::string> executable;
    std::optional<std::string> project;
    std::optional<std::vector<std::string>> arguments;
    std::optional<std::string> data;
    std::optional<std::string> providerRequestID;
    std::optional<std::vector<LocalCoreAnswer>> answers;
    std::optional<CoreACPConfigurationChange> configuration;
    std::optional<std::string> configurationCommand;
    std::optional<CoreProviderSettings> settings;
    std::optional<std::string> provider;
    std::optional<LocalCoreAttention::Action> accountAction;
    std::optional<bool> carryContext;
    std::optional<bool> autoFailoverQueued;
    std::optional<std::uint64_t> attentionID;
    std::optional<bool> bootstrap;
    std::optional<bool> stateLog;
    std::optional<std::uint64_t> overviewRevision;
    std::optional<std::uint32_t> aliveEveryMs;
    std::optional<std::uint32_t> epoch;
    std::optional<LocalCoreTarget> resumeFrom;
    std::optional<std::string> geometryID;
    std::optional<std::uint16_t> columns;
    std::optional<std::uint16_t> rows;
    std::optional<CoreAssetDescriptor> asset;
    std::optional<std::string> assetID;
    std::optional<std::vector<std::string>> assets;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> length;
    std::optional<std::string> path;
    std::optional<std::string> revision;
    std::optional<std::string> source;
    std::optional<std::uint32_t> waitMilliseconds;
    std::optional<std::uint32_t> tunnel;
    std::optional<std::uint16_t> port;
    std::optional<bool> ipv6;
    std::optional<std::string> dataBase64;
    std::optional<std::string> name;
    std::optional<CoreDevicePermission> permission;
    std::optional<std::uint16_t> expiresIn;
    std::optional<std::int64_t> expiresAt;
    std::optional<std::string> device;
    std::optional<std::string> a2aTarget;
    std::optional<std::string> invitationID;
    std::optional<std::string> link;
    std::optional<std::string> exchange;
    std::optional<std::string> contact;
    std::optional<std::uint8_t> trustLevel;
    std::optional<std::uint16_t> limit;
    std::optional<CoreDraftTransferInput> draftTransfer;
    std::optional<std::string> transferID;
    std::optional<std::string> previewID;
    std::optional<std::string> browserKey;
    std::optional<CorePushRegistration> push;
    std::optional<CoreRelayEndpoint::Version> relayVersion;
    std::optional<CoreRelayRetirementWire> relayRetirement;
    std::optional<CoreOwnerTrustSelector> trustGeneration;
    std::optional<std::string> accountID;
    std::optional<std::string> accountPool;
    std::optional<std::string> adoptFrom;
    std::optional<std::uint64_t> accountRevision;
    std::optional<bool> practice;
    std::optional<std::string> surface;
    std::optional<std::string> shown;
    std::optional<bool> paused;
    std::optional<CoreWorktreeSpec> worktree;
    std::optional<CoreDeviceKind> deviceKind;
    std::optional<bool> forSession;
    std::optional<bool> vetoOnly;
    std::optional<std::string> confirm;
    std::optional<std::string> mode;
    std::optional<std::string> challenge;
    std::optional<CorePresenceReport> presence;
    std::optional<bool> startDefaults;
    std::optional<CoreNotificationSettings> notificationSettings;
    std::optional<std::string> deliver;
    std::optional<std::string> queued;
    std::optional<std::string> ownerConfirmation;
    std::optional<std::string> confirmationID;
    std::optional<std::string> appKey;
    std::optional<std::string> appSignature;
    std::optional<std::string> session;
    std::optional<std::string> roleName;
    std::optional<std::string> homeDescription;
    std::optional<std::string> instructions;
    std::optional<std::string> memory;
    std::optional<std::string> appendMemory;
    std::optional<std::string> resumeProvider;
    std::optional<bool> resumeApproved;

    LocalCoreRequest(std::string operation, const Uuid& id);

    // "home.set" of `session` under the command id `commandID`, with the keys of the one edit it
    // carries; a role without a description leaves "description" out.
    static LocalCoreRequest homeSet(const CoreHomeEdit& edit, const CoreIdentity& session,
                                    const Uuid& commandID);

    // The bytes to send: `coreEncodedBody` when present, otherwise the record's JSON with "/"
    // left unescaped.
    Bytes encodedBody() const;
    // The request frame (kind 1, `id`'s 16 bytes as correlation) of the encoded body, written
    // behind its header in one buffer; `invalidEnvelope` for a body above the frame limit.
    std::string encodedFrame(const Uuid& id) const;
    // The same frame, written into `frame` (its content replaced, its room kept).
    void encodeFrame(std::string& frame, const Uuid& id) const;
    // Sets `ownerConfirmation` to `value` (32 lower-case hexadecimal digits) and adds it as the
    // last member of a body the core encoded; LocalCoreError invalidEnvelope for a value of
    // another form or a body that is not a non-empty object.
    void attachOwnerConfirmation(std::string_view value);
    // The record's keys in the order the encoder is handed them.
    boost::json::object toJSON() const;

  private:
    // toJSON; with `dataInPlace`, a set `data` is an empty stand-in for the writer to fill.
    boost::json::object fields(bool dataInPlace) const;
};

} // namespace pelko
