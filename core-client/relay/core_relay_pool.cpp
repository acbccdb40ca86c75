/*
 * Turns a request into a key, then lets open() look up a hub for it, make one if none is usable,
 * and open the session's channel on it. hub() checks the token and enters the actor through hop(),
 * so the table and the counter are touched only in code handed to hop() or turn(). The table holds
 * weak pointers, so Opened gives the caller its own hold on the hub. A hub found closed after a
 * failed open is dropped from the table and the loop starts over.
 */
#include "core-client/relay/core_relay_pool.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"

#include <mutex>

namespace pelko {

namespace {

async::Awaitable<std::shared_ptr<CoreRelayHub>> defaultHub(async::asio::any_io_executor executor,
                                                           CoreRelayHost host, Bytes token,
                                                           CoreRelayMode mode) {
    co_return CoreRelayHub::make(executor, host.endpoint(), std::move(token), mode,
                                 std::make_shared<CoreRelayHTTP>(executor));
}

} // namespace

CoreRelayPool::CoreRelayPool(const async::asio::any_io_executor& executor, HubMaker maker)
    : Actor(executor), maker_(std::move(maker)) {
    if (!maker_)
        maker_ = [executor](CoreRelayHost host, Bytes token, CoreRelayMode mode) {
            return defaultHub(executor, std::move(host), std::move(token), mode);
        };
}

std::shared_ptr<CoreRelayPool> CoreRelayPool::make(const async::asio::any_io_executor& executor,
                                                   HubMaker maker) {
    return std::shared_ptr<CoreRelayPool>(new CoreRelayPool(executor, std::move(maker)));
}

std::shared_ptr<CoreRelayPool> CoreRelayPool::shared(const async::asio::any_io_executor& executor) {
    static std::once_flag once;
    static std::shared_ptr<CoreRelayPool> pool;
    std::call_once(once, [&] { pool = make(executor); });
    return pool;
}

async::Awaitable<CoreRelayPool::Opened> CoreRelayPool::hub(CoreRelayHost host, Bytes device,
                                                           std::optional<Bytes> token,
                                                           Bytes session, CoreRelayMode mode) {
    if (!token || token->size() != 32)
        throw CoreConnectionError(CoreConnectionError::Case::credentialUnavailable);
    // Built first, because the closure below moves `host` away.
    Key key{host.link(), host.hostPublicKey(), std::move(device), mode};
    auto body = [this, key = std::move(key), host = std::move(host), token = std::move(*token),
                 session = std::move(session)]() { return open(key, host, token, session); };
    co_return co_await hop(body);
}

async::Awaitable<CoreRelayPool::Opened> CoreRelayPool::open(Key key, CoreRelayHost host,
                                                            Bytes token, Bytes session) {
    for (int attempts = 0;; ++attempts) {
        co_await async::throwIfCancelled();
        std::shared_ptr<CoreRelayHub> hub;
        if (auto found = hubs_.find(key); found != hubs_.end()) {
            hub = found->second.lock();
            // A failed hub can still be held by its connections, so a successful lock() is not
            // enough; such a hub counts as missing and its entry is overwritten below.
            if (hub && hub->lifetime()->isClosed())
                hub.reset();
        }
        if (!hub) {
            // Entries of hubs that have gone go; failed hubs that still live stay until their
            // key is asked for again.
            std::erase_if(hubs_, [](const auto& entry) { return entry.second.expired(); });
            // If the maker throws, its error goes to the caller without a retry and no entry or
            // count is added, since the try block below covers only openChannel().
            hub = co_await maker_(host, token, key.mode);
            ++made_;
            hubs_[key] = hub;
        }
        std::exception_ptr failure;
        try {
            // Awaited on its own: GCC 12 miscounts references of a co_await inside a braced
            // initialiser.
            std::shared_ptr<CoreRelayInbox> inbox = co_await hub->openChannel(session);
            co_return Opened{hub, std::move(inbox)};
        } catch (...) {
            failure = std::current_exception();
        }
        // A hub that is still open keeps its entry, and its refusal goes to the caller at once.
        if (!hub->lifetime()->isClosed())
            std::rethrow_exception(failure);
        // The hub failed between the lookup and the open: try a new one, three times in all.
        if (auto found = hubs_.find(key); found != hubs_.end() && found->second.lock() == hub)
            hubs_.erase(found);
        // `attempts` is 0, 1 and 2 over the three tries, so two failures loop and the third
        // throws.
        if (attempts == 2)
            throw LocalCoreError::disconnected();
    }
}

// Can include hubs that are gone, because expired entries are erased only when open() has to make
// a hub.
async::Awaitable<std::size_t> CoreRelayPool::entryCount() {
    return turn([](CoreRelayPool& pool) { return pool.hubs_.size(); });
}

async::Awaitable<std::size_t> CoreRelayPool::hubsMade() {
    return turn([](CoreRelayPool& pool) { return pool.made_; });
}

} // namespace pelko
