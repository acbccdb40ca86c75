/*
 * Keeps a table of the answers to a repeated multicast query and turns those that verify for a
 * wanted host into candidates. start() opens a socket and a pipe, puts them in a WakeChannel and
 * hands that to a detached worker, which queries, polls and passes each datagram to apply(). The
 * channel is shared, so it outlives whichever of worker and object goes first, while the worker
 * refers to the object only weakly. Two mutexes split the state: lock_ guards the table and the
 * channel pointer, the channel's own mutex its shutdown flags. stop() leaves the table as it is.
 */
#include "core-client/discovery/core_multicast_discovery.h"

#include "core-client/discovery/discovered_candidates.h"
#include "core/channel/core_direct_wire.h"
#include "core/reachability/core_discovery_record.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko {

namespace {

constexpr std::size_t kDatagramLength = 9000;
constexpr std::size_t kTableLimit = 32;
constexpr auto kFreshFor = std::chrono::seconds(120);
constexpr auto kFirstInterval = std::chrono::seconds(1);
constexpr auto kLongestInterval = std::chrono::seconds(60);

} // namespace

// The worker's descriptors and the handshake between the worker and stop. `mutex` guards the
// flags; the descriptors are closed, and the wake byte written, only under it, so neither side
// ever touches a descriptor the other has closed.
struct CoreMulticastDiscovery::WakeChannel {
    int socketFD = -1;
    int wakeReadFD = -1;
    int wakeWriteFD = -1;
    std::mutex mutex;
    std::condition_variable condition;
    std::thread::id worker;
    bool stopping = false;
    bool finished = false;
    bool closed = false;
    // What the worker needs of the settings, so it never reads the object it serves.
    sockaddr_in destination{};
    std::function<std::vector<in_addr>()> interfaces;
    async::Clock* clock = nullptr;
    std::chrono::milliseconds longestWait{1000};

    // The caller holds `mutex`. The flag makes a second call do nothing, since a repeated close
    // could hit a descriptor number the process has reused meanwhile.
    void closeLocked() {
        if (closed)
            return;
        ::close(socketFD);
        ::close(wakeReadFD);
        ::close(wakeWriteFD);
        closed = true;
    }

    void sendQuery(ByteView query) const {
        auto once = [&] {
            (void)::sendto(socketFD, query.data(), query.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        };
        once();
        // IP_MULTICAST_IF steers the sends that follow it, so the query goes out once more per
        // address. An address the kernel refuses is skipped, not sent through the interface chosen
        // before it.
        for (const in_addr& address : interfaces()) {
            if (::setsockopt(socketFD, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) == 0)
                once();
        }
    }
};

std::shared_ptr<CoreMulticastDiscovery> CoreMulticastDiscovery::make() {
    return make(Settings{});
}

// The object must be owned by a shared_ptr because start() hands the worker weak_from_this(); the
// constructor is private, which rules out std::make_shared.
std::shared_ptr<CoreMulticastDiscovery> CoreMulticastDiscovery::make(Settings settings) {
    return std::shared_ptr<CoreMulticastDiscovery>(new CoreMulticastDiscovery(std::move(settings)));
}

CoreMulticastDiscovery::CoreMulticastDiscovery(Settings settings)
    : settings_(std::move(settings)) {}

CoreMulticastDiscovery::~CoreMulticastDiscovery() {
    stop();
}

std::vector<in_addr> CoreMulticastDiscovery::multicastInterfaces() {
    std::vector<in_addr> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // ifa_addr may be null. The list has one entry per address, so an interface with two IPv4
        // addresses is found twice.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0)
            continue;
        found.push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    }
    ::freeifaddrs(list);
    return found;
}

bool CoreMulticastDiscovery::start() {
    std::lock_guard guard(lock_);
    if (channel_)
        return true;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(settings_.destinationPort);
    if (::inet_pton(AF_INET, settings_.destinationAddress.c_str(), &destination.sin_addr) != 1)
        return false;
    // Non-blocking, because poll can report a datagram that the kernel then drops for a bad
    // checksum; a blocking recv would hang there, out of reach of the wake pipe.
    int socketFD = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketFD < 0)
        return false;
    int pipeFDs[2];
    if (::pipe2(pipeFDs, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(socketFD);
        return false;
    }
    unsigned char ttl = 255;
    // Loopback of multicast lets a responder on this same machine hear the query.
    unsigned char loop = 1;
    (void)::setsockopt(socketFD, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    (void)::setsockopt(socketFD, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);

    auto channel = std::make_shared<WakeChannel>();
    channel->socketFD = socketFD;
    channel->wakeReadFD = pipeFDs[0];
    channel->wakeWriteFD = pipeFDs[1];
    channel->destination = destination;
    channel->interfaces =
        settings_.interfaces ? settings_.interfaces : &CoreMulticastDiscovery::multicastInterfaces;
    channel->clock = settings_.clock;
    // run() uses this as the upper bound of a std::clamp whose lower bound is 1 ms, and the bounds
    // must not cross; a setting of 0 becomes 1.
    channel->longestWait = std::max(settings_.longestWait, std::chrono::milliseconds(1));
    try {
        // The worker records its own id before it reads anything, under the channel's mutex, so
        // a stop that follows at once sees it.
        std::unique_lock ready(channel->mutex);
        std::thread worker(&CoreMulticastDiscovery::run, channel, weak_from_this());
        channel->worker = worker.get_id();
        worker.detach();
    } catch (const std::system_error&) {
        // Unwinding has already released `ready`, so the mutex can be taken again here.
        std::lock_guard closing(channel->mutex);
        channel->closeLocked();
        return false;
    }
    channel_ = std::move(channel);
    return true;
}

void CoreMulticastDiscovery::run(std::shared_ptr<WakeChannel> channel,
                                 std::weak_ptr<CoreMulticastDiscovery> owner) {
    ::pthread_setname_np(::pthread_self(), "pelko-mdns");
    { std::lock_guard started(channel->mutex); }
    Bytes query;
    try {
        query = CoreDiscoveryRecord::query();
    } catch (const std::exception&) {
        query.clear();
    }
    async::Clock& clock = *channel->clock;
    auto next = clock.now();
    async::Clock::Duration interval = kFirstInterval;
    std::vector<std::uint8_t> buffer(kDatagramLength);
    for (;;) {
        {
            std::lock_guard guard(channel->mutex);
            if (channel->stopping)
                break;
        }
        auto now = clock.now();
        if (now >= next && !query.empty()) {
            channel->sendQuery(query);
            // The interval is doubled after it is used: with passes on time, queries leave at 0,
            // 1, 3, 7, 15, 31 and 63 s, then every 60 s.
            next = now + interval;
            interval = std::min<async::Clock::Duration>(2 * interval, kLongestInterval);
        }
        // Rounded up so that poll does not return just short of the due time: 2.4 ms left waits 3
        // ms, not 2. The cap brings the worker back to a clock that moves differently from real
        // time.
        auto due = std::chrono::ceil<std::chrono::milliseconds>(next - clock.now());
        auto wait = std::clamp<std::chrono::milliseconds>(due, std::chrono::milliseconds(1),
                                                          channel->longestWait);
        pollfd fds[2] = {{channel->socketFD, POLLIN, 0}, {channel->wakeReadFD, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR)
            break;
        {
            std::lock_guard guard(channel->mutex);
            if (channel->stopping)
                break;
        }
        if (ready > 0 && fds[1].revents != 0)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            ssize_t length = ::recv(channel->socketFD, buffer.data(), buffer.size(), 0);
            if (length > 0) {
                // This fails as soon as the last reference is gone, even while the destructor is
                // still waiting in stop(), so no datagram is applied to an object being destroyed.
                auto self = owner.lock();
                if (!self)
                    break;
                self->apply(ByteView(buffer.data(), static_cast<std::size_t>(length)));
                if (self->settings_.heard)
                    self->settings_.heard();
                // Releasing the last reference here runs stop() on this thread, which must not
                // wait for the worker to finish.
            }
        }
    }
    // From here the worker uses the descriptors no more, which is what `finished` tells stop(). It
    // closes them itself only when a stop was requested; after leaving for another reason they
    // stay open until stop() runs.
    std::lock_guard guard(channel->mutex);
    channel->finished = true;
    if (channel->stopping)
        channel->closeLocked();
    channel->condition.notify_all();
}

void CoreMulticastDiscovery::apply(ByteView datagram) {
    auto sightings = CoreDiscoveryRecord::sightings(datagram);
    if (sightings.empty())
        return;
    std::lock_guard guard(lock_);
    for (auto& sighting : sightings) {
        if (sighting.gone) {
            table_.erase(sighting.label);
            continue;
        }
        // Only a new label needs room; a known one is overwritten in place. With 32 entries, a
        // 33rd label pushes out the one heard longest ago.
        if (table_.size() >= kTableLimit && !table_.contains(sighting.label)) {
            auto oldest = std::min_element(table_.begin(), table_.end(), [](auto& a, auto& b) {
                return a.second.heard < b.second.heard;
            });
            table_.erase(oldest);
        }
        // Two times are kept: the first decides age and order, the second only travels out with
        // the candidates.
        table_[sighting.label] =
            Seen{std::move(sighting.txt), sighting.port, std::move(sighting.addresses),
                 settings_.clock->now(), settings_.clock->wallNow()};
    }
}

void CoreMulticastDiscovery::stop() {
    std::shared_ptr<WakeChannel> channel;
    {
        // lock_ must be released before the wait below, because the worker takes it in apply() and
        // could otherwise never finish. Moving the pointer out also lets a later start() build a
        // new channel.
        std::lock_guard guard(lock_);
        channel = std::move(channel_);
    }
    if (!channel)
        return;
    std::unique_lock guard(channel->mutex);
    bool requested = channel->stopping;
    channel->stopping = true;
    if (!requested && !channel->closed) {
        std::uint8_t wake = 1;
        (void)::write(channel->wakeWriteFD, &wake, 1);
    }
    // A thread id may be reused once its thread has ended, so a match alone does not prove this is
    // the worker; with `finished` set, the caller goes on to close.
    if (std::this_thread::get_id() == channel->worker) {
        if (!channel->finished)
            return;
    } else {
        // The worker may be inside the `heard` callback now, so that callback must not wait for
        // the thread that calls stop().
        channel->condition.wait(guard, [&] { return channel->finished; });
    }
    channel->closeLocked();
}

std::vector<CoreDirectCandidate>
CoreMulticastDiscovery::currentCandidates(const CoreIdentity& hostID,
                                          ByteView hostPublicKey) const {
    // Copied so that sorting and verifying run without lock_ and do not hold up the worker.
    std::vector<Seen> entries;
    {
        std::lock_guard guard(lock_);
        for (const auto& [label, seen] : table_)
            entries.push_back(seen);
    }
    auto now = settings_.clock->now();
    // An entry exactly 120 s old is already stale. It is dropped from this copy only; in the table
    // it stays until replaced, withdrawn or evicted.
    std::erase_if(entries, [&](const Seen& seen) { return now - seen.heard >= kFreshFor; });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Seen& a, const Seen& b) { return a.heard > b.heard; });
    std::vector<CoreDirectCandidate> found;
    for (const auto& seen : entries) {
        if (seen.addresses.empty() ||
            !CoreDirectWire::verifyAdvertisement(seen.txt, hostID.data(), hostPublicKey)) {
            continue;
        }
        for (const auto& address : seen.addresses) {
            // The interface name is the same in each call, so the endpoint alone decides what is a
            // duplicate. With the newest entry first, its time is the one kept.
            discovery::appendDiscovered(found, hostID, address, seen.port, "",
                                        CoreDiscoveryRecord::isLoopback(address)
                                            ? CoreCandidateEndpoint::Interface::loopback
                                            : CoreCandidateEndpoint::Interface::other,
                                        seen.heardAt);
        }
    }
    // The limit counts endpoints, not instances: three instances with four distinct valid
    // addresses each give 12, and the 8 kept are those of the two newest.
    discovery::keepFirst(found);
    return found;
}

async::Awaitable<std::vector<CoreDirectCandidate>>
CoreMulticastDiscovery::candidates(const CoreIdentity& hostID, ByteView hostPublicKey) {
    // The arguments are a reference and a view, so what they refer to must live until the
    // coroutine has run.
    co_return currentCandidates(hostID, hostPublicKey);
}

} // namespace pelko
