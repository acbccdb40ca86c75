/*
 * Turns C++ values into the pointers, lengths and integers the native C entries take, calls the
 * entry, and maps the number it writes back to an enum, delay or bool. An answer counts only when
 * the status is PELKO_OK and the number passes the function's own check; otherwise a fixed
 * fallback goes back, so a refusal looks like an ordinary answer to the caller. The functions
 * share no state and can be called in any order. The two device texts are constants that other
 * code joins into its own messages.
 */
#include "core/policy/client_policy.h"

#include "core/native/native_bytes.h"

#include <array>
#include <pelko/client_policy.h>
#include <vector>

namespace pelko {
namespace {

using Policy = CoreClientPolicy;

// Borrowed views: the strings behind them must outlive the native call.
struct SessionWords {
    std::optional<std::string_view> status, last, activity;
};

// The words cross as a pinned list; the entry takes their pairs as separate arguments.
template <class Call> decltype(auto) withSessionWords(const SessionWords& words, Call&& call) {
    const std::array<std::optional<std::string_view>, 3> texts = {words.status, words.last,
                                                                  words.activity};
    // The native call happens inside this callback, while the list exists; only its status leaves.
    // The indexes follow the order of `texts`, so reordering the array would swap the words
    // without a compile error.
    return withNativeByteList(texts, [&](std::span<const pelko_native_bytes> list) {
        return call(list[0], list[1], list[2]);
    });
}

} // namespace

// The tests compare key, default and comment word for word, so an edit here needs the same edit
// there.
const CoreLocalizedText CoreDeviceWords::thisDevice{
    "g.e81868c058fad6dd9954", "this Mac",
    "CoreOnboardingCopy: thisDevice. Every onboarding step's words, in one place "
    "(Docs/Design/Onboarding.md). Apple Watch gets codes from its iPhone, not a camera, so a few "
    "lines change there."};

// The preview error for an unavailable key ends with this sentence, so it has to read well on its
// own after another one.
const CoreLocalizedText CoreDeviceWords::unlockInstruction{
    "g.eafc771cc1d7532db70e", "Unlock this Mac.",
    "CoreDeviceWords: unlockInstruction. What to do when protected local data or the Keychain is "
    "locked away. The words a message uses for the device it is shown on, so copy written once "
    "reads right everywhere: a Mac is never told to \"unlock this device\", the iPhone's "
    "phrasing."};

std::pair<Policy::Group, Policy::Outcome>
CoreClientPolicy::groupAndOutcome(std::string_view status, std::string_view lastStatus,
                                  std::optional<std::string_view> activity,
                                  std::optional<std::int64_t> exitStatus, Need need) {
    pelko_session_summary_out out{};
    const auto result =
        withSessionWords({status, lastStatus, activity}, [&](auto s, auto l, auto a) {
            // A separate flag says whether there is an exit status. An absent one crosses as flag
            // 0 with value 0, which keeps it apart from a real exit 0, sent as flag 1 with value
            // 0.
            return pelko_session_group(s.data, s.length, l.data, l.length, a.data, a.length,
                                       exitStatus ? 1 : 0,
                                       clampTo<std::int32_t>(exitStatus.value_or(0)),
                                       static_cast<std::uint32_t>(need), &out);
        });
    // Both numbers are checked before the casts, since 2 is the last value of either enum. One bad
    // number discards the pair, so a group never comes back with an outcome from another answer.
    if (result != PELKO_OK || out.group > 2 || out.outcome > 2) {
        return {Group::idle, Outcome::live};
    }
    return {static_cast<Group>(out.group), static_cast<Outcome>(out.outcome)};
}

Policy::Activity CoreClientPolicy::activity(std::string_view status, std::string_view lastStatus,
                                            std::optional<std::string_view> activity,
                                            std::optional<std::int64_t> exitStatus, Need need,
                                            bool showEndedTurn) {
    std::uint32_t out = 0;
    // The need fills the low 32 bits and the flag is bit 32. For example, question (1) with
    // showEndedTurn set gives 0x100000001. Need is a 32-bit enum, so it can't spill into the flag.
    const std::uint64_t packed =
        static_cast<std::uint64_t>(need) | (showEndedTurn ? std::uint64_t{1} << 32 : 0);
    const auto result =
        withSessionWords({status, lastStatus, activity}, [&](auto s, auto l, auto a) {
            return pelko_session_activity(
                s.data, s.length, l.data, l.length, a.data, a.length, exitStatus ? 1 : 0,
                clampTo<std::int32_t>(exitStatus.value_or(0)), packed, &out);
        });
    // 6 is `ended`, the last activity; a new enum value needs this bound raised too.
    if (result != PELKO_OK || out > 6)
        return Activity::idle;
    return static_cast<Activity>(out);
}

Policy::ErrorClass CoreClientPolicy::errorClass(std::string_view code) {
    const Bytes copy = toBytes(code);
    std::uint32_t out = 0;
    // The accepted range is 1 (hostBusy) to 15 (decisionUncertain). 0 would mean `other`, which is
    // also the fallback, so leaving it out changes nothing.
    if (pelko_failure_class_entry(copy.data(), static_cast<std::ptrdiff_t>(copy.size()), &out) !=
            PELKO_OK ||
        out < 1 || out > 15) {
        return ErrorClass::other;
    }
    return static_cast<ErrorClass>(out);
}

std::optional<std::chrono::milliseconds>
CoreClientPolicy::receiptRetryDelay(const ReceiptReply& reply, std::uint64_t attempt) {
    pelko_receipt_retry_out out{};
    const std::array<std::optional<std::string_view>, 2> texts = {reply.state, reply.code};
    const auto result = withNativeByteList(texts, [&](std::span<const pelko_native_bytes> list) {
        return pelko_receipt_retry(reply.direct ? 1 : 0, reply.succeeded ? 1 : 0, list[0].data,
                                   list[0].length, list[1].data, list[1].length,
                                   reply.notDispatched ? 1 : 0, clampTo<std::uint32_t>(attempt),
                                   &out);
    });
    // The delay is used only when the entry succeeds and sets retry to 1, so a refusal and a plain
    // "no retry" look the same to the caller.
    if (result != PELKO_OK || out.retry != 1)
        return std::nullopt;
    return std::chrono::milliseconds(out.delay_ms);
}

Policy::AccountState CoreClientPolicy::accountState(bool enabled, std::uint32_t authentication,
                                                    std::span<const Window> windows,
                                                    std::int64_t now) {
    std::vector<pelko_account_window> records;
    // Cutting the count here keeps a longer list from being refused as a whole; windows past the
    // limit are silently ignored.
    const std::size_t count = std::min<std::size_t>(windows.size(), PELKO_ACCOUNT_MAX_WINDOWS);
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        records.push_back({windows[i].observedAt, windows[i].freshUntil, windows[i].capacity, 0});
    }
    std::uint32_t out = 0;
    // With no windows the length is 0 and data() may be null. The largest accepted answer, 8, is
    // signedIn.
    if (pelko_account_state(enabled ? 1 : 0, authentication, records.data(),
                            static_cast<std::ptrdiff_t>(records.size()), now, &out) != PELKO_OK ||
        out > 8) {
        return AccountState::signedOut;
    }
    return static_cast<AccountState>(out);
}

Policy::WindowState CoreClientPolicy::windowState(const Window& window, std::int64_t now) {
    // Only the two times cross, in this order; capacity plays no part in this answer.
    const std::int64_t times[2] = {window.observedAt, window.freshUntil};
    std::uint32_t out = 0;
    if (pelko_window_state(times, now, &out) != PELKO_OK || out > 2)
        return WindowState::notChecked;
    return static_cast<WindowState>(out);
}

bool CoreClientPolicy::isValidDisplayName(std::string_view text) {
    const Bytes copy = toBytes(text);
    std::uint32_t out = 0;
    // Valid needs both a successful call and an answer of exactly 1, so a refused name counts as
    // invalid.
    return pelko_display_name_valid(copy.data(), static_cast<std::ptrdiff_t>(copy.size()), &out) ==
               PELKO_OK &&
           out == 1;
}

} // namespace pelko
