// A host that keeps answering with a growing cursor cannot keep a listing going: the pages and
// the bytes of one listing are bounded.

#include "core-client/local_client/local_core_cards.h"
#include "core-client/local_client/local_core_grants.h"
#include "core-client/local_client/local_core_listing.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

class ListingBoundsTest : public ReservedCommandFixture {
  protected:
    // Answers every page of `op` with the next cursor and `entry` under `key`.
    void neverEnding(const std::string& op, const char* key, boost::json::value entry) {
        host_.on(op, [key, entry](const FakeHost::Request& r) {
            std::uint64_t after = 0;
            if (auto* a = r.body.if_contains("after"))
                after = a->to_number<std::uint64_t>();
            return FakeHost::ok(r, {{key, boost::json::array{entry}},
                                    {"default_level", 1},
                                    {"next_after", after + 1}});
        });
    }
    struct Listing {
        const char* op;
        const char* key;
        std::function<async::Awaitable<Bytes>(LocalCoreClient&)> list;
    };
    std::vector<Listing> listings() const {
        CoreSessionTarget at = target();
        return {
            {"grant.list", "grants",
             [at](LocalCoreClient& c) { return local_client::grants::grants(c, at, false); }},
            {"card.list", "cards",
             [](LocalCoreClient& c) { return local_client::cards::cardList(c); }},
        };
    }
};

TEST_F(ListingBoundsTest, AListingStopsAtItsPageBound) {
    for (const auto& listing : listings()) {
        neverEnding(listing.op, listing.key, boost::json::object{{"n", 1}});
        EXPECT_EQ(failureOf([&] { run([&] { return listing.list(*client_); }); }), "wrongResponse")
            << listing.op;
        EXPECT_EQ(host_.requestCount(listing.op), local_client::kListingPages) << listing.op;
    }
}

TEST_F(ListingBoundsTest, AListingStopsAtItsSizeBound) {
    const std::size_t entry = 1'000'000;
    const std::size_t pages = local_client::kListingBytes / entry + 1;
    for (const auto& listing : listings()) {
        neverEnding(listing.op, listing.key, boost::json::string(std::string(entry, 'g')));
        EXPECT_EQ(failureOf([&] { run([&] { return listing.list(*client_); }); }), "wrongResponse")
            << listing.op;
        // Every page is `entry` bytes and a few more, so the bound is passed on this page.
        EXPECT_EQ(host_.requestCount(listing.op), pages) << listing.op;
    }
}

} // namespace
} // namespace pelko
