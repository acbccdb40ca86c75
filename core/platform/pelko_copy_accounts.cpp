/*
 * Builds the default names for a numbered account and for a provider's pool, each by formatting
 * one caller-supplied string into a localized sentence.
 */
#include "core/platform/pelko_copy.h"

// The account and pool names of the copy module.

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kAccount{"g.21be104299bfee99813b", "Account %@",
                                 "PelkoCopy: account: the account's number among the provider's "
                                 "accounts, 2 or more, in decimal digits."};
constexpr LocalizedText kAllAccounts{
    "g.aab0ddab8f8866911b2a", "All %@ accounts",
    "PelkoCopy: allAccounts: the provider's display name, such as Claude Code."};

} // namespace

// The number is inserted as text with no range check here, so keeping "1" out is up to the caller.
std::string PelkoCopy::account_21be10(std::string_view number) {
    return platform::localizedFormat(kAccount, {number});
}

std::string PelkoCopy::allAccounts_aab0dd(std::string_view provider) {
    return platform::localizedFormat(kAllAccounts, {provider});
}

} // namespace pelko
