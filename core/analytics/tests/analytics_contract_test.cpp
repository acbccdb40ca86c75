#include "core/analytics/analytics_contract.h"
#include "core/analytics/product_analytics.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace pelko {
namespace {

using namespace CoreAnalyticsContract;

TEST(AnalyticsContract, NumbersOutsideAnEnumerationMakeNothing) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> (*make)(std::uint32_t);
        std::uint32_t firstInvalidAbove;
        bool zeroValid;
    };
    auto wrap = []<class E>(E*) {
        return +[](std::uint32_t raw) -> std::optional<std::uint32_t> {
            auto made = CoreAnalyticsContract::make<E>(raw);
            if (!made)
                return std::nullopt;
            return CoreAnalyticsContract::raw(*made);
        };
    };
    const Case cases[] = {
        {"Platform", wrap(static_cast<Platform*>(nullptr)), 8, true},
        {"Environment", wrap(static_cast<Environment*>(nullptr)), 4, false},
        {"Connection", wrap(static_cast<Connection*>(nullptr)), 4, true},
        {"Provider", wrap(static_cast<Provider*>(nullptr)), 6, true},
        {"Outcome", wrap(static_cast<Outcome*>(nullptr)), 7, true},
        {"Screen", wrap(static_cast<Screen*>(nullptr)), 25, false},
        {"Feature", wrap(static_cast<Feature*>(nullptr)), 7, false},
        {"CommerceProduct", wrap(static_cast<CommerceProduct*>(nullptr)), 11, false},
        {"DiscoverySource", wrap(static_cast<DiscoverySource*>(nullptr)), 9, false},
        {"Event", wrap(static_cast<CoreAnalyticsContract::Event*>(nullptr)), 57, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make(0).has_value(), c.zeroValid) << c.name;
        EXPECT_EQ(c.make(c.firstInvalidAbove - 1), c.firstInvalidAbove - 1) << c.name;
        EXPECT_FALSE(c.make(c.firstInvalidAbove).has_value()) << c.name;
        EXPECT_FALSE(c.make(0xFFFFFFFFu).has_value()) << c.name;
    }
    EXPECT_EQ(make<Screen>(5), Screen::attentionInbox);
    EXPECT_EQ(make<DiscoverySource>(4), DiscoverySource::xPlatform);
    EXPECT_EQ(name(CommerceProduct::appStorePro), "app_store_pro");
    EXPECT_EQ(name(CoreAnalyticsContract::Event::collectionEnabled), "collection_enabled");
}

TEST(AnalyticsContract, ProviderNamesAndFeedbackCategories) {
    EXPECT_EQ(providerNamed("claude"), Provider::claude);
    EXPECT_EQ(providerNamed("codex"), Provider::codex);
    EXPECT_EQ(providerNamed("opencode"), Provider::opencode);
    EXPECT_EQ(providerNamed("acp"), Provider::acp);
    EXPECT_EQ(providerNamed("terminal"), Provider::terminal);
    EXPECT_EQ(providerNamed("Claude"), Provider::unknown);
    EXPECT_EQ(providerNamed("unknown"), Provider::unknown);
    EXPECT_EQ(providerNamed(""), Provider::unknown);
    EXPECT_EQ(feedbackCategory("voice"), FeedbackCategory::voice);
    EXPECT_FALSE(feedbackCategory("Voice").has_value());
    EXPECT_EQ(text(FeedbackCategory::performance), "performance");
}

TEST(AnalyticsContract, JsonIsTheBareRawValue) {
    EXPECT_EQ(toJson(raw(Screen::settings)), boost::json::value(11));
    EXPECT_EQ(fromJson<Outcome>(boost::json::value(4)), Outcome::cancelled);
    EXPECT_ANY_THROW(fromJson<Outcome>(boost::json::value(7)));
    EXPECT_ANY_THROW(fromJson<Outcome>(boost::json::value("failed")));
}

TEST(AnalyticsContract, DocumentHoldsTheFixedVocabulary) {
    const std::string text = CoreProductAnalytics::contract();
    const auto doc = boost::json::parse(text).as_object();
    const std::vector<std::string> keys = {
        "schemaVersion",     "contract",         "source",      "limits",   "platforms",
        "environments",      "connections",      "providers",   "outcomes", "screens",
        "features",          "events",           "native",      "wire",     "storage",
        "reports",           "analyticsEngine",  "deployments", "coverage", "operations",
        "commerce_products", "discovery_sources"};
    std::vector<std::string> seen;
    for (const auto& member : doc)
        seen.emplace_back(member.key());
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(doc.at("contract"), "pelko-product-v1");
    EXPECT_EQ(doc.at("schemaVersion"), 1);
    const auto& limits = doc.at("limits").as_object();
    EXPECT_EQ(limits.at("capacity"), capacity);
    EXPECT_EQ(limits.at("maxDurationMs"), maxDurationMs);
    EXPECT_EQ(limits.at("maxValue"), maxValue);
    EXPECT_EQ(limits.at("maxBuild"), maxBuild);
    EXPECT_EQ(limits.size(), 11u);
    EXPECT_EQ(doc.at("screens").at("attention_inbox"), 5);
    EXPECT_EQ(doc.at("discovery_sources").at("x"), 4);
    EXPECT_EQ(doc.at("wire").at("magic"), "PPA1");

    const auto& events = doc.at("events").as_array();
    ASSERT_EQ(events.size(), 56u);
    const std::set<int> activity = {2,  5,  6,  7,  8,  11, 17, 19, 20, 21, 22, 23, 24,
                                    25, 26, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i].as_object();
        const int id = static_cast<int>(i) + 1;
        ASSERT_EQ(e.at("id"), id);
        const auto kind = make<CoreAnalyticsContract::Event>(static_cast<std::uint32_t>(id));
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(e.at("name").as_string(), name(*kind)) << id;
        EXPECT_EQ(e.at("activity").as_bool(), activity.contains(id)) << id;
        EXPECT_EQ(e.at("milestone").as_bool(), id >= 3 && id <= 7) << id;
        EXPECT_EQ(e.at("meaningfulRemote").as_bool(), id == 6 || id == 7) << id;
        EXPECT_EQ(e.at("web").as_bool(), id == 30 || id == 31) << id;
        const bool hasEnum = id == 46 || id == 48 || id >= 49;
        EXPECT_EQ(e.contains("valueEnum"), hasEnum) << id;
    }
    EXPECT_EQ(doc.at("native").at("events").as_array().size(), 14u);
}

} // namespace
} // namespace pelko
