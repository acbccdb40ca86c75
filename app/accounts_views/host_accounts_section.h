#pragma once

// The group box of the agents' provider accounts: the accounts list once the controller has a
// snapshot, a note while it has none (the loading words, or the error in their place), and the
// error under the list when both are there and the error is about no one listed account (that
// account's row shows it).

#include "app/accounts_views/host_accounts_view_input.h"
#include "app/foundation/view_node.h"

#include <optional>

namespace pelko {

app::Node hostAccountsSection(const HostAccountsViewContext& context,
                              const std::optional<CoreHostCatalog>& catalog);

} // namespace pelko
