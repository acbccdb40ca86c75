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

// Keys shared with the refusal texts keep those keys.
constexpr LocalizedText kSigningIn{
    "g.3819f5fe5fb7fd2db3bd", "Signing in",
    "CoreAccountPresentation: detail. An account whose sign-in is under way."};
constexpr LocalizedText kPaused{"g.915dfe02915d137813e0",
                                "Paused · new tasks won’t use this account",
                                "CoreAccountPresentation: detail. An account the owner paused."};
constexpr LocalizedText kNotSignedIn{"g.848d80ca32cfdbff7140", "Not signed in",
                                     "CoreAccountPresentation: detail."};
constexpr LocalizedText kIdentityChanged{"g.8138475248bc47697148",
                                         "Identity changed · sign in again to verify this account",
                                         "CoreAccountPresentation: detail."};
constexpr LocalizedText kCouldNotCheck{"g.4386434f5ccc446e75c6",
                                       "Couldn’t check this account · last saved information shown",
                                       "CoreAccountPresentation: detail."};
constexpr LocalizedText kReconnect{"g.40577f0529cf545040bf",
                                   "Sign-in needs attention · reconnect this account",
                                   "CoreAccountPresentation: detail."};
constexpr LocalizedText kBalanceUnknown{
    "g.46b23f41b0ec1b96f0af", "Balance unknown",
    "CoreAccountPresentation: balance. A signed-in account without quota windows."};
constexpr LocalizedText kBalanceStale{
    "g.7709a69d3783f95fbe5b", "Balance needs a new check",
    "CoreAccountPresentation: balance. A quota window is no longer fresh."};
constexpr LocalizedText kLimitReached{
    "g.5a05f6226ca73b79534a", "Usage limit reached",
    "CoreAccountPresentation: balance. A quota window is exhausted."};
constexpr LocalizedText kSignedIn{"g.1b6c524ffb712c93924a", "Signed in",
                                  "CoreAccountPresentation: balance."};
constexpr LocalizedText kPaidUsage{
    "g.e818ec4518e9d4e4c2af", "Paid usage active at last check",
    "CoreAccountPresentation: detail. The provider reported paid usage when last checked."};
constexpr LocalizedText kLoginUnfinished{"g.58332b7ec94e60bed9cd",
                                         "Sign-in didn’t finish. Try again when you’re ready.",
                                         "CoreAccountPresentation: healthWords. Health code 12."};
constexpr LocalizedText kLogoutFailed{"g.8dbf58115da83aaee467",
                                      "Your saved sign-in could not be removed. Try again.",
                                      "CoreAccountPresentation: healthWords. Health code 13."};
constexpr LocalizedText kCanceled{"g.cf6040b7222a2eec73f2", "It was canceled.",
                                  "CoreAccountPresentation: healthWords. Health code 14."};
constexpr LocalizedText kUnverified{
    "g.9b5b484abfd160066c08",
    "Sign-in finished, but this account is not verified yet. Refresh the account or sign in again.",
    "CoreAccountPresentation: signInUnverified."};
constexpr LocalizedText kResetPassed{
    "g.33eb590a3467251d8936", "Reset time passed · availability needs a new check",
    "CoreAccountPresentation: reset. The reported reset time is not in the future."};
constexpr LocalizedText kAPIKey{
    "g.cf678cab87dc1f7d1b95", "API key",
    "CoreAccountPresentation: codeLabel. The field of a sign-in that takes an API key."};
constexpr LocalizedText kPasteCode{"g.99e5cbcb4b592ba062e2", "Paste the code the page shows",
                                   "CoreAccountPresentation: codeLabel. The field of a sign-in "
                                   "that takes a code from the provider's page."};

constexpr std::string_view kSeparator = " \u00b7 ";
constexpr double kWeekdaySpan = 518'400; // six days, in seconds

std::string balance(const CoreProviderAccountStatus& status, json::Date now) {
    const auto& windows = status.windows;
    if (windows.empty())
        return localized(kBalanceUnknown);
    if (std::any_of(windows.begin(), windows.end(),
                    [&](const CoreProviderQuotaWindow& w) { return w.freshUntil <= now; }))
        return localized(kBalanceStale);
    if (std::any_of(windows.begin(), windows.end(), [](const CoreProviderQuotaWindow& w) {
            return w.capacity == CoreProviderQuotaWindow::Capacity::exhausted;
        }))
        return localized(kLimitReached);
    return localized(kSignedIn);
}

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
    if (signingIn)
        return localized(kSigningIn);
    if (!reference.enabled)
        return localized(kPaused);
    if (status && status->health && status->health->code != 0)
        return healthWords(*status->health);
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
    return localized(kNotSignedIn);
}

std::optional<std::string> CoreAccountPresentation::reset(const CoreProviderQuotaWindow& window,
                                                          json::Date now, const Where& where) {
    if (!window.resetsAt)
        return std::nullopt;
    if (*window.resetsAt <= now)
        return localized(kResetPassed);
    return PelkoCopy::resets_f5bb94(resetTime(*window.resetsAt, now, where));
}

std::string CoreAccountPresentation::freshness(const CoreProviderQuotaWindow& window,
                                               json::Date now, const Where& where) {
    const std::string checked = PelkoCopy::checked_e08176(
        text::formatRelative(window.observedAt.unixSeconds(), now.unixSeconds(), where.locale));
    if (window.freshUntil <= now)
        return PelkoCopy::needsANewCheck_864f9c(checked);
    return checked;
}

std::string CoreAccountPresentation::resetTime(json::Date date, json::Date now,
                                               const Where& where) {
    const double at = date.unixSeconds();
    if (text::sameCalendarDay(at, now.unixSeconds(), where.timeZone))
        return text::formatShortTime(at, where.locale, where.timeZone);
    if (date.secondsSinceReference - now.secondsSinceReference < kWeekdaySpan)
        return text::formatSkeleton(at, "EEEjmm", where.locale, where.timeZone);
    return text::formatSkeleton(at, "MMMd", where.locale, where.timeZone);
}

std::string CoreAccountPresentation::healthDetails(const CoreProviderAccountHealth& health,
                                                   const std::optional<std::string>& extra) {
    std::string out;
    bool first = true;
    for (const auto* part : {&health.reason, &health.providerMessage, &extra}) {
        if (!*part)
            continue;
        if (!first)
            out += '\n';
        out += **part;
        first = false;
    }
    return out;
}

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
    if (const auto name = refusalCode(health.code))
        return CoreErrorWords::words(
            std::make_exception_ptr(LocalCoreError::host(std::string(*name))));
    return localized(kCouldNotCheck);
}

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

std::optional<std::string>
CoreAccountPresentation::codeLabel(const CoreAccountLoginPrompt& prompt) {
    if (!prompt.expectsCode)
        return std::nullopt;
    if (prompt.secretInput == true)
        return localized(kAPIKey);
    return localized(kPasteCode);
}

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
