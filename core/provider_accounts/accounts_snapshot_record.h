#pragma once

// The native reader's snapshot record turned into the application's snapshot: texts copied out
// as UTF-8 (anything else is the empty text), flag words true only when 1, counts of seconds as
// dates, and the sign-in prompt only with a login account and a URL that parses.

#include "core/json/json_values.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <pelko/accounts.h>

namespace pelko {

// An authentication number above 4 or a capacity above 2: CoreSyncError(invalidTarget). The
// prompt expires `now` plus its lifetime; "autoFailoverQueued" is left without a value.
CoreProviderAccountsSnapshot coreAccountsSnapshotFromRecord(const pelko_accounts_snapshot& record,
                                                            json::Date now);

} // namespace pelko
