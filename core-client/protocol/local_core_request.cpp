#include "core-client/protocol/local_core_request.h"

#include "core-client/protocol/local_core_frame.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <type_traits>
#include <variant>

namespace pelko {
namespace {

// Writes each set field under its key; unset fields write nothing.
class Keys {
  public:
    explicit Keys(boost::json::object& out) : out_(out) {}

    template <class T> void put(std::string_view key, const std::optional<T>& field) {
        if (field)
            out_[key] = encode(*field);
    }
    void always(std::string_view key, const std::string& text) { out_[key] = text; }

  private:
    static boost::json::value encode(const std::string& text) { return boost::json::value(text); }
    static boost::json::value encode(bool flag) { return flag; }
    static boost::json::value encode(std::uint8_t n) { return static_cast<std::uint64_t>(n); }
    static boost::json::value encode(std::uint16_t n) { return static_cast<std::uint64_t>(n); }
    static boost::json::value encode(std::uint32_t n) { return static_cast<std::uint64_t>(n); }
    static boost::json::value encode(std::uint64_t n) { return n; }
    static boost::json::value encode(std::int64_t n) { return n; }
    static boost::json::value encode(const std::vector<std::string>& texts) {
        return json::arrayOf(texts);
    }
    static boost::json::value encode(const std::vector<LocalCoreAnswer>& answers) {
        return json::arrayOf(answers,
                             [](const LocalCoreAnswer& answer) { return answer.toJSON(); });
    }
    static boost::json::value encode(const LocalCoreTarget& target) { return target.toJSON(); }
    static boost::json::value encode(const CoreACPConfigurationChange& change) {
        return change.toJSON();
    }
    static boost::json::value encode(const CoreProviderSettings& s) { return s.toJSON(); }
    static boost::json::value encode(const CoreAssetDescriptor& asset) { return asset.toJSON(); }
    static boost::json::value encode(const CoreWorktreeSpec& worktree) { return worktree.toJSON(); }
    static boost::json::value encode(LocalCoreAttention::Action action) {
        return boost::json::value(rawValue(action));
    }
    static boost::json::value encode(CoreDevicePermission permission) {
        return boost::json::value(rawValue(permission));
    }
    static boost::json::value encode(CoreRelayEndpoint::Version version) {
        return static_cast<std::uint64_t>(version);
    }
    static boost::json::value encode(const CoreRelayRetirementWire& retirement) {
        return retirement.toJSON();
    }
    static boost::json::value encode(const CoreOwnerTrustSelector& selector) {
        return selector.toJSON();
    }
    static boost::json::value encode(const CorePushRegistration& push) { return push.toJSON(); }
    static boost::json::value encode(const CoreNotificationSettings& settings) {
        return settings.toJSON();
    }
    static boost::json::value encode(CoreDeviceKind kind) {
        return boost::json::value(rawValue(kind));
    }
    static boost::json::value encode(const CorePresenceReport& report) { return report.toJSON(); }
    static boost::json::value encode(const CoreDraftTransferInput& input) { return input.toJSON(); }
    template <class Opaque>
    static auto encode(const Opaque& record) -> decltype(boost::json::value(record.fields)) {
        return boost::json::value(record.fields);
    }

    boost::json::object& out_;
};

} // namespace

LocalCoreRequest::LocalCoreRequest(std::string operation, const Uuid& id)
    : id(id.string()), operation(std::move(operation)) {}

LocalCoreRequest LocalCoreRequest::homeSet(const CoreHomeEdit& edit, const CoreIdentity& session,
                                           const Uuid& commandID) {
    LocalCoreRequest request("home.set", commandID);
    request.session = session.text();
    std::visit(
        [&request](const auto& change) {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, CoreHomeEdit::Role>) {
                request.roleName = change.name;
                request.homeDescription = change.description;
            } else if constexpr (std::is_same_v<Change, CoreHomeEdit::Instructions>) {
                request.instructions = change.text;
            } else if constexpr (std::is_same_v<Change, CoreHomeEdit::Memory>) {
                request.memory = change.text;
            } else {
                request.appendMemory = change.text;
            }
        },
        edit.change);
    return request;
}

boost::json::object LocalCoreRequest::toJSON() const {
    return fields(false);
}

boost::json::object LocalCoreRequest::fields(bool dataInPlace) const {
    boost::json::object o;
    Keys k(o);
    k.put("before", before);
    k.always("id", id);
    k.put("method", method);
    k.put("target", target);
    k.put("after", after);
    k.put("executable", executable);
    k.put("project", project);
    k.put("arguments", arguments);
    if (dataInPlace && data)
        k.always("data", std::string()); // written from the record by encodeFrame
    else
        k.put("data", data);
    k.put("columns", columns);
    k.put("rows", rows);
    k.put("provider", provider);
    k.put("answers", answers);
    k.put("push", push);
    k.put("settings", settings);
    k.put("geometry_id", geometryID);
    k.put("binary_sync", binarySync);
    k.put("preview_id", previewID);
    k.put("browser_key", browserKey);
    k.put("relay_version", relayVersion);
    k.put("relay_retirement", relayRetirement);
    k.put("trust_generation", trustGeneration);
    k.put("adopt_from", adoptFrom);
    k.put("account_id", accountID);
    k.put("account_pool", accountPool);
    k.put("account_revision", accountRevision);
    k.put("configuration", configuration);
    k.put("configuration_command", configurationCommand);
    k.put("state_log", stateLog);
    k.put("draft_transfer", draftTransfer);
    k.put("transfer_id", transferID);
    k.always("op", operation);
    k.put("command_id", commandID);
    k.put("provider_request_id", providerRequestID);
    k.put("account_action", accountAction);
    k.put("carry_context", carryContext);
    k.put("auto_failover_queued", autoFailoverQueued);
    k.put("attention_id", attentionID);
    k.put("resume_from", resumeFrom);
    k.put("bootstrap", bootstrap);
    k.put("overview_revision", overviewRevision);
    k.put("alive_every_ms", aliveEveryMs);
    k.put("epoch", epoch);
    k.put("since", since);
    k.put("path", path);
    k.put("revision", revision);
    k.put("asset", asset);
    k.put("assets", assets);
    k.put("offset", offset);
    k.put("length", length);
    k.put("source", source);
    k.put("asset_id", assetID);
    k.put("wait_ms", waitMilliseconds);
    k.put("tunnel", tunnel);
    k.put("port", port);
    k.put("ipv6", ipv6);
    k.put("data_base64", dataBase64);
    k.put("for_session", forSession);
    k.put("veto_only", vetoOnly);
    k.put("practice", practice);
    k.put("surface", surface);
    k.put("shown", shown);
    k.put("paused", paused);
    k.put("worktree", worktree);
    k.put("confirm", confirm);
    k.put("mode", mode);
    k.put("challenge", challenge);
    k.put("presence", presence);
    k.put("device_kind", deviceKind);
    k.put("notification_settings", notificationSettings);
    k.put("deliver", deliver);
    k.put("queued", queued);
    k.put("expires_at", expiresAt);
    k.put("start_defaults", startDefaults);
    k.put("name", name);
    k.put("permission", permission);
    k.put("device", device);
    k.put("expires_in", expiresIn);
    k.put("invite_id", invitationID);
    k.put("link", link);
    k.put("exchange", exchange);
    k.put("contact", contact);
    k.put("trust_level", trustLevel);
    k.put("limit", limit);
    k.put("a2a_target", a2aTarget);
    k.put("owner_confirmation", ownerConfirmation);
    k.put("confirmation_id", confirmationID);
    k.put("app_key", appKey);
    k.put("app_signature", appSignature);
    k.put("session", session);
    k.put("role_name", roleName);
    k.put("description", homeDescription);
    k.put("instructions", instructions);
    k.put("memory", memory);
    k.put("append_memory", appendMemory);
    k.put("resume_provider", resumeProvider);
    k.put("resume_approved", resumeApproved);
    return o;
}

Bytes LocalCoreRequest::encodedBody() const {
    if (coreEncodedBody)
        return *coreEncodedBody;
    return json::writeBytes(toJSON(), json::WriteOptions::compact().withoutEscapingSlashes());
}

std::string LocalCoreRequest::encodedFrame(const Uuid& id) const {
    std::string frame;
    encodeFrame(frame, id);
    return frame;
}

void LocalCoreRequest::encodeFrame(std::string& frame, const Uuid& id) const {
    // The body is written once, right where it is sent from; a long `data` is written from the
    // record, not copied into the tree first.
    frame.assign(LocalCoreFrame::kHeaderLength, '\0');
    if (coreEncodedBody) {
        frame.append(reinterpret_cast<const char*>(coreEncodedBody->data()),
                     coreEncodedBody->size());
    } else {
        // A value, so the writer is handed this tree and not a copy of it.
        const boost::json::value body(fields(true));
        const auto options = json::WriteOptions::compact().withoutEscapingSlashes();
        if (const auto* stand = data ? body.get_object().if_contains("data") : nullptr) {
            const json::TextInPlace text{stand, *data};
            json::writeTo(frame, body, options, std::span(&text, 1));
        } else {
            json::writeTo(frame, body, options);
        }
    }
    LocalCoreFrame::encodeHeader(LocalCoreFrame::request, id.octets(),
                                 frame.size() - LocalCoreFrame::kHeaderLength,
                                 reinterpret_cast<std::uint8_t*>(frame.data()));
}

} // namespace pelko
