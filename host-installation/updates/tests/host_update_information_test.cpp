/*
 * Checks that incomplete or mistyped settings give none, and that a missing or unsuitable list
 * file reads as an empty object.
 */
#include "core/base/testing/temp_dir.h"
#include "host-installation/updates/host_update_information.h"

#include <boost/json/parse.hpp>
#include <fstream>
#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(HostUpdateInformation, NeedsBothSettingsAsText) {
    struct Case {
        const char* list;
        bool expected;
    };
    // After the complete list, the rows break one thing at a time: key missing, key a number,
    // address not a URL, address an array, address missing.
    const Case cases[] = {
        {R"({"PelkoHostUpdateFeed":"https://u.example/feed.json","PelkoUpdatePublicKey":"AAAA"})",
         true},
        {R"({"PelkoHostUpdateFeed":"https://u.example/feed.json"})", false},
        {R"({"PelkoHostUpdateFeed":"https://u.example/feed.json","PelkoUpdatePublicKey":7})",
         false},
        {R"({"PelkoHostUpdateFeed":"not a url","PelkoUpdatePublicKey":"AAAA"})", false},
        {R"({"PelkoHostUpdateFeed":["https://u.example"],"PelkoUpdatePublicKey":"AAAA"})", false},
        {R"({"PelkoUpdatePublicKey":"AAAA"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        auto settings =
            updateSettingsFrom(boost::json::parse(c.list).as_object(), 41, "linux-x86_64");
        // Stops the test on a mismatch, so the field checks below run just for the complete list.
        ASSERT_EQ(settings.has_value(), c.expected);
        if (settings) {
            EXPECT_EQ(settings->feedURL, "https://u.example/feed.json");
            EXPECT_EQ(settings->publicKey, "AAAA");
            EXPECT_EQ(settings->carriedBuild, 41);
            EXPECT_EQ(settings->target, "linux-x86_64");
        }
    }
}

TEST(HostUpdateInformation, ReadsTheListFileOrNothing) {
    test_support::TempDir dir;
    const auto file = dir.path() / "Info.json";
    EXPECT_TRUE(readInformationList(file).empty());
    // The temporary stream closes at the end of the statement, so the text is on file before it is
    // read.
    std::ofstream(file) << R"({"PelkoHostUpdateFeed":"https://u.example/f"})";
    // Gives the file owner-only access whatever the umask left.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    // One entry is enough for reading; needing both settings is the rule of updateSettingsFrom.
    EXPECT_EQ(readInformationList(file).size(), 1u);
    // Opening truncates the old content and keeps the file's mode, so just the JSON type changes.
    std::ofstream(file) << "[1]";
    EXPECT_TRUE(readInformationList(file).empty());
}

} // namespace
} // namespace pelko
