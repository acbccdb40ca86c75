#include "core-client/best_path/core_best_paths.h"

#include "core-client/addressing/direct_host.h"
#include "core/async/cancellation.h"

namespace pelko {

using async::Awaitable;

CoreBestPaths& CoreBestPaths::shared() {
    static CoreBestPaths registry;
    return registry;
}

std::string CoreBestPaths::keyFor(const CoreConnectionProfile& profile) {
    const auto credential = profile.credentialReference();
    std::string key = profile.link() + "|" + (credential ? credential->string() : std::string());
    if (const auto* relay = profile.asRelay()) {
        key += "|";
        if (relay->direct())
            key += CoreDirectHost::addressText(*relay->direct());
    }
    return key;
}

void CoreBestPaths::add(std::string key, std::shared_ptr<CoreBestPath> path) {
    std::lock_guard guard(lock_);
    paths_.insert_or_assign(std::move(key), std::move(path));
}

void CoreBestPaths::remove(const std::string& key) {
    std::lock_guard guard(lock_);
    paths_.erase(key);
}

std::vector<std::shared_ptr<CoreBestPath>> CoreBestPaths::all() const {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<CoreBestPath>> out;
    out.reserve(paths_.size());
    for (const auto& [key, path] : paths_)
        out.push_back(path);
    return out;
}

Awaitable<void> CoreBestPaths::networkChanged() {
    for (const auto& path : all()) {
        try {
            co_await path->networkChanged();
        } catch (...) {
            // One path's trouble does not keep the others from hearing of the change, but a
            // cancelled caller stops here.
            if (async::isCancellation(std::current_exception()))
                throw Cancelled();
        }
    }
}

} // namespace pelko
