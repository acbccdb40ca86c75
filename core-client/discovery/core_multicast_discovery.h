#pragma once

// The engine's own multicast-DNS client, a candidate provider that needs no system daemon. A
// worker thread, "pelko-mdns", sends the PTR query for direct hosts with the unicast-response
// bit on a backing-off schedule, reads the unicast answers from an unbound UDP socket, and keeps
// a small table of the instances it heard. A wake pipe ends its wait at once on stop.
//
//   auto discovery = CoreMulticastDiscovery::make();
//   discovery->start();
//   auto found = co_await discovery->candidates(hostID, hostPublicKey);

#include "core-client/direct/core_candidate_provider.h"
#include "core/async/clock.h"
#include "core/base/bytes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace pelko {

class CoreMulticastDiscovery final : public CoreCandidateProvider,
                                     public std::enable_shared_from_this<CoreMulticastDiscovery> {
  public:
    struct Settings {
        // Where queries go; tests aim them at a responder of their own on loopback.
        std::string destinationAddress = "224.0.0.251";
        std::uint16_t destinationPort = 5353;
        // The IPv4 addresses of the interfaces each query is sent out of once more; by default
        // those of every interface that is up and multicast-capable.
        std::function<std::vector<in_addr>()> interfaces;
        // Schedules the queries and stamps what is heard; it must outlive the worker.
        async::Clock* clock = &async::SystemClock::shared();
        // The longest single wait of the worker before it looks at the clock again.
        std::chrono::milliseconds longestWait{1000};
        // Told on the worker after each datagram it applied.
        std::function<void()> heard;
    };

    static std::shared_ptr<CoreMulticastDiscovery> make();
    static std::shared_ptr<CoreMulticastDiscovery> make(Settings settings);
    ~CoreMulticastDiscovery() override;
    CoreMulticastDiscovery(const CoreMulticastDiscovery&) = delete;
    CoreMulticastDiscovery& operator=(const CoreMulticastDiscovery&) = delete;

    // True when the worker runs (at once when it already does); false when a socket, the pipe
    // or the thread could not be had.
    bool start();
    // Ends the worker. From another thread it returns once the worker has left and the
    // descriptors are closed; from the worker itself it does not wait (the worker closes them).
    void stop();

    // The wanted host's endpoints heard in the last 120 s, newest first, at most 8.
    async::Awaitable<std::vector<CoreDirectCandidate>> candidates(const CoreIdentity& hostID,
                                                                  ByteView hostPublicKey) override;
    std::vector<CoreDirectCandidate> currentCandidates(const CoreIdentity& hostID,
                                                       ByteView hostPublicKey) const;

    // The IPv4 addresses of the interfaces that are up and multicast-capable.
    static std::vector<in_addr> multicastInterfaces();

  private:
    struct Seen {
        Bytes txt;
        std::uint16_t port = 0;
        std::vector<std::string> addresses;
        async::Clock::TimePoint heard;
        async::Clock::WallTime heardAt;
    };
    struct WakeChannel;

    explicit CoreMulticastDiscovery(Settings settings);
    static void run(std::shared_ptr<WakeChannel> channel,
                    std::weak_ptr<CoreMulticastDiscovery> owner);
    void apply(ByteView datagram);

    const Settings settings_;
    mutable std::mutex lock_;
    std::map<Bytes, Seen> table_;
    std::shared_ptr<WakeChannel> channel_;
};

} // namespace pelko
