// Each protocol record read from its exact keys writes the same keys back, in its own order.
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol/pending_requests.h"
#include "core-client/protocol/session_companions.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/protocol/tests/test_support.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::expectJsonRoundTrips;
using test_support::jsonRoundTrip;

// Each row gives a label, jsonRoundTrip instantiated for one record type, and the exact JSON text
// for that record. When a record gains, loses or renames a key, its row has to change with it, and
// a new record type needs a row of its own to be covered here.
TEST(RecordRoundTripTest, ExactKeysComeBackUnchanged) {
    // Values inside a row differ from field to field, so two mixed-up fields would show: the end
    // record uses 1, 2, 3 and 4 for its numbers. Other values probe edges: resets_at is -1,
    // token_baseline_unavailable is false yet still present, and the pending request's input nests
    // an array holding the number 1 beside the string "2".
    expectJsonRoundTrips({
        {"place", jsonRoundTrip<LocalCoreSessionPlace>, R"({"host":"h","kind":"vm","vm":"dev"})"},
        {"wake", jsonRoundTrip<CoreSessionWake>,
         R"({"state":"s","attempts":2,"grant":"g","rule":"r","sender":"x"})"},
        {"queued task", jsonRoundTrip<CoreSessionQueuedTask>,
         R"({"command":"C","state":"held","text":"t","truncated":true})"},
        {"account", jsonRoundTrip<CoreSessionAccount>,
         R"({"source":"managed","id":"a","label":"Work"})"},
        {"turn failure", jsonRoundTrip<CoreTurnFailure>,
         R"({"reason":"r","account_code":"c","resets_at":1,"retry_at":2})"},
        {"end", jsonRoundTrip<CoreSessionEnd>,
         R"({"ended_by":"e","exit_status":1,"signal":2,"limit_bytes":3,"observed_bytes":4,)"
         R"("detail":"d"})"},
        {"account state", jsonRoundTrip<CoreSessionAccountState>,
         R"({"state":"signed_out","account":"a","resets_at":-1})"},
        {"budget hold", jsonRoundTrip<LocalCoreStatusBudgetHold>,
         R"({"grant":"g","rule":"r","state":"s"})"},
        {"pending request", jsonRoundTrip<LocalCorePendingRequest>,
         R"({"id":"i","kind":"k","input":{"x":[1,"2"]},"state":"s","confirm_label":"c",)"
         R"("risk_reason":"r","veto_seconds_remaining":9})"},
        {"notification", jsonRoundTrip<LocalCoreAgentNotification>,
         R"({"id":1,"sequence":2,"text":"t"})"},
        {"grant counts", jsonRoundTrip<CoreGrantCounts>,
         R"({"turns":1,"tokens":2,"runtime_seconds":3,"concurrent_children":4,)"
         R"("cost_microusd":5,"token_baseline_unavailable":false})"},
        {"target", jsonRoundTrip<LocalCoreTarget>,
         R"({"host":"h","session":"s","incarnation":"i"})"},
    });
}

} // namespace
} // namespace pelko
