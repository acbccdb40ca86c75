#pragma once

// A client of the fake host that sends reserved commands: targets on the fake host, receipts
// that echo the command id, the stored rows and the counted outcomes.

#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/sessions/core_send_ledger.h"
#include "core-storage/commands/command_operations.h"
#include "core/analytics/analytics_sink.h"
#include "core/platform/user_defaults.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko::test_support {

class ReservedCommandFixture : public ClientFixture {
  protected:
    // The send ledger writes the user's defaults: each test gets a configuration folder of its
    // own, so its counts start at zero and nothing lands in the real one.
    void SetUp() override {
        if (const char* saved = std::getenv("XDG_CONFIG_HOME"))
            savedConfig_ = saved;
        ::setenv("XDG_CONFIG_HOME", configFolder_.path().c_str(), 1);
        ClientFixture::SetUp();
        watch(client_);
    }
    void TearDown() override {
        ClientFixture::TearDown();
        if (savedConfig_)
            ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    // The replies the send ledger counted on `route` ("direct" or "relay"), once the client's
    // waiting counts are written.
    std::int64_t counted(std::string_view route) {
        run([&] { return client_->writeSendLedger(); });
        return written(route);
    }
    // What the defaults hold now for today.
    static std::int64_t written(std::string_view route) {
        const auto which =
            route == "relay" ? CoreSendLedger::Route::relay : CoreSendLedger::Route::direct;
        return platform::UserDefaults::standard()
            .integer(CoreSendLedger::dayKey(which, json::Date::now()))
            .value_or(0);
    }

    // Counts the client's command outcomes; the connection's own events are left out.
    void watch(const std::shared_ptr<LocalCoreClient>& client) {
        auto events = events_;
        CoreAnalyticsSink sink{[events](const CoreProductAnalytics::Event& e) {
            using Event = analytics_contract::Event;
            for (Event connection :
                 {Event::connectionOpened, Event::reconnectSucceeded, Event::reconnectFailed,
                  Event::hostReady, Event::hostUnavailable})
                if (e.kind == connection)
                    return;
            std::lock_guard guard(events->mutex);
            events->list.push_back(e);
        }};
        run([&] { return client->setAnalyticsSink(sink); });
    }

    static CoreIdentity identity(char digit) {
        return CoreIdentity::fromHex(std::string(32, digit));
    }
    static CoreSessionTarget target(char incarnation = 'c') {
        return CoreSessionTarget{CoreIdentity::fromHex(FakeHost::hostIdentity()), identity('b'),
                                 identity(incarnation)};
    }
    static LocalCoreRequest command(const std::string& op,
                                    std::optional<CoreSessionTarget> at = target()) {
        LocalCoreRequest request(op, Uuid::random());
        if (at)
            request.target = LocalCoreTarget(*at);
        return request;
    }

    // A receipt for the request `r` names: its command id, `state` and `written` bytes, and the
    // target it was sent to.
    static FakeHost::Action receipt(const FakeHost::Request& r, const std::string& state,
                                    std::uint64_t written, boost::json::object more = {}) {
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
    static FakeHost::Action refusal(const FakeHost::Request& r, const std::string& code) {
        return FakeHost::refusal(r, code);
    }

    std::optional<CorePendingCommand> stored(const Uuid& id) {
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
    std::size_t storedCount() {
        return run([&] {
                   return database_->run([](storage::CoreConversationDatabase& d) {
                       return storage::commands::pendingCommands(d, std::nullopt);
                   });
               })
            .size();
    }

    LocalCoreClient::Receipt send(LocalCoreRequest request, std::uint64_t total = 0,
                                  std::optional<Bytes> digest = std::nullopt,
                                  std::optional<LocalCoreDispatchPreparation> preparation = {},
                                  LocalCoreClient::ReservedHook hook = {}) {
        return run([&] {
            return client_->sendReservedCommand(request, total, digest, preparation, hook);
        });
    }
    std::string sendOutcome(LocalCoreRequest request, std::uint64_t total = 0,
                            std::optional<LocalCoreDispatchPreparation> preparation = {},
                            LocalCoreClient::ReservedHook hook = {}) {
        return failureOf([&] { send(request, total, std::nullopt, preparation, hook); });
    }

    LocalCoreDispatchPreparation prepare(const CoreSessionTarget& at = target()) {
        host_.on("session.status", [](const FakeHost::Request& r) { return FakeHost::status(r); });
        return run([&] { return local_client::sessions::sessionStatusForDispatch(*client_, at); })
            .preparation;
    }

    std::vector<CoreProductAnalytics::Event> events() {
        std::lock_guard guard(events_->mutex);
        return events_->list;
    }
    void clearEvents() {
        std::lock_guard guard(events_->mutex);
        events_->list.clear();
    }

    struct Events {
        std::mutex mutex;
        std::vector<CoreProductAnalytics::Event> list;
    };
    std::shared_ptr<Events> events_ = std::make_shared<Events>();

  private:
    TempDir configFolder_{"pelko-config"};
    std::optional<std::string> savedConfig_;
};

} // namespace pelko::test_support
