/*
 * Converts an attention item between its JSON form and the client's record, using one name table
 * per enum for both directions so that reading and writing agree. The veto time is the field that
 * changes its nature on the way: JSON carries the seconds left, the record holds a deadline, and
 * both conversions take the moment to count from as `now`. Text outside the tables for action and
 * risk is dropped, while an item with a zero id or sequence is refused.
 */
#include "core-client/protocol/local_core_attention.h"

#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

namespace pelko {
namespace {

using Kind = LocalCoreAttention::Kind;
using Delivery = LocalCoreAttention::Delivery;
using Action = LocalCoreAttention::Action;
using Level = CoreApprovalRisk::Level;

// The number in the type counts the rows, so a new kind needs a row here and a higher count.
// `rawValue`, `attentionKind` and `fromJSON` all read this table, so one row serves them all.
constexpr EnumNames<Kind, 5> kKinds{{
    {Kind::question, "question"},
    {Kind::approval, "approval"},
    {Kind::failed, "failed"},
    {Kind::finished, "finished"},
    {Kind::notify, "notify"},
}};

constexpr EnumNames<Delivery, 4> kDeliveries{{
    {Delivery::loud, "loud"},
    {Delivery::quiet, "quiet"},
    {Delivery::none, "none"},
    {Delivery::pending, "pending"},
}};

constexpr EnumNames<Action, 1> kActions{{
    {Action::continueOnAnotherAccount, "continue_on_another_account"},
}};

constexpr EnumNames<Level, 2> kLevels{{
    {Level::normal, "normal"},
    {Level::destructive, "destructive"},
}};

} // namespace

std::string_view rawValue(Kind kind) {
    return enumName(kind, kKinds);
}
std::string_view rawValue(Delivery delivery) {
    return enumName(delivery, kDeliveries);
}
std::string_view rawValue(Action action) {
    return enumName(action, kActions);
}
std::string_view rawValue(Level level) {
    return enumName(level, kLevels);
}
std::optional<Kind> attentionKind(std::string_view raw) {
    return enumFromName(raw, kKinds);
}
std::optional<Delivery> attentionDelivery(std::string_view raw) {
    return enumFromName(raw, kDeliveries);
}
std::optional<Action> attentionAction(std::string_view raw) {
    return enumFromName(raw, kActions);
}
std::optional<Level> approvalRiskLevel(std::string_view raw) {
    return enumFromName(raw, kLevels);
}

LocalCoreAttention LocalCoreAttention::fromJSON(const boost::json::value& value,
                                                const std::string& path, Clock::time_point now) {
    json::ObjectReader r(value, path);
    LocalCoreAttention out;
    out.id = r.integer<std::uint64_t>("id");
    out.target = decodeSessionTarget(r.value("target"), r.pathOf("target"));
    // An action text without a row in `kActions` leaves the field empty and the item is kept, so a
    // host may name actions this client does not know. The label is read separately and survives.
    if (auto action = r.optionalString("action"))
        out.action = attentionAction(*action);
    out.actionLabel = r.optionalString("action_label");
    out.kind = r.raw("kind", kKinds);
    out.sequence = r.integer<std::uint64_t>("sequence");
    out.provider = r.optionalString("provider");
    out.project = r.optionalString("project");
    out.requestID = r.optionalString("provider_request_id");
    out.riskReason = r.optionalString("risk_reason");
    if (auto seconds = r.optionalInteger<std::uint16_t>("veto_seconds_remaining")) {
        // The remaining time is fixed as a point in time, so it doesn't go stale while the item is
        // held: 30 seconds read at 12:00:00 become a deadline of 12:00:30. The 16-bit read limits
        // the value to 65535 seconds.
        out.vetoDeadline = now + std::chrono::seconds(*seconds);
    }
    out.summary = r.optionalString("summary");
    // Handled like the action: an unknown level leaves `risk` empty, and `riskReason` still holds
    // the host's explanation.
    if (auto risk = r.optionalString("risk"))
        out.risk = approvalRiskLevel(*risk);
    out.approvable = r.optionalBoolean("approvable");
    out.outsideApprovable = r.optionalBoolean("outside_approvable");
    out.delivery = r.optionalRaw("delivery", kDeliveries);
    out.timeSensitive = r.optionalBoolean("time_sensitive");
    out.requestState = r.optionalString("request_state");
    // Zero is never a host's id or sequence: such an item cannot be acknowledged or ordered.
    if (out.id == 0 || out.sequence == 0)
        throw LocalCoreError::wrongResponse();
    return out;
}

// The result depends on `now` when a deadline is set: the same item written ten seconds later
// carries ten seconds less. Text dropped while reading, such as an unknown action, is not written
// back.
boost::json::object LocalCoreAttention::toJSON(Clock::time_point now) const {
    boost::json::object o;
    o["id"] = id;
    o["target"] = encodeSessionTarget(target);
    json::setIfPresent(o, "action", action, [](const auto& v) { return rawValue(v); });
    json::setIfPresent(o, "action_label", actionLabel);
    o["kind"] = rawValue(kind);
    o["sequence"] = sequence;
    json::setIfPresent(o, "provider", provider);
    json::setIfPresent(o, "project", project);
    json::setIfPresent(o, "provider_request_id", requestID);
    json::setIfPresent(o, "risk_reason", riskReason);
    if (vetoDeadline) {
        std::int64_t seconds = 0;
        // A deadline that has passed keeps the initial 0, so the number is never negative. The key
        // is still written, which tells an expired veto from an item that never had one.
        if (*vetoDeadline > now) {
            // Rounding up keeps a running veto from being written as expired: 0.2 seconds left
            // become 1, and 29.2 become 30.
            auto remaining = std::chrono::ceil<std::chrono::seconds>(*vetoDeadline - now);
            // The cap is the largest value the 16-bit read in `fromJSON` can take, so a distant
            // deadline is shortened to 65535 seconds and the output can still be read back.
            seconds = std::min<std::int64_t>(remaining.count(), 65535);
        }
        o["veto_seconds_remaining"] = seconds;
    }
    json::setIfPresent(o, "summary", summary);
    json::setIfPresent(o, "risk", risk, [](const auto& v) { return rawValue(v); });
    json::setIfPresent(o, "approvable", approvable);
    json::setIfPresent(o, "outside_approvable", outsideApprovable);
    json::setIfPresent(o, "delivery", delivery, [](const auto& v) { return rawValue(v); });
    json::setIfPresent(o, "time_sensitive", timeSensitive);
    json::setIfPresent(o, "request_state", requestState);
    return o;
}

} // namespace pelko
