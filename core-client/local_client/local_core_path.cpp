// How the client reaches its host now, and the notices that this changed.

#include "core-client/local_client/local_core_path.h"

#include "core-client/best_path/core_best_paths.h"

namespace pelko::local_client::path {

using async::Awaitable;

// Answers how the client reaches its host, and lets a caller watch for changes. Both functions ask
// whether the connector is a best path connector: if so its path object supplies the report and
// the notices, otherwise the report is derived from the profile and the notice stream ends
// immediately. Notices carry no data, so a watcher calls path() again after each one.
Awaitable<CoreConnectionPath> path(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<CoreConnectionPath> {
        if (auto best = std::dynamic_pointer_cast<CoreBestPathConnector>(client.connector()))
            co_return co_await best->path()->pathReport();
        CoreConnectionPath path;
        const CoreHostProfile& profile = client.profile();
        if (const auto* direct = profile.connection.asDirect()) {
            path.kind = CoreConnectionPath::Kind::direct;
            path.endpoint = direct->endpoint();
        } else if (profile.connection.asRelay()) {
            path.kind = CoreConnectionPath::Kind::relay;
            // A relay profile counts the relay as available without probing it.
            path.relayAvailable = true;
        } else {
            path.kind = CoreConnectionPath::Kind::local;
        }
        co_return path;
    };
    co_return co_await client.onStrand(body);
}

std::shared_ptr<async::AsyncStream<std::monostate>> pathChanges(LocalCoreClient& client) {
    auto stream = std::make_shared<async::AsyncStream<std::monostate>>(async::Buffering::unbounded);
    // The connector never changes after the client is made, so this needs no turn.
    auto best = std::dynamic_pointer_cast<CoreBestPathConnector>(client.connector());
    if (!best) {
        stream->finish();
        return stream;
    }
    // Ties the later removal to this one registration, so several streams can watch the same path
    // independently.
    const Uuid id = Uuid::random();
    std::shared_ptr<CoreBestPath> path = best->path();
    // The handler holds the path, the id and the strand, but not the stream, which would otherwise
    // keep itself alive through its own handler.
    stream->onTermination([path, id, strand = client.taskStrand()](async::Termination) {
        auto remove = [path, id]() { return path->removeWatcher(id); };
        async::spawnTask(strand, async::emptyContext(), remove);
    });
    auto add = [path, id, stream]() { return path->addWatcher(id, stream); };
    // Registration is only scheduled here, so the stream is returned possibly before the watcher
    // is in place.
    async::spawnTask(client.taskStrand(), async::emptyContext(), add);
    return stream;
}

} // namespace pelko::local_client::path
