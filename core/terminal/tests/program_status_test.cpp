#include "core/json/testing/json_round_trip.h"
#include "core/terminal/program_status.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace pelko {
namespace {

using test_support::expectJsonRoundTrips;
using test_support::jsonRoundTrip;

// Read from its exact keys, each record writes the same keys back in its own order.
TEST(CoreProgramStatusRecords, ExactKeysComeBackUnchanged) {
    expectJsonRoundTrips({
        {"program status", jsonRoundTrip<CoreProgramStatus>,
         R"({"id":"i","state":"blocked","kind":"question","progress":5,"app":"a","title":"t",)"
         R"("message":"m","trusted":true})"},
        {"program resume", jsonRoundTrip<CoreProgramResume>,
         R"({"pid":7,"command":"c","cwd":"w","risk":"destructive","resumable":false,)"
         R"("failed":true,"count":2,"risk_reason":"r"})"},
    });
}

} // namespace
} // namespace pelko
