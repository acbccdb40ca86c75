#include "core-client/accounts/provider_settings.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

CoreProviderModel model() {
    return CoreProviderModel::fromJSON(
        boost::json::object{{"model", "opus"},
                            {"name", "Opus"},
                            {"description", "The largest"},
                            {"efforts", boost::json::array{"low", "high"}},
                            {"default_effort", "high"},
                            {"is_default", true},
                            {"variants", nullptr}},
        "model");
}

CoreProviderModel opencodeModel() {
    CoreProviderModel m = model();
    m.efforts.clear();
    m.defaultEffort.reset();
    m.providerID = "anthropic";
    m.variants = std::vector<std::string>{"fast"};
    return m;
}

TEST(ProviderModelTest, DecodesAndCodesWithTheHostObjectKept) {
    auto m = model();
    EXPECT_EQ(m.model, "opus");
    EXPECT_FALSE(m.variants) << "null is absent";
    EXPECT_EQ(m.fields.at("variants"), nullptr);
    auto written = m.toJSON();
    EXPECT_FALSE(written.contains("variants"));
    EXPECT_FALSE(written.contains("provider_id"));
    EXPECT_EQ(written.at("default_effort"), "high");
    EXPECT_ANY_THROW(CoreProviderModel::fromJSON(boost::json::object{{"model", "x"}}, "m"));
}

TEST(ProviderModelTest, TheIdSeparatesProviderIdAndModelByLength) {
    EXPECT_EQ(model().id(), "opus");
    auto m = opencodeModel();
    m.providerID = "anth";
    m.model = "ropic/x";
    EXPECT_EQ(m.id(), "4:anthropic/x");
    auto other = m;
    other.providerID = "anthropic";
    other.model = "/x";
    EXPECT_NE(other.id(), m.id());
}

TEST(ProviderModelTest, ValidityForAProvider) {
    struct Row {
        const char* why;
        bool opencode;
        std::function<void(CoreProviderModel&)> change;
        bool valid;
    } rows[] = {
        {"as listed", false, [](auto&) {}, true},
        {"opencode as listed", true, [](auto&) {}, true},
        {"a provider id outside opencode", false, [](auto& m) { m.providerID = "a"; }, false},
        {"variants outside opencode", false,
         [](auto& m) { m.variants = std::vector<std::string>{"v"}; }, false},
        {"empty variants outside opencode", false,
         [](auto& m) { m.variants = std::vector<std::string>{}; }, true},
        {"opencode without a provider id", true, [](auto& m) { m.providerID.reset(); }, false},
        {"opencode with efforts", true, [](auto& m) { m.efforts = {"low"}; }, false},
        {"opencode with an empty provider id", true, [](auto& m) { m.providerID = ""; }, false},
        {"17 variants", true,
         [](auto& m) {
             m.variants = std::vector<std::string>();
             for (int i = 0; i < 17; ++i)
                 m.variants->push_back("v" + std::to_string(i));
         },
         false},
        {"repeated variants", true,
         [](auto& m) {
             m.variants = std::vector<std::string>{"v", "v"};
         },
         false},
        {"a model of 257 bytes", false, [](auto& m) { m.model = std::string(257, 'm'); }, false},
        {"a name with a tab", false, [](auto& m) { m.name = "O\tpus"; }, false},
        {"an empty description", false, [](auto& m) { m.description = ""; }, true},
        {"a description of 4,097 bytes", false,
         [](auto& m) { m.description = std::string(4097, 'd'); }, false},
        {"a description with DEL", false, [](auto& m) { m.description = "a\x7f"; }, false},
        {"repeated efforts", false,
         [](auto& m) {
             m.efforts = {"low", "low"};
         },
         false},
        {"a default effort not offered", false, [](auto& m) { m.defaultEffort = "max"; }, false},
        {"no default effort", false, [](auto& m) { m.defaultEffort.reset(); }, true},
    };
    for (const auto& row : rows) {
        auto m = row.opencode ? opencodeModel() : model();
        row.change(m);
        EXPECT_EQ(m.isValid(row.opencode ? "opencode" : "claude"), row.valid) << row.why;
    }
}

} // namespace
} // namespace pelko
