/*
 * Runs defaultConsent over a table of environments and build kinds, passing each environment as a
 * map, so the variables of the machine running the test do not matter.
 */
#include "core/analytics/analytics_reporter.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(AnalyticsConsent, TruthTableOfTheEnvironment) {
    using Env = CoreAnalyticsReporter::Environment;
    struct Case {
        const char* name;
        Env environment;
        bool release;
        bool expected;
    };
    // CI counts by being set, so even "0" or the empty text switches collection off. DO_NOT_TRACK
    // needs a value other than those two. PELKO_ANALYTICS works only as "off" in any letter case,
    // so "no" leaves collection on.
    const Case cases[] = {
        {"release, nothing set", {}, true, true},
        {"debug build", {}, false, false},
        {"debug build, analytics on", {{"PELKO_ANALYTICS", "on"}}, false, false},
        {"PELKO_ANALYTICS off", {{"PELKO_ANALYTICS", "off"}}, true, false},
        {"PELKO_ANALYTICS OFF", {{"PELKO_ANALYTICS", "OFF"}}, true, false},
        {"PELKO_ANALYTICS no", {{"PELKO_ANALYTICS", "no"}}, true, true},
        {"PELKO_ANALYTICS empty", {{"PELKO_ANALYTICS", ""}}, true, true},
        {"CI empty", {{"CI", ""}}, true, false},
        {"CI true", {{"CI", "true"}}, true, false},
        {"CI 0", {{"CI", "0"}}, true, false},
        {"DO_NOT_TRACK 1", {{"DO_NOT_TRACK", "1"}}, true, false},
        {"DO_NOT_TRACK yes", {{"DO_NOT_TRACK", "yes"}}, true, false},
        {"DO_NOT_TRACK 0", {{"DO_NOT_TRACK", "0"}}, true, true},
        {"DO_NOT_TRACK empty", {{"DO_NOT_TRACK", ""}}, true, true},
        {"analytics on does not override CI",
         {{"PELKO_ANALYTICS", "on"}, {"CI", "1"}},
         true,
         false},
        {"all permissive", {{"PELKO_ANALYTICS", "yes"}, {"DO_NOT_TRACK", "0"}}, true, true},
    };
    for (const auto& c : cases) {
        // EXPECT lets the loop go on after a failing row, and the name tells which row it was.
        EXPECT_EQ(CoreAnalyticsReporter::defaultConsent(c.environment, c.release), c.expected)
            << c.name;
    }
}

} // namespace
} // namespace pelko
