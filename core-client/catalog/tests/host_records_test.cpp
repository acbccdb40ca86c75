/*
 * Checks how installations and folders are decoded, written back and bounded. The tests start from
 * one valid sample object and change a single aspect per row, so a failing row points at one rule.
 * Changes to the JSON test the decoder, which must throw, while changes to a decoded record test
 * isValid, which must return false.
 */
#include "core-client/catalog/host_records.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using State = CoreProviderInstallation::State;

// Builds a mode's JSON with the confirmation key left out unless one is given, since absent and
// present are different cases for the decoder.
boost::json::object mode(std::string id, std::string risk = "normal",
                         std::optional<std::string> confirmation = std::nullopt) {
    boost::json::object o{
        {"id", id}, {"label", "Ask"}, {"detail", ""}, {"risk", risk}, {"switchable", true}};
    if (confirmation)
        o["confirmation"] = *confirmation;
    return o;
}

// Holds nine of the thirteen coded keys; version, expected_version, acp_capabilities and
// start_blocked are left for tests to add. The second mode is elevated and carries a confirmation,
// which the validity test later takes away.
boost::json::object installation() {
    return {
        {"id", "claude"},
        {"provider", "claude"},
        {"executable_name", "claude"},
        {"arguments", boost::json::array{"--print"}},
        {"executable", "/usr/local/bin/claude"},
        {"state", "ready"},
        {"permission_modes", boost::json::array{mode("ask"), mode("auto", "elevated", "simple")}},
        {"default_permission", "ask"},
        {"action", "Ready"}};
}

// Throws whatever the decoder throws, which the failure rows below rely on.
CoreProviderInstallation decoded(const boost::json::object& o) {
    return CoreProviderInstallation::fromJSON(o, "installation");
}

// Adds the four missing optional keys to the nine of the sample, which makes thirteen, and two
// keys the record does not code. Those two must survive in fields but not in the written object.
TEST(HostRecordsTest, AnInstallationDecodesItsThirteenKeysAndKeepsItsObject) {
    auto o = installation();
    o["version"] = "2.1.0";
    o["expected_version"] = "2.2.0";
    o["start_blocked"] = false;
    o["acp_capabilities"] = {
        {"load_session", true}, {"image", false}, {"audio", false}, {"embedded_context", false}};
    o["unknown"] = 7;
    // This key resembles the startDefaults member, yet decoding must leave that member empty.
    o["start_defaults"] = {{"model", "opus"}};
    auto value = decoded(o);
    EXPECT_EQ(value.fields, o);
    EXPECT_EQ(value.id, "claude");
    EXPECT_EQ(value.provider, CoreSessionLaunch::Provider::claude);
    EXPECT_EQ(value.arguments, std::vector<std::string>{"--print"});
    EXPECT_EQ(value.version, "2.1.0");
    EXPECT_EQ(value.state, State::ready);
    ASSERT_EQ(value.permissionModes.size(), 2u);
    EXPECT_EQ(value.permissionModes[1].confirmation, CorePermissionMode::Confirmation::simple);
    // Compares the optional with false, so an absent value would fail here as well.
    EXPECT_EQ(value.startBlocked, false);
    EXPECT_FALSE(value.startDefaults) << "start defaults are never decoded";
    EXPECT_TRUE(value.isValid());

    auto written = value.toJSON();
    EXPECT_FALSE(written.contains("unknown"));
    EXPECT_FALSE(written.contains("start_defaults"));
    // Nine sample keys plus four added ones; the two uncoded keys must not raise the count to
    // fifteen.
    EXPECT_EQ(written.size(), 13u);
    auto again = decoded(written);
    // The second decode kept the written object, which lacks the two uncoded keys. Since equality
    // covers fields, they are aligned first so that the comparison tests the typed members.
    again.fields = value.fields;
    EXPECT_EQ(again, value);

    // With these two keys removed, none of the six optional keys is present, so each must be
    // missing from the output and not written as null.
    auto bare = installation();
    bare.erase("executable");
    bare.erase("default_permission");
    auto minimal = decoded(bare).toJSON();
    for (const char* key : {"executable", "version", "expected_version", "acp_capabilities",
                            "default_permission", "start_blocked"})
        EXPECT_FALSE(minimal.contains(key)) << key;
}

// Runs each state through decoding and rawValue, then checks that one wrong value or missing key
// is enough to make the decode throw.
TEST(HostRecordsTest, StatesAndProvidersOutsideTheirListsFailTheDecode) {
    const std::pair<const char*, State> states[] = {
        {"missing", State::missing},           {"found", State::found},
        {"incompatible", State::incompatible}, {"ready", State::ready},
        {"needs_sign_in", State::needsSignIn}, {"setup_required", State::setupRequired}};
    // Two states have raw texts that differ from their enumerator names, such as "needs_sign_in"
    // for needsSignIn, so both directions are checked for each row.
    for (const auto& [raw, state] : states) {
        auto o = installation();
        o["state"] = raw;
        EXPECT_EQ(decoded(o).state, state) << raw;
        EXPECT_EQ(CoreProviderInstallation::rawValue(state), raw);
    }
    // Each change edits the JSON before it is decoded; the reason is printed when the expected
    // exception does not come.
    struct Row {
        const char* why;
        std::function<void(boost::json::object&)> change;
    } rows[] = {
        {"state in capitals", [](auto& o) { o["state"] = "Ready"; }},
        {"state needsSignIn", [](auto& o) { o["state"] = "needsSignIn"; }},
        {"provider unknown", [](auto& o) { o["provider"] = "gemini"; }},
        {"no action", [](auto& o) { o.erase("action"); }},
        {"no permission modes", [](auto& o) { o.erase("permission_modes"); }},
        {"arguments not texts", [](auto& o) { o["arguments"] = boost::json::array{1}; }},
        {"a mode without a label",
         [](auto& o) {
             // Only the label is left out, so the failure must come from inside the nested mode
             // and not from the list around it.
             o["permission_modes"] = boost::json::array{
                 {{"id", "a"}, {"detail", ""}, {"risk", "normal"}, {"switchable", true}}};
         }},
    };
    for (const auto& row : rows) {
        // A fresh sample for each row keeps one row's damage from making the next one fail for the
        // wrong reason.
        auto o = installation();
        row.change(o);
        EXPECT_ANY_THROW(decoded(o)) << row.why;
    }
}

// Tests limits on both sides where it matters: 64 bytes of id pass and 65 fail, 4,096 bytes of
// executable pass and 4,097 fail.
TEST(HostRecordsTest, InstallationValidityBounds) {
    auto many = [](std::size_t count, std::size_t size) {
        return std::vector<std::string>(count, std::string(size, 'a'));
    };
    // Makes valid modes with the distinct ids m0, m1 and so on, so that a long list can fail by
    // its count alone.
    auto modes = [](std::size_t count) {
        std::vector<CorePermissionMode> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back({"m" + std::to_string(i), "Mode", "", CorePermissionMode::Risk::normal,
                           std::nullopt, false});
        return out;
    };
    struct Row {
        const char* why;
        // The change is made to the decoded record, past the decoder, so rows can hold values
        // whatever the decoder would think of them.
        std::function<void(CoreProviderInstallation&)> change;
        bool valid;
    } rows[] = {
        {"as listed", [](auto&) {}, true},
        {"empty id", [](auto& i) { i.id = ""; }, false},
        {"id of 64 bytes", [](auto& i) { i.id = std::string(64, 'i'); }, true},
        {"id of 65 bytes", [](auto& i) { i.id = std::string(65, 'i'); }, false},
        {"empty executable name and no executable",
         [](auto& i) {
             // Both are cleared to show that neither is required; the id is the only text here
             // that must not be empty.
             i.executableName = "";
             i.executable.reset();
         },
         true},
        {"executable name of 65 bytes", [](auto& i) { i.executableName = std::string(65, 'e'); },
         false},
        {"relative executable", [](auto& i) { i.executable = "bin/claude"; }, false},
        {"executable of 4,096 bytes", [](auto& i) { i.executable = "/" + std::string(4095, 'x'); },
         true},
        {"executable of 4,097 bytes", [](auto& i) { i.executable = "/" + std::string(4096, 'x'); },
         false},
        {"version of 40 bytes", [](auto& i) { i.version = std::string(40, '1'); }, true},
        {"version of 41 bytes", [](auto& i) { i.version = std::string(41, '1'); }, false},
        {"expected version of 41 bytes", [](auto& i) { i.expectedVersion = std::string(41, '1'); },
         false},
        {"action of 512 bytes", [](auto& i) { i.action = std::string(512, 'a'); }, true},
        {"action of 513 bytes", [](auto& i) { i.action = std::string(513, 'a'); }, false},
        {"64 arguments of 8,192 bytes", [&](auto& i) { i.arguments = many(64, 8192); }, true},
        {"65 arguments", [&](auto& i) { i.arguments = many(65, 1); }, false},
        {"an argument of 8,193 bytes", [&](auto& i) { i.arguments = many(1, 8193); }, false},
        {"32 modes",
         [&](auto& i) {
             // The ids run from m0 to m31, so the default names the last mode and the whole list
             // must be searched.
             i.permissionModes = modes(32);
             i.defaultPermission = "m31";
         },
         true},
        {"33 modes",
         [&](auto& i) {
             // The sample's default "ask" is not among the new ids and would fail the record by
             // itself; clearing it leaves the count of 33 as the only broken rule.
             i.permissionModes = modes(33);
             i.defaultPermission.reset();
         },
         false},
        {"two modes of one id", [](auto& i) { i.permissionModes[1].id = i.permissionModes[0].id; },
         false},
        {"an invalid mode", [](auto& i) { i.permissionModes[1].confirmation.reset(); }, false},
        {"a default among no modes", [](auto& i) { i.permissionModes.clear(); }, false},
        {"modes without a default", [](auto& i) { i.defaultPermission.reset(); }, true},
        {"a default outside the modes", [](auto& i) { i.defaultPermission = "plan"; }, false},
    };
    for (const auto& row : rows) {
        // Decoded anew for each row, since the change alters the record in place.
        auto value = decoded(installation());
        row.change(value);
        EXPECT_EQ(value.isValid(), row.valid) << row.why;
    }
}

// The extra key stays in fields but is not written, and a folder without its path throws instead
// of getting an empty one.
TEST(HostRecordsTest, ADirectoryIsItsNameAndPath) {
    boost::json::object o{{"name", "src"}, {"path", "/home/me/src"}, {"extra", true}};
    auto entry = CoreHostDirectory::fromJSON(o, "directory");
    EXPECT_EQ(entry.name, "src");
    EXPECT_EQ(entry.path, "/home/me/src");
    EXPECT_EQ(entry.fields, o);
    EXPECT_EQ(entry.toJSON(), (boost::json::object{{"name", "src"}, {"path", "/home/me/src"}}));
    EXPECT_ANY_THROW(CoreHostDirectory::fromJSON(boost::json::object{{"name", "src"}}, "d"));
}

} // namespace
} // namespace pelko
