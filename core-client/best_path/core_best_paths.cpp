/*
 * Keeps one best path for each profile key and builds the connectors that use it. forProfile()
 * turns a direct or relay profile into a primary connector plus a path looked up, or made, in the
 * registry; connect() then runs that path's race. The map is the only state the registry shares
 * between threads, and one mutex guards it. Work that awaits, such as passing on a network change,
 * runs on a copy of the map's paths taken under that mutex.
 */
#include "core-client/best_path/core_best_paths.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/direct_host.h"
#include "core-client/direct/core_direct_connector.h"
#include "core/async/cancellation.h"

namespace pelko {

using async::Awaitable;

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
CoreBestPaths& CoreBestPaths::shared() {
    static CoreBestPaths registry;
    return registry;
}

// The direct endpoint is part of the key because forProfile() builds the relayed path with it: a
// profile with another endpoint gets its own path and not one made for the old address.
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

// Lookup, making and registration share one lock, so two callers with the same profile cannot end
// up with two paths. The mutex is not recursive: `make` must not call back into this registry.
std::shared_ptr<CoreBestPath> CoreBestPaths::path(const CoreConnectionProfile& profile,
                                                  std::shared_ptr<CoreCandidateProvider> provider,
                                                  const Maker& make) {
    std::string key = keyFor(profile);
    std::lock_guard guard(lock_);
    if (auto found = paths_.find(key); found != paths_.end()) {
        // Only the provider is renewed on a registered path. `make` is not called, so the
        // executor, credentials and memory it captured have no effect here.
        if (provider)
            found->second->source()->replace(std::move(provider));
        return found->second;
    }
    if (!provider)
        provider = std::make_shared<CoreNoDiscovery>();
    auto made = make(std::make_shared<CoreCandidateSource>(std::move(provider)));
    // Registered only after `make` has returned, so one that throws leaves no entry behind.
    paths_.emplace(std::move(key), made);
    return made;
}

// Unlike path(), this replaces an entry already under the key; connectors holding the old path go
// on using it.
void CoreBestPaths::add(std::string key, std::shared_ptr<CoreBestPath> path) {
    std::lock_guard guard(lock_);
    paths_.insert_or_assign(std::move(key), std::move(path));
}

// Drops only the registry's reference. Existing connectors keep their path, while the next path()
// call for this key makes a new one.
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
    // all() returns a copy, so the lock is free during each await, and a path removed meanwhile
    // stays alive and is still told.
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

std::shared_ptr<CoreBestPathConnector>
CoreBestPathConnector::forProfile(const async::asio::any_io_executor& executor,
                                  const CoreConnectionProfile& profile,
                                  std::shared_ptr<CoreCredentialStore> credentials,
                                  std::shared_ptr<CoreCandidateProvider> provider,
                                  std::shared_ptr<CorePathMemory> memory, Options options) {
    CoreBestPaths& registry = options.registry ? *options.registry : CoreBestPaths::shared();
    if (const auto* direct = profile.asDirect()) {
        if (!provider)
            return nullptr;
        const CoreDirectHost host = *direct;
        // The lambda may capture locals by reference because path() calls it, if at all, before
        // returning.
        auto path = registry.path(profile, provider, [&](auto source) {
            return CoreBestPath::makeDirect(executor, std::move(source), host, credentials, memory);
        });
        auto primary = std::make_shared<CoreDirectConnector>(host, credentials);
        return std::make_shared<CoreBestPathConnector>(std::move(primary), std::move(path));
    }
    const auto* relay = profile.asRelay();
    if (!relay)
        return nullptr;
    try {
        // The template's endpoint is only a placeholder when the host names none: every dial
        // puts the chosen endpoint in its place.
        std::optional<CoreNetworkEndpoint> endpoint = relay->direct();
        if (!endpoint) {
            if (!provider)
                return nullptr;
            endpoint = CoreNetworkEndpoint::validate("127.0.0.1", 1);
        }
        // Refuses a key that is not 32 bytes and a trust context of another host or key.
        const CoreDirectHost directTemplate(*endpoint, relay->hostID(), relay->hostPublicKey(),
                                            relay->credentialReference(), relay->trust());
        // Serves as `primary` for enrollment and, when a new path is made below, as that path's
        // relay connector. A path already registered keeps the connector it was made with, so new
        // relay options do not reach it.
        auto connector = std::make_shared<CoreRelayConnector>(
            *relay, credentials, std::nullopt, false, options.relayMode, options.relay);
        const CoreRelayHost host = *relay;
        // Comes after the template and the connector are built, so a profile refused by either
        // leaves the registry untouched.
        auto path = registry.path(profile, provider, [&](auto source) {
            return CoreBestPath::makeRelayed(executor, std::move(source), host, directTemplate,
                                             credentials, connector, memory);
        });
        return std::make_shared<CoreBestPathConnector>(std::move(connector), std::move(path));
    } catch (const CoreConnectionError&) {
        return nullptr;
    }
}

// Awaits and does not just return the path's awaitable, because the result has to be converted
// from CorePathConnection to the base connection type.
Awaitable<std::shared_ptr<CoreFrameConnection>> CoreBestPathConnector::connect() {
    co_return co_await path_->connect();
}

} // namespace pelko
