/*
 * Pins the analytics vocabulary to literal numbers and names, so that renumbering or renaming an
 * entry fails a test. Three tests call the conversion functions directly: raw number to
 * enumeration, text to provider or feedback category, and raw value to JSON. The other three parse
 * the text returned by CoreProductAnalytics::contract() and compare its keys, limits, event table
 * and wire layout with lists written out here. The tests share no state and can run in any order.
 * An intended change to the vocabulary has to be made in these lists too.
 */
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

using namespace analytics_contract;

TEST(AnalyticsContract, NumbersOutsideAnEnumerationMakeNothing) {
    struct Case {
        const char* name;
        // A plain function pointer with raw numbers on both sides hides the enumeration type,
        // which lets different enumerations share one table.
        std::optional<std::uint32_t> (*make)(std::uint32_t);
        // One past the largest accepted number. Platform has 8, so 7 must convert and 8 must not.
        std::uint32_t firstInvalidAbove;
        // Whether 0 is a member. Where it is false, numbering starts at 1 and a zeroed field is
        // refused.
        bool zeroValid;
    };
    // The pointer argument exists to let E be deduced; it is null and never dereferenced.
    auto wrap = []<class E>(E*) {
        // The unary plus turns the lambda into a function pointer. That conversion exists just for
        // lambdas without captures, so adding a capture here would not compile.
        return +[](std::uint32_t raw) -> std::optional<std::uint32_t> {
            auto made = analytics_contract::make<E>(raw);
            if (!made)
                return std::nullopt;
            // Going back to the raw number makes the test check the round trip, not merely that
            // some value was made.
            return analytics_contract::raw(*made);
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
        {"Event", wrap(static_cast<analytics_contract::Event*>(nullptr)), 57, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make(0).has_value(), c.zeroValid) << c.name;
        // An empty optional compares unequal to a number, so this fails both on a refusal and on a
        // wrong value.
        EXPECT_EQ(c.make(c.firstInvalidAbove - 1), c.firstInvalidAbove - 1) << c.name;
        EXPECT_FALSE(c.make(c.firstInvalidAbove).has_value()) << c.name;
        // Read as a signed number this would be -1, which a check of the upper bound alone would
        // let through.
        EXPECT_FALSE(c.make(0xFFFFFFFFu).has_value()) << c.name;
    }
    EXPECT_EQ(make<Screen>(5), Screen::attentionInbox);
    EXPECT_EQ(make<DiscoverySource>(4), DiscoverySource::xPlatform);
    EXPECT_EQ(name(CommerceProduct::appStorePro), "app_store_pro");
    EXPECT_EQ(name(analytics_contract::Event::collectionEnabled), "collection_enabled");
}

TEST(AnalyticsContract, ProviderNamesAndFeedbackCategories) {
    EXPECT_EQ(providerNamed("claude"), Provider::claude);
    EXPECT_EQ(providerNamed("codex"), Provider::codex);
    EXPECT_EQ(providerNamed("opencode"), Provider::opencode);
    EXPECT_EQ(providerNamed("acp"), Provider::acp);
    EXPECT_EQ(providerNamed("terminal"), Provider::terminal);
    // Matching is case-sensitive. Text that matches no provider becomes Provider::unknown, so
    // callers get a usable value and no error.
    EXPECT_EQ(providerNamed("Claude"), Provider::unknown);
    EXPECT_EQ(providerNamed("unknown"), Provider::unknown);
    EXPECT_EQ(providerNamed(""), Provider::unknown);
    EXPECT_EQ(feedbackCategory("voice"), FeedbackCategory::voice);
    // Feedback categories have no such fallback: unmatched text gives an empty optional that the
    // caller must handle.
    EXPECT_FALSE(feedbackCategory("Voice").has_value());
    EXPECT_EQ(text(FeedbackCategory::performance), "performance");
}

TEST(AnalyticsContract, JsonIsTheBareRawValue) {
    EXPECT_EQ(toJSON(raw(Screen::settings)), boost::json::value(11));
    EXPECT_EQ(fromJSON<Outcome>(boost::json::value(4)), Outcome::cancelled);
    // 7 is the first number past the outcomes, the same edge as in the table of the first test.
    EXPECT_ANY_THROW(fromJSON<Outcome>(boost::json::value(7)));
    EXPECT_ANY_THROW(fromJSON<Outcome>(boost::json::value("failed")));
}

TEST(AnalyticsContract, DocumentHoldsTheFixedVocabulary) {
    const std::string text = CoreProductAnalytics::contract();
    const auto doc = boost::json::parse(text).as_object();
    // Boost.JSON keeps object members in insertion order, so comparing with this vector fixes the
    // order of the keys as well as their presence.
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
    // The count catches a limit added to the document without a matching check here.
    EXPECT_EQ(limits.size(), 11u);
    EXPECT_EQ(doc.at("screens").at("attention_inbox"), 5);
    EXPECT_EQ(doc.at("discovery_sources").at("x"), 4);
    EXPECT_EQ(doc.at("wire").at("magic"), "PPA1");

    const auto& events = doc.at("events").as_array();
    // Event numbers run from 1 to 56, in line with 57 being the first invalid one. The assertion
    // stops the test before the loop relies on that size.
    ASSERT_EQ(events.size(), 56u);
    // Event numbers whose activity flag must be true; for the rest it must be false.
    const std::set<int> activity = {2,  5,  6,  7,  8,  11, 17, 19, 20, 21, 22, 23, 24,
                                    25, 26, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i].as_object();
        // Position and number are tied together: entry 0 has id 1 and entry 55 has id 56.
        // Inserting an event in the middle would shift the later ones and fail.
        const int id = static_cast<int>(i) + 1;
        ASSERT_EQ(e.at("id"), id);
        const auto kind = make<analytics_contract::Event>(static_cast<std::uint32_t>(id));
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(e.at("name").as_string(), name(*kind)) << id;
        EXPECT_EQ(e.at("activity").as_bool(), activity.contains(id)) << id;
        EXPECT_EQ(e.at("milestone").as_bool(), id >= 3 && id <= 7) << id;
        EXPECT_EQ(e.at("meaningfulRemote").as_bool(), id == 6 || id == 7) << id;
        EXPECT_EQ(e.at("web").as_bool(), id == 30 || id == 31) << id;
        // Events 46, 48 and 49 to 56 carry a value that is itself a number from an enumeration; 47
        // does not.
        const bool hasEnum = id == 46 || id == 48 || id >= 49;
        EXPECT_EQ(e.contains("valueEnum"), hasEnum) << id;
    }
    EXPECT_EQ(doc.at("native").at("events").as_array().size(), 14u);
}

TEST(AnalyticsContract, FeedbackGoesToTheSupportAddress) {
    const auto doc = boost::json::parse(CoreProductAnalytics::contract()).as_object();
    const auto& feedback = doc.at("operations").at("feedback").as_object();
    // The document names the default address, whereas supportEmail() below may be configured by
    // the build, so the two are checked separately.
    EXPECT_EQ(feedback.at("recipient").as_string(), kDefaultSupportEmail);
    EXPECT_EQ(feedback.at("maxMessageCharacters"), maxMessageCharacters);

    // Whatever the build configured, it is one plain address.
    const std::string_view address = supportEmail();
    const auto at = address.find('@');
    ASSERT_NE(at, std::string_view::npos);
    EXPECT_GT(at, 0u);
    EXPECT_EQ(address.find('@', at + 1), std::string_view::npos);
    // The search starts at the '@', so a dot in the part before it does not count: "a.b@host"
    // would fail.
    EXPECT_NE(address.find('.', at), std::string_view::npos);
    // These characters would turn the text into a list of addresses or one with a display name.
    EXPECT_EQ(address.find_first_of(" \t\r\n<>,"), std::string_view::npos);
}

// The batch layout and the event families are fixed parts of the document.
TEST(AnalyticsContract, DocumentWireLayoutAndFamilies) {
    const auto doc = boost::json::parse(CoreProductAnalytics::contract()).as_object();
    const auto& wire = doc.at("wire").as_object();
    EXPECT_EQ(wire.at("byteOrder"), "big-endian");
    const auto texts = [](const boost::json::value& v) {
        std::vector<std::string> out;
        for (const auto& item : v.as_array())
            out.emplace_back(item.as_string());
        return out;
    };
    // The widths add up to 4+1+1+1+1+16+4+4 = 32 bytes. The reporter tests read batches by these
    // offsets, for instance the dropped count at 28.
    EXPECT_EQ(texts(wire.at("header")),
              (std::vector<std::string>{"magic[4]", "count:u8", "platform:u8", "environment:u8",
                                        "reserved=0:u8", "installation[16]", "client_build:u32",
                                        "dropped:u32"}));
    // One record takes 1+1+1+1+4+4+4 = 16 bytes, so a batch with a single event is 48 bytes long.
    EXPECT_EQ(texts(wire.at("record")),
              (std::vector<std::string>{"event:u8", "outcome:u8", "connection:u8", "provider:u8",
                                        "host_build:u32", "duration_ms:u32", "value:u32"}));

    struct Family {
        const char* name;
        std::set<int> ids;
    };
    // Together the sets hold each number from 1 to 56 exactly once. Moving an event to another
    // family therefore means editing two rows.
    const Family families[] = {
        {"consent", {1}},
        {"activation", {2, 3, 4, 5}},
        {"monitoring", {6, 25}},
        {"interaction", {7, 8}},
        {"experience", {9, 10, 11}},
        {"reliability", {12, 13, 14, 15, 16, 27, 28, 29}},
        {"voice", {17, 18}},
        {"dictation", {19}},
        {"approvals", {20}},
        {"previews", {21}},
        {"files", {22, 23}},
        {"shipping", {24}},
        {"engagement", {26, 47}},
        {"website", {30, 31}},
        {"onboarding", {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42}},
        {"feedback", {43, 44, 45}},
        {"navigation", {46}},
        {"features", {48}},
        {"commerce", {49, 50, 51, 52, 53, 54, 55}},
        {"growth", {56}},
    };
    for (const auto& family : families) {
        // The whole event list is scanned for each family, so an event that is missing and one
        // that is too many both show up as a difference.
        std::set<int> seen;
        for (const auto& e : doc.at("events").as_array()) {
            if (e.at("family") == family.name)
                seen.insert(static_cast<int>(e.at("id").as_int64()));
        }
        EXPECT_EQ(seen, family.ids) << family.name;
    }
    const std::pair<int, const char*> valueEnums[] = {{46, "screens"},
                                                      {48, "features"},
                                                      {49, "commerce_products"},
                                                      {55, "commerce_products"},
                                                      {56, "discovery_sources"}};
    for (const auto& [id, name] : valueEnums) {
        // Ids start at 1 and the array at 0, hence the subtraction: event 46 stands at index 45.
        EXPECT_EQ(doc.at("events").as_array()[static_cast<std::size_t>(id - 1)].at("valueEnum"),
                  name)
            << id;
    }
}

} // namespace
} // namespace pelko
