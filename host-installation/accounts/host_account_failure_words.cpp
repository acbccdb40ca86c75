/*
 * Turns an error of the local host client into one localized sentence for the accounts controller.
 * Errors in the two cases that carry a refusal code are told apart by exact code, the rest by
 * their case alone. failure() holds the full mapping; the two sign-in rules pass it only a few
 * listed codes and otherwise fall back to a text of their own phase. Five sentences are kept as
 * function-local statics and handed out by reference, while the others are looked up on each call.
 */
#include "host-installation/accounts/host_account_failure_words.h"

#include "core/platform/strings_table.h"

#include <string_view>

namespace pelko {
namespace {

using platform::LocalizedText;
using Case = LocalCoreError::Case;

// clang-format off
constexpr LocalizedText kSignInFailed{"g.829f531d0ccc08e438e2", "Sign-in didn’t finish. Try again when you’re ready.", "HostAccountsController: signInFailed."};
constexpr LocalizedText kSignInUnconfirmed{"g.9d20b6f4192e1fbfa63e", "Pelko couldn’t confirm the sign-in. The account below shows what this Mac knows.", "HostAccountsController: signInUnconfirmed."};
constexpr LocalizedText kSignInRefreshUnconfirmed{"g.6f0a5eb6db1c4cf37a84", "Sign-in completed, but Pelko couldn’t refresh this account. Choose Refresh account to check again.", "HostAccountsController: signInRefreshUnconfirmed."};
constexpr LocalizedText kSaveUnconfirmed{"g.2172df210eb35eda7dc3", "Pelko couldn’t confirm the change. The list below is what this Mac has saved.", "HostAccountsController: saveUnconfirmed."};
constexpr LocalizedText kChanged{"g.27069eb26e7a218c935f", "Accounts changed elsewhere on this Mac. Review the list and try again.", "HostAccountsController: changed."};

constexpr LocalizedText kLoginBusy{"g.837f73d98af9c07fa39d", "Another sign-in is still open. Finish it first.", "HostAccountsController: failure."};
constexpr LocalizedText kNotReady{"g.dff18f98cc366cb972e0", "Install this agent on this Mac first.", "HostAccountsController: failure."};
// The same sentence already has a key among the host refusal texts; it keeps that one.
constexpr LocalizedText kVersionUnsupported{"g.1b8717c7d09beb62fb14", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh the account.", "HostAccountsController: failure."};
constexpr LocalizedText kAccountBusy{"g.41d43b07d6d0c6249b29", "A session is using this account. Stop it, then sign in again.", "HostAccountsController: failure."};
constexpr LocalizedText kSaidNo{"g.0c1bc21d25f8f1b7d616", "Pelko Host said no. Nothing was changed.", "HostAccountsController: failure."};
constexpr LocalizedText kNotAnswering{"g.8b8b02c71e0ee2837992", "Pelko Host isn’t answering. Nothing was changed.", "HostAccountsController: failure."};
// clang-format on

// Codes worded by the local host client itself.
constexpr std::string_view kClientWorded[] = {
    "ProviderProbeTimeout",
    "ProviderProbeFailed",
    "ProviderProbeOutputLimit",
    "AccountInUse",
    "AccountCredentialBusy",
    "AccountSecureStorageRequired",
    "AccountStorage",
    "ProviderContractChanged",
    "ProviderExecutableChanged",
    "ProviderVersionUnavailable",
};

// Both sign-in rules ask this before reading refusalCode(), so an error such as unavailable never
// reaches their code comparisons.
bool carriesCode(const LocalCoreError& error) {
    return error.errorCase() == Case::host || error.errorCase() == Case::refused;
}

bool isOneOf(std::string_view code, std::initializer_list<std::string_view> codes) {
    for (std::string_view c : codes)
        if (c == code)
            return true;
    return false;
}

} // namespace

const std::string& HostAccountFailureWords::signInFailed() {
    // Initialised by the first call, even when several threads arrive together. The text found
    // then stays, whatever a later lookup would give.
    static const std::string text = platform::localized(kSignInFailed);
    return text;
}

const std::string& HostAccountFailureWords::signInUnconfirmed() {
    static const std::string text = platform::localized(kSignInUnconfirmed);
    return text;
}

const std::string& HostAccountFailureWords::signInRefreshUnconfirmed() {
    static const std::string text = platform::localized(kSignInRefreshUnconfirmed);
    return text;
}

const std::string& HostAccountFailureWords::saveUnconfirmed() {
    static const std::string text = platform::localized(kSaveUnconfirmed);
    return text;
}

const std::string& HostAccountFailureWords::changed() {
    static const std::string text = platform::localized(kChanged);
    return text;
}

std::string HostAccountFailureWords::failure(const LocalCoreError& error) {
    switch (error.errorCase()) {
    case Case::host:
    case Case::refused: {
        const std::string& code = error.refusalCode();
        if (code == "AccountConfigurationChanged")
            return changed();
        if (code == "AccountLoginBusy")
            return platform::localized(kLoginBusy);
        if (code == "ProviderNotReady")
            return platform::localized(kNotReady);
        if (code == "ProviderVersionUnsupported")
            return platform::localized(kVersionUnsupported);
        // These codes keep the client's own description instead of falling to the general refusal
        // below. AccountInUse, for example, returns errorDescription(), while the similar
        // AccountBusy gets its sentence from this table.
        for (std::string_view worded : kClientWorded)
            if (code == worded)
                return error.errorDescription();
        if (code == "AccountBusy")
            return platform::localized(kAccountBusy);
        // Any code not matched above ends here, AccountAuthenticationChanged among them.
        return platform::localized(kSaidNo);
    }
    case Case::unavailable:
        return platform::localized(kNotAnswering);
    case Case::peerIdentity:
        return platform::localized(kSaidNo);
    // The remaining cases leave the outcome open, so this text claims no result, unlike the two
    // above, which say that nothing was changed.
    default:
        return saveUnconfirmed();
    }
}

std::string HostAccountFailureWords::signInFailure(const LocalCoreError& error) {
    // An unavailable host gives the unconfirmed text here, where failure() would state that
    // nothing was changed.
    if (!carriesCode(error))
        return signInUnconfirmed();
    // Each code listed needs its own branch in failure(), or it would get the general refusal.
    // AccountConfigurationChanged is not listed, so during a sign-in it gives signInFailed()
    // rather than changed().
    if (isOneOf(error.refusalCode(), {"AccountLoginBusy", "ProviderNotReady",
                                      "ProviderVersionUnsupported", "AccountBusy"}))
        return failure(error);
    return signInFailed();
}

std::string HostAccountFailureWords::signInRefreshFailure(const LocalCoreError& error) {
    if (!carriesCode(error))
        return signInRefreshUnconfirmed();
    const std::string& code = error.refusalCode();
    if (isOneOf(code, {"ProviderVersionUnsupported", "ProviderNotReady"}))
        return failure(error);
    // Calls changed() directly because failure() has no branch for AccountAuthenticationChanged
    // and would answer with the general refusal.
    if (isOneOf(code, {"AccountConfigurationChanged", "AccountAuthenticationChanged"}))
        return changed();
    // Busy codes also land here: AccountBusy would otherwise tell the user to sign in again,
    // although this text says the sign-in has completed.
    return signInRefreshUnconfirmed();
}

} // namespace pelko
