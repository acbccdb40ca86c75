/*
 * Turns the reported state of a provider account into localized text, choosing one wording by a
 * fixed order of checks. The detail line tries the local facts first, then a health code, then the
 * authentication state, and builds a joined line of account facts for a signed-in account. Health
 * codes either have their own words here or are turned into a named host error and worded as that
 * error would be. Nothing is stored between calls: the current time, locale and zone come in as
 * arguments, so the same input gives the same choice of wording.
 */
#include "core-client/account_controllers/core_account_presentation.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "core/text/date_format.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pelko {
namespace {

using platform::localized;
using platform::LocalizedText;
using Authentication = CoreProviderAccountStatus::Authentication;

// A text that other wording of this system also shows has the one key it has there.
constexpr LocalizedText kSigningIn{
    "g.d0fcc81924438c4aec5b", "Signing in",
    "CoreAccountPresentation: detail. An account whose sign-in is under way."};
constexpr LocalizedText kPaused{"g.64afadb21164b3fd4ee3",
                                "Paused · new tasks won’t use this account",
                                "CoreAccountPresentation: detail. An account the owner paused."};
constexpr LocalizedText kNotSignedIn{"g.5b719fe786b5ea92ecb1", "Not signed in",
                                     "CoreAccountPresentation: detail."};
constexpr LocalizedText kIdentityChanged{"g.d0c77f072e5cfd79b719",
                                         "Identity changed · sign in again to verify this account",
                                         "CoreAccountPresentation: detail."};
constexpr LocalizedText kCouldNotCheck{"g.701d2010c744e10beb1f",
                                       "Couldn’t check this account · last saved information shown",
                                       "CoreAccountPresentation: detail."};
constexpr LocalizedText kReconnect{"g.0aae731dc35810bab3b0",
                                   "Sign-in needs attention · reconnect this account",
                                   "CoreAccountPresentation: detail."};
constexpr LocalizedText kBalanceUnknown{
    "g.71d695106072594082cd", "Balance unknown",
    "CoreAccountPresentation: balance. A signed-in account without quota windows."};
constexpr LocalizedText kBalanceStale{
    "g.93077e4900b037ba439f", "Balance needs a new check",
    "CoreAccountPresentation: balance. A quota window is no longer fresh."};
constexpr LocalizedText kLimitReached{
    "g.2f17b1ea1c7ea46c96aa", "Usage limit reached",
    "CoreAccountPresentation: balance. A quota window is exhausted."};
constexpr LocalizedText kSignedIn{"g.73d9b5eea86e07e7365b", "Signed in",
                                  "CoreAccountPresentation: balance."};
constexpr LocalizedText kPaidUsage{
    "g.fbed8d2a0527cccdd959", "Paid usage active at last check",
    "CoreAccountPresentation: detail. The provider reported paid usage when last checked."};
constexpr LocalizedText kLoginUnfinished{"g.829f531d0ccc08e438e2",
                                         "Sign-in didn’t finish. Try again when you’re ready.",
                                         "CoreAccountPresentation: healthWords. Health code 12."};
constexpr LocalizedText kLogoutFailed{"g.98e242bd33a6cdacfffe",
                                      "Your saved sign-in could not be removed. Try again.",
                                      "CoreAccountPresentation: healthWords. Health code 13."};
constexpr LocalizedText kCanceled{"g.5f5ea77df15f7d5404a4", "It was canceled.",
                                  "CoreAccountPresentation: healthWords. Health code 14."};
constexpr LocalizedText kUnverified{
    "g.baa7518f1539b20742fc",
    "Sign-in finished, but this account is not verified yet. Refresh the account or sign in again.",
    "CoreAccountPresentation: signInUnverified."};
constexpr LocalizedText kResetPassed{
    "g.9495f99fccb2c743c0b1", "Reset time passed · availability needs a new check",
    "CoreAccountPresentation: reset. The reported reset time is not in the future."};
constexpr LocalizedText kAPIKey{
    "g.a7dbb8f2393b6e7dec56", "API key",
    "CoreAccountPresentation: codeLabel. The field of a sign-in that takes an API key."};
constexpr LocalizedText kPasteCode{"g.faaf3d63e36e47f4d29d", "Paste the code the page shows",
                                   "CoreAccountPresentation: codeLabel. The field of a sign-in "
                                   "that takes a code from the provider's page."};

constexpr std::string_view kSeparator = " \u00b7 ";
// Six days and not seven, because a time almost a week ahead can fall on today's weekday, and its
// name alone would read as today.
constexpr double kWeekdaySpan = 518'400; // six days, in seconds

// Sums up all quota windows in one phrase, the first check that matches deciding. A window whose
// freshUntil equals now already counts as stale.
std::string balance(const CoreProviderAccountStatus& status, json::Date now) {
    const auto& windows = status.windows;
    if (windows.empty())
        return localized(kBalanceUnknown);
    // Staleness is tested before exhaustion, so one stale window hides an exhausted one: an old
    // reading is not shown as a limit that still holds. Swapping the two checks would change that.
    if (std::any_of(windows.begin(), windows.end(),
                    [&](const CoreProviderQuotaWindow& w) { return w.freshUntil <= now; }))
        return localized(kBalanceStale);
    if (std::any_of(windows.begin(), windows.end(), [](const CoreProviderQuotaWindow& w) {
            return w.capacity == CoreProviderQuotaWindow::Capacity::exhausted;
        }))
        return localized(kLimitReached);
    return localized(kSignedIn);
}

// Joins the known facts with the separator, skipping an empty email or plan. The balance is added
// without a condition, so an account with no email and the plan "Pro" reads "Pro · Signed in" when
// its windows are fresh and not exhausted.
std::string usage(const CoreProviderAccountStatus& status, json::Date now) {
    std::string line;
    auto add = [&](std::string_view part) {
        if (!line.empty())
            line += kSeparator;
        line += part;
    };
    if (!status.email.empty())
        add(status.email);
    if (!status.plan.empty())
        add(status.plan);
    add(balance(status, now));
    if (status.paidUsageActive == true)
        add(localized(kPaidUsage));
    return line;
}

} // namespace

std::string CoreAccountPresentation::detail(const CoreProviderAccountReference& reference,
                                            const std::optional<CoreProviderAccountStatus>& status,
                                            bool signingIn, json::Date now) {
    // Comes before the paused check, so a sign-in under way on a paused account still shows as
    // signing in.
    if (signingIn)
        return localized(kSigningIn);
    if (!reference.enabled)
        return localized(kPaused);
    // A nonzero health code wins over the authentication state, even signedIn. Code 0 falls
    // through to the checks below.
    if (status && status->health && status->health->code != 0)
        return healthWords(*status->health);
    // Must stay ahead of the switch, which reads through the optional.
    if (!status)
        return localized(kNotSignedIn);
    switch (status->authentication) {
    case Authentication::disconnected:
        return localized(kNotSignedIn);
    case Authentication::signedIn:
        return usage(*status, now);
    case Authentication::identityChanged:
        return localized(kIdentityChanged);
    case Authentication::unavailable:
        return localized(kCouldNotCheck);
    case Authentication::reconnectRequired:
        return localized(kReconnect);
    }
    // Reached when the value matches none of the cases above; it then reads like a disconnected
    // account.
    return localized(kNotSignedIn);
}

// Gives no text when the window has no reset time, which differs from a reset time that has
// passed.
std::optional<std::string> CoreAccountPresentation::reset(const CoreProviderQuotaWindow& window,
                                                          json::Date now, const Where& where) {
    if (!window.resetsAt)
        return std::nullopt;
    // Also keeps past dates away from resetTime, where the negative difference would be under the
    // six-day span and an earlier day would be worded as a coming weekday.
    if (*window.resetsAt <= now)
        return localized(kResetPassed);
    return PelkoCopy::resets_f5bb94(resetTime(*window.resetsAt, now, where));
}

std::string CoreAccountPresentation::freshness(const CoreProviderQuotaWindow& window,
                                               json::Date now, const Where& where) {
    const std::string checked = PelkoCopy::checked_e08176(
        text::formatRelative(window.observedAt.unixSeconds(), now.unixSeconds(), where.locale));
    // The same comparison as in balance, so a window called stale there is marked here as well for
    // the same now. The age is kept and wrapped in the longer phrase, not replaced.
    if (window.freshUntil <= now)
        return PelkoCopy::needsANewCheck_864f9c(checked);
    return checked;
}

std::string CoreAccountPresentation::resetTime(json::Date date, json::Date now,
                                               const Where& where) {
    const double at = date.unixSeconds();
    // This compares calendar days in the given zone, not a span of 24 hours: at 23:00, a reset at
    // 01:00 is two hours away but gets a weekday.
    if (text::sameCalendarDay(at, now.unixSeconds(), where.timeZone))
        return text::formatShortTime(at, where.locale, where.timeZone);
    // The limit itself is excluded: on another day, 518,399 seconds ahead gives weekday and time,
    // 518,400 gives month and day. In the skeleton, j stands for the hour in the locale's own 12
    // or 24 hour form, and the locale decides the order of the fields.
    if (date.secondsSinceReference - now.secondsSinceReference < kWeekdaySpan)
        return text::formatSkeleton(at, "EEEjmm", where.locale, where.timeZone);
    return text::formatSkeleton(at, "MMMd", where.locale, where.timeZone);
}

std::string CoreAccountPresentation::healthDetails(const CoreProviderAccountHealth& health,
                                                   const std::optional<std::string>& extra) {
    std::string out;
    bool first = true;
    // Pointers to the optionals avoid copying the texts. The order of this list is the order of
    // the lines.
    for (const auto* part : {&health.reason, &health.providerMessage, &extra}) {
        if (!*part)
            continue;
        // The flag marks that a part was written, which an empty output could not tell: a present
        // but empty reason still takes its line. A reason "A" and an extra "B" without a provider
        // message give "A", a line break and "B"; no parts give an empty text.
        if (!first)
            out += '\n';
        out += **part;
        first = false;
    }
    return out;
}

// Codes 12 to 15 are worded here and the rest are looked up by name. Code 4 becomes
// AccountCredentialBusy and gets that error's words; code 8 has no name and ends in the general
// text that the account couldn't be checked.
std::string CoreAccountPresentation::healthWords(const CoreProviderAccountHealth& health) {
    switch (health.code) {
    case 12:
        return localized(kLoginUnfinished);
    case 13:
        return localized(kLogoutFailed);
    case 14:
        return localized(kCanceled);
    case 15:
        return signInUnverified();
    default:
        break;
    }
    // The exception is built only to be worded and is not thrown to the caller. This keeps the
    // wording of named errors in one place.
    if (const auto name = refusalCode(health.code))
        return CoreErrorWords::words(
            std::make_exception_ptr(LocalCoreError::host(std::string(*name))));
    return localized(kCouldNotCheck);
}

// Names the host error for a code, or nothing for a code outside the table, such as 8 or 12. Codes
// 2 and 9 share a name, so a name can't be turned back into its code. The views point at string
// literals and stay valid after the call. The array size must match the entries: a spare slot
// would be zero-filled, and code 0 would then match an empty name.
std::optional<std::string_view> CoreAccountPresentation::refusalCode(std::uint32_t code) {
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 10> kNames{{
        {1, "ProviderNotReady"},
        {2, "ProviderVersionUnsupported"},
        {3, "ProviderVersionUnavailable"},
        {4, "AccountCredentialBusy"},
        {5, "AccountSecureStorageRequired"},
        {6, "AccountStorage"},
        {7, "ProviderProbeTimeout"},
        {9, "ProviderVersionUnsupported"},
        {10, "AccountIdentityChanged"},
        {11, "AccountReconnectRequired"},
    }};
    for (const auto& [number, name] : kNames)
        if (number == code)
            return name;
    return std::nullopt;
}

// No label means the prompt takes no code, whatever its secretInput says.
std::optional<std::string>
CoreAccountPresentation::codeLabel(const CoreAccountLoginPrompt& prompt) {
    if (!prompt.expectsCode)
        return std::nullopt;
    if (prompt.secretInput == true)
        return localized(kAPIKey);
    return localized(kPasteCode);
}

// Ids are compared exactly, case included.
std::string CoreAccountPresentation::providerName(std::string_view id) {
    if (id == "codex-native" || id == "codex")
        return "Codex";
    if (id == "claude-native" || id == "claude")
        return "Claude Code";
    if (id == "groq-api-key" || id == "groq")
        return "Groq";
    return std::string(id);
}

std::string CoreAccountPresentation::signInUnverified() {
    return localized(kUnverified);
}

} // namespace pelko
