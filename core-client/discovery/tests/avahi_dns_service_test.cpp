// The Avahi implementation against a real daemon on a private bus (scripts/avahi-sandbox, whose
// daemon sees only the loopback of a namespace of its own): an instance published there is
// browsed, resolved and its addresses looked up. Without PELKO_AVAHI_BUS the test is skipped,
// unless PELKO_AVAHI_REQUIRED asks for it.
#include "core-client/discovery/core_avahi_dns_service.h"
#include "core-client/discovery/core_bonjour_discovery.h"
#include "core/async/engine.h"
#include "core/channel/core_direct_wire.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace pelko {
namespace {

using namespace std::chrono_literals;

const CoreIdentity kHost(std::array<std::uint8_t, 16>{0x71, 1});
const Bytes kKey(32, 0x91);

// Sets an environment variable for one scope.
class ScopedEnvironment {
  public:
    // Keeps the pointer itself, not a copy, so `name` must outlive the object. The callers here
    // pass literals.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value goes into a string before `setenv`, because the pointer `getenv` returned
        // may be invalid after the change.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // A variable that was unset before is unset again, not left empty. An empty old value
        // counts as set and is put back.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Publishes one "_pelko._tcp" instance through its own client of the daemon.
class Publisher {
  public:
    // The work sits in `publish` because the `ASSERT_` macros return from the function they fail
    // in, which a constructor does not allow.
    Publisher(const std::string& name, std::uint16_t port, const Bytes& txt) {
        publish(name, port, txt);
    }
    ~Publisher() { withdraw(); }

    // May run more than once: the null `poll_` left by the first call turns the next one into a
    // no-op.
    void withdraw() {
        if (poll_ == nullptr)
            return;
        // The event thread has to stop first, since it would otherwise still be running the client
        // while that is freed.
        avahi_threaded_poll_stop(poll_);
        if (client_ != nullptr)
            avahi_client_free(client_); // frees the group with it
        // Goes last because the client's watches and timeouts belong to this poll object.
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        client_ = nullptr;
    }

  private:
    // Everything is set up before the event thread starts in the last step, so no call here needs
    // the poll's lock.
    void publish(const std::string& name, std::uint16_t port, const Bytes& txt) {
        poll_ = avahi_threaded_poll_new();
        int error = 0;
        client_ = avahi_client_new(
            avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
            [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
        ASSERT_NE(client_, nullptr) << avahi_strerror(error);
        AvahiStringList* list = nullptr;
        ASSERT_EQ(avahi_string_list_parse(txt.data(), txt.size(), &list), 0);
        group_ = avahi_entry_group_new(
            client_, [](AvahiEntryGroup*, AvahiEntryGroupState, void*) {}, nullptr);
        ASSERT_NE(group_, nullptr);
        // Only IPv4 is published. The null domain and host leave both to the daemon's defaults,
        // and the port is in host byte order.
        int added = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0), name.c_str(),
            "_pelko._tcp", nullptr, nullptr, port, list);
        // The library keeps no hold on the list after the add, so it is freed at once, before the
        // result is checked.
        avahi_string_list_free(list);
        ASSERT_EQ(added, 0);
        ASSERT_EQ(avahi_entry_group_commit(group_), 0);
        ASSERT_EQ(avahi_threaded_poll_start(poll_), 0);
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

// Tries for about ten seconds (200 waits of 50 ms). `done` is called once more for the result even
// after it has answered true, so it must be repeatable.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        std::this_thread::sleep_for(50ms);
    return done();
}

std::shared_ptr<CoreBonjourDiscovery> avahiDiscovery(async::Engine& engine) {
    return CoreBonjourDiscovery::make(
        {std::make_shared<CoreAvahiDnsService>(), engine.makeStrand()});
}

// D-Bus reads the bus address once per process, so this runs in a fresh one.
TEST(CoreAvahiDnsService, ConnectAnswersFalseWithoutADaemon) {
    // The "threadsafe" style runs the test binary again for the child instead of only forking,
    // which is what gives the statement its fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if connecting, browsing and starting a discovery all answered
    // false; one success gives 1.
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelko-bus", 1);
            async::Engine engine({1, 1});
            CoreAvahiDnsService service;
            bool connected =
                service.connect(engine.makeStrand(), [](const CoreDnsService::Reply&) {});
            bool browsing = service.browse("_pelko._tcp", "local.") != 0;
            bool started = avahiDiscovery(engine)->start();
            std::_Exit(connected || browsing || started ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CoreAvahiDnsService, BrowsesResolvesAndLooksUpAPublishedInstance) {
    const char* address = std::getenv("PELKO_AVAHI_BUS");
    // An empty value is treated like an unset one.
    if (address == nullptr || *address == 0) {
        if (std::getenv("PELKO_AVAHI_REQUIRED") != nullptr)
            FAIL() << "PELKO_AVAHI_REQUIRED is set but PELKO_AVAHI_BUS is not";
        GTEST_SKIP() << "no Avahi daemon: run `scripts/avahi-sandbox start DIR` as root and set "
                        "PELKO_AVAHI_BUS to the address it prints";
    }
    // Set before the publisher and the discovery exist, since both reach the daemon over the
    // system bus. Declared first, it is also restored last.
    ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", address);
    auto advertisement = CoreDirectWire::makeAdvertisement(kHost.data(), kKey, Bytes(8, 7));
    // Held by pointer so that the test can withdraw the instance halfway through.
    auto publisher =
        std::make_unique<Publisher>(advertisement.instanceName, 7123, advertisement.txtRecord);

    async::Engine engine({1, 1});
    auto discovery = avahiDiscovery(engine);
    ASSERT_TRUE(discovery->start());
    std::vector<CoreDirectCandidate> found;
    ASSERT_TRUE(eventually([&] {
        // Each try replaces `found`, so the checks below see the list of the last one.
        found = discovery->currentCandidates(kHost, kKey);
        return std::any_of(found.begin(), found.end(),
                           [](const auto& c) { return c.endpoint.address() == "127.0.0.1"; });
    }));
    for (const auto& candidate : found) {
        EXPECT_EQ(candidate.endpoint.port(), 7123);
        EXPECT_EQ(candidate.source, CoreCandidateEndpoint::Source::discovered);
    }
    // The same host under another key finds nothing: a candidate has to match both.
    EXPECT_TRUE(discovery->currentCandidates(kHost, Bytes(32, 0x92)).empty());

    // The instance goes away with its publisher.
    publisher.reset();
    EXPECT_TRUE(eventually([&] { return discovery->currentCandidates(kHost, kKey).empty(); }));
    discovery->stop();
}

} // namespace
} // namespace pelko
