#pragma once

#include "core/conversation/core_conversation_item.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

// One thing on a host that needs the owner. Words that only add detail (`action`, `risk`) are
// read leniently; words the client must understand to act (`kind`, `delivery`) strictly.
struct LocalCoreAttention {
    enum class Kind { question, approval, failed, finished, notify };
    enum class Delivery { loud, quiet, none, pending };
    enum class Action { continueOnAnotherAccount };
    using Clock = std::chrono::system_clock;

    std::optional<Action> action;
    std::optional<std::string> actionLabel;
    std::uint64_t id = 0;
    CoreSessionTarget target;
    Kind kind = Kind::notify;
    std::uint64_t sequence = 0;
    std::optional<std::string> provider;
    std::optional<std::string> project;
    std::optional<std::string> requestID;
    std::optional<std::string> summary;
    std::optional<CoreApprovalRisk::Level> risk;
    std::optional<bool> approvable;
    std::optional<bool> outsideApprovable;
    std::optional<Delivery> delivery;
    std::optional<bool> timeSensitive;
    std::optional<std::string> requestState;
    std::optional<std::string> riskReason;
    std::optional<Clock::time_point> vetoDeadline;

    static bool isNotice(Kind kind) { return kind != Kind::question && kind != Kind::approval; }
    // The host's decision for the request may already have been sent: never approve or deny.
    bool isRequestUncertain() const { return requestState && *requestState == "uncertain"; }

    // `now` anchors the veto deadline. An id or sequence of 0 throws LocalCoreError
    // wrongResponse; everything else malformed throws the JSON layer's error.
    static LocalCoreAttention fromJSON(const boost::json::value& value, const std::string& path,
                                       Clock::time_point now = Clock::now());
    boost::json::object toJSON(Clock::time_point now = Clock::now()) const;

    friend bool operator==(const LocalCoreAttention&, const LocalCoreAttention&) = default;
};

std::string_view rawValue(LocalCoreAttention::Kind kind);
std::string_view rawValue(LocalCoreAttention::Delivery delivery);
std::string_view rawValue(LocalCoreAttention::Action action);
std::string_view rawValue(CoreApprovalRisk::Level level);
std::optional<LocalCoreAttention::Kind> attentionKind(std::string_view raw);
std::optional<LocalCoreAttention::Delivery> attentionDelivery(std::string_view raw);
std::optional<LocalCoreAttention::Action> attentionAction(std::string_view raw);
std::optional<CoreApprovalRisk::Level> approvalRiskLevel(std::string_view raw);

} // namespace pelko
