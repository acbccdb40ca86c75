/*
 * Exercises the property list reader, mostly through launchdJobFromPropertyList(), so that syntax
 * errors and job rules are checked along the same path. Bodies wrapped by plist() either yield a
 * job whose fields are compared or must end in a FakeCommandFailure. The nesting test calls
 * parsePropertyList() directly, which leaves the rules about jobs out of it.
 */
#include "host-standin/fake_launchctl/launchd_job.h"
#include "host-standin/fake_launchctl/property_list_reader.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// The result ends with a newline after the closing tag, so a successful read also shows that
// trailing white space is accepted, whereas a further element there is expected to be refused.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

TEST(PropertyListReaderTest, ReadsTheValueTypesOfAJob) {
    // One job covers strings, an array, a nested dictionary, integers and both booleans. KeepAlive
    // is there to show that the key is accepted; no field is compared for it.
    const auto job = launchdJobFromPropertyList(
        plist("<dict><key>Label</key><string>sh.pelko.host</string>"
              "<key>ProgramArguments</key><array><string>/bin/x</string>"
              "<string>&amp;&lt;&gt;&quot;&apos;&#65;&#x263A;</string><string/></array>"
              "<key>EnvironmentVariables</key><dict><key>A</key><string>1</string></dict>"
              "<key>Umask</key><integer>63</integer><key>ExitTimeOut</key><integer>3</integer>"
              "<key>RunAtLoad</key><true/><key>AbandonProcessGroup</key><false/>"
              "<key>KeepAlive</key><true/></dict>"));
    EXPECT_EQ(job.label, "sh.pelko.host");
    // ElementsAre compares order and count too, so a dropped empty string or a swapped argument
    // fails the test.
    EXPECT_THAT(job.programArguments, ElementsAre("/bin/x", "&<>\"'A\u263A", ""));
    EXPECT_THAT(job.environment, ElementsAre(Pair("A", "1")));
    EXPECT_EQ(job.umask, 077u);
    EXPECT_EQ(job.exitTimeout, std::chrono::seconds(3));
    EXPECT_TRUE(job.runAtLoad);
    EXPECT_FALSE(job.abandonProcessGroup);
}

TEST(PropertyListReaderTest, RefusesWhatItCannotReadFaithfully) {
    // Supplies the two keys a job needs, which keeps a missing Label or ProgramArguments from
    // being the reason for refusal in the Sockets and Umask cases.
    const std::string job = "<key>Label</key><string>x</string>"
                            "<key>ProgramArguments</key><array><string>/bin/x</string></array>";
    // Cases without a Label expect the message about their value or syntax, so that error has to
    // surface before the job's own keys are judged. The forty square brackets are plain text
    // inside one array, not nesting, hence the complaint about a missing element. Character
    // reference 0 is refused because XML does not allow that character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {plist("<dict><key>A</key><real>1.5</real></dict>"), "unsupported value type <real>"},
        {plist("<dict><key>A</key><data>AA==</data></dict>"), "unsupported value type <data>"},
        {"<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><dict/></plist>",
         "a document type with declarations"},
        {plist("<dict><key>A</key><string>&x;</string></dict>"), "unknown entity &x;"},
        {plist("<dict><key>A</key><string><![CDATA[x]]></string></dict>"), "CDATA"},
        {plist("<dict><key>A</key><string>1</string><key>A</key><string>2</string></dict>"),
         "the key A appears twice"},
        {plist("<dict><key>A</key><integer>1x</integer></dict>"), "not an integer"},
        {plist("<dict><key>A</key><string>&#0;</string></dict>"), "bad character reference"},
        {plist("<dict><string>x</string></dict>"), "must begin with <key>"},
        {"<plist><dict/></plist><extra/>", "text after </plist>"},
        {plist("<array>" + std::string(40, '[') + "</array>"), "an element was expected"},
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
            ADD_FAILURE() << text;
        } catch (const FakeCommandFailure& failure) {
            // Matches part of the message, so the wording around it may change; the input is
            // printed to tell which case failed.
            EXPECT_THAT(failure.what(), HasSubstr(message)) << text;
        }
    }
}

TEST(PropertyListReaderTest, DeepNestingIsRefused) {
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<array>";
    for (int i = 0; i < 40; ++i)
        deep += "</array>";
    // Forty arrays are well-formed and balanced, so depth is what is left to refuse. Going
    // straight to the parser keeps the rule that a job is a dictionary from causing the throw.
    EXPECT_THROW(parsePropertyList(plist(deep)), FakeCommandFailure);
}

} // namespace
} // namespace pelko::standin
