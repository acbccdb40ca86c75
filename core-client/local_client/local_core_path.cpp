// How the client reaches its host now, and the notices that this changed.

#include "core-client/best_path/core_best_paths.h"
#include "core-client/local_client/local_core_client.h"

namespace pelko {

using async::Awaitable;

Awaitable<CoreConnectionPath> LocalCoreClient::path() {
    auto body = [this]() -> Awaitable<CoreConnectionPath> {
        if (auto best = std::dynamic_pointer_cast<CoreBestPathConnector>(connector_))
            co_return co_await best->path()->currentPath();
        CoreConnectionPath path;
        if (const auto* direct = profile_.connection.asDirect()) {
            path.kind = CoreConnectionPath::Kind::direct;
            path.endpoint = direct->endpoint();
        } else if (profile_.connection.asRelay()) {
            path.kind = CoreConnectionPath::Kind::relay;
            path.relayAvailable = true;
        } else {
            path.kind = CoreConnectionPath::Kind::local;
        }
        co_return path;
    };
    co_return co_await hop(body);
}

std::shared_ptr<async::AsyncStream<std::monostate>> LocalCoreClient::pathChanges() {
    auto stream = std::make_shared<async::AsyncStream<std::monostate>>(async::Buffering::unbounded);
    // The connector never changes after the client is made, so this needs no turn.
    auto best = std::dynamic_pointer_cast<CoreBestPathConnector>(connector_);
    if (!best) {
        stream->finish();
        return stream;
    }
    const Uuid id = Uuid::random();
    std::shared_ptr<CoreBestPath> path = best->path();
    stream->onTermination([path, id, strand = strand()](async::Termination) {
        auto remove = [path, id]() { return path->removeWatcher(id); };
        async::spawnTask(strand, async::emptyContext(), remove);
    });
    auto add = [path, id, stream]() { return path->addWatcher(id, stream); };
    async::spawnTask(strand(), async::emptyContext(), add);
    return stream;
}

} // namespace pelko
