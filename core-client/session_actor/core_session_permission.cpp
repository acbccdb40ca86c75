// The session's permission mode, its challenge and its policy requests: built for this session's
// target and handed to the client of its host.

#include "core-client/local_client/local_core_grants.h"
#include "core-client/local_client/local_core_home.h"
#include "core-client/local_client/local_core_host_setup.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {

using async::Awaitable;
using Provider = CoreSessionLaunch::Provider;

// The optional mode is wrapped together with target_ into a session moment, so the challenge is
// asked for this session and not for the host at large.
Awaitable<CorePermissionChallenge>
CoreSession::permissionChallenge(std::optional<std::string> mode) {
    co_return co_await local_client::host_setup::permissionChallenge(
        *client_, CorePermissionMoment::session(target_, std::move(mode)));
}

// The caller supplies both the command's id and the challenge, if it has one; neither is created
// here.
Awaitable<CorePendingCommand>
CoreSession::switchPermission(std::string mode, std::optional<CorePermissionChallenge> challenge,
                              Uuid commandID) {
    co_return co_await local_client::sessions::switchPermission(
        *client_, std::move(mode), std::move(challenge), target_, commandID);
}

// The catalog is fetched anew on each call and searched for the installation's id.
Awaitable<std::vector<CorePermissionMode>> CoreSession::permissionModes(std::string installation) {
    CoreHostCatalog catalog = co_await local_client::host_setup::hostCatalog(*client_);
    // A catalog that names another host is refused whole, before any of its entries is looked at.
    if (catalog.host != target_.host)
        throw LocalCoreError::wrongResponse();
    // An agent speaking ACP may share an id with a built-in provider; its modes are not this
    // session's.
    for (auto& entry : catalog.providers) {
        // Both conditions must hold: an ACP entry with the same id is passed over and the search
        // goes on. The first match wins. Its modes can be moved out because the catalog is local
        // to this call, which is why the loop takes a non-const reference.
        if (entry.id == installation && entry.provider != Provider::acp)
            co_return std::move(entry.permissionModes);
    }
    // An unknown installation, or one listed only as an ACP agent, gives an empty list and no
    // error.
    co_return std::vector<CorePermissionMode>{};
}

Awaitable<CorePendingCommand> CoreSession::setPolicy(std::string policy, Uuid commandID) {
    co_return co_await local_client::home::setApprovalPolicy(*client_, target_, std::move(policy),
                                                             commandID);
}

// The policy comes back as raw bytes; nothing is decoded here.
Awaitable<Bytes> CoreSession::approvalPolicy() {
    co_return co_await local_client::home::approvalPolicy(*client_, target_);
}

Awaitable<CorePendingCommand> CoreSession::revokeGrant(std::string name, Uuid commandID) {
    co_return co_await local_client::grants::revokeGrant(*client_, target_, std::move(name),
                                                         commandID);
}

// `explain` and the optional request id are handed on unchanged, next to this session's target.
Awaitable<Bytes> CoreSession::grants(bool explain, std::optional<std::string> requestID) {
    co_return co_await local_client::grants::grants(*client_, target_, explain,
                                                    std::move(requestID));
}

} // namespace pelko
