#pragma once

// A listing the host answers in pages: each reply's "next_after" names the cursor of the next
// page, and the last one names none. Every page goes out over the generation the listing began
// on, so a listing never continues over a connection that replaced the first one.
//
//   co_await local_client::followPages(client, first, generation,
//       [](std::uint64_t after) { LocalCoreRequest r("card.list", Uuid::random());
//                                 r.after = after; return r; },
//       [&](const LocalCoreClient::Reply& page) { joined.append(page.body); });

#include "core-client/local_client/local_core_client.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelko::local_client {

// No real host lists more than this many pages or this many bytes of replies in one listing;
// past either the host is taken to be looping, and the listing fails as `wrongResponse`
// rather than growing without end.
inline constexpr std::size_t kListingPages = 1024;
inline constexpr std::size_t kListingBytes = std::size_t{32} << 20;

using PageRequest = std::function<LocalCoreRequest(std::uint64_t after)>;
using TakePage = std::function<void(const LocalCoreClient::Reply&)>;

// On the strand: the pages after `first`, the reply to a listing's first request, each asked
// for by `pageRequest` with the previous reply's "next_after" and handed to `take`. A cursor
// that is 0 or does not advance, or a listing past the bounds above, is `wrongResponse`.
async::Awaitable<void> followPages(LocalCoreClient& client, const LocalCoreClient::Reply& first,
                                   Uuid generation, PageRequest pageRequest, TakePage take);

} // namespace pelko::local_client
