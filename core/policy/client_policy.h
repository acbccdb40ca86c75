#pragma once

// The decisions every client makes alike, answered by the native core. None of these throws:
// on a refusal each returns the fallback it names.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pelko {

struct CoreClientPolicy {
    enum class Group : std::uint32_t { needsYou, working, idle };
    enum class Outcome : std::uint32_t { live, ended, failed };
    enum class Need : std::uint32_t { none, question, approval };
    enum class ErrorClass : std::uint32_t {
        other,
        hostBusy,
        timeout,
        permission,
        notFound,
        notInstalled,
        signIn,
        invalid,
        stale,
        lineLimit,
        inputLimit,
        sessionEnded,
        sessionBusy,
        version,
        confirmation,
        decisionUncertain,
    };
    enum class AccountState : std::uint32_t {
        paused,
        signedOut,
        identityChanged,
        checkFailed,
        needsAttention,
        balanceUnknown,
        needsCheck,
        limited,
        signedIn,
    };
    enum class WindowState : std::uint32_t { notChecked, needsCheck, fresh };
    enum class Activity : std::uint32_t {
        idle,
        running,
        waiting,
        finished,
        failed,
        interrupted,
        ended,
    };

    // One quota window; times on any one clock, observedAt <= 0 meaning never observed.
    struct Window {
        std::int64_t observedAt = 0;
        std::int64_t freshUntil = 0;
        std::uint32_t capacity = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    struct ReceiptReply {
        bool direct = false;
        bool succeeded = false;
        std::string state;
        std::string code;
        bool notDispatched = false;
    };

    // Fallback (idle, live).
    static std::pair<Group, Outcome> groupAndOutcome(std::string_view status,
                                                     std::string_view lastStatus,
                                                     std::optional<std::string_view> activity,
                                                     std::optional<std::int64_t> exitStatus,
                                                     Need need);
    // Fallback idle.
    static Activity activity(std::string_view status, std::string_view lastStatus,
                             std::optional<std::string_view> activity,
                             std::optional<std::int64_t> exitStatus, Need need, bool showEndedTurn);
    // Fallback other.
    static ErrorClass errorClass(std::string_view code);
    // nullopt for no retry (and on a refusal).
    static std::optional<std::chrono::milliseconds> receiptRetryDelay(const ReceiptReply& reply,
                                                                      std::uint64_t attempt);
    // Only the first 32 windows are considered. Fallback signedOut.
    static AccountState accountState(bool enabled, std::uint32_t authentication,
                                     std::span<const Window> windows, std::int64_t now);
    // Fallback notChecked.
    static WindowState windowState(const Window& window, std::int64_t now);
    // Fallback false.
    static bool isValidDisplayName(std::string_view text);
};

// A text of the strings table: its key, English default and translator comment.
struct CoreLocalizedText {
    std::string_view key;
    std::string_view defaultValue;
    std::string_view comment;
    // The lookup is the strings table's; without one the English default stands.
    std::string_view text() const { return defaultValue; }
};

struct CoreDeviceWords {
    // The short name of this computer (the onboarding copy's `thisDevice`).
    static const CoreLocalizedText thisDevice;
    static const CoreLocalizedText unlockInstruction;
};

} // namespace pelko
