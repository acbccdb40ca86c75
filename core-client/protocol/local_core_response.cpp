#include "core-client/protocol/local_core_response.h"

#include "core-client/protocol/local_core_session_memo.h"
#include "core/json/json_number_text.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

using json::ObjectReader;

CoreOwnerConfirmation readOwnerConfirmation(const boost::json::value& value,
                                            const std::string& path) {
    auto confirmation = CoreOwnerConfirmation::fromJSON(value, path);
    if (!confirmation.hasValidForm())
        throw LocalCoreError::wrongResponse();
    return confirmation;
}

// Reads one reply key at a time into its field; absent and null keys leave the field empty.
class Fields {
  public:
    Fields(const ObjectReader& r, const json::NumberTextDocument* texts,
           json::DocumentWithTexts* taken)
        : r_(r), texts_(texts), taken_(taken) {}

    // A text taken out while the body was read stands where the value holds its empty string.
    void text(std::string_view key, std::optional<std::string>& field) {
        if (taken_) {
            if (auto text = taken_->take(key)) {
                field = std::move(text);
                return;
            }
        }
        field = r_.optionalString(key);
    }
    void flag(std::string_view key, std::optional<bool>& field) { field = r_.optionalBoolean(key); }
    template <class T> void integer(std::string_view key, std::optional<T>& field) {
        field = r_.optionalInteger<T>(key);
    }
    // Each key is looked up once.
    template <class T> void record(std::string_view key, std::optional<T>& field) {
        if (const auto* found = r_.optionalValue(key))
            field = T::fromJSON(*found, r_.pathOf(key));
    }
    template <class T> void records(std::string_view key, std::optional<std::vector<T>>& field) {
        field = r_.optionalList(key, T::fromJSON);
    }
    // Records of other areas that this layer keeps whole: they must be JSON objects.
    template <class T> void wholeList(std::string_view key, std::optional<std::vector<T>>& field) {
        field = r_.optionalList(key, [](const boost::json::value& v, const std::string& path) {
            return T{json::asObject(v, path)};
        });
    }
    void texts(std::string_view key, std::optional<std::vector<std::string>>& field) {
        field = r_.optionalList(key, json::readString);
    }
    template <class Each, class T>
    void custom(std::string_view key, std::optional<T>& field, Each&& each) {
        if (const auto* found = r_.optionalValue(key))
            field = each(*found, r_.pathOf(key));
    }
    template <class Each, class T>
    void customList(std::string_view key, std::optional<std::vector<T>>& field, Each&& each) {
        field = r_.optionalList(key, each);
    }
    // Records that hold free-form values, whose numbers are read from the reply's text when the
    // decoder has it: each(value, path, texts, pointer).
    template <class Each, class T>
    void exactList(std::string_view key, std::optional<std::vector<T>>& field, Each&& each) {
        if (!r_.has(key))
            return;
        std::string pointer = "/" + std::string(key) + "/";
        const std::size_t stem = pointer.size();
        std::size_t index = 0;
        field = r_.list(key, [&](const boost::json::value& v, const std::string& path) {
            pointer.resize(stem);
            pointer += std::to_string(index++);
            return each(v, path, texts_, pointer);
        });
    }

  private:
    const ObjectReader& r_;
    const json::NumberTextDocument* texts_;
    json::DocumentWithTexts* taken_;
};

// The members that can carry long texts (a file's contents, a diff, a chunk of an asset), read
// once out of the body rather than copied into the parsed value and out of it again. Each is
// read as a text below.
constexpr std::string_view kLongTexts[] = {"text", "staged", "unstaged", "data_base64"};

// Only free-form values need the number texts, and only for numbers a double may have rounded.
bool holdsFraction(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::double_:
        return true;
    case boost::json::kind::array:
        for (const auto& element : value.get_array()) {
            if (holdsFraction(element))
                return true;
        }
        return false;
    case boost::json::kind::object:
        for (const auto& member : value.get_object()) {
            if (holdsFraction(member.value()))
                return true;
        }
        return false;
    default:
        return false;
    }
}

bool needsNumberTexts(const boost::json::value& reply) {
    const auto* object = reply.if_object();
    if (object == nullptr)
        return false;
    for (auto key : {"activity", "pending_requests"}) {
        const auto* member = object->if_contains(key);
        if (member != nullptr && holdsFraction(*member))
            return true;
    }
    return false;
}

// Reads the record out of a parsed body; with `taken`, the texts taken out while it was read.
LocalCoreResponse read(const boost::json::value& value, const json::NumberTextDocument* texts,
                       LocalCoreSessionMemo* sessions, json::DocumentWithTexts* taken) {
    ObjectReader r(value);
    Fields f(r, texts, taken);
    LocalCoreResponse out;
    f.record("preview", out.preview);
    f.record("trust", out.trust);
    f.text("executable", out.executable);
    f.custom("account_failure", out.accountFailure, CoreAccountLoginFailure::fromJSON);
    f.custom("failure", out.launchFailure, CoreLaunchFailure::fromJSON);
    f.flag("media_checked", out.mediaChecked);
    f.record("budget_hold", out.budgetHold);
    f.record("wake", out.wake);
    f.record("usage", out.usage);
    f.record("acp_configuration", out.acpConfiguration);
    f.record("permission_mode", out.permissionMode);
    f.records("queued", out.queued);
    f.records("draft_recipients", out.draftRecipients);
    f.records("draft_transfers", out.draftTransfers);
    f.record("draft_transfer", out.draftTransfer);
    f.text("draft_viewer", out.draftViewer);
    f.record("relay_status", out.relayStatus);
    f.record("push_status", out.pushStatus);
    f.record("push_authorization", out.pushAuthorization);
    f.text("id", out.id);
    f.text("error", out.error);
    f.text("host", out.host);
    f.record("target", out.target);
    if (sessions) {
        sessions->beginList();
        std::size_t index = 0;
        f.customList("sessions", out.sessions,
                     [sessions, &index](const boost::json::value& v, const std::string& path) {
                         return sessions->decode(v, index++, path);
                     });
        if (out.sessions)
            sessions->endList();
    } else {
        f.records("sessions", out.sessions);
    }
    f.text("state", out.state);
    f.text("text", out.text);
    f.text("provider", out.provider);
    f.text("project", out.project);
    f.exactList("activity", out.activity,
                [](const boost::json::value& v, const std::string& path,
                   const json::NumberTextDocument* texts, const std::string& pointer) {
                    return texts ? json::ExactValue::fromJSON(*texts, v, pointer)
                                 : json::ExactValue::fromJSON(v, path);
                });
    f.customList("attention", out.attention,
                 [](const boost::json::value& v, const std::string& path) {
                     return LocalCoreAttention::fromJSON(v, path);
                 });
    f.integer("after", out.after);
    f.integer("cursor", out.cursor);
    f.integer("overview_revision", out.overviewRevision);
    f.text("path", out.path);
    f.text("revision", out.revision);
    f.records("entries", out.entries);
    f.integer("size", out.size);
    f.flag("binary", out.binary);
    f.text("head", out.head);
    f.text("status", out.status);
    f.text("staged", out.staged);
    f.text("unstaged", out.unstaged);
    f.integer("sequence", out.sequence);
    f.text("home", out.home);
    f.records("providers", out.providers);
    f.record("installation", out.installation);
    f.records("directories", out.directories);
    f.record("settings", out.settings);
    f.texts("capabilities", out.capabilities);
    f.text("name", out.name);
    f.records("models", out.models);
    f.record("start_defaults", out.startDefaults);
    f.text("requested_path", out.requestedPath);
    f.text("next_cursor", out.nextCursor);
    f.flag("filters_disabled", out.filtersDisabled);
    f.integer("omitted_names", out.omittedNames);
    f.integer("next_after", out.nextAfter);
    f.integer("next_offset", out.nextOffset);
    f.text("agent_state", out.agentState);
    f.exactList("pending_requests", out.pendingRequests,
                [](const boost::json::value& v, const std::string& path,
                   const json::NumberTextDocument* texts, const std::string& pointer) {
                    return LocalCorePendingRequest::fromJSON(v, path, texts, pointer);
                });
    f.records("notifications", out.notifications);
    f.text("label", out.label);
    f.flag("practice", out.practice);
    f.text("provider_session_id", out.providerSessionID);
    f.flag("not_dispatched", out.notDispatched);
    f.record("risk", out.risk);
    f.text("line", out.line);
    // `ok` is the one key every reply must carry, as a boolean; a null does not count.
    out.succeeded = r.boolean("ok");
    f.text("command_id", out.commandID);
    f.integer("bytes_written", out.bytesWritten);
    f.integer("reset_after", out.resetAfter);
    f.record("asset", out.asset);
    f.integer("offset", out.offset);
    f.text("data_base64", out.dataBase64);
    f.text("asset_state", out.assetState);
    f.integer("tunnel", out.tunnel);
    f.record("relay", out.relay);
    f.record("direct", out.direct);
    f.records("devices", out.devices);
    // One moment for the whole list, so invitations of one reply expire comparably.
    f.customList("invites", out.invites,
                 [now = json::Date::now()](const boost::json::value& v, const std::string& path) {
                     return CoreInviteEntry::fromJSON(v, path, now);
                 });
    f.text("device", out.device);
    f.custom("permission", out.permission, readDevicePermission);
    f.text("host_public_key", out.hostPublicKey);
    f.record("device_status", out.deviceStatus);
    f.integer("enrollment_review", out.enrollmentReview);
    f.text("enrollment_command_id", out.enrollmentCommandID);
    f.customList("owner_confirmations", out.ownerConfirmations, readOwnerConfirmation);
    f.text("confirmation_id", out.confirmationID);
    f.text("phrase", out.phrase);
    f.integer("expires_in", out.expiresIn);
    f.text("challenge", out.challenge);
    return out;
}

} // namespace

LocalCoreRefusalRisk LocalCoreRefusalRisk::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    ObjectReader r(value, path);
    LocalCoreRefusalRisk out;
    out.level = r.string("level");
    out.reason = r.string("reason");
    out.action = r.string("action");
    return out;
}

LocalCoreResponse LocalCoreResponse::decode(ByteView body, LocalCoreSessionMemo* sessions) {
    auto document = json::parseTakingTexts(body, kLongTexts);
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (!needsNumberTexts(document.value) || !json::mayRoundNumbers(text))
        return read(document.value, nullptr, sessions, &document);
    auto numbers = json::parseKeepingNumberText(text);
    return read(numbers.value, &numbers, sessions, nullptr);
}

LocalCoreResponse LocalCoreResponse::fromJSON(const boost::json::value& value,
                                              const json::NumberTextDocument* texts,
                                              LocalCoreSessionMemo* sessions) {
    return read(value, texts, sessions, nullptr);
}

std::optional<LocalCoreError> LocalCoreResponse::refusal(ByteView body) const {
    if (succeeded)
        return std::nullopt;
    std::string code = error.value_or("Unknown");
    if (!notDispatched.value_or(false))
        return LocalCoreError::host(std::move(code));
    if (code == "ConfirmationRequired" && risk && risk->level == "destructive" &&
        !risk->action.empty()) {
        return LocalCoreError::confirmationRequired(CoreRepoRisk{true, risk->reason, risk->action},
                                                    line);
    }
    if (code == "RepositoryFilterRefused") {
        try {
            return LocalCoreError::repositoryFilterRefused(
                FilterRefusal::fromBody(json::parse(body)).filter);
        } catch (const json::JsonError&) {
            // Without a readable filter name the code alone is worded below.
        }
    }
    return LocalCoreError::refused(std::move(code));
}

} // namespace pelko
