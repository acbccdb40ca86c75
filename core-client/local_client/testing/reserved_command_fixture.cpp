/*
 * Sends reserved commands from a client to the scripted host and reads back what each one left
 * behind: the receipt or failure, the pending rows in the database, the day's send counters and
 * the analytics events. A test usually builds a target and a command, may fetch a dispatch
 * preparation from the host, sends, and then queries those records. Set-up points the
 * configuration folder at a temporary one for the length of a test. The event list is shared with
 * the client's sink, so both sides take its mutex.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include "core-storage/database/core_conversation_database.h"

namespace pelko::test_support {

// The variable is changed before the base set-up, so whatever that starts already finds the
// temporary folder; the sink goes in last because it needs `client_`.
void ReservedCommandFixture::SetUp() {
    if (const char* saved = std::getenv("XDG_CONFIG_HOME"))
        savedConfig_ = saved;
    ::setenv("XDG_CONFIG_HOME", configFolder_.path().c_str(), 1);
    ClientFixture::SetUp();
    watch(client_);
}

// The base is torn down while the variable still names the temporary folder. A variable that was
// unset before is removed again, not left empty.
void ReservedCommandFixture::TearDown() {
    ClientFixture::TearDown();
    if (savedConfig_)
        ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// Has the client write its ledger first; `written` alone sees just what was stored earlier.
std::int64_t ReservedCommandFixture::counted(std::string_view route) {
    run([&] { return client_->writeSendLedger(); });
    return written(route);
}

std::int64_t ReservedCommandFixture::written(std::string_view route) {
    // Any text but "relay" selects the direct route.
    const auto which =
        route == "relay" ? CoreSendLedger::Route::relay : CoreSendLedger::Route::direct;
    // The key is of the current day, and a day without a stored counter reads as 0.
    return platform::UserDefaults::standard()
        .integer(CoreSendLedger::dayKey(which, json::Date::now()))
        .value_or(0);
}

void ReservedCommandFixture::watch(const std::shared_ptr<LocalCoreClient>& client) {
    // The sink captures this pointer instead of `this`, so an event never reaches through the
    // fixture.
    auto events = events_;
    CoreAnalyticsSink sink{[events](const CoreProductAnalytics::Event& e) {
        using Event = analytics_contract::Event;
        // Connection events are dropped, so connecting or reconnecting does not change the list a
        // test compares.
        for (Event connection : {Event::connectionOpened, Event::reconnectSucceeded,
                                 Event::reconnectFailed, Event::hostReady, Event::hostUnavailable})
            if (e.kind == connection)
                return;
        std::lock_guard guard(events->mutex);
        events->list.push_back(e);
    }};
    run([&] { return client->setAnalyticsSink(sink); });
}

CoreIdentity ReservedCommandFixture::identity(char digit) {
    return CoreIdentity::fromHex(std::string(32, digit));
}

// Host and session are fixed, so targets differ in their incarnation alone: `target('c')` and
// `target('d')` are two incarnations of session "bbb…b".
CoreSessionTarget ReservedCommandFixture::target(char incarnation) {
    return CoreSessionTarget{CoreIdentity::fromHex(FakeHost::hostIdentity()), identity('b'),
                             identity(incarnation)};
}

LocalCoreRequest ReservedCommandFixture::command(const std::string& op,
                                                 std::optional<CoreSessionTarget> at) {
    LocalCoreRequest request(op, Uuid::random());
    if (at)
        request.target = LocalCoreTarget(*at);
    return request;
}

// `state` and `written` replace such keys in `more`, while a "command_id" or "target" given there
// wins over the request's own.
FakeHost::Action ReservedCommandFixture::receipt(const FakeHost::Request& r,
                                                 const std::string& state, std::uint64_t written,
                                                 boost::json::object more) {
    more["state"] = state;
    // The request id is the command id, also for a body without "command_id".
    if (!more.contains("command_id")) {
        auto* id = r.body.if_contains("command_id");
        more["command_id"] = id ? *id : boost::json::value(r.id);
    }
    more["bytes_written"] = written;
    if (auto* at = r.body.if_contains("target"); at && !more.contains("target"))
        more["target"] = *at;
    return FakeHost::ok(r, more);
}

FakeHost::Action ReservedCommandFixture::refusal(const FakeHost::Request& r,
                                                 const std::string& code) {
    return FakeHost::refusal(r, code);
}

// Nullopt means the id is not among the pending commands, whether it was never stored or is no
// longer pending.
std::optional<CorePendingCommand> ReservedCommandFixture::stored(const Uuid& id) {
    auto all = run([&] {
        return database_->run([](storage::CoreConversationDatabase& d) {
            return storage::commands::pendingCommands(d, std::nullopt);
        });
    });
    for (auto& c : all)
        if (c.id == id)
            return c;
    return std::nullopt;
}

std::size_t ReservedCommandFixture::storedCount() {
    return run([&] {
               return database_->run([](storage::CoreConversationDatabase& d) {
                   return storage::commands::pendingCommands(d, std::nullopt);
               });
           })
        .size();
}

LocalCoreClient::Receipt ReservedCommandFixture::send(
    LocalCoreRequest request, std::uint64_t total, std::optional<Bytes> digest,
    std::optional<LocalCoreDispatchPreparation> preparation, LocalCoreClient::ReservedHook hook) {
    return run(
        [&] { return client_->sendReservedCommand(request, total, digest, preparation, hook); });
}

// Sends without a digest and drops the receipt; use `send` to check either.
std::string
ReservedCommandFixture::sendOutcome(LocalCoreRequest request, std::uint64_t total,
                                    std::optional<LocalCoreDispatchPreparation> preparation,
                                    LocalCoreClient::ReservedHook hook) {
    return failureOf([&] { send(request, total, std::nullopt, preparation, hook); });
}

// Replaces the host's "session.status" script, so a test that needs its own must set it after this
// call.
LocalCoreDispatchPreparation ReservedCommandFixture::prepare(const CoreSessionTarget& at) {
    host_.on("session.status", [](const FakeHost::Request& r) { return FakeHost::status(r); });
    return run([&] { return local_client::sessions::sessionStatusForDispatch(*client_, at); })
        .preparation;
}

std::vector<CoreProductAnalytics::Event> ReservedCommandFixture::events() {
    std::lock_guard guard(events_->mutex);
    return events_->list;
}

// Empties the list in place, since the installed sink keeps appending to the same one.
void ReservedCommandFixture::clearEvents() {
    std::lock_guard guard(events_->mutex);
    events_->list.clear();
}

} // namespace pelko::test_support
