// What a host says about its agents, models and folders: the catalog, one installation, one
// page of a folder listing, a provider's models and a permission challenge. Replies are checked
// whole before anything of them is used or counted.

#include "core-client/local_client/local_core_host_setup.h"

#include "core-client/accounts/provider_catalog.h"
#include "core-client/protocol/session_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <set>

namespace pelko::local_client::host_setup {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

namespace {

namespace analytics = analytics_contract;
using State = CoreProviderInstallation::State;

// Sends reads to the host and turns the replies into records. The reads that use
// `sendProvingOwner` share one course: connect to learn the host's identity, send under a random
// id, compare the reply's host with that identity, check the fields and only then move them out.
// The catalog and the single installation also report provider events on the strand, after their
// last check has passed. The challenge and the worktree name run whole on the strand, since they
// work with the connection's generation.
constexpr std::size_t kLongestPath = 4096;
constexpr std::size_t kMostInstallations = 32;
constexpr std::size_t kMostListed = 128;
constexpr std::uint64_t kLastCursor = 65'536;

// Compares text with the identity learnt by the connect; a reply that names no host fails like one
// that names another.
void requireHost(const std::optional<std::string>& reported, const CoreIdentity& host) {
    if (!reported || *reported != host.text())
        throw LocalCoreError::wrongResponse();
}

// False for a missing path, so a caller may dereference the path once this holds. The length is
// counted in bytes and 4096 itself still passes; "/" passes, while an empty or relative path does
// not.
bool absolutePath(const std::optional<std::string>& path) {
    return path && path->starts_with('/') && path->size() <= kLongestPath;
}

// Found and setup-required installations share one event, and `ready` is the only state whose
// outcome is `succeeded`.
std::pair<analytics::Event, analytics::Outcome> eventOf(State state) {
    switch (state) {
    case State::missing:
        return {analytics::Event::providerMissing, analytics::Outcome::unavailable};
    case State::found:
    case State::setupRequired:
        return {analytics::Event::providerSetupRequired, analytics::Outcome::unavailable};
    case State::incompatible:
        return {analytics::Event::providerIncompatible, analytics::Outcome::unavailable};
    case State::ready:
        return {analytics::Event::providerReady, analytics::Outcome::succeeded};
    case State::needsSignIn:
        return {analytics::Event::providerSignInRequired, analytics::Outcome::unavailable};
    }
    // Reached only by a value that matches no case above; it is counted as missing.
    return {analytics::Event::providerMissing, analytics::Outcome::unavailable};
}

// Accepts only a direct child of `folder`: the name must be a single path component, and the path
// must be exactly folder and name joined. The root is joined apart because it already ends in a
// slash: "/" with "etc" expects "/etc", not "//etc", while "/home" with "a" expects "/home/a".
bool validEntry(const CoreHostDirectory& entry, const std::string& folder) {
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        entry.name.find('/') != std::string::npos)
        return false;
    const std::string expected = folder == "/" ? "/" + entry.name : folder + "/" + entry.name;
    return entry.path == expected;
}

// In the client's turn: counts what the installation's state means for the person.
void emitProviderEvent(const LocalCoreClient& client,
                       const CoreProviderInstallation& installation) {
    const auto [event, outcome] = eventOf(installation.state);
    const auto& hello = client.hostHello();
    // Build 0 covers both a client without a hello and a hello that carries no build.
    const std::uint32_t build = hello ? hello->hostBuild.value_or(0) : 0;
    client.emitOutcome(event, outcome, analytics::providerNamed(installation.id), build, 0);
}

} // namespace

Awaitable<CoreHostCatalog> hostCatalog(LocalCoreClient& client) {
    const CoreIdentity host = co_await client.connect();
    Reply reply =
        co_await client.sendProvingOwner(LocalCoreRequest("host.catalog", Uuid::random()));
    auto& r = reply.response;
    requireHost(r.host, host);
    if (!absolutePath(r.home) || !r.providers || r.providers->size() > kMostInstallations)
        throw LocalCoreError::wrongResponse();
    // The set holds views of the ids inside the reply's list, so the list must stay unchanged
    // until the last insertion.
    std::set<std::string_view> ids;
    for (const auto& installation : *r.providers) {
        if (!installation.isValid())
            throw LocalCoreError::wrongResponse();
    }
    // One repeated id refuses the whole catalog: with "a", "b", "a" the third insertion fails.
    for (const auto& installation : *r.providers) {
        if (!ids.insert(installation.id).second)
            throw LocalCoreError::wrongResponse();
    }
    auto emit = [&client, &r]() -> Awaitable<void> {
        for (const auto& installation : *r.providers)
            emitProviderEvent(client, installation);
        co_return;
    };
    // Must finish before the return below: the closure refers to `r`, and the return moves the
    // provider list out of it.
    co_await client.onStrand(emit);
    co_return CoreHostCatalog{host, std::move(*r.home), std::move(*r.providers)};
}

Awaitable<CoreProviderInstallation> providerInstallation(LocalCoreClient& client, std::string id) {
    const CoreIdentity host = co_await client.connect();
    LocalCoreRequest request("host.provider", Uuid::random());
    // Copied rather than moved, since the reply's installation is compared with `id` below.
    request.name = id;
    Reply reply = co_await client.sendProvingOwner(std::move(request));
    auto& r = reply.response;
    requireHost(r.host, host);
    // The start defaults may be absent, but when the host sends them they must be valid too.
    if (!r.installation || r.installation->id != id || !r.installation->isValid() ||
        (r.startDefaults && !r.startDefaults->isValid()))
        throw LocalCoreError::wrongResponse();
    CoreProviderInstallation installation = std::move(*r.installation);
    // The defaults arrive beside the installation in the reply and are joined to it here, before
    // the event and the return.
    installation.startDefaults = std::move(r.startDefaults);
    auto emit = [&client, &installation]() -> Awaitable<void> {
        emitProviderEvent(client, installation);
        co_return;
    };
    co_await client.onStrand(emit);
    co_return installation;
}

Awaitable<CoreHostDirectoryPage> hostDirectories(LocalCoreClient& client, std::string path,
                                                 std::uint64_t after,
                                                 std::optional<std::string> revision) {
    const CoreIdentity host = co_await client.connect();
    LocalCoreRequest request("host.directories", Uuid::random());
    request.path = path;
    request.after = after;
    request.revision = revision;
    Reply reply = co_await client.sendProvingOwner(std::move(request));
    auto& r = reply.response;
    requireHost(r.host, host);
    // Two paths are checked here. `requestedPath` must repeat the question exactly, while `path`
    // is the folder the host answers for and may differ from it; the entries below are checked
    // against `path`.
    if (!r.requestedPath || *r.requestedPath != path || !absolutePath(r.path))
        throw LocalCoreError::wrongResponse();
    // A first page may bring any revision of 1 to 160 bytes. When the caller passes one, the reply
    // must repeat it, so pages of two different revisions are never taken for one listing.
    if (!r.revision || r.revision->empty() || r.revision->size() > 160 ||
        (revision && *r.revision != *revision))
        throw LocalCoreError::wrongResponse();
    if (!r.directories || r.directories->size() > kMostListed)
        throw LocalCoreError::wrongResponse();
    for (const auto& entry : *r.directories) {
        if (!validEntry(entry, *r.path))
            throw LocalCoreError::wrongResponse();
    }
    // The cursor must move forward, or a caller following it could ask for the same page again.
    // With `after` 128, a next of 128 is refused and 129 to 65'536 pass; no cursor at all is
    // accepted as well.
    if (r.nextAfter && (*r.nextAfter > kLastCursor || *r.nextAfter <= after))
        throw LocalCoreError::wrongResponse();
    co_return CoreHostDirectoryPage{host, std::move(*r.path), std::move(*r.revision),
                                    std::move(*r.directories), r.nextAfter};
}

Awaitable<std::vector<CoreProviderModel>>
readProviderModels(LocalCoreClient& client, std::string name, std::string path,
                   std::optional<CoreAccountLaunchSelection> selection) {
    const CoreIdentity host = co_await client.connect();
    LocalCoreRequest request("host.models", Uuid::random());
    request.name = name;
    request.path = path;
    // Without a selection the three account fields of the request stay as constructed.
    if (selection) {
        request.accountID = selection->accountID;
        request.accountPool = selection->poolID;
        request.accountRevision = selection->revision;
    }
    Reply reply = co_await client.sendProvingOwner(std::move(request));
    auto& r = reply.response;
    requireHost(r.host, host);
    // Both name and path must come back exactly as asked. A missing model list is refused here,
    // while the content of a present one, even an empty one, is judged by the catalog check below.
    if (!r.name || *r.name != name || !r.path || *r.path != path || !r.models)
        throw LocalCoreError::wrongResponse();
    if (!isUsableProviderCatalog(*r.models, name))
        throw LocalCoreError::wrongResponse();
    co_return std::move(*r.models);
}

Awaitable<CorePermissionChallenge> permissionChallenge(LocalCoreClient& client,
                                                       CorePermissionMoment moment) {
    auto body = [&client, &moment]() -> Awaitable<CorePermissionChallenge> {
        const CoreIdentity host = co_await client.connectOnStrand();
        LocalCoreRequest request("permission.challenge", Uuid::random());
        // A start is described by provider and project, which travel as `name` and `path`; a
        // session is described by its target. The mode is sent for both.
        if (const auto* start = std::get_if<CorePermissionMoment::Start>(&moment.moment)) {
            request.name = start->provider;
            request.path = start->project;
            request.mode = start->mode;
        } else {
            const auto& session = std::get<CorePermissionMoment::Session>(moment.moment);
            if (session.target.host != host)
                throw LocalCoreError::wrongResponse();
            request.target = LocalCoreTarget(session.target);
            request.mode = session.mode;
        }
        // Bound to the connection the host was learnt on: a challenge is the host's one-time
        // answer and is never asked again over another connection.
        const Uuid generation = client.connectionGeneration();
        Reply reply = co_await client.sendHandingOverOwnerProof(request, generation);
        // A reply that did arrive is still dropped if the connection was replaced during the wait.
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_return readPermissionChallenge(reply.response, host);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreWorktreeName> worktreeName(LocalCoreClient& client,
                                         std::optional<std::string> project,
                                         std::optional<std::string> name) {
    // The closure holds references to the parameters, which stay alive because `onStrand` is
    // awaited to its end.
    auto body = [&client, &project, &name]() -> Awaitable<CoreWorktreeName> {
        LocalCoreRequest request("host.worktree_name", Uuid::random());
        request.project = project;
        request.name = name;
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        co_return CoreWorktreeName::fromJSON(json::parse(reply.body), "");
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::host_setup
