#pragma once

// The attention subscription: a connection of its own, greeted and subscribed with
// "attention.subscribe", then read for the pages and liveness reports the host pushes. At most
// one subscription of a client is current. Streams keep only their newest undelivered element
// and end with the subscription's error.
//
//   auto pages = co_await local_client::attention::attentionPages(*client, std::nullopt, true);
//   while (auto page = co_await pages->next()) { ... }
//   co_await local_client::attention::acknowledgeAttention(*client, cursor);

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/attention_page.h"
#include "core/async/async_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelko::local_client::attention {

using AttentionPages = async::AsyncStream<CoreAttentionPage>;
using AttentionItems = async::AsyncStream<std::vector<LocalCoreAttention>>;
using OnSubscribed = std::function<async::Awaitable<void>()>;
using OnResponding = std::function<void(bool responding)>;
using OnBootstrap = std::function<async::Awaitable<void>(std::optional<CoreAttentionBootstrap>)>;

// A new subscription on a connection of its own, replacing the current one once that has
// ended. `onSubscribed` runs after the host accepted it and before pages are read.
async::Awaitable<std::shared_ptr<AttentionPages>>
attentionPages(LocalCoreClient& client, std::optional<CoreSessionTarget> scope,
               bool includesCatalog, OnSubscribed onSubscribed = {}, OnResponding onResponding = {},
               OnBootstrap onBootstrap = {});
async::Awaitable<std::shared_ptr<AttentionItems>>
attentionItems(LocalCoreClient& client, std::optional<CoreSessionTarget> scope,
               bool includesCatalog, OnSubscribed onSubscribed = {});
// Ends the current subscription; nothing without one.
async::Awaitable<void> stopAttention(LocalCoreClient& client);
// Writes "attention.ack" on the subscription; its reply is checked by the reader.
// `disconnected` without a subscription.
async::Awaitable<void> acknowledgeAttention(LocalCoreClient& client, std::uint64_t after);
// "attention.subscribe" on `connection` for subscription `subscriptionID`: asks for the host's
// session list when it can give one, saves its sessions and hands it to `onBootstrap`.
async::Awaitable<LocalCoreResponse>
subscribeAttention(LocalCoreClient& client, std::shared_ptr<CoreFrameConnection> connection,
                   Uuid subscriptionID, CoreIdentity host, std::optional<CoreSessionTarget> scope,
                   OnBootstrap onBootstrap);

} // namespace pelko::local_client::attention
