/*
 * Tracks the service instances seen on the local network and turns those that verify for a given
 * host into candidates to connect to. A browse reply creates a lookup and starts a resolve, its
 * answer starts an address lookup, and the address replies fill the lookup's list. This state is
 * used on the strand from the settings: the public calls hop onto it and the service is given it
 * for its replies; only the destructor works without it. Advertisements are stored unverified and
 * checked against the host's identity and key each time candidates are asked for.
 */
#include "core-client/discovery/core_bonjour_discovery.h"

#include "core-client/discovery/discovered_candidates.h"
#include "core/async/run_on.h"
#include "core/base/utf8.h"
#include "core/channel/core_direct_wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <boost/asio/dispatch.hpp>
#include <fstream>
#include <future>
#include <net/if.h>

namespace pelko {

namespace {

constexpr std::string_view kDomain = "local.";
// These limits bound what other machines' announcements can make this object hold: at most 32
// lookups of 8 addresses, 256 in all.
constexpr std::size_t kLookupLimit = 32;
constexpr std::size_t kAddressLimit = 8;
// In bytes, the longest label DNS allows, and an instance name is one label.
constexpr std::size_t kNameLimit = 63;

std::optional<std::string> systemInterfaceName(std::uint32_t index) {
    char name[IF_NAMESIZE];
    if (::if_indextoname(index, name) == nullptr)
        return std::nullopt;
    return std::string(name);
}

} // namespace

// The object must be owned by a shared_ptr, since starting takes a weak pointer to itself and
// candidates() a shared one.
std::shared_ptr<CoreBonjourDiscovery> CoreBonjourDiscovery::make(Settings settings) {
    return std::shared_ptr<CoreBonjourDiscovery>(new CoreBonjourDiscovery(std::move(settings)));
}

CoreBonjourDiscovery::CoreBonjourDiscovery(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.interfaceName)
        settings_.interfaceName = &systemInterfaceName;
}

// Nothing reaches the object any more: replies find it gone, so the strand is not needed.
CoreBonjourDiscovery::~CoreBonjourDiscovery() {
    stopOnQueue();
}

// Runs `body` on the strand and waits for its result. A caller already on the strand runs it
// directly, as waiting there for itself would never end. From elsewhere, some other thread must be
// running the strand's executor, or the wait does not return.
template <class Body> auto CoreBonjourDiscovery::onQueue(Body body) {
    if (settings_.strand.running_in_this_thread())
        return body();
    // The packaged task also carries an exception from the body back to the waiting caller.
    std::packaged_task<std::invoke_result_t<Body&>()> task(std::move(body));
    auto result = task.get_future();
    // The task is taken by reference because it lives in this frame, which get() holds until the
    // body has run.
    boost::asio::dispatch(settings_.strand, [&task] { task(); });
    return result.get();
}

bool CoreBonjourDiscovery::start() {
    return onQueue([this] { return startOnQueue(); });
}

void CoreBonjourDiscovery::stop() {
    onQueue([this] { stopOnQueue(); });
}

// Returns true without doing anything when already started. On failure everything is undone, so
// start() can be tried again.
bool CoreBonjourDiscovery::startOnQueue() {
    if (connected_)
        return true;
    // Held weakly, so the callback stored in the service does not keep this object alive; a reply
    // that comes after its end is dropped.
    std::weak_ptr<CoreBonjourDiscovery> weak = weak_from_this();
    bool opened = settings_.service->connect(settings_.strand, [weak](const auto& reply) {
        if (auto self = weak.lock())
            self->reply(reply);
    });
    if (!opened)
        return false;
    // Set before the browse, because stopOnQueue() disconnects the service only when this is set,
    // and a failed browse relies on that.
    connected_ = true;
    browse_ = settings_.service->browse(CoreDirectWire::serviceType, kDomain);
    if (browse_ == 0) {
        stopOnQueue();
        return false;
    }
    return true;
}

// Zero means no request. Clearing both numbers keeps them from being released twice and from
// matching a late reply.
void CoreBonjourDiscovery::releaseRequests(Lookup& lookup) {
    if (lookup.resolve != 0)
        settings_.service->release(lookup.resolve);
    if (lookup.addresses != 0)
        settings_.service->release(lookup.addresses);
    lookup.resolve = lookup.addresses = 0;
}

// Requests are released while the service is still connected, then the connection goes. Also works
// when nothing was started.
void CoreBonjourDiscovery::stopOnQueue() {
    for (auto& [key, lookup] : lookups_)
        releaseRequests(lookup);
    lookups_.clear();
    if (connected_)
        settings_.service->disconnect();
    connected_ = false;
    browse_ = 0;
}

void CoreBonjourDiscovery::reply(const CoreDnsService::Reply& reply) {
    std::visit(
        [this](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, CoreDnsService::BrowseReply>)
                browseReply(r);
            else if constexpr (std::is_same_v<R, CoreDnsService::ResolveReply>)
                resolveReply(r);
            else
                addressReply(r);
        },
        reply);
}

void CoreBonjourDiscovery::browseReply(const CoreDnsService::BrowseReply& reply) {
    if (reply.failed || !reply.name || !reply.type || !reply.domain)
        return;
    if (reply.name->size() > kNameLimit || !isValidUTF8(*reply.name))
        return;
    // The same name on two interfaces gives two lookups, such as "2/Office" and "3/Office". The
    // index is all digits, so a slash inside the name cannot make two keys collide.
    std::string key = std::to_string(reply.interfaceIndex) + "/" + *reply.name;
    if (!reply.add) {
        auto found = lookups_.find(key);
        if (found != lookups_.end()) {
            releaseRequests(found->second);
            lookups_.erase(found);
        }
        return;
    }
    // An instance announced again keeps its first lookup. The second test catches replies that
    // were already queued when discovery stopped.
    if (lookups_.contains(key) || !connected_)
        return;
    // A 33rd instance pushes out the one created first, even if that one was seen more recently
    // than others.
    if (lookups_.size() >= kLookupLimit) {
        auto oldest = oldestLookup();
        releaseRequests(oldest->second);
        lookups_.erase(oldest);
    }
    Lookup lookup;
    lookup.name = *reply.name;
    lookup.interface = reply.interfaceIndex;
    lookup.order = ++order_;
    lookup.resolve =
        settings_.service->resolve(reply.interfaceIndex, *reply.name, *reply.type, *reply.domain);
    // A resolve that could not be started leaves no lookup behind, so a later announcement of the
    // instance can try again.
    if (lookup.resolve != 0)
        lookups_.emplace(std::move(key), std::move(lookup));
}

// The map must not be empty, or the result is end(); the one caller asks only when the limit is
// reached.
std::map<std::string, CoreBonjourDiscovery::Lookup>::iterator CoreBonjourDiscovery::oldestLookup() {
    return std::min_element(lookups_.begin(), lookups_.end(),
                            [](auto& a, auto& b) { return a.second.order < b.second.order; });
}

void CoreBonjourDiscovery::resolveReply(const CoreDnsService::ResolveReply& reply) {
    // Lookups without a pending resolve hold 0 and are skipped, so they cannot match by accident.
    // A reply for a released request finds nothing and is ignored.
    auto found = std::find_if(lookups_.begin(), lookups_.end(), [&](const auto& entry) {
        return entry.second.resolve != 0 && entry.second.resolve == reply.request;
    });
    if (found == lookups_.end())
        return;
    Lookup& lookup = found->second;
    // One answer per resolve.
    settings_.service->release(lookup.resolve);
    lookup.resolve = 0;
    // An unusable answer leaves the lookup in place without addresses: it yields no candidate but
    // still counts toward the limit until it is removed or pushed out.
    if (reply.failed || !reply.target || !reply.txt || reply.txt->empty() ||
        reply.txt->size() > 255 || reply.port == 0 || !connected_) {
        return;
    }
    lookup.port = reply.port;
    lookup.txt = *reply.txt;
    if (lookup.addresses != 0)
        settings_.service->release(lookup.addresses);
    // If this returns 0, no address reply can match the lookup, and it stays without candidates.
    lookup.addresses = settings_.service->lookUpAddresses(reply.interfaceIndex, *reply.target);
}

void CoreBonjourDiscovery::addressReply(const CoreDnsService::AddressReply& reply) {
    if (reply.failed || !reply.address)
        return;
    auto found = std::find_if(lookups_.begin(), lookups_.end(), [&](const auto& entry) {
        return entry.second.addresses != 0 && entry.second.addresses == reply.request;
    });
    if (found == lookups_.end())
        return;
    auto text = addressText(*reply.address);
    if (!text)
        return;
    Lookup& lookup = found->second;
    // A withdrawn address leaves the list, but the time the instance was last seen does not
    // change.
    if (!reply.add) {
        std::erase(lookup.found, *text);
        return;
    }
    // Renewed even when the address is already known or the list is full, since this time decides
    // the order of the candidates.
    lookup.seenAt = settings_.clock->wallNow();
    // Duplicates and a ninth address are dropped; the first eight stay.
    if (std::find(lookup.found.begin(), lookup.found.end(), *text) == lookup.found.end() &&
        lookup.found.size() < kAddressLimit) {
        lookup.found.push_back(std::move(*text));
    }
}

std::optional<std::string>
CoreBonjourDiscovery::addressText(const CoreDnsService::Address& address) {
    char text[INET6_ADDRSTRLEN];
    if (address.family == AF_INET) {
        if (::inet_ntop(AF_INET, address.bytes.data(), text, sizeof text) == nullptr)
            return std::nullopt;
        return std::string(text);
    }
    if (address.family == AF_INET6) {
        // Leaves out link-local addresses, fe80::/10, which need a scope that the bare text does
        // not carry. The mask keeps the top two bits of the second byte: 0xBF gives 0x80 and is
        // dropped, 0xC0 gives 0xC0 and passes.
        if (address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80)
            return std::nullopt;
        if (::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text) == nullptr)
            return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

// Judges the kind first by the name's prefix, then by the entries under `interfaceFolder`, laid
// out like Linux's /sys/class/net. What cannot be told is `other`.
CoreBonjourDiscovery::InterfaceKind CoreBonjourDiscovery::interfaceKind(
    std::uint32_t index, const std::function<std::optional<std::string>(std::uint32_t)>& nameOf,
    const std::filesystem::path& interfaceFolder) {
    using Interface = CoreCandidateEndpoint::Interface;
    std::optional<std::string> name = index == 0 ? std::nullopt : nameOf(index);
    // The name becomes part of a path below, so one that could lead out of the folder is treated
    // as unknown. Index 0 names no interface and is not looked up.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." ||
        *name == "..") {
        return {"", index == CoreDnsService::localOnlyInterface ? Interface::loopback
                                                                : Interface::other};
    }
    if (name->starts_with("lo"))
        return {*name, Interface::loopback};
    // A prefix test: bridge0 matches, while br0 goes on to the checks below.
    if (name->starts_with("bridge"))
        return {*name, Interface::thunderbolt};
    // The overloads with an error code do not throw, so a missing or unreadable folder just counts
    // as not wireless.
    std::error_code ignored;
    std::filesystem::path device = interfaceFolder / *name;
    // Tested before the type, because Linux reports type 1 for Wi-Fi devices too and they would
    // pass as Ethernet.
    if (std::filesystem::exists(device / "wireless", ignored) ||
        std::filesystem::exists(device / "phy80211", ignored)) {
        return {*name, Interface::wifi};
    }
    std::ifstream typeFile(device / "type");
    std::string type;
    if (typeFile && std::getline(typeFile, type) && type == "1")
        return {*name, Interface::ethernet};
    return {*name, Interface::other};
}

std::vector<CoreDirectCandidate>
CoreBonjourDiscovery::snapshotCandidates(const CoreIdentity& hostID, ByteView hostPublicKey) {
    // Pointers into the map, good only because nothing else changes it while this runs on the
    // strand.
    std::vector<const Lookup*> snapshot;
    for (const auto& [key, lookup] : lookups_)
        if (!lookup.found.empty() && lookup.port != 0)
            snapshot.push_back(&lookup);
    // Creation order first, so that equal times keep the order instances were browsed in.
    std::sort(snapshot.begin(), snapshot.end(),
              [](const Lookup* a, const Lookup* b) { return a->order < b->order; });
    // Most recently seen first. Lookups created as a, b, c and last seen at 10, 12 and 10 come out
    // as b, a, c; the stable sort keeps a before c.
    std::stable_sort(snapshot.begin(), snapshot.end(),
                     [](const Lookup* a, const Lookup* b) { return a->seenAt > b->seenAt; });
    std::vector<CoreDirectCandidate> result;
    for (const Lookup* lookup : snapshot) {
        // The lookups hold whatever was announced, for any host. Only a TXT record that verifies
        // for this identity and key may yield candidates.
        if (!CoreDirectWire::verifyAdvertisement(lookup->txt, hostID.data(), hostPublicKey))
            continue;
        InterfaceKind kind =
            interfaceKind(lookup->interface, settings_.interfaceName, settings_.interfaceFolder);
        for (const auto& address : lookup->found)
            discovery::appendDiscovered(result, hostID, address, lookup->port, kind.name, kind.kind,
                                        lookup->seenAt);
    }
    // Runs after the sort, so what comes first was decided by the newest sighting.
    discovery::keepFirst(result);
    return result;
}

// Blocks until the strand has answered, which is why the arguments can be captured by reference.
// Code that must not block can await candidates() instead.
std::vector<CoreDirectCandidate> CoreBonjourDiscovery::currentCandidates(const CoreIdentity& hostID,
                                                                         ByteView hostPublicKey) {
    return onQueue([&] { return snapshotCandidates(hostID, hostPublicKey); });
}

async::Awaitable<std::vector<CoreDirectCandidate>>
CoreBonjourDiscovery::candidates(const CoreIdentity& hostID, ByteView hostPublicKey) {
    // Keeps the object alive while the coroutine is suspended. The host's identity and key are
    // held only by reference and view, so the caller must keep them valid until the result
    // arrives.
    auto self = shared_from_this();
    co_return co_await async::runOn(settings_.strand,
                                    [&]() -> async::Awaitable<std::vector<CoreDirectCandidate>> {
                                        co_return snapshotCandidates(hostID, hostPublicKey);
                                    });
}

} // namespace pelko
