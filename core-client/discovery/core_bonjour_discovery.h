#pragma once

// Finds hosts on the local network through the platform's DNS-SD: browses "_pelko._tcp" in
// "local.", resolves each instance to a target, port and TXT record, looks up the target's
// addresses, and offers as candidates the endpoints whose TXT record advertises the wanted
// host. Every field is touched only on one strand, where the service's replies arrive too.
//
//   auto discovery = CoreBonjourDiscovery::make({service, engine.makeStrand()});
//   discovery->start();
//   auto found = co_await discovery->candidates(hostID, hostPublicKey);
//
// start() and stop() run on the strand and wait for it when called elsewhere, so the strand's
// context must be run by another thread than the caller's.

#include "core-client/direct/core_candidate_provider.h"
#include "core-client/discovery/core_dns_service.h"
#include "core/async/clock.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelko {

class CoreBonjourDiscovery final : public CoreCandidateProvider,
                                   public std::enable_shared_from_this<CoreBonjourDiscovery> {
  public:
    struct Settings {
        Settings(std::shared_ptr<CoreDnsService> service, async::Strand strand)
            : service(std::move(service)), strand(std::move(strand)) {}

        std::shared_ptr<CoreDnsService> service;
        async::Strand strand;
        async::Clock* clock = &async::SystemClock::shared();
        // The name of an interface index; by default the system's (if_indextoname).
        std::function<std::optional<std::string>(std::uint32_t)> interfaceName;
        // Where the kinds of network interfaces are read.
        std::filesystem::path interfaceFolder = "/sys/class/net";
    };

    static std::shared_ptr<CoreBonjourDiscovery> make(Settings settings);
    ~CoreBonjourDiscovery() override;
    CoreBonjourDiscovery(const CoreBonjourDiscovery&) = delete;
    CoreBonjourDiscovery& operator=(const CoreBonjourDiscovery&) = delete;

    // True when browsing runs; a failed start leaves nothing behind, so a later one may retry.
    bool start();
    // Ends every request and forgets every instance.
    void stop();

    async::Awaitable<std::vector<CoreDirectCandidate>> candidates(const CoreIdentity& hostID,
                                                                  ByteView hostPublicKey) override;
    // The same, waiting for the strand.
    std::vector<CoreDirectCandidate> currentCandidates(const CoreIdentity& hostID,
                                                       ByteView hostPublicKey);

    struct InterfaceKind {
        std::string name;
        CoreCandidateEndpoint::Interface kind = CoreCandidateEndpoint::Interface::other;
    };
    // An interface's name and kind: "lo…" loopback, "bridge…" thunderbolt, a wireless device
    // wifi, link type 1 ethernet, anything else other; index 0 or an unnamed index has no name.
    static InterfaceKind
    interfaceKind(std::uint32_t index,
                  const std::function<std::optional<std::string>(std::uint32_t)>& nameOf,
                  const std::filesystem::path& interfaceFolder);

    // inet_ntop's text; none for a link-local IPv6 address or another family.
    static std::optional<std::string> addressText(const CoreDnsService::Address& address);

  private:
    struct Lookup {
        std::string name;
        std::uint32_t interface = 0;
        std::uint64_t order = 0;
        CoreDnsService::Request resolve = 0;
        CoreDnsService::Request addresses = 0;
        Bytes txt;
        std::uint16_t port = 0;
        std::vector<std::string> found;
        async::Clock::WallTime seenAt = async::Clock::WallTime::min();
    };

    explicit CoreBonjourDiscovery(Settings settings);
    template <class Body> auto onQueue(Body body);
    bool startOnQueue();
    void stopOnQueue();
    void reply(const CoreDnsService::Reply& reply);
    void browseReply(const CoreDnsService::BrowseReply& reply);
    void resolveReply(const CoreDnsService::ResolveReply& reply);
    void addressReply(const CoreDnsService::AddressReply& reply);
    void releaseRequests(Lookup& lookup);
    // The lookup made first, which a new instance evicts when the table is full.
    std::map<std::string, Lookup>::iterator oldestLookup();
    std::vector<CoreDirectCandidate> snapshotCandidates(const CoreIdentity& hostID,
                                                        ByteView hostPublicKey);

    Settings settings_;
    bool connected_ = false;
    CoreDnsService::Request browse_ = 0;
    std::map<std::string, Lookup> lookups_;
    std::uint64_t order_ = 0;
};

} // namespace pelko
