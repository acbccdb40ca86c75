/*
 * Runs service browses, resolves and address lookups on an Avahi client and turns its callbacks
 * into reply values. Each request is an Entry held in State under a number; Avahi gets the entry's
 * address as user data, and the callback goes through it to State, which posts the reply to the
 * caller's strand. connect() has to succeed first, since without a client the request methods
 * return 0. Creating and freeing Avahi objects happens either under the poll's lock or with the
 * poll's thread not running, so a callback cannot meet a half-made or freed entry.
 */
#include "core-client/discovery/core_avahi_dns_service.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/defs.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <boost/asio/post.hpp>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace pelko {

namespace {

constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;

// Zero means any interface. An index above INT32_MAX does not fit Avahi's signed type and is
// widened to any interface as well: 3 stays 3, while 0x80000000 becomes AVAHI_IF_UNSPEC.
AvahiIfIndex avahiInterface(std::uint32_t index) {
    return index == 0 || index > static_cast<std::uint32_t>(INT32_MAX)
               ? AVAHI_IF_UNSPEC
               : static_cast<AvahiIfIndex>(index);
}

// The way back: Avahi's negative "unspecified" index becomes 0, the value avahiInterface() reads
// as any interface.
std::uint32_t interfaceIndex(AvahiIfIndex interface) {
    return interface < 0 ? 0 : static_cast<std::uint32_t>(interface);
}

// Copies the string, because Avahi's pointer is good only during the callback while the reply is
// handled later. Null stays distinct from an empty string.
std::optional<std::string> text(const char* value) {
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace

// One running request: a browser, a resolver, or the two record browsers of an address
// lookup. Avahi's callbacks carry a pointer to it; it is freed only after its Avahi objects.
struct Entry {
    // Not owned: State owns the entry and so outlives this pointer.
    CoreAvahiDnsService::State* state = nullptr;
    CoreDnsService::Request request = 0;
    AvahiServiceBrowser* browser = nullptr;
    AvahiServiceResolver* resolver = nullptr;
    // One browser for A and one for AAAA, both reporting under the same request number.
    AvahiRecordBrowser* records[2] = {nullptr, nullptr};

    // Once the Avahi objects are gone no callback can carry this entry any more. The caller must
    // hold the poll's lock or have stopped the poll. The pointers are cleared, so a second call
    // frees nothing twice.
    void free() {
        if (browser != nullptr)
            avahi_service_browser_free(browser);
        if (resolver != nullptr)
            avahi_service_resolver_free(resolver);
        for (auto*& record : records) {
            if (record != nullptr)
                avahi_record_browser_free(record);
            record = nullptr;
        }
        browser = nullptr;
        resolver = nullptr;
    }
};

struct CoreAvahiDnsService::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    // Empty until connect() succeeds, and deliver() dereferences it without a check; that holds
    // because entries are made only afterwards.
    std::optional<async::Strand> strand;
    Replies replies;
    // Incremented before use, so the first request is 1 and 0 is left to mean failure.
    // disconnect() does not reset it, so a late reply from an earlier connection does not match a
    // new request.
    Request next = 0;
    std::map<Request, std::unique_ptr<Entry>> entries;

    // Called on the poll's thread. The handler takes copies of the callback and the reply, so it
    // does not touch State when it runs. Since it is queued, a reply can still arrive after its
    // request was released or the service disconnected, and the receiver has to ignore numbers it
    // no longer knows.
    void deliver(Reply reply) {
        boost::asio::post(*strand,
                          [replies = replies, reply = std::move(reply)] { replies(reply); });
    }

    // The map holds pointers, so an entry keeps its address while others come and go; Avahi keeps
    // that address as user data.
    Entry& add() {
        auto entry = std::make_unique<Entry>();
        entry->state = this;
        entry->request = ++next;
        Entry& added = *entry;
        entries.emplace(added.request, std::move(entry));
        return added;
    }

    // An unknown number is ignored, so releasing twice does no harm. The Avahi objects are freed
    // before the entry they point to. Needs the poll's lock.
    void drop(Request request) {
        auto found = entries.find(request);
        if (found == entries.end())
            return;
        found->second->free();
        entries.erase(found);
    }

    // Holds the poll's lock for one request; Avahi's objects are not otherwise thread-safe.
    struct Locked {
        // Avahi forbids taking this lock from the poll's own thread. Replies run on the strand
        // instead, so their handler may make or release requests.
        explicit Locked(AvahiThreadedPoll* p) : poll(p) { avahi_threaded_poll_lock(poll); }
        ~Locked() { avahi_threaded_poll_unlock(poll); }
        AvahiThreadedPoll* poll;
    };
};

namespace {

void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol,
                    AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                    AvahiLookupResultFlags, void* userdata) {
    auto* entry = static_cast<Entry*>(userdata);
    // Avahi also signals states such as "all for now" that name no instance; those are dropped.
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE &&
        event != AVAHI_BROWSER_FAILURE)
        return;
    entry->state->deliver(CoreDnsService::BrowseReply{
        entry->request, event == AVAHI_BROWSER_FAILURE, event == AVAHI_BROWSER_NEW,
        interfaceIndex(interface), text(name), text(type), text(domain)});
}

// Anything but FOUND counts as a failure and leaves target, port and TXT unset. The address
// argument is unused because resolve() asks for none.
void resolveCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                     AvahiResolverEvent event, const char*, const char*, const char*,
                     const char* hostName, const AvahiAddress*, uint16_t port, AvahiStringList* txt,
                     AvahiLookupResultFlags, void* userdata) {
    auto* entry = static_cast<Entry*>(userdata);
    CoreDnsService::ResolveReply reply;
    reply.request = entry->request;
    reply.failed = event != AVAHI_RESOLVER_FOUND;
    reply.interfaceIndex = interfaceIndex(interface);
    if (!reply.failed) {
        reply.target = text(hostName);
        reply.port = port;
        // The record's wire form; Avahi gives an empty record as one empty string.
        Bytes data(avahi_string_list_serialize(txt, nullptr, 0));
        // The call above, with no buffer, only measures. This one writes and returns the bytes
        // used, to which the buffer is trimmed. A single string "a=1" gives four bytes: the length
        // 3, then its three characters.
        data.resize(avahi_string_list_serialize(txt, data.data(), data.size()));
        if (data == Bytes{0})
            data.clear();
        reply.txt = std::move(data);
    }
    entry->state->deliver(std::move(reply));
}

void recordCallback(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol,
                    AvahiBrowserEvent event, const char*, uint16_t clazz, uint16_t type,
                    const void* rdata, size_t size, AvahiLookupResultFlags, void* userdata) {
    auto* entry = static_cast<Entry*>(userdata);
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE &&
        event != AVAHI_BROWSER_FAILURE)
        return;
    CoreDnsService::AddressReply reply;
    reply.request = entry->request;
    reply.failed = event == AVAHI_BROWSER_FAILURE;
    reply.add = event == AVAHI_BROWSER_NEW;
    reply.interfaceIndex = interfaceIndex(interface);
    // The size must fit the record type, which also bounds the copy below to 4 or 16 bytes. A
    // record that does not fit is still reported, but without an address.
    if (!reply.failed && clazz == kClassIn && rdata != nullptr &&
        ((type == kTypeA && size == 4) || (type == kTypeAaaa && size == 16))) {
        CoreDnsService::Address address;
        address.family = type == kTypeA ? AF_INET : AF_INET6;
        std::memcpy(address.bytes.data(), rdata, size);
        reply.address = address;
    }
    entry->state->deliver(std::move(reply));
}

void clientCallback(AvahiClient*, AvahiClientState, void*) {}

} // namespace

CoreAvahiDnsService::CoreAvahiDnsService() : state_(std::make_unique<State>()) {}

CoreAvahiDnsService::~CoreAvahiDnsService() {
    disconnect();
}

// Drops an earlier connection with all its requests first. The client is made before the poll's
// thread starts and so needs no lock. The strand and callback can be set after the start, because
// no entry exists yet whose callback would use them.
bool CoreAvahiDnsService::connect(async::Strand executor, Replies replies) {
    disconnect();
    state_->poll = avahi_threaded_poll_new();
    if (state_->poll == nullptr)
        return false;
    int error = 0;
    // Without the no-fail flag, creation fails when the daemon is not running, and that becomes
    // the false result.
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0),
                                      &clientCallback, nullptr, &error);
    if (state_->client == nullptr || avahi_threaded_poll_start(state_->poll) != 0) {
        // Serves both failures: the poll exists in either case, and the client is freed only if it
        // was made.
        disconnect();
        return false;
    }
    state_->strand.emplace(std::move(executor));
    state_->replies = std::move(replies);
    return true;
}

// A null poll marks the disconnected state, so calling this again, or before connect(), does
// nothing.
void CoreAvahiDnsService::disconnect() {
    if (state_->poll == nullptr)
        return;
    // Stopped first, so no callback runs while the objects go.
    avahi_threaded_poll_stop(state_->poll);
    // Entries go before the client, because avahi_client_free() also frees the browsers and
    // resolvers still attached to it, and the entries would then hold dangling pointers. The poll
    // goes last, as the client runs on it.
    for (auto& [request, entry] : state_->entries)
        entry->free();
    state_->entries.clear();
    if (state_->client != nullptr)
        avahi_client_free(state_->client);
    avahi_threaded_poll_free(state_->poll);
    state_->client = nullptr;
    state_->poll = nullptr;
}

CoreDnsService::Request CoreAvahiDnsService::browse(std::string_view type,
                                                    std::string_view domain) {
    if (state_->client == nullptr)
        return 0;
    // Held until the return, so a callback cannot run before the browser is stored in its entry.
    State::Locked locked(state_->poll);
    Entry& entry = state_->add();
    entry.browser = avahi_service_browser_new(
        state_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, std::string(type).c_str(),
        std::string(domain).c_str(), AvahiLookupFlags(0), &browseCallback, &entry);
    // The entry had to exist before the Avahi call, which takes its address, so a failure removes
    // it again. After drop() the reference is dead and must not be read.
    if (entry.browser == nullptr) {
        state_->drop(entry.request);
        return 0;
    }
    return entry.request;
}

CoreDnsService::Request CoreAvahiDnsService::resolve(std::uint32_t interfaceIndex,
                                                     std::string_view name, std::string_view type,
                                                     std::string_view domain) {
    if (state_->client == nullptr)
        return 0;
    State::Locked locked(state_->poll);
    Entry& entry = state_->add();
    // Finds only the target, port and TXT record; addresses are requested separately through
    // lookUpAddresses().
    entry.resolver = avahi_service_resolver_new(
        state_->client, avahiInterface(interfaceIndex), AVAHI_PROTO_UNSPEC,
        std::string(name).c_str(), std::string(type).c_str(), std::string(domain).c_str(),
        AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS, &resolveCallback, &entry);
    if (entry.resolver == nullptr) {
        state_->drop(entry.request);
        return 0;
    }
    return entry.request;
}

CoreDnsService::Request CoreAvahiDnsService::lookUpAddresses(std::uint32_t interfaceIndex,
                                                             std::string_view host) {
    if (state_->client == nullptr)
        return 0;
    State::Locked locked(state_->poll);
    Entry& entry = state_->add();
    std::string name(host);
    const std::uint16_t types[2] = {kTypeA, kTypeAaaa};
    for (int i = 0; i < 2; ++i) {
        entry.records[i] = avahi_record_browser_new(
            state_->client, avahiInterface(interfaceIndex), AVAHI_PROTO_UNSPEC, name.c_str(),
            kClassIn, types[i], AvahiLookupFlags(0), &recordCallback, &entry);
        // If the second browser cannot be made, drop() also frees the first, so a lookup has both
        // record types or does not exist.
        if (entry.records[i] == nullptr) {
            state_->drop(entry.request);
            return 0;
        }
    }
    return entry.request;
}

// After disconnect() the requests are already gone and there is no poll to lock.
void CoreAvahiDnsService::release(Request request) {
    if (state_->poll == nullptr)
        return;
    State::Locked locked(state_->poll);
    state_->drop(request);
}

} // namespace pelko
