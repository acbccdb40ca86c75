/*
 * Checks how the text of a launchd property list becomes a job, and how text that cannot be taken
 * is turned down. The tests wrap a body with plist(), hand it to launchdJobFromPropertyList() and
 * look either at the fields of the result or at the message of the FakeCommandFailure it throws.
 * They share no state, so their order does not matter.
 */
#include "host-standin/fake_launchctl/launchd_job.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Puts an XML declaration and a comment ahead of the root element, so a body that reads well also
// shows that both are skipped.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

TEST(LaunchdJobTest, ReadsTheValueTypesOfAJob) {
    const auto job = launchdJobFromPropertyList(
        plist("<dict><key>Label</key><string>sh.pelko.host</string>"
              "<key>ProgramArguments</key><array><string>/bin/x</string>"
              "<string>&amp;&lt;&gt;&quot;&apos;&#65;&#x263A;</string><string/></array>"
              "<key>EnvironmentVariables</key><dict><key>A</key><string>1</string></dict>"
              "<key>Umask</key><integer>63</integer><key>ExitTimeOut</key><integer>3</integer>"
              "<key>RunAtLoad</key><true/><key>AbandonProcessGroup</key><false/>"
              "<key>KeepAlive</key><true/></dict>"));
    EXPECT_EQ(job.label, "sh.pelko.host");
    // The second argument is five named entities, then decimal reference 65 (A) and hexadecimal
    // 263A. The self-closed string element must still yield an empty third argument rather than
    // vanish.
    EXPECT_THAT(job.programArguments, ElementsAre("/bin/x", "&<>\"'A\u263A", ""));
    EXPECT_THAT(job.environment, ElementsAre(Pair("A", "1")));
    // The property list holds the mask in decimal: 63 is 7 * 8 + 7, octal 077.
    EXPECT_EQ(job.umask, 077u);
    EXPECT_EQ(job.exitTimeout, std::chrono::seconds(3));
    EXPECT_TRUE(job.runAtLoad);
    EXPECT_FALSE(job.abandonProcessGroup);
}

TEST(LaunchdJobTest, RefusesWhatItCannotReadFaithfully) {
    // A complete, valid job, so that in the cases built on it the added key is the sole reason to
    // refuse.
    const std::string job = "<key>Label</key><string>x</string>"
                            "<key>ProgramArguments</key><array><string>/bin/x</string></array>";
    // The doctype case is written out whole because its message gives an offset, counted from
    // zero: nine characters of keyword, a space, five of plist and a space put the bracket at byte
    // 16. 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and 512 is
    // octal 01000, one bit above the nine permission bits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {plist("<dict><key>A</key><real>1.5</real></dict>"), "unsupported value type <real>"},
        {plist("<dict><key>A</key><data>AA==</data></dict>"), "unsupported value type <data>"},
        {"<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><dict/></plist>",
         "Property list at byte 16: a document type with declarations"},
        {plist("<dict><key>A</key><string>&x;</string></dict>"), "unknown entity &x;"},
        {plist("<dict><key>A</key><date>2026-01-01T00:00:00Z</date></dict>"),
         "unsupported value type <date>"},
        {plist("<dict><key>KeepAlive</key><real>1</real></dict>"), "unsupported value type <real>"},
        {plist("<dict><key>A</key><string>1</string><key>A</key><string>2</string></dict>"),
         "the key A appears twice"},
        {plist("<dict><key>A</key><integer>1x</integer></dict>"), "not an integer"},
        {plist("<dict><key>A</key><integer> 1</integer></dict>"), "not an integer"},
        {plist("<dict><key>A</key><integer>+1</integer></dict>"), "not an integer"},
        {plist("<dict><key>A</key><integer></integer></dict>"), "not an integer"},
        {plist("<dict><key>A</key><integer>9223372036854775808</integer></dict>"),
         "not an integer"},
        {plist("<dict>" + job + "<key>Sockets</key><dict/></dict>"), "unsupported key Sockets"},
        {plist("<dict>" + job + "<key>Umask</key><integer>512</integer></dict>"),
         "Umask out of range"},
        {plist("<dict><key>Label</key><string>../x</string><key>ProgramArguments</key>"
               "<array><string>/bin/x</string></array></dict>"),
         "a Label of letters"},
        {plist("<dict><key>Label</key><string>x</string><key>ProgramArguments</key>"
               "<array><string>x</string></array></dict>"),
         "ProgramArguments must begin with an absolute path"},
        {plist("<array/>"), "the top level must be a dictionary"},
    };
    for (const auto& [text, message] : cases) {
        try {
            launchdJobFromPropertyList(text);
            // A non-fatal failure, so the remaining cases still run when one text is wrongly
            // accepted.
            ADD_FAILURE() << text;
        } catch (const FakeCommandFailure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(message)) << text;
        }
    }
}

TEST(LaunchdJobTest, DeepNestingIsRefused) {
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<array>";
    for (int i = 0; i < 40; ++i)
        deep += "</array>";
    try {
        launchdJobFromPropertyList(plist(deep));
        ADD_FAILURE() << "read";
    } catch (const FakeCommandFailure& failure) {
        EXPECT_EQ(failure.status(), 1);
        // The message matters here: an outermost array would also be refused for not being a
        // dictionary, so the exception type alone would not show that depth was the reason.
        EXPECT_THAT(failure.what(), HasSubstr("nested too deeply"));
    }
}

TEST(LaunchdJobTest, ReadsCdataAsWritten) {
    // Inside CDATA the angle brackets are no tag and the entity stays five plain characters. The
    // mask of -0 shows that a minus sign is read, and that zero is within range.
    const auto job = launchdJobFromPropertyList(
        plist("<dict><key>Label</key><string>x</string><key>ProgramArguments</key>"
              "<array><string><![CDATA[/bin/<x>&amp;]]></string></array>"
              "<key>Umask</key><integer>-0</integer></dict>"));
    EXPECT_THAT(job.programArguments, ElementsAre("/bin/<x>&amp;"));
    EXPECT_EQ(job.umask, 0u);
}

} // namespace
} // namespace pelko::standin
