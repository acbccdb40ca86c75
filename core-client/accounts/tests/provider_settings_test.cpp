/*
 * Checks the bounds on the five optional session settings, the JSON keys they are read from and
 * written to, and that a record with its exact keys survives a round trip.
 */
#include "core-client/accounts/provider_settings.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace pelko {
namespace {

TEST(CoreProviderSettingsTest, Validity) {
    struct Row {
        CoreProviderSettings settings;
        bool valid;
    };
    // The texts stand in member order: model, effort, providerID, variant, permission. An absent
    // text is valid, but a present empty one is not. The "ü" passes because both of its UTF-8
    // bytes lie above 0x7F.
    const Row rows[] = {
        {{}, true},
        {{std::string(256, 'm'), {}, {}, {}, {}}, true},
        {{std::string(257, 'm'), {}, {}, {}, {}}, false},
        {{{}, std::string(), {}, {}, {}}, false},
        {{{}, {}, {}, "fast\tmode", {}}, false},
        {{{}, {}, {}, {}, std::string("a\x7f")}, false},
        {{{}, {}, "provider-1", {}, "plan"}, true},
        {{"ü-model", {}, {}, {}, {}}, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.settings.isValid(), row.valid) << json::write(row.settings.toJSON());
    }
}

TEST(CoreProviderSettingsTest, Keys) {
    // Only "provider_id" is read; "providerID" is ignored without an error. The null effort counts
    // as absent, so just two keys are written back.
    auto settings = CoreProviderSettings::fromJSON(
        json::parse(R"({"model":"m","effort":null,"provider_id":"p","providerID":"x"})"), "");
    EXPECT_FALSE(settings.effort.has_value());
    EXPECT_EQ(json::write(settings.toJSON()), R"({"model":"m","provider_id":"p"})");
}

// Read from its exact keys, the record writes the same keys back in its own order.
TEST(CoreProviderSettingsRecord, ExactKeysComeBackUnchanged) {
    test_support::expectJsonRoundTrips({
        {"provider settings", test_support::jsonRoundTrip<CoreProviderSettings>,
         R"({"model":"m","effort":"e","variant":"v","permission":"x","provider_id":"p"})"},
    });
}

} // namespace
} // namespace pelko
