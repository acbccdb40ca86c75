#pragma once

// A listing the host answers in pages: each reply's "next_after" names the cursor of the next
// page, and the last one names none. Every page goes out over the generation the listing began
// on, so a listing never continues over a connection that replaced the first one. Also the
// one-target commands the listings' areas send.
//
//   Bytes all = co_await local_client::joinedListing<CardList, &CardList::cards>(
//       client, LocalCoreRequest("card.list", Uuid::random()), false, [](std::uint64_t after) {
//           LocalCoreRequest page("card.list", Uuid::random());
//           page.after = after;
//           return page;
//       });

#include "core-client/local_client/local_core_client.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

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

// A listing of `Page` records (`decode`, `encoded`, and the entries `Entries`): `first` is sent
// with the owner-proof hand-over; with `single`, or when its reply names no next page, that
// reply comes back byte for byte, otherwise the entries of every page are joined in order under
// the first page's other fields.
template <class Page, auto Entries>
async::Awaitable<Bytes> joinedListing(LocalCoreClient& client, LocalCoreRequest first, bool single,
                                      PageRequest pageRequest) {
    auto body = [&client, &first, single, &pageRequest]() -> async::Awaitable<Bytes> {
        const Uuid generation = client.connectionGeneration();
        LocalCoreClient::Reply reply = co_await client.sendHandingOverOwnerProof(first, generation);
        if (single || !reply.response.nextAfter)
            co_return std::move(reply.body);
        Page joined = Page::decode(reply.body);
        co_await followPages(client, reply, generation, std::move(pageRequest),
                             [&joined](const LocalCoreClient::Reply& page) {
                                 Page more = Page::decode(page.body);
                                 auto& into = joined.*Entries;
                                 auto& from = more.*Entries;
                                 into.insert(into.end(), std::make_move_iterator(from.begin()),
                                             std::make_move_iterator(from.end()));
                             });
        co_return joined.encoded();
    };
    co_return co_await client.onStrand(body);
}

// A command about one session target under `commandID`, carrying `data` or `name` unchanged
// when given, sent at most once; the host's reply is not read.
async::Awaitable<CorePendingCommand>
sendTargetCommand(LocalCoreClient& client, std::string operation, CoreSessionTarget target,
                  Uuid commandID, std::optional<std::string> data,
                  std::optional<std::string> name = std::nullopt);

} // namespace pelko::local_client
