/*
 * Runs first connects, reconnects, refusals and an abandoned attempt against the fake host and
 * checks what they leave in the analytics, the log and the signposts. The fixture puts in-memory
 * recorders in place and gives the client a sink that collects its events. A test acts and then
 * drains events and log lines, so an expectation covers just what happened since the last drain.
 * Signposts are not drained; they are counted over the whole first test.
 */
#include "core-client/local_client/testing/client_fixture.h"
#include "core/platform/logger.h"
#include "core/platform/signposter.h"

#include <mutex>

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
namespace analytics = analytics_contract;
using Event = analytics::Event;
using Outcome = analytics::Outcome;

class ConnectionReportTest : public ClientFixture {
  protected:
    // The sink is in place before a test body connects, so the first attempt is recorded too.
    void SetUp() override {
        ClientFixture::SetUp();
        watch(client_);
    }
    void watch(const std::shared_ptr<LocalCoreClient>& client) {
        CoreAnalyticsSink sink{[this](const CoreProductAnalytics::Event& e) {
            // The same lock as in takeEvents, so an event may arrive from another thread while the
            // test drains the list.
            std::lock_guard guard(mutex_);
            events_.push_back(e);
        }};
        run([&] { return client->setAnalyticsSink(sink); });
    }
    // The kinds emitted since the last call, with their outcomes.
    std::vector<std::pair<Event, Outcome>> takeEvents() {
        std::lock_guard guard(mutex_);
        std::vector<std::pair<Event, Outcome>> kinds;
        for (const auto& e : events_) {
            // These four fields have the same values for all events of these tests, so they are
            // checked here and the returned pairs hold just what differs.
            EXPECT_EQ(e.connection, analytics::Connection::local);
            EXPECT_EQ(e.provider, analytics::Provider::unknown);
            EXPECT_EQ(e.hostBuild, 0u);
            EXPECT_EQ(e.value, 1u);
            kinds.emplace_back(e.kind, e.outcome);
        }
        // Cleared under the lock that covered the copying, so no event can slip in between and be
        // lost.
        events_.clear();
        return kinds;
    }
    // Keeps the "host" lines that mention a duration. Clearing the log drops the lines that were
    // passed over as well, so they do not turn up in a later call.
    std::vector<std::string> takeHostLines() {
        std::vector<std::string> lines;
        for (const auto& record : log_->records())
            if (record.category == "host" && record.message.find(" ms") != std::string::npos)
                lines.push_back(record.message);
        log_->clear();
        return lines;
    }
    // The refusal comes as the reply to the hello, so the failure reads "host:Busy" and its log
    // line ends in ": host". The handler stays until another one is set for the same op.
    void refuseHello() {
        host_.on("hello", [](const FakeHost::Request& r) { return FakeHost::refuse(r, "Busy"); });
    }

    std::shared_ptr<platform::MemoryLogSink> log_ = std::make_shared<platform::MemoryLogSink>();
    // Declared after log_, which it is built from; members are destroyed in reverse, so the scope
    // ends before this reference to the sink goes.
    platform::ScopedLogSink scopedLog_{log_};
    std::shared_ptr<platform::MemorySignpostRecorder> signposts_ =
        std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scopedSignposts_{signposts_};
    std::mutex mutex_;
    std::vector<CoreProductAnalytics::Event> events_;
};

bool startsWith(const std::string& line, std::string_view start) {
    // A start that ends in ": " needs a line that does not end in " ms"; any other start needs one
    // that does. For "Connected in " and the line "Connected in 12 ms" both sides of the
    // comparison are true, so the line passes.
    return line.starts_with(start) && line.ends_with(" ms") == !start.ends_with(": ");
}

TEST_F(ConnectionReportTest, FirstConnectsAndReconnectsAreToldApartInTheLogAndTheAnalytics) {
    run([&] { return client_->connect(); });
    EXPECT_EQ(takeEvents(),
              (std::vector<std::pair<Event, Outcome>>{{Event::connectionOpened, Outcome::succeeded},
                                                      {Event::hostReady, Outcome::succeeded}}));
    auto lines = takeHostLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(startsWith(lines[0], "Connected in ")) << lines[0];

    // Without this the next connect() would find the client connected and make no attempt. The
    // disconnect adds no event of its own, as the pairs below show.
    run([&] { return client_->disconnect(); });
    run([&] { return client_->connect(); });
    EXPECT_EQ(takeEvents(), (std::vector<std::pair<Event, Outcome>>{
                                {Event::reconnectSucceeded, Outcome::succeeded},
                                {Event::hostReady, Outcome::succeeded}}));
    lines = takeHostLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(startsWith(lines[0], "Reconnected in ")) << lines[0];

    run([&] { return client_->disconnect(); });
    refuseHello();
    EXPECT_EQ(failureOf([&] { run([&] { return client_->connect(); }); }), "host:Busy");
    // A failed reconnect is told twice, first as an unavailable host and then as a failed
    // reconnect. The same refusal on a first connect gives just the former.
    EXPECT_EQ(takeEvents(), (std::vector<std::pair<Event, Outcome>>{
                                {Event::hostUnavailable, Outcome::unavailable},
                                {Event::reconnectFailed, Outcome::failed}}));
    lines = takeHostLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Reconnect failed after ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms: host")) << lines[0];

    // Each attempt is one interval.
    std::size_t attempts = 0;
    for (const auto& record : signposts_->records()) {
        // The comparison adds 1 for a match. Two connects succeeded and one was refused, which
        // makes three.
        attempts += record.name == "host_connect";
        EXPECT_EQ(record.message, "");
    }
    EXPECT_EQ(attempts, 3u);
}

TEST_F(ConnectionReportTest, AFirstFailureIsNoFailedReconnectAndACancellationLeavesNoTrace) {
    refuseHello();
    EXPECT_EQ(failureOf([&] { run([&] { return client_->connect(); }); }), "host:Busy");
    EXPECT_EQ(takeEvents(), (std::vector<std::pair<Event, Outcome>>{
                                {Event::hostUnavailable, Outcome::unavailable}}));
    auto lines = takeHostLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Connect failed after ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms: host")) << lines[0];

    // The only waiter gives up while the host is silent: the attempt is abandoned, not failed.
    host_.on("hello", [](const FakeHost::Request&) { return FakeHost::silent(); });
    boost::asio::cancellation_signal cancel;
    auto waiting = start([&] { return client_->connect(); }, &cancel);
    // The count includes the hello refused above, so 2 means that the silent one has arrived and
    // the attempt is in flight.
    runUntil([&] { return host_.requestCount("hello") == 2; });
    cancel.emit(boost::asio::cancellation_type::terminal);
    // The waiter can finish before the attempt is taken down. Waiting for both lets a late event
    // or log line show up before the checks for emptiness.
    runUntil([&] { return waiting->done() && !state().connecting; });
    EXPECT_EQ(waiting->value, "cancelled");
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(takeHostLines().empty());
}

} // namespace
} // namespace pelko
