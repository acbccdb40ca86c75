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
    void SetUp() override;
    void TearDown() override;

    // The replies the send ledger counted on `route` ("direct" or "relay"), once the client's
    // waiting counts are written.
    std::int64_t counted(std::string_view route);
    // What the defaults hold now for today.
    static std::int64_t written(std::string_view route);

    // Counts the client's command outcomes; the connection's own events are left out.
    void watch(const std::shared_ptr<LocalCoreClient>& client);

    static CoreIdentity identity(char digit);
    static CoreSessionTarget target(char incarnation = 'c');
    static LocalCoreRequest command(const std::string& op,
                                    std::optional<CoreSessionTarget> at = target());

    // A receipt for the request `r` names: its command id, `state` and `written` bytes, and the
    // target it was sent to.
    static FakeHost::Action receipt(const FakeHost::Request& r, const std::string& state,
                                    std::uint64_t written, boost::json::object more = {});
    static FakeHost::Action refusal(const FakeHost::Request& r, const std::string& code);

    std::optional<CorePendingCommand> stored(const Uuid& id);
    std::size_t storedCount();

    LocalCoreClient::Receipt send(LocalCoreRequest request, std::uint64_t total = 0,
                                  std::optional<Bytes> digest = std::nullopt,
                                  std::optional<LocalCoreDispatchPreparation> preparation = {},
                                  LocalCoreClient::ReservedHook hook = {});
    std::string sendOutcome(LocalCoreRequest request, std::uint64_t total = 0,
                            std::optional<LocalCoreDispatchPreparation> preparation = {},
                            LocalCoreClient::ReservedHook hook = {});

    LocalCoreDispatchPreparation prepare(const CoreSessionTarget& at = target());

    std::vector<CoreProductAnalytics::Event> events();
    void clearEvents();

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
