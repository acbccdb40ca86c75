// The request dispatch, the command ledger and the host's own reads.

#include "host-standin/daemon/standin_host.h"

#include "core-client/protocol/local_core_target.h"
#include "core/base/error.h"
#include "core/bytes/byte_helpers.h"
#include "core/command/core_command.h"
#include "core/files/atomic_file.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <sys/utsname.h>

namespace pelko::standin {
namespace {

// The build writes the same version and build into the payload manifest.
constexpr std::string_view kVersion = PELKO_STANDIN_VERSION;
constexpr std::uint32_t kBuild = PELKO_STANDIN_BUILD;
constexpr std::uint32_t kProtocol = 1;
constexpr std::int64_t kLongestReceiptWait = 3'000;
// The longest command id a command takes, and so the longest a receipt can be asked for by.
constexpr std::size_t kLongestCommandID = 64;
// A command's receipt answers its repeats and receipt requests for a week, far past the last
// retry a client makes, and the newest ones only: so many that no person's use reaches them, few
// enough that the state stays small whatever a peer sends.
constexpr std::int64_t kReceiptSeconds = 7 * 24 * 3600;
constexpr std::size_t kMostReceipts = 4096;
// When a receipt was stored; a member of the stored receipt only, never of a reply.
constexpr std::string_view kRecordedAt = "recorded_at";

// When `receipt` was stored; 0 (older than any) for one stored before receipts said so.
std::int64_t recordedAt(const boost::json::object& receipt) {
    const auto* at = receipt.if_contains(kRecordedAt);
    return at && at->is_int64() ? at->as_int64() : 0;
}

// A stored receipt as its command's reply.
boost::json::object receiptReply(boost::json::object receipt) {
    receipt.erase(kRecordedAt);
    return receipt;
}

// Drops the `count` oldest receipts.
void dropOldestReceipts(std::map<std::string, boost::json::object>& receipts, std::size_t count) {
    std::vector<std::pair<std::int64_t, std::string>> ages;
    ages.reserve(receipts.size());
    for (const auto& [id, receipt] : receipts)
        ages.emplace_back(recordedAt(receipt), id);
    count = std::min(count, ages.size());
    std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(count), ages.end());
    for (std::size_t i = 0; i < count; ++i)
        receipts.erase(ages[i].second);
}

// Drops the invitations `gone` names once they are a quarter of the list or more: a list that
// shrinks is recorded whole, so it shrinks seldom and by much.
template <class Gone> bool dropInvitations(std::vector<StandinInvitation>& invitations, Gone gone) {
    const auto count =
        static_cast<std::size_t>(std::count_if(invitations.begin(), invitations.end(), gone));
    if (count == 0 || count * 4 < invitations.size())
        return false;
    std::erase_if(invitations, gone);
    return true;
}

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The client's version range for `key` holds `version`; a missing block is read as no range.
bool offersVersion(const boost::json::object& compatibility, std::string_view key,
                   std::int64_t version) {
    const auto* range = compatibility.if_contains(key);
    if (!range || !range->is_object())
        return false;
    const auto* min = range->as_object().if_contains("min");
    const auto* max = range->as_object().if_contains("max");
    if (!min || !max || !min->is_int64() || !max->is_int64())
        return false;
    return min->as_int64() <= version && version <= max->as_int64();
}

// A method of the protocol's vocabulary that is a command; names outside it are none.
bool isCommand(std::string_view op) {
    try {
        return CoreCommand::isKnownOperation(op);
    } catch (const pelko::Error&) {
        return false;
    }
}

std::string systemRelease() {
    utsname names{};
    if (::uname(&names) != 0)
        return "unknown";
    return names.release;
}

} // namespace

StandinHost::StandinHost(DaemonOptions options, std::optional<StandinStateFile> file, Clock clock,
                         std::optional<StandinHooks> hooks)
    : options_(std::move(options)),
      store_(file ? std::make_unique<StandinStateStore>(std::move(*file)) : nullptr),
      clock_(clock ? std::move(clock) : Clock(systemSeconds)),
      state_(store_ ? store_->saved() : StandinState::fresh()), hooks_(std::move(hooks)) {
    configureRelay();
}

std::string StandinHost::hostHex() const {
    return coreHexString(ByteView(state_.host.data(), state_.host.size()));
}

void StandinHost::save() {
    if (!store_)
        return;
    forgetExpired();
    for (bool roomMade = false;; roomMade = true) {
        try {
            store_->commit(state_);
            return;
        } catch (const StandinStorageFailure& failure) {
            if (failure.uncertain())
                throw Refusal(failure.code(), {}, Refusal::Outcome::uncertain);
            // A state at its limit still takes a change once the oldest of what it need not
            // keep makes room for it.
            if (failure.overLimit() && !roomMade && makeRoom())
                continue;
            // A change the disk did not take is not kept in memory either: the host goes on as
            // it would after a restart, and the request is refused with nothing applied.
            state_ = store_->saved();
            throw Refusal(failure.code());
        }
    }
}

void StandinHost::forgetExpired() {
    const std::int64_t t = now();
    const auto expired = [t](const StandinInvitation& i) { return i.expiresAt <= t; };
    dropInvitations(state_.invitations, expired);
    if (state_.candidate)
        dropInvitations(state_.candidate->invitations, expired);
    std::erase_if(state_.receipts, [t](const auto& receipt) {
        const std::int64_t at = recordedAt(receipt.second);
        return at != 0 && at + kReceiptSeconds <= t;
    });
    if (state_.receipts.size() > kMostReceipts)
        dropOldestReceipts(state_.receipts, state_.receipts.size() - kMostReceipts);
}

bool StandinHost::makeRoom() {
    const std::int64_t t = now();
    const auto closed = [t](const StandinInvitation& i) {
        return i.consumed || i.revoked || i.expiresAt <= t;
    };
    bool made = false;
    for (auto* invitations :
         {&state_.invitations, state_.candidate ? &state_.candidate->invitations : nullptr})
        if (invitations)
            made |= std::erase_if(*invitations, closed) > 0;
    // The older half of the receipts, never the newest (the command being saved may be its).
    if (state_.receipts.size() > 1) {
        dropOldestReceipts(state_.receipts, state_.receipts.size() / 2);
        made = true;
    }
    return made;
}

StandinHost::Answer StandinHost::answer(ByteView frame, StandinConnection& connection) {
    StandinIncoming incoming = readIncoming(frame);
    if (incoming.close)
        return {};
    if (incoming.refusal)
        return {std::move(incoming.refusal), {}};
    const StandinRequest& request = *incoming.request;
    HookAction action;
    if (hooks_) {
        try {
            action = hooks_->before(*this, request);
        } catch (const Refusal& refusal) {
            return {refusalReply(request, refusal), {}};
        }
        if (action.kind != HookAction::Kind::answer)
            return {std::nullopt, action};
    }
    return {answer(request, connection), action};
}

LocalCoreFrame StandinHost::answer(const StandinRequest& request, StandinConnection& connection) {
    try {
        answerDueDeviceCode();
        LocalCoreFrame reply = okReply(request, dispatch(request, connection));
        // An answer no frame can carry (a listing grown past it) is refused in words the client
        // shows, not dropped with the connection; a command's may have been applied.
        if (reply.body.size() > LocalCoreFrame::kMaxBodyLength)
            return refusalReply(request,
                                Refusal("ResponseTooLarge", {},
                                        isCommand(request.op) ? Refusal::Outcome::uncertain
                                                              : Refusal::Outcome::notDispatched));
        return reply;
    } catch (const Refusal& refusal) {
        return refusalReply(request, refusal);
    } catch (...) {
        // A value of the right type the records still refuse (a bad hexadecimal key, say).
        return refusalReply(request, Refusal("InvalidRequest"));
    }
}

StandinHost::Fields StandinHost::dispatch(const StandinRequest& request,
                                          StandinConnection& connection) {
    if (connection.device)
        return dispatchDevice(request, connection);
    const std::string& op = request.op;
    if (request.body.contains("trust_generation"))
        return underCandidate(request, connection);
    if (op == "hello")
        return hello(request);
    if (op == "owner.app.prove")
        return proveOwnerApp(request, connection);
    if (op == "owner.confirmation.wait")
        return waitForOwner(request);
    if (op == "owner.confirmation.list")
        return listOwnerConfirmations(request, connection);
    if (op == "owner.confirmation.confirm")
        return confirmOwner(request, connection);
    if (op == "owner.confirmation.decline")
        return declineOwner(request, connection);
    if (op == "host.identity")
        return identity();
    if (op == "host.status")
        return status();
    if (op == "host.catalog")
        return catalog();
    if (op == "host.provider")
        return provider(request);
    if (op == "host.models")
        return models(request);
    if (op == "session.list")
        return sessionList();
    if (op == "command.receipt")
        return receipt(request);
    if (op == "device.list")
        return deviceList();
    if (op == "relay.status")
        return relayStatus();
    if (op == "host.accounts.read" || op == "host.accounts.refresh")
        return accountsSnapshot();
    if (op == "host.accounts.route")
        return accountRoutes(request);
    if (isCommand(op))
        return command(request, connection);
    throw Refusal("UnsupportedMethod");
}

// ---- Commands ---------------------------------------------------------------------------------

StandinHost::Fields StandinHost::command(const StandinRequest& request,
                                         const StandinConnection& connection) {
    const std::string commandID = request.text("command_id").value_or(request.id);
    if (commandID.empty() || commandID.size() > kLongestCommandID)
        throw Refusal("InvalidRequest");
    static constexpr std::string_view kAdministration[] = {
        "device.invite",        "device.approve",  "device.revoke",
        "device.invite.revoke", "relay.enable_v2", "relay.retire_legacy"};
    if ((request.op == "relay.enable_v2" || request.op == "relay.retire_legacy") &&
        !connection.local)
        throw Refusal("LocalAdminRequired");
    if (std::find(std::begin(kAdministration), std::end(kAdministration), request.op) !=
        std::end(kAdministration))
        requireOwnerProof(request, connection);
    if (auto found = state_.receipts.find(commandID); found != state_.receipts.end())
        return receiptReply(found->second);
    Fields fields = connection.device ? enrollConnectedDevice(request, connection, commandID)
                                      : apply(request, commandID);
    fields["command_id"] = commandID;
    // A login the host answers itself is under way until it ends (standin_accounts.cpp).
    fields["state"] = state_.login && state_.login->command == commandID ? "pending" : "dispatched";
    fields["bytes_written"] = 0;
    Fields stored = fields;
    stored[kRecordedAt] = now();
    state_.receipts[commandID] = std::move(stored);
    save();
    return fields;
}

// Under "--owner-proof required" the owner's administration comes from the proven owner's
// application or carries the owner's confirmation value; the stand-in serves only its own user,
// so a value of the right form is the owner's.
void StandinHost::requireOwnerProof(const StandinRequest& request,
                                    const StandinConnection& connection) const {
    if (connection.ownerApp || !options_.policy || options_.policy->ownerProof != "required")
        return;
    const std::optional<std::string> value = request.text("owner_confirmation");
    const bool wellFormed =
        value && value->size() == 32 && std::all_of(value->begin(), value->end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    if (!wellFormed)
        throw Refusal("OwnerProofRequired");
    takeOwnerConfirmation(*value, request, connection);
}

StandinHost::Fields StandinHost::apply(const StandinRequest& request,
                                       const std::string& commandID) {
    const std::string& op = request.op;
    if (request.body.contains("trust_generation"))
        return applyUnderCandidate(request);
    if (op == "device.invite")
        return invite(request);
    if (op == "device.approve")
        return approve(request, state_.devices);
    if (op == "device.revoke")
        return revoke(request, state_.devices);
    if (op == "device.invite.revoke")
        return revokeInvitation(request, state_.invitations);
    if (op == "relay.enable_v2")
        return enableUpgradedRelay(commandID);
    if (op == "relay.retire_legacy")
        return retireLegacyRelay(commandID);
    if (op == "host.accounts.configure")
        return configureAccounts(request);
    if (op.starts_with("host.accounts."))
        return accountAction(request, commandID);
    throw Refusal("UnsupportedMethod");
}

std::string StandinHost::receiptCommandID(const StandinRequest& request) {
    std::string commandID = request.requiredText("command_id");
    // No command could have taken a longer id, and a reply never repeats more than a request's
    // id may hold.
    if (commandID.size() > kLongestCommandID)
        throw Refusal("InvalidRequest");
    return commandID;
}

StandinHost::Fields StandinHost::receipt(const StandinRequest& request) const {
    const std::string commandID = receiptCommandID(request);
    if (const auto wait = request.integer("wait_ms");
        wait && (*wait < 0 || *wait > kLongestReceiptWait))
        throw Refusal("InvalidRequest");
    auto found = state_.receipts.find(commandID);
    if (found == state_.receipts.end())
        return {{"command_id", commandID}, {"state", "not_found"}};
    Fields fields;
    for (std::string_view key : {"command_id", "state", "bytes_written"})
        if (const auto* value = found->second.if_contains(key))
            fields[key] = *value;
    return fields;
}

// ---- Host reads -------------------------------------------------------------------------------

StandinHost::Fields StandinHost::hello(const StandinRequest& request) const {
    const auto* compatibility = request.body.if_contains("compatibility");
    if (compatibility) {
        if (!compatibility->is_object())
            throw Refusal("InvalidRequest");
        const auto& block = compatibility->as_object();
        if (!offersVersion(block, "protocol", kProtocol))
            throw Refusal("IncompatibleProtocol");
    }
    Fields negotiated;
    negotiated["protocol"] = kProtocol;
    negotiated["encoding"] = "json_control_binary_terminal";
    negotiated["terminal_frame_version"] =
        compatibility && offersVersion(compatibility->as_object(), "terminal_frames", 5) ? 5 : 4;
    negotiated["envelope_version"] = 1;
    negotiated["max_request_bytes"] = kMaxRequestBytes;
    return {
        {"host", hostHex()},
        {"host_name", state_.hostName},
        {"version", kVersion},
        {"host_build", kBuild},
        {"release_protocol", kProtocol},
        {"capabilities", boost::json::array{"relay_reader_liveness_v1"}},
        {"protocol", kProtocol},
        {"negotiated", std::move(negotiated)},
    };
}

StandinHost::Fields StandinHost::identity() const {
    Fields fields{{"host", hostHex()}, {"host_public_key", coreHexString(state_.publicKey)}};
    if (auto relay = preferredRelay())
        fields["relay"] = std::move(*relay);
    return fields;
}

StandinHost::Fields StandinHost::status() const {
    return {
        {"host", hostHex()},
        {"name", state_.hostName},
        {"version", kVersion},
        {"build", kBuild},
        {"protocol", kProtocol},
        {"os", {{"name", "Linux"}, {"version", systemRelease()}}},
        {"hardware", {{"kind", "linux_desktop"}, {"model", "stand-in"}}},
        {"paused", false},
        {"storage", {{"database_bytes", 0}, {"history_bytes", 0}, {"file_bytes", 0}}},
        {"update", {{"can_self_update", false}, {"method", "copy_command"}}},
        {"running_sessions", runningSessions_},
    };
}

namespace {

// The one installation the stand-in offers: a plain terminal.
boost::json::object terminalInstallation() {
    return {
        {"id", "terminal"},
        {"provider", "terminal"},
        {"executable_name", "sh"},
        {"arguments", boost::json::array{}},
        {"executable", "/bin/sh"},
        {"state", "ready"},
        {"permission_modes", boost::json::array{}},
        {"action", "Ready"},
    };
}

} // namespace

StandinHost::Fields StandinHost::catalog() const {
    const char* home = std::getenv("HOME");
    return {{"host", hostHex()},
            {"home", home && *home == '/' ? home : "/"},
            {"providers", boost::json::array{terminalInstallation()}}};
}

StandinHost::Fields StandinHost::provider(const StandinRequest& request) const {
    if (request.requiredText("name") != "terminal")
        throw Refusal("ProviderNotReady");
    return {{"host", hostHex()}, {"installation", terminalInstallation()}};
}

// A terminal has no model catalog to offer; no other provider is installed.
StandinHost::Fields StandinHost::models(const StandinRequest& request) const {
    if (request.requiredText("name") != "terminal")
        throw Refusal("ModelCatalogUnsupported");
    return {{"host", hostHex()}, {"models", boost::json::array{}}};
}

StandinHost::Fields StandinHost::sessionList() const {
    boost::json::array sessions;
    for (std::size_t i = 0; i < runningSessions_; ++i) {
        // Stable per index, so repeated listings name the same sessions.
        std::array<std::uint8_t, 16> session{};
        session[15] = static_cast<std::uint8_t>(i + 1);
        std::array<std::uint8_t, 16> incarnation = session;
        incarnation[0] = 1;
        const CoreSessionTarget target(CoreIdentity(state_.host), CoreIdentity(session),
                                       CoreIdentity(incarnation));
        sessions.push_back({
            {"target", LocalCoreTarget(target).toJSON()},
            {"provider", "terminal"},
            {"project", "/"},
            {"state", "running"},
            {"cursor", 0},
        });
    }
    return {{"host", hostHex()}, {"sessions", std::move(sessions)}};
}

} // namespace pelko::standin
