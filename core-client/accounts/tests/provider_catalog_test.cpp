/*
 * Checks whether a host's model list is accepted as a whole for one provider, and how account
 * route values match their wire words. Small helpers build model objects in memory and write them
 * into a reply text, so every catalog row goes through the same parsing and checking. Three
 * outcomes are kept apart: a catalog, an empty optional for a reply that decodes but breaks a
 * rule, and a thrown json::JsonError for one that cannot be decoded.
 */
#include "core-client/accounts/account_route.h"
#include "core-client/accounts/provider_catalog.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// The description is empty on purpose, which is allowed, while an empty name is not. Without an id
// the entry suits claude and codex, with one it suits opencode, and rows change single members
// from there.
boost::json::object entry(std::string model, std::optional<std::string> providerID = {}) {
    boost::json::object e{{"model", std::move(model)},
                          {"name", "A model"},
                          {"description", ""},
                          {"efforts", boost::json::array{}},
                          {"is_default", false}};
    // The key is left out altogether when there is no id.
    if (providerID)
        e["provider_id"] = *providerID;
    return e;
}

std::string bodyOf(const boost::json::array& models) {
    return json::write(boost::json::object{{"id", "x"}, {"ok", true}, {"models", models}});
}

// The models m0, m1 and so on are distinct, so the count alone decides a row. With opencode they
// share the provider id "p" and differ by model only.
boost::json::array many(std::size_t count, bool opencode) {
    boost::json::array out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(entry("m" + std::to_string(i),
                            opencode ? std::optional<std::string>("p") : std::nullopt));
    return out;
}

TEST(ProviderCatalogTest, BoundsValidityAndDistinctIdsDecideTheWholeCatalog) {
    auto with = [](boost::json::object e, std::function<void(boost::json::object&)> change) {
        change(e);
        return e;
    };
    struct Row {
        const char* why;
        std::string provider;
        boost::json::array models;
        bool usable;
    } rows[] = {
        {"empty", "claude", {}, true},
        {"128 for claude", "claude", many(128, false), true},
        {"129 for codex", "codex", many(129, false), false},
        {"1,024 for opencode", "opencode", many(1024, true), true},
        {"1,025 for opencode", "opencode", many(1025, true), false},
        {"one model of two providers", "opencode",
         boost::json::array{entry("m", "anthropic"), entry("m", "openai")}, true},
        {"one model of one provider twice", "opencode",
         boost::json::array{entry("m", "anthropic"), entry("m", "anthropic")}, false},
        {"one model twice", "claude", boost::json::array{entry("m"), entry("m")}, false},
        {"one id text split two ways", "opencode",
         boost::json::array{entry("c", "ab"), entry("bc", "a")}, true},
        {"a repeat far from its first", "opencode",
         [] {
             // Entry 5 replaces the last of 1,024, so the count stays within the bound and the
             // only fault is the id "1:pm5" standing twice, 1,018 places apart. A check that
             // compared only neighbours would miss it.
             auto models = many(1024, true);
             models[1023] = models[5];
             return models;
         }(),
         false},
        {"a provider id outside opencode", "claude", boost::json::array{entry("m", "anthropic")},
         false},
        {"a variant outside opencode", "claude",
         boost::json::array{with(entry("m"), [](auto& e) { e["variants"] = {"fast"}; })}, false},
        {"opencode without a provider id", "opencode", boost::json::array{entry("m")}, false},
        {"opencode with an effort", "opencode",
         boost::json::array{with(entry("m", "p"), [](auto& e) { e["efforts"] = {"low"}; })}, false},
        {"a model of 256 bytes", "claude", boost::json::array{entry(std::string(256, 'm'))}, true},
        {"a model of 257 bytes", "claude", boost::json::array{entry(std::string(257, 'm'))}, false},
        {"a provider id of 257 bytes", "opencode",
         boost::json::array{entry("m", std::string(257, 'p'))}, false},
        {"an empty name", "claude",
         boost::json::array{with(entry("m"), [](auto& e) { e["name"] = ""; })}, false},
        {"a default effort not offered", "claude",
         boost::json::array{with(entry("m"),
                                 [](auto& e) {
                                     // "high" is not among the efforts, and this one entry makes
                                     // the whole catalog unusable.
                                     e["efforts"] = {"low"};
                                     e["default_effort"] = "high";
                                 })},
         false},
        {"a default effort offered", "claude",
         boost::json::array{with(entry("m"),
                                 [](auto& e) {
                                     // The same default passes once "high" is listed, so
                                     // membership decides and not the word itself.
                                     e["efforts"] = {"low", "high"};
                                     e["default_effort"] = "high";
                                 })},
         true},
    };
    for (const auto& row : rows) {
        auto read = readProviderCatalog(bodyOf(row.models), row.provider);
        EXPECT_EQ(read.has_value(), row.usable) << row.why;
        // A catalog that was read must keep every entry and also pass the separate check, so the
        // two agree on what is usable. The condition also keeps a failed row from dereferencing an
        // empty optional.
        if (read) {
            EXPECT_EQ(read->size(), row.models.size()) << row.why;
            EXPECT_TRUE(isUsableProviderCatalog(*read, row.provider)) << row.why;
        }
    }
}

TEST(ProviderCatalogTest, UndecodableRepliesThrow) {
    for (std::string body :
         {R"({"id":"x"})", R"({"models":[{"model":"m"}]})", "[", R"({"models":{}})"})
        EXPECT_THROW(readProviderCatalog(body, "claude"), json::JsonError) << body;
    // Too many entries are refused before any of them is read.
    boost::json::array junk(129, boost::json::value(7));
    // A 7 is not an object, so decoding even one entry would throw; the empty optional shows that
    // the count was judged first.
    EXPECT_FALSE(readProviderCatalog(bodyOf(junk), "claude"));
}

TEST(AccountRouteTest, RawValuesNameEveryCase) {
    using Route = CoreAccountRoute;
    EXPECT_EQ(rawValue(Route::Basis::unknownLimits), "unknown_limits");
    EXPECT_EQ(rawValue(Route::Blocked::noEligibleAccount), "no_eligible_account");
    const auto routes = readAccountRoutes(
        R"({"routes":[{"provider":"codex","basis":"in_order","blocked":"capacity_unavailable"}]})");
    // This one stops the test on failure, because the next lines index the first route.
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].basis, Route::Basis::inOrder);
    EXPECT_EQ(routes[0].blocked, Route::Blocked::capacityUnavailable);
}

} // namespace
} // namespace pelko
