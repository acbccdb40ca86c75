// The DNS-SD browser through a service the test drives: which replies it takes, its limits,
// the candidates it offers and the kinds of interfaces they are seen on.
#include "core-client/discovery/core_bonjour_discovery.h"
#include "core-client/discovery/testing/fake_dns_service.h"
#include "core/async/engine.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/temp_dir.h"
#include "core/channel/core_direct_wire.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::FakeDnsService;
using Interface = CoreCandidateEndpoint::Interface;
using Address = CoreDnsService::Address;

const CoreIdentity kBonjourDiscoveryHost(std::array<std::uint8_t, 16>{0x71, 1});
const Bytes kBonjourDiscoveryKey(32, 0x91);
const CoreIdentity kOther(std::array<std::uint8_t, 16>{0x72, 2});

// Only the TXT record is needed here; the tests choose the instance names themselves.
Bytes advertisement(const CoreIdentity& host) {
    return CoreDirectWire::makeAdvertisement(host.data(), kBonjourDiscoveryKey, Bytes(8, 1))
        .txtRecord;
}

// `text` must be a valid address literal, as the result of the conversion is not looked at.
Address v4(const char* text) {
    Address a;
    a.family = AF_INET;
    ::inet_pton(AF_INET, text, a.bytes.data());
    return a;
}

Address v6(const char* text) {
    Address a;
    a.family = AF_INET6;
    ::inet_pton(AF_INET6, text, a.bytes.data());
    return a;
}

// Drives the discovery without a daemon: the fake service delivers replies, the virtual clock
// moves only when a test advances it, and a temporary folder stands in for the system's interface
// folder. `discovery` is declared last, so the fixture drops its reference before the clock,
// folder and engine go.
struct Fixture {
    async::Engine engine{{1, 1}};
    async::VirtualClock clock;
    test_support::TempDir net;
    std::shared_ptr<FakeDnsService> service = std::make_shared<FakeDnsService>();
    std::shared_ptr<CoreBonjourDiscovery> discovery;

    Fixture() {
        // Only these three interfaces get a folder. "lo", "bridge0" and "veth9" have a name in
        // `nameOf` but nothing on disk, which the test of interface kinds relies on.
        device("eth0", "1", false);
        device("wlan0", "1", true);
        device("tun0", "65534", false);
        CoreBonjourDiscovery::Settings settings(service, engine.makeStrand());
        // The discovery gets a pointer to the fixture's clock, so times such as `seenAt` follow
        // `advance` exactly.
        settings.clock = &clock;
        settings.interfaceName = [](std::uint32_t index) { return nameOf(index); };
        settings.interfaceFolder = net.path();
        discovery = CoreBonjourDiscovery::make(std::move(settings));
    }

    // Static, so that it can also be handed to `interfaceKind` as a plain function. An index
    // outside 1 to 6 has no name.
    static std::optional<std::string> nameOf(std::uint32_t index) {
        switch (index) {
        case 1:
            return "lo";
        case 2:
            return "eth0";
        case 3:
            return "wlan0";
        case 4:
            return "bridge0";
        case 5:
            return "tun0";
        case 6:
            return "veth9";
        }
        return std::nullopt;
    }

    // Writes a "type" file for the interface, and a "wireless" folder beside it only for a
    // wireless one. That folder is the one difference between "eth0" and "wlan0" on disk.
    void device(const std::string& name, const std::string& type, bool wireless) {
        std::filesystem::create_directories(net.path() / name);
        std::ofstream(net.path() / name / "type") << type << "\n";
        if (wireless)
            std::filesystem::create_directories(net.path() / name / "wireless");
    }

    // The reply names request 1, the browse of the fixture's first start, so the tests use this
    // helper only before a restart.
    void browse(const std::string& name, std::uint32_t interface = 2, bool add = true) {
        service->deliver(
            CoreDnsService::BrowseReply{1, false, add, interface, name, "_pelko._tcp.", "local."});
    }
    // The request of the latest resolve of `name`.
    CoreDnsService::Request resolveOf(const std::string& name) {
        auto all = service->resolves();
        // Searched from the back because one name can be resolved several times, for instance once
        // per interface.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->name == name)
                return it->request;
        // Zero means that no such resolve was made.
        return 0;
    }
    void resolve(const std::string& name, std::uint16_t port = 7000,
                 std::optional<Bytes> txt = advertisement(kBonjourDiscoveryHost),
                 std::uint32_t interface = 2) {
        // Answers the latest resolve of `name` with a host name derived from it. `lookupOf` finds
        // the address lookup by that same "-box.local." name, so the two must stay alike.
        service->deliver(CoreDnsService::ResolveReply{resolveOf(name), false, interface,
                                                      name + "-box.local.", port, txt});
    }
    CoreDnsService::Request lookupOf(const std::string& name) {
        auto all = service->addressLookups();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->name == name + "-box.local.")
                return it->request;
        // Zero again means none, which is how a test sees that a resolve led to no lookup.
        return 0;
    }
    void address(const std::string& name, const Address& a, bool add = true) {
        // The reply carries interface 2 whatever interface the instance was browsed on. The
        // candidates still show the instance's own interface, as the "on-wifi" case proves with
        // "wlan0".
        service->deliver(CoreDnsService::AddressReply{lookupOf(name), false, add, 2, a});
    }
    // An instance browsed, resolved and given its addresses.
    void found(const std::string& name, const std::vector<Address>& addresses,
               std::uint32_t interface = 2, const CoreIdentity& host = kBonjourDiscoveryHost) {
        // The order is fixed: the browse reply makes the discovery resolve, the resolve reply
        // makes it look up addresses, and each helper needs the request opened by the step before.
        browse(name, interface);
        resolve(name, 7000, advertisement(host), interface);
        for (const auto& a : addresses)
            address(name, a);
    }
    std::vector<std::string> candidates(const CoreIdentity& host = kBonjourDiscoveryHost) {
        std::vector<std::string> out;
        for (const auto& c : discovery->currentCandidates(host, kBonjourDiscoveryKey))
            out.push_back(c.endpoint.address() + " " + c.interfaceName);
        return out;
    }
};

TEST(CoreBonjourDiscovery, BrowsesThePelkoServiceAndStopsEveryRequest) {
    Fixture f;
    ASSERT_TRUE(f.discovery->start());
    // A second start while running succeeds without a second browse, as the single entry below
    // shows.
    EXPECT_TRUE(f.discovery->start());
    EXPECT_EQ(f.service->browsed(), (std::vector<std::string>{"_pelko._tcp local."}));
    // "a" is left with an open address lookup and "b" with an open resolve, so the stop has both
    // kinds of request to release.
    f.found("a", {v4("10.0.0.1")});
    f.browse("b");
    CoreDnsService::Request resolveB = f.resolveOf("b");
    CoreDnsService::Request lookupA = f.lookupOf("a");
    f.discovery->stop();
    EXPECT_FALSE(f.service->connected());
    EXPECT_TRUE(f.service->released(resolveB));
    EXPECT_TRUE(f.service->released(lookupA));
    EXPECT_TRUE(f.candidates().empty());
    // A stopped discovery can start again, and does so with a new browse.
    ASSERT_TRUE(f.discovery->start());
    EXPECT_EQ(f.service->browsed().size(), 2u);
}

TEST(CoreBonjourDiscovery, AFailedStartLeavesItIdleForAnotherTry) {
    Fixture f;
    f.service->refuseConnection = true;
    EXPECT_FALSE(f.discovery->start());
    f.service->refuseConnection = false;
    f.service->refuseBrowse = true;
    EXPECT_FALSE(f.discovery->start());
    // The connection had succeeded this time, so the failed browse must undo it. The count of one
    // shows that the refused connection before it caused no disconnect.
    EXPECT_FALSE(f.service->connected());
    EXPECT_EQ(f.service->disconnects(), 1);
    f.service->refuseBrowse = false;
    EXPECT_TRUE(f.discovery->start());
}

TEST(CoreBonjourDiscovery, TakesOnlyWellFormedBrowseRepliesOfNamesUpTo63Bytes) {
    Fixture f;
    ASSERT_TRUE(f.discovery->start());
    struct Row {
        const char* why;
        CoreDnsService::BrowseReply reply;
        // Whether the reply must lead to a resolve.
        bool resolved;
    } rows[] = {
        {"63 bytes", {1, false, true, 2, std::string(63, 'a'), "t", "d"}, true},
        {"64 bytes", {1, false, true, 2, std::string(64, 'b'), "t", "d"}, false},
        {"not UTF-8", {1, false, true, 2, std::string("\xff\xfe"), "t", "d"}, false},
        {"failed", {1, true, true, 2, "c", "t", "d"}, false},
        {"no type", {1, false, true, 2, "d", std::nullopt, "d"}, false},
        {"no domain", {1, false, true, 2, "e", "t", std::nullopt}, false},
        {"no name", {1, false, true, 2, std::nullopt, "t", "d"}, false},
        {"a remove of an unknown instance", {1, false, false, 2, "f", "t", "d"}, false},
    };
    for (const auto& row : rows) {
        // Counted anew for each row, so that the check does not depend on how many earlier rows
        // were accepted.
        std::size_t before = f.service->resolves().size();
        f.service->deliver(row.reply);
        EXPECT_EQ(f.service->resolves().size(), before + (row.resolved ? 1 : 0)) << row.why;
    }
    // The same instance again starts nothing; on another interface it is another instance.
    f.browse(std::string(63, 'a'));
    // Still one in total: of all the rows only the 63-byte name was resolved, and its repeat added
    // nothing.
    EXPECT_EQ(f.service->resolves().size(), 1u);
    f.browse(std::string(63, 'a'), 3);
    EXPECT_EQ(f.service->resolves().size(), 2u);
}

TEST(CoreBonjourDiscovery, AThirtyThirdInstanceEvictsTheFirstEvenWithAddresses) {
    Fixture f;
    ASSERT_TRUE(f.discovery->start());
    f.found("i1", {v4("10.0.0.1")});
    // Together with "i1" this makes 32 instances, the most that are kept.
    for (int i = 2; i <= 32; ++i)
        f.browse("i" + std::to_string(i));
    // At exactly 32 nothing is evicted yet.
    EXPECT_EQ(f.candidates(), (std::vector<std::string>{"10.0.0.1 eth0"}));
    // Noted before the eviction, to check afterwards that this very request was released.
    CoreDnsService::Request lookup = f.lookupOf("i1");
    f.browse("i33");
    EXPECT_TRUE(f.candidates().empty());
    EXPECT_TRUE(f.service->released(lookup));
    // The resolve of "i2" goes on, so one newcomer pushes out only one instance.
    EXPECT_FALSE(f.service->released(f.resolveOf("i2")));
}

TEST(CoreBonjourDiscovery, ARefusedResolveStoresNothingButEnds) {
    Fixture f;
    ASSERT_TRUE(f.discovery->start());
    struct Row {
        const char* why;
        std::uint16_t port;
        std::optional<Bytes> txt;
    } rows[] = {
        {"port 0", 0, advertisement(kBonjourDiscoveryHost)},
        {"empty TXT", 7000, Bytes{}},
        {"no TXT", 7000, std::nullopt},
        {"256-byte TXT", 7000, Bytes(256, 1)},
    };
    for (const auto& row : rows) {
        f.browse(row.why);
        CoreDnsService::Request request = f.resolveOf(row.why);
        f.resolve(row.why, row.port, row.txt);
        // The resolve is over although its answer was refused; otherwise each bad answer would
        // leave a request open.
        EXPECT_TRUE(f.service->released(request)) << row.why;
        // No address lookup follows a refused answer.
        EXPECT_EQ(f.lookupOf(row.why), 0u) << row.why;
    }
    // A 255-byte TXT is taken; a second answer to an ended resolve is not.
    f.browse("long");
    // The bytes are mere filler: at this step the length decides, and 255 is the longest accepted.
    f.resolve("long", 7000, Bytes(255, 1));
    EXPECT_NE(f.lookupOf("long"), 0u);
    std::size_t lookups = f.service->addressLookups().size();
    // `resolveOf` finds the same request as before, already ended, so this answer must start no
    // further lookup.
    f.resolve("long", 7000, Bytes(255, 1));
    EXPECT_EQ(f.service->addressLookups().size(), lookups);
}

TEST(CoreBonjourDiscovery, KeepsEightAddressesRefreshingOnRepeatsAndNeverLinkLocal) {
    Fixture f;
    ASSERT_TRUE(f.discovery->start());
    // Both lie in the link-local range fe80::/10, one near its start and one near its end. They
    // are dropped without using up places, since eight others still fit below.
    f.found("a", {v6("fe80::1"), v6("febf::2")});
    // Nine addresses for eight places: the ninth is turned away and the first eight stay in their
    // order.
    for (int i = 1; i <= 9; ++i)
        f.address("a", v4(("10.0.0." + std::to_string(i)).c_str()));
    auto found = f.discovery->currentCandidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found[0].endpoint.address(), "10.0.0.1");
    EXPECT_EQ(found[7].endpoint.address(), "10.0.0.8");
    auto firstSeen = found[0].seenAt;

    f.clock.advance(5s);
    f.address("a", v4("10.0.0.3"));
    found = f.discovery->currentCandidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found[0].seenAt, firstSeen + 5s);

    f.address("a", v4("10.0.0.1"), false);
    f.address("a", v4("10.0.0.9"));
    EXPECT_EQ(f.discovery->currentCandidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey)
                  .back()
                  .endpoint.address(),
              "10.0.0.9");
    // Without this step both instances would have the same time and their order would not be
    // tested.
    f.clock.advance(1s);
    f.found("b", {v6("2001:db8::1"), v6("fe80::9")});
    // Both instances advertise the host; "b" was seen last.
    EXPECT_EQ(f.discovery->currentCandidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey)
                  .front()
                  .endpoint.address(),
              "2001:db8::1");
}

TEST(CoreBonjourDiscovery, OffersTheWantedHostPerInterfaceNewestFirst) {
    Fixture f;
    ASSERT_TRUE(f.discovery->start());
    f.found("on-ethernet", {v4("192.168.1.5")}, 2);
    f.clock.advance(1s);
    // The repeated address gives one candidate, while the same address on the other interface is a
    // candidate of its own. With "elsewhere" left out for its host, two remain.
    f.found("on-wifi", {v4("192.168.1.5"), v4("192.168.1.5")}, 3);
    f.found("elsewhere", {v4("192.168.1.9")}, 2, kOther);
    auto found = f.discovery->currentCandidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].interfaceName, "wlan0");
    EXPECT_EQ(found[0].interface, Interface::wifi);
    EXPECT_EQ(found[1].interfaceName, "eth0");
    EXPECT_EQ(found[1].interface, Interface::ethernet);
    EXPECT_EQ(found[1].source, CoreCandidateEndpoint::Source::discovered);
    EXPECT_EQ(found[1].endpoint.port(), 7000);
    EXPECT_EQ(f.candidates(kOther), (std::vector<std::string>{"192.168.1.9 eth0"}));

    // The asynchronous request gives the same, from the caller's own executor.
    boost::asio::io_context io;
    // Runs on an `io_context` apart from the fixture's engine, so the answer has to cross from the
    // discovery's strand to the caller.
    auto asked = test_support::runCoroutine(
        io, [&] { return f.discovery->candidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey); });
    EXPECT_EQ(asked, found);

    // A browse remove ends the instance and its requests.
    CoreDnsService::Request lookup = f.lookupOf("on-wifi");
    // The interface must be the one it was browsed on: name and interface together identify an
    // instance, so "on-ethernet" with the same address stays.
    f.browse("on-wifi", 3, false);
    EXPECT_TRUE(f.service->released(lookup));
    EXPECT_EQ(f.discovery->currentCandidates(kBonjourDiscoveryHost, kBonjourDiscoveryKey).size(),
              1u);
}

TEST(CoreBonjourDiscovery, NamesTheKindOfEachInterface) {
    Fixture f;
    struct Row {
        std::uint32_t index;
        const char* name;
        Interface kind;
    } rows[] = {
        {0, "", Interface::other},
        {CoreDnsService::localOnlyInterface, "", Interface::loopback},
        {99, "", Interface::other},
        {1, "lo", Interface::loopback},
        {2, "eth0", Interface::ethernet},
        {3, "wlan0", Interface::wifi},
        {4, "bridge0", Interface::thunderbolt},
        {5, "tun0", Interface::other},
        {6, "veth9", Interface::other},
    };
    // The rows cover each source of an answer. Index 0, 99 and the local-only index have no name.
    // "bridge0" is recognised without a folder, while "veth9", also without one, is `other`.
    // "tun0" has a folder, but its type differs from that of "eth0".
    for (const auto& row : rows) {
        auto kind = CoreBonjourDiscovery::interfaceKind(row.index, &Fixture::nameOf, f.net.path());
        EXPECT_EQ(kind.name, row.name) << row.index;
        EXPECT_EQ(kind.kind, row.kind) << row.index;
    }
    // A link-local address gives no text, and so does an `Address` whose family was not set; the
    // loopback address does.
    EXPECT_EQ(CoreBonjourDiscovery::addressText(v6("fe80::1")), std::nullopt);
    EXPECT_EQ(CoreBonjourDiscovery::addressText(v6("::1")), "::1");
    EXPECT_EQ(CoreBonjourDiscovery::addressText(Address{}), std::nullopt);
}

} // namespace
} // namespace pelko
