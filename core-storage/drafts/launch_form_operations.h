#pragma once

// The new-session forms of each host, in a turn of the client database.

#include "core-storage/drafts/launch_forms.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <optional>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::launch_forms {

// Each write is one write transaction of its own; a refused precondition or a stored record
// other than the expected one is `draftConflict` and stores nothing.
// The host's active form, created from `defaultData` when it has none.
CoreLaunchFormRecord activeLaunchForm(CoreConversationDatabase& database, const CoreIdentity& host,
                                      const Bytes& defaultData);
// Stores `next` over `expected`; with a hand-over (only for an attempted `next`, a target of
// this host and a session that never had a draft) the prompt becomes the session's draft in
// the same transaction.
void saveLaunchForm(CoreConversationDatabase& database, const CoreLaunchFormRecord& next,
                    const CoreIdentity& host, const CoreLaunchFormRecord& expected,
                    const std::optional<CoreLaunchFormHandOver>& handOver = std::nullopt);
// Stores `next` over the destination's `expected` and the source's active form as `clear`
// makes it, in one transaction; neither may be attempted.
CoreLaunchFormMove moveLaunchForm(CoreConversationDatabase& database,
                                  const CoreIdentity& destination, const CoreLaunchFormRecord& next,
                                  const CoreLaunchFormRecord& expected, const CoreIdentity& source,
                                  const CoreLaunchFormClear& clear);
// A fresh active form in place of the attempted `current`, which stays in the history.
CoreLaunchFormRecord replaceLaunchForm(CoreConversationDatabase& database, const CoreIdentity& host,
                                       const CoreLaunchFormRecord& current,
                                       const Bytes& defaultData);
std::vector<CoreLaunchFormRecord> attemptedLaunchForms(CoreConversationDatabase& database,
                                                       const CoreIdentity& host);

} // namespace pelko::storage::launch_forms
