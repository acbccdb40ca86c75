// The two plain candidate providers and what makes two candidates the same.
#include "core-client/direct/core_candidate_provider.h"
#include "core/async/testing/run_coroutine.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::runCoroutine;
using Source = CoreCandidateEndpoint::Source;
using Interface = CoreCandidateEndpoint::Interface;

// The two identities differ in every byte, so a provider that ignored the host would hand one
// host's entries to the other and fail the cases below.
const CoreIdentity kHost(ByteView(Bytes(16, 0xA1)));
const CoreIdentity kOther(ByteView(Bytes(16, 0xB2)));

// Builds a candidate in which only the host, the address and the time can vary. The default time
// is a fixed 100 seconds after the epoch rather than the current time, so two calls with the same
// arguments give equal candidates.
CoreDirectCandidate candidate(const CoreIdentity& host, std::string address,
                              std::chrono::seconds seen = std::chrono::seconds(100)) {
    return {host,
            CoreNetworkEndpoint(std::move(address), 7000),
            "en0",
            Interface::ethernet,
            Source::discovered,
            std::chrono::system_clock::time_point(seen)};
}

TEST(CandidateProviders, TheFixedListGivesEachHostItsOwnEntriesInOrder) {
    const auto a = candidate(kHost, "192.0.2.1");
    const auto b = candidate(kOther, "192.0.2.2");
    const auto c = candidate(kHost, "192.0.2.3");
    struct Case {
        const char* name;
        std::vector<CoreDirectCandidate> list;
        std::vector<CoreDirectCandidate> expected;
    } cases[] = {
        {"empty", {}, {}},
        {"only another host's", {b}, {}},
        {"mixed, order kept", {c, b, a}, {c, a}},
        {"two equal entries stay", {a, b, a}, {a, a}},
    };
    boost::asio::io_context io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixedCandidates fixed(c.list);
        // The key is not consulted.
        EXPECT_EQ(runCoroutine(io, [&] { return fixed.candidates(kHost, Bytes(32, 0x01)); }),
                  c.expected);
        // The same host is asked here on each pass, so this must stay empty even where the fixed
        // list has entries.
        CoreNoDiscovery none;
        EXPECT_TRUE(
            runCoroutine(io, [&] { return none.candidates(kHost, Bytes(32, 0x01)); }).empty());
    }
}

TEST(CandidateProviders, CandidatesAreEqualOnlyInAllSixFields) {
    const auto base = candidate(kHost, "192.0.2.1");
    EXPECT_EQ(base, candidate(kHost, "192.0.2.1"));
    // Each copy departs from the base in a single field. An equality that skipped that field would
    // find the pair equal and fail the loop below.
    auto seen = base;
    seen.seenAt += std::chrono::seconds(1);
    auto named = base;
    named.interfaceName = "en1";
    auto kind = base;
    kind.interface = Interface::wifi;
    auto source = base;
    source.source = Source::invitation;
    // Six variants, one for each field: time, interface name, interface kind, source, host and
    // endpoint, the last varied through its address.
    for (const auto& other :
         {seen, named, kind, source, candidate(kOther, "192.0.2.1"), candidate(kHost, "192.0.2.9")})
        EXPECT_NE(base, other);
}

} // namespace
} // namespace pelko
