// The querier against a responder of the test's own on loopback: its schedule on a virtual
// clock, its table, its candidates and the two ways it stops. Nothing is sent off the machine.
#include "core-client/discovery/core_multicast_discovery.h"
#include "core/async/clock.h"
#include "core/base/testing/open_descriptors.h"
#include "core/channel/core_direct_wire.h"
#include "native/testing/mdns_packet_builder.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::MdnsPacket;

// A UDP socket on 127.0.0.1 that collects queries and answers to the port they came from.
class Responder {
  public:
    // Binds to port 0, so the system picks a free port and tests running side by side do not
    // collide. `getsockname` then tells which one it was.
    Responder() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Responder() { ::close(fd_); }

    std::uint16_t port() const { return port_; }

    // The first `count` datagrams, waiting up to ten seconds for them (a loaded machine is slow).
    std::vector<Bytes> receive(std::size_t count) { return take(count, 10000ms); }
    // True when nothing arrives within `wait`.
    bool quiet(std::chrono::milliseconds wait) { return take(1, wait).empty(); }

    // The deadline is shared by all `count` datagrams, not renewed for each. On a timeout or an
    // error it returns what has arrived so far, so callers check the size.
    std::vector<Bytes> take(std::size_t count, std::chrono::milliseconds wait) {
        std::vector<Bytes> got;
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // A remainder under one millisecond is cut to zero and ends the wait, which also keeps
            // a negative timeout, meaning forever, away from `poll`.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return got;
            Bytes buffer(9000);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                return got;
            buffer.resize(static_cast<std::size_t>(n));
            // Remembers the latest sender, which is where `answer` sends to.
            querier_ = from;
            got.push_back(std::move(buffer));
        }
        return got;
    }

    void answer(const Bytes& packet) {
        // A query must have been received first; until then the port is zero and there is nobody
        // to answer.
        ASSERT_NE(querier_.sin_port, 0);
        ASSERT_EQ(::sendto(fd_, packet.data(), packet.size(), 0,
                           reinterpret_cast<const sockaddr*>(&querier_), sizeof querier_),
                  static_cast<ssize_t>(packet.size()));
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in querier_{};
};

// The address is in network byte order, as `in_addr` requires.
in_addr loopback() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Looks through the threads of this process for one with the worker's name. A thread that ends
// during the search only leaves `name` empty and does not match.
bool workerRuns() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "pelko-mdns")
            return true;
    }
    return false;
}

// Waits up to about ten seconds of real time (2000 waits of 5 ms), independent of the virtual
// clock.
bool multicastDiscoveryEventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(5ms);
    return done();
}

// The settings point to this object's clock and mutex, so it must outlive any querier made from
// them. The tests declare it first for that reason.
struct MulticastDiscoveryFixture {
    async::VirtualClock clock;
    Responder responder;
    std::mutex mutex;
    std::size_t heard = 0;

    CoreMulticastDiscovery::Settings settings() {
        CoreMulticastDiscovery::Settings s;
        s.destinationAddress = "127.0.0.1";
        s.destinationPort = responder.port();
        s.interfaces = [] { return std::vector<in_addr>{loopback()}; };
        s.clock = &clock;
        // Far shorter than the 40 ms silences the schedule test listens for, so a query sent too
        // early would still show up within them.
        s.longestWait = 2ms;
        // Called on the querier's own thread, hence the lock around the counter the test thread
        // reads.
        s.heard = [this] {
            std::lock_guard guard(mutex);
            ++heard;
        };
        return s;
    }
    std::size_t heardCount() {
        std::lock_guard guard(mutex);
        return heard;
    }
    // Sends one answer and waits until the querier applied it.
    void answer(const Bytes& packet) {
        // Read before sending: the worker could apply the answer at once, and a count taken later
        // would then wait for a rise that never comes.
        std::size_t before = heardCount();
        responder.answer(packet);
        ASSERT_TRUE(multicastDiscoveryEventually([&] { return heardCount() > before; }));
    }
};

TEST(CoreMulticastDiscovery, QueriesAtZeroOneThreeSevenSecondsAndSoOnThenEveryMinute) {
    MulticastDiscoveryFixture f;
    auto discovery = CoreMulticastDiscovery::make(f.settings());
    ASSERT_TRUE(discovery->start());
    // Starting again succeeds and sends nothing more; an extra round would break the first silence
    // checked below.
    EXPECT_TRUE(discovery->start());
    // Each round sends once to the destination and once more out of the one injected interface.
    constexpr std::size_t perRound = 2;
    auto first = f.responder.receive(perRound);
    ASSERT_EQ(first.size(), perRound);
    // Written out byte by byte instead of built with the packet helper, so that any change to the
    // query on the wire fails here.
    Bytes query = {0, 0,   0,   0,   0,   1,   0,   0, 0,   0,    0,   0,
                   6, '_', 'p', 'e', 'l', 'k', 'o', 4, '_', 't',  'c', 'p',
                   5, 'l', 'o', 'c', 'a', 'l', 0,   0, 12,  0x80, 1};
    for (const auto& datagram : first)
        EXPECT_EQ(datagram, query);
    EXPECT_TRUE(workerRuns());

    auto elapsed = 0s;
    // The gaps between these times are 1, 2, 4, 8, 16 and 32 seconds, doubling until the limit of
    // 60 that the last two have.
    for (auto at : {1s, 3s, 7s, 15s, 31s, 63s, 123s, 183s}) {
        SCOPED_TRACE(at.count());
        // Stops one millisecond before the round is due. For the round at 3 s, after the one at 1
        // s, that is 1999 ms of silence, and the last millisecond must bring the queries.
        f.clock.advance(at - elapsed - 1ms);
        EXPECT_TRUE(f.responder.quiet(40ms));
        f.clock.advance(1ms);
        EXPECT_EQ(f.responder.receive(perRound).size(), perRound);
        elapsed = at;
    }
    EXPECT_TRUE(f.responder.quiet(40ms));
    discovery->stop();
    // Fails only if the worker is still listed after the full wait, as the system may show an
    // ended thread a moment longer.
    EXPECT_FALSE(workerRuns() && !multicastDiscoveryEventually([] { return !workerRuns(); }));
}

const CoreIdentity kMulticastDiscoveryHost(std::array<std::uint8_t, 16>{0x71, 1});
const Bytes kMulticastDiscoveryKey(32, 0x91);
const CoreIdentity kMulticastDiscoveryOther(std::array<std::uint8_t, 16>{0x72, 2});

// Another `nonce` gives the same host a second advertisement that still matches its identity and
// key.
Bytes multicastAdvertisement(const CoreIdentity& host, std::uint8_t nonce = 1) {
    return CoreDirectWire::makeAdvertisement(host.data(), kMulticastDiscoveryKey, Bytes(8, nonce))
        .txtRecord;
}

// One instance with its TXT record, service record on `port` and A or AAAA addresses.
Bytes instance(const std::string& label, const Bytes& txt, std::uint16_t port,
               const std::vector<Bytes>& addresses, std::uint32_t ttl = 120) {
    MdnsPacket packet;
    // The service record names this target and the address records are filed under it, which is
    // what ties the addresses to the instance.
    std::string target = label + "-box.local";
    // `ttl` goes to these two records only. Zero makes the packet a goodbye.
    packet.txt(label, txt, ttl).srv(label, port, target, ttl);
    for (const auto& address : addresses) {
        // Four bytes make an A record; anything else is taken as AAAA, so pass sixteen bytes
        // there.
        if (address.size() == 4)
            packet.a(target, address);
        else
            packet.aaaa(target, address);
    }
    return packet.bytes();
}

std::vector<std::string> addressesOf(const std::vector<CoreDirectCandidate>& found) {
    std::vector<std::string> out;
    for (const auto& candidate : found)
        out.push_back(candidate.endpoint.address() + " " +
                      std::to_string(candidate.endpoint.port()));
    return out;
}

// Sets the first two bytes and the last and leaves the rest zero: (0, 0, 1) is ::1 and (0xfe,
// 0x80, 9) is fe80::9.
Bytes v6(std::uint8_t first, std::uint8_t second, std::uint8_t last) {
    Bytes b(16, 0);
    b[0] = first;
    b[1] = second;
    b[15] = last;
    return b;
}

TEST(CoreMulticastDiscovery, OffersTheWantedHostsFreshEndpointsNewestFirst) {
    MulticastDiscoveryFixture f;
    auto discovery = CoreMulticastDiscovery::make(f.settings());
    ASSERT_TRUE(discovery->start());
    // The first round has to be received before anything is answered, because the responder learns
    // the querier's port from it.
    ASSERT_EQ(f.responder.receive(2).size(), 2u);

    f.answer(instance("older", multicastAdvertisement(kMulticastDiscoveryHost), 7000,
                      {{127, 0, 0, 1}, v6(0, 0, 1), v6(0xfe, 0x80, 9), {127, 0, 0, 1}}));
    // The virtual clock stands still until the next `advance`, so this is exactly the time the
    // answer was heard.
    auto olderAt = f.clock.wallNow();
    f.clock.advance(1s);
    f.answer(instance("other-host", multicastAdvertisement(kMulticastDiscoveryOther), 7001,
                      {{10, 0, 0, 9}}));
    f.answer(instance("newer", multicastAdvertisement(kMulticastDiscoveryHost, 2), 7002,
                      {{10, 0, 0, 2}}));

    auto found = discovery->currentCandidates(kMulticastDiscoveryHost, kMulticastDiscoveryKey);
    // The newest instance comes first, and within one instance the addresses keep the order of the
    // packet. IPv6 text is not shortened here.
    EXPECT_EQ(addressesOf(found), (std::vector<std::string>{"10.0.0.2 7002", "127.0.0.1 7000",
                                                            "0:0:0:0:0:0:0:1 7000"}));
    ASSERT_EQ(found.size(), 3u);
    // The kind follows from the address alone: loopback addresses are `loopback`, this one is
    // `other`, and the interface name stays empty.
    EXPECT_EQ(found[0].interface, CoreCandidateEndpoint::Interface::other);
    EXPECT_EQ(found[1].interface, CoreCandidateEndpoint::Interface::loopback);
    EXPECT_EQ(found[2].interface, CoreCandidateEndpoint::Interface::loopback);
    EXPECT_EQ(found[1].source, CoreCandidateEndpoint::Source::discovered);
    EXPECT_EQ(found[1].seenAt, olderAt);
    EXPECT_EQ(found[1].interfaceName, "");
    EXPECT_TRUE(discovery->currentCandidates(kMulticastDiscoveryHost, Bytes(32, 0x92)).empty());

    // 120 s after it was heard an entry is no longer offered.
    f.clock.advance(119s);
    EXPECT_EQ(
        addressesOf(discovery->currentCandidates(kMulticastDiscoveryHost, kMulticastDiscoveryKey)),
        (std::vector<std::string>{"10.0.0.2 7002"}));
    // A goodbye removes the entry at once.
    f.answer(instance("newer", multicastAdvertisement(kMulticastDiscoveryHost, 2), 7002, {}, 0));
    EXPECT_TRUE(
        discovery->currentCandidates(kMulticastDiscoveryHost, kMulticastDiscoveryKey).empty());
}

TEST(CoreMulticastDiscovery, AThirtyThirdInstanceEvictsTheOldestAndCandidatesStopAtEight) {
    MulticastDiscoveryFixture f;
    auto discovery = CoreMulticastDiscovery::make(f.settings());
    ASSERT_TRUE(discovery->start());
    ASSERT_EQ(f.responder.receive(2).size(), 2u);

    f.answer(
        instance("first", multicastAdvertisement(kMulticastDiscoveryHost), 7000, {{10, 0, 1, 1}}));
    for (std::uint8_t i = 2; i <= 32; ++i) {
        // Gives each instance a time of its own, so that it is clear which one is the oldest.
        f.clock.advance(1ms);
        f.answer(instance("i" + std::to_string(i), multicastAdvertisement(kMulticastDiscoveryOther),
                          7000, {{10, 0, 1, i}}));
    }
    // With 32 instances in the table the first is still there.
    EXPECT_EQ(
        addressesOf(discovery->currentCandidates(kMulticastDiscoveryHost, kMulticastDiscoveryKey)),
        (std::vector<std::string>{"10.0.1.1 7000"}));
    // 31 instances match this host, but one request offers no more than eight, beginning with the
    // newest.
    EXPECT_EQ(discovery->currentCandidates(kMulticastDiscoveryOther, kMulticastDiscoveryKey).size(),
              8u);
    EXPECT_EQ(addressesOf(discovery->currentCandidates(kMulticastDiscoveryOther,
                                                       kMulticastDiscoveryKey))[0],
              "10.0.1.32 7000");

    f.clock.advance(1ms);
    // Belongs to the same host as "first", so the single address below shows both that the new
    // instance was stored and that the oldest was evicted.
    f.answer(
        instance("last", multicastAdvertisement(kMulticastDiscoveryHost), 7000, {{10, 0, 1, 33}}));
    EXPECT_EQ(
        addressesOf(discovery->currentCandidates(kMulticastDiscoveryHost, kMulticastDiscoveryKey)),
        (std::vector<std::string>{"10.0.1.33 7000"}));
}

TEST(CoreMulticastDiscovery, StopFromAnotherThreadReturnsWithEverythingClosed) {
    MulticastDiscoveryFixture f;
    // Counted after the fixture has opened its own socket, so the differences below come from the
    // querier alone.
    std::size_t before = test_support::openDescriptors();
    auto discovery = CoreMulticastDiscovery::make(f.settings());
    ASSERT_TRUE(discovery->start());
    // A running querier holds three descriptors.
    EXPECT_EQ(test_support::openDescriptors(), before + 3);
    ASSERT_EQ(f.responder.receive(2).size(), 2u);
    std::thread([&] { discovery->stop(); }).join();
    // Checked without waiting: when `stop` returns, the descriptors must already be closed.
    EXPECT_EQ(test_support::openDescriptors(), before);
    // Stopping twice does no harm.
    discovery->stop();
    // The table outlives a stop, and the querier starts again.
    ASSERT_TRUE(discovery->start());
    EXPECT_EQ(test_support::openDescriptors(), before + 3);
    // Dropping the last reference without a stop has to close everything as well.
    discovery.reset();
    EXPECT_EQ(test_support::openDescriptors(), before);
}

TEST(CoreMulticastDiscovery, StopFromTheWorkerDoesNotWaitForItself) {
    MulticastDiscoveryFixture f;
    std::size_t before = test_support::openDescriptors();
    std::shared_ptr<CoreMulticastDiscovery> discovery;
    std::mutex mutex;
    auto settings = f.settings();
    // The last reference goes on the worker, whose release then stops the querier there.
    settings.heard = [&] {
        // The same mutex covers the assignment and the start below, so the worker cannot reset the
        // pointer while the test is still using it.
        std::lock_guard guard(mutex);
        discovery.reset();
    };
    {
        std::lock_guard guard(mutex);
        discovery = CoreMulticastDiscovery::make(settings);
        ASSERT_TRUE(discovery->start());
    }
    ASSERT_EQ(f.responder.receive(2).size(), 2u);
    // Sent through the responder directly. The fixture's `answer` would wait for its counter,
    // which no longer rises because `heard` was replaced.
    f.responder.answer(
        instance("a", multicastAdvertisement(kMulticastDiscoveryHost), 7000, {{10, 0, 0, 1}}));
    // Waits, unlike the test above, because the release happens on the worker at a moment this
    // thread does not control.
    EXPECT_TRUE(test_support::descriptorsReturnTo(before));
    // The worker must be gone before the test ends, since its callback refers to the local mutex
    // and pointer.
    EXPECT_TRUE(multicastDiscoveryEventually([] { return !workerRuns(); }));
    std::lock_guard guard(mutex);
    EXPECT_EQ(discovery, nullptr);
}

} // namespace
} // namespace pelko
