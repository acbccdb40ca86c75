#pragma once

// A session's home edits and the approval policy of a session target. The home itself is read
// by `contacts::showHome`. The readers hand back the reply's body as the host sent it; the
// writers are commands sent at most once under the caller's command id, whose reply is not
// read.
//
//   auto sent = co_await local_client::home::editHome(*client, CoreHomeEdit::memory(""),
//                                                     target.session, commandID);
//   Bytes policy = co_await local_client::home::approvalPolicy(*client, target);

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/core_home_edit.h"

#include <string>

namespace pelko::local_client::home {

async::Awaitable<CorePendingCommand> editHome(LocalCoreClient& client, CoreHomeEdit edit,
                                              CoreIdentity session, Uuid commandID);
// "policy.show" once; a refusal for the owner's proof is sent once more under the owner's
// confirmation when a prompt is set.
async::Awaitable<Bytes> approvalPolicy(LocalCoreClient& client, CoreSessionTarget target);
// Replaces the policy with `update`, sent unchanged as "data".
async::Awaitable<CorePendingCommand> setApprovalPolicy(LocalCoreClient& client,
                                                       CoreSessionTarget target, std::string update,
                                                       Uuid commandID);

} // namespace pelko::local_client::home
