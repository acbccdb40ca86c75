// Each record read from its exact keys writes the same keys back, in its own order; a key
// spelled another way is not one of the record's keys.
#include "core-client/accounts/provider_settings.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol/pending_requests.h"
#include "core-client/protocol/session_companions.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/session_features/session_permission.h"
#include "core-client/sessions/session_state_snapshot.h"
#include "core/agent_configuration/acp_configuration.h"
#include "core/terminal/program_status.h"
#include "test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

template <class T> std::string roundTrip(std::string_view text) {
    return json::write(T::fromJSON(json::parse(text), "").toJSON());
}

struct Row {
    std::string_view name;
    std::function<std::string(std::string_view)> code;
    std::string_view text;
};

TEST(RecordRoundTripTest, ExactKeysComeBackUnchanged) {
    const Row rows[] = {
        {"place", roundTrip<LocalCoreSessionPlace>, R"({"host":"h","kind":"vm","vm":"dev"})"},
        {"wake", roundTrip<CoreSessionWake>,
         R"({"state":"s","attempts":2,"grant":"g","rule":"r","sender":"x"})"},
        {"queued task", roundTrip<CoreSessionQueuedTask>,
         R"({"command":"C","state":"held","text":"t","truncated":true})"},
        {"account", roundTrip<CoreSessionAccount>,
         R"({"source":"managed","id":"a","label":"Work"})"},
        {"turn failure", roundTrip<CoreTurnFailure>,
         R"({"reason":"r","account_code":"c","resets_at":1,"retry_at":2})"},
        {"end", roundTrip<CoreSessionEnd>,
         R"({"ended_by":"e","exit_status":1,"signal":2,"limit_bytes":3,"observed_bytes":4,)"
         R"("detail":"d"})"},
        {"account state", roundTrip<CoreSessionAccountState>,
         R"({"state":"signed_out","account":"a","resets_at":-1})"},
        {"budget hold", roundTrip<LocalCoreStatusBudgetHold>,
         R"({"grant":"g","rule":"r","state":"s"})"},
        {"pending request", roundTrip<LocalCorePendingRequest>,
         R"({"id":"i","kind":"k","input":{"x":[1,"2"]},"state":"s","confirm_label":"c",)"
         R"("risk_reason":"r","veto_seconds_remaining":9})"},
        {"notification", roundTrip<LocalCoreAgentNotification>,
         R"({"id":1,"sequence":2,"text":"t"})"},
        {"grant counts", roundTrip<CoreGrantCounts>,
         R"({"turns":1,"tokens":2,"runtime_seconds":3,"concurrent_children":4,)"
         R"("cost_microusd":5,"token_baseline_unavailable":false})"},
        {"provider settings", roundTrip<CoreProviderSettings>,
         R"({"model":"m","effort":"e","provider_id":"p","variant":"v","permission":"x"})"},
        {"permission", roundTrip<CoreSessionPermission>,
         R"({"mode":"m","label":"l","risk":"bypass","phase":"uncertain","requested":"q",)"
         R"("reason":"r","requested_label":"Q"})"},
        {"step", roundTrip<CoreSessionStep>, R"({"number":-1,"kind":"tool","title":"t"})"},
        {"children", roundTrip<CoreSessionStateSnapshot::Children>,
         R"({"count":3,"children":[{"id":"c","name":"n","kind":"k","host":"h",)"
         R"("started_at":5,"uncertain":false}]})"},
        {"blocking request", roundTrip<CoreSessionBlockingRequest>,
         R"({"id":"i","kind":"k","source":"s","source_id":"si","source_name":"n",)"
         R"("source_host":"h"})"},
        {"program status", roundTrip<CoreProgramStatus>,
         R"({"id":"i","state":"blocked","kind":"question","progress":5,"app":"a","title":"t",)"
         R"("message":"m","trusted":true})"},
        {"program resume", roundTrip<CoreProgramResume>,
         R"({"pid":7,"command":"c","cwd":"w","risk":"destructive","resumable":false,)"
         R"("failed":true,"count":2,"risk_reason":"r"})"},
        {"target", roundTrip<LocalCoreTarget>, R"({"host":"h","session":"s","incarnation":"i"})"},
        {"capabilities", roundTrip<CoreACPCapabilities>,
         R"({"load_session":true,"image":true,"audio":false,"embedded_context":false,)"
         R"("agent_name":"a","agent_version":"1"})"},
        {"change", roundTrip<CoreACPConfigurationChange>,
         R"({"revision":"r","id":"i","kind":"mode","value":"v","enabled":true,)"
         R"("acknowledge":"a"})"},
        {"operation", roundTrip<CoreACPConfigurationOperation>,
         R"({"id":"I","target":{"host":"h","session":"s","incarnation":"i"},)"
         R"("reviewed":{"revision":"r","options":[]},"change":{"revision":"r"},)"
         R"("phase":"applied","acknowledged_by":"d"})"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.code(row.text), row.text) << row.name;
    }
}

TEST(RecordRoundTripTest, SnapshotKeysLiveInTheEnclosingObject) {
    auto enclosing = json::parse(R"({"session_state":"s","state_seq":1,"other":true})");
    auto snapshot = CoreSessionStateSnapshot::fromEnclosing(json::ObjectReader(enclosing));
    ASSERT_TRUE(snapshot.has_value());
    boost::json::object out;
    snapshot->encodeInto(out);
    EXPECT_EQ(json::write(out), R"({"session_state":"s","state_seq":1})");
    auto children = json::parse(R"({"session_state":"s","state_seq":1,
        "waiting_subagents":{"count":3,"children":[]}})");
    auto waiting = CoreSessionStateSnapshot::fromEnclosing(json::ObjectReader(children));
    EXPECT_EQ(waiting->waitingSubagents->count, 3);
    EXPECT_TRUE(waiting->waitingSubagents->children.empty());
    CoreSessionRunningChild a{"c", "n", "k", "h", 1, std::nullopt};
    CoreSessionRunningChild b = a;
    b.uncertain = false;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pelko
