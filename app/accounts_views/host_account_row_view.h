#pragma once

// One configured account inside the accounts list: the account line with the one action that
// fits its state and the account menu, the provider's sign-in form while this account signs in,
// the error about this account (a refused code, a sign-in that failed), its usage windows, the
// usage page link, the last failed health check and the one-session note; plus the rename prompt
// and the removal confirmation it owns.

#include "app/accounts_views/host_accounts_view_input.h"
#include "app/foundation/view_node.h"

#include <optional>
#include <string>

namespace pelko {

// 1 − used ÷ 10,000 of the busiest window, never below 0; none without a busiest window or
// when its use is unknown.
std::optional<double> hostAccountFractionLeft(const HostAccountRow& row);

enum class HostAccountRowAction { cancelSignIn, signIn, signInAgain, tryAgain, gauge, none };
HostAccountRowAction hostAccountRowAction(const HostAccountRow& row);

// The sign-in form's identity: the prompt's attempt, else the page's absolute text.
std::string hostSignInFormIdentity(const CoreAccountLoginPrompt& prompt);

// The id prefix of the row's nodes.
std::string hostAccountRowID(const std::string& accountID);

// The accounts' error as the section and a row show it: a note in the accent colour.
app::Node hostAccountsErrorLine(std::string id, std::string error);

app::Node hostAccountRowView(const HostAccountsViewContext& context, const HostAccountRow& row,
                             bool permitsSignIn);

} // namespace pelko
