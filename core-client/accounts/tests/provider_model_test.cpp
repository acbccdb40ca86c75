/*
 * Checks the life of one catalog model: decoding from the host's object, writing back, forming its
 * id and judging it for a provider. Two helpers supply a valid model for claude and one for
 * opencode, and the table rows change one of them or a good JSON object before looking at the
 * result. Decoding checks only presence and type and throws with a path, while lengths, repeats
 * and provider rules are left to isValid, which returns false.
 */
#include "core-client/accounts/provider_settings.h"
#include "core/json/json_error.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// Valid for claude as it stands. The null variants are there so that the kept host object and the
// decoded member differ.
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

// Efforts and default effort are cleared together, since opencode takes no efforts and a default
// must be one of those offered. Only the decoded members change; `fields` still holds the object
// that model() was read from.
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
    // The host's null survives in the kept object although the decoded member is empty.
    EXPECT_EQ(m.fields.at("variants"), nullptr);
    auto written = m.toJSON();
    // Absent members are left out and not written as null. As `fields` does contain "variants"
    // here, the output is no plain copy of it.
    EXPECT_FALSE(written.contains("variants"));
    EXPECT_FALSE(written.contains("provider_id"));
    EXPECT_EQ(written.at("default_effort"), "high");
    EXPECT_ANY_THROW(CoreProviderModel::fromJSON(boost::json::object{{"model", "x"}}, "m"));
}

// Each member is found wherever it stands in the host's object; the first bad member in the
// order model, name, description, efforts, default_effort, is_default, provider_id, variants
// names the error.
TEST(ProviderModelTest, DecodingNamesTheFirstBadMemberInItsOrder) {
    // The members stand in the reverse of the decoding order, with an unknown one at the end, so a
    // decoder that relied on their position would fail here.
    const boost::json::object good{{"variants", boost::json::array{"fast"}},
                                   {"provider_id", "p"},
                                   {"is_default", false},
                                   {"default_effort", nullptr},
                                   {"efforts", boost::json::array{}},
                                   {"description", "d"},
                                   {"name", "n"},
                                   {"model", "m"},
                                   {"extra", 1}};
    const auto decoded = CoreProviderModel::fromJSON(good, "models[3]");
    EXPECT_EQ(decoded.model, "m");
    EXPECT_EQ(decoded.name, "n");
    EXPECT_EQ(decoded.description, "d");
    EXPECT_FALSE(decoded.defaultEffort);
    EXPECT_EQ(decoded.providerID, "p");
    EXPECT_EQ(decoded.variants, std::vector<std::string>{"fast"});
    // The comparison includes "extra", so unknown members are kept too.
    EXPECT_EQ(decoded.fields, good);

    using Case = json::JsonErrorCase;
    struct Row {
        std::function<void(boost::json::object&)> change;
        Case error;
        std::string path;
    } rows[] = {
        {[](auto& o) { o.erase("model"); }, Case::missingKey, "models[3].model"},
        {[](auto& o) { o["model"] = nullptr; }, Case::wrongType, "models[3].model"},
        {[](auto& o) {
             // Two faults at once: the name is missing and the model is a number. The model comes
             // first in the order, so its wrong type is reported and not the missing key.
             o.erase("name");
             o["model"] = 1;
         },
         Case::wrongType, "models[3].model"},
        {[](auto& o) {
             // The missing description comes before the bad is_default, so the missing key wins.
             o.erase("description");
             o["is_default"] = "yes";
         },
         Case::missingKey, "models[3].description"},
        {[](auto& o) { o["efforts"] = nullptr; }, Case::wrongType, "models[3].efforts"},
        {[](auto& o) {
             // The error path carries the index of the bad element, here 1 for the number after
             // "low".
             o["efforts"] = {"low", 2};
         },
         Case::wrongType, "models[3].efforts[1]"},
        {[](auto& o) { o["default_effort"] = 5; }, Case::wrongType, "models[3].default_effort"},
        {[](auto& o) { o.erase("is_default"); }, Case::missingKey, "models[3].is_default"},
        {[](auto& o) { o["provider_id"] = false; }, Case::wrongType, "models[3].provider_id"},
        {[](auto& o) { o["variants"] = "fast"; }, Case::wrongType, "models[3].variants"},
        {[](auto& o) {
             // Null in place of the whole list means absent, but null as an element is a wrong
             // type.
             o["variants"] = {"fast", nullptr};
         },
         Case::wrongType, "models[3].variants[1]"},
    };
    for (const auto& row : rows) {
        // Each row starts from a fresh copy, so changes do not add up.
        boost::json::object bad = good;
        row.change(bad);
        // The exception is caught by hand because both its case and its path are compared. A row
        // that decodes after all is recorded as a failure, and the loop goes on.
        try {
            (void)CoreProviderModel::fromJSON(bad, "models[3]");
            ADD_FAILURE() << "decoded " << row.path;
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.errorCase(), row.error) << row.path;
            EXPECT_EQ(error.path(), row.path);
        }
    }
    EXPECT_THROW(CoreProviderModel::fromJSON(boost::json::value(1), "m"), json::JsonError);
}

TEST(ProviderModelTest, TheIdSeparatesProviderIdAndModelByLength) {
    EXPECT_EQ(model().id(), "opus");
    auto m = opencodeModel();
    m.providerID = "anth";
    m.model = "ropic/x";
    // "anth" has 4 bytes, so the id is "4:" followed by "anth" and "ropic/x".
    EXPECT_EQ(m.id(), "4:anthropic/x");
    // The same joined text split elsewhere gives "9:anthropic/x". Without the leading byte count
    // both ids would be "anthropic/x".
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
             // v0 to v16 are all different, so only their number can make the model invalid.
             m.variants = std::vector<std::string>();
             for (int i = 0; i < 17; ++i)
                 m.variants->push_back("v" + std::to_string(i));
         },
         false},
        {"repeated variants", true,
         [](auto& m) {
             // Two entries are few enough, so the repetition alone is at fault.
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
        // The flag picks both the starting model and the provider name it is judged for, so a row
        // fails through its change and not through a mismatched base.
        auto m = row.opencode ? opencodeModel() : model();
        row.change(m);
        EXPECT_EQ(m.isValid(row.opencode ? "opencode" : "claude"), row.valid) << row.why;
    }
}

// Texts are scanned several bytes at a time: every byte value, at the start, in the middle and
// at the end of a block and in the tail, decides alone.
TEST(ProviderModelTest, EveryControlByteAnywhereMakesATextInvalid) {
    // The text has 19 bytes, two blocks of 8 and a tail of 3. Positions 0, 3 and 7 lie in the
    // first block, 8 and 15 at the edges of the second, and 16 and 18 in the tail.
    for (std::size_t position : {0u, 3u, 7u, 8u, 15u, 16u, 18u}) {
        for (int byte = 0; byte < 256; ++byte) {
            // Bytes from 0x80 up are expected to pass even alone, where they are not well-formed
            // UTF-8, so this rule concerns control bytes and not the encoding.
            const bool control = byte < 0x20 || byte == 0x7F;
            std::string text(19, 'a');
            text[position] = static_cast<char>(byte);
            auto withModel = model();
            withModel.model = text;
            EXPECT_EQ(withModel.isValid("claude"), !control) << position << " " << byte;
            auto withDescription = model();
            // Doubling gives 38 bytes and puts the tested byte at `position` and again 19 later,
            // so it also meets other offsets: position 0 returns at 19, inside the third block of
            // 8.
            withDescription.description = text + text;
            EXPECT_EQ(withDescription.isValid("claude"), !control) << position << " " << byte;
        }
    }
}

} // namespace
} // namespace pelko
