#pragma once

// The short texts the accounts views show for what a host reports of one account: the row's
// detail line, a quota window's reset and checked lines, health words and details, the label of
// a sign-in prompt's code field and provider names. Display only: no decision is made from them.
// Dates are worded in the current locale and time zone unless a caller names others.

#include "core/provider_accounts/provider_account_configuration.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreAccountPresentation {
    CoreAccountPresentation() = delete;

    // Where dates are worded; empty texts are the current locale and zone.
    struct Where {
        std::string locale;
        std::string timeZone;
    };

    static std::string detail(const CoreProviderAccountReference& reference,
                              const std::optional<CoreProviderAccountStatus>& status,
                              bool signingIn, json::Date now = json::Date::now());
    static std::optional<std::string> reset(const CoreProviderQuotaWindow& window, json::Date now,
                                            const Where& where = {});
    static std::string freshness(const CoreProviderQuotaWindow& window, json::Date now,
                                 const Where& where = {});
    // The time alone on the same day, weekday and time within six days, else month and day.
    static std::string resetTime(json::Date date, json::Date now, const Where& where = {});
    // The reason, the provider's message and `extra`, those present, one per line.
    static std::string healthDetails(const CoreProviderAccountHealth& health,
                                     const std::optional<std::string>& extra);
    // For a health record whose code is not 0.
    static std::string healthWords(const CoreProviderAccountHealth& health);
    static std::optional<std::string_view> refusalCode(std::uint32_t code);
    static std::optional<std::string> codeLabel(const CoreAccountLoginPrompt& prompt);
    // By adapter id or provider id; any other id unchanged.
    static std::string providerName(std::string_view id);
    static std::string signInUnverified();
};

} // namespace pelko
