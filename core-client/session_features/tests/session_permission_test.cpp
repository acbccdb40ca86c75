#include "core-client/session_features/session_permission.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace pelko {
namespace {

using test_support::expectJsonRoundTrips;
using test_support::jsonRoundTrip;

// Read from its exact keys, each record writes the same keys back in its own order.
TEST(CoreSessionPermissionRecord, ExactKeysComeBackUnchanged) {
    expectJsonRoundTrips({
        {"permission", jsonRoundTrip<CoreSessionPermission>,
         R"({"mode":"m","label":"l","risk":"bypass","phase":"uncertain","requested":"q",)"
         R"("reason":"r","requested_label":"Q"})"},
    });
}

} // namespace
} // namespace pelko
