#include "core/base/testing/temp_dir.h"
#include "host-installation/setup/host_display_name.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace pelko {
namespace {

using Name = std::optional<std::string>;

TEST(HostDisplayNameTest, CleansANameForOneLineAndTheHostsLimits) {
    const std::string letters70(70, 'L');
    const std::string letters64(64, 'L');
    struct Case {
        const char* name;
        std::string text;
        Name expected;
    };
    const Case cases[] = {
        {"a plain name", "Ana's Laptop", "Ana's Laptop"},
        {"a line break between words", "Ana's\nLaptop", "Ana'sLaptop"},
        {"a tab between words", "Ana's\tLaptop", "Ana'sLaptop"},
        {"a control character inside", "Ana\x01\x1f\x7fMac", "AnaMac"},
        {"only spaces", "     ", std::nullopt},
        {"only controls and spaces", " \x01\t \r\n\x7f ", std::nullopt},
        {"nothing", "", std::nullopt},
        {"70 letters", letters70, letters64},
        {"70 letters between spaces, then a newline", "  " + letters70 + "  \n", letters64},
        {"other space separators trimmed", "\u00a0\u3000Ana\u2003Mac\u2009", "Ana\u2003Mac"},
        {"U+0085 and other C1 controls kept", "Ana\u0085Mac\u009f", "Ana\u0085Mac\u009f"},
        {"the cut inside a two-byte letter", std::string(63, 'a') + "\u00e9b",
         std::string(63, 'a')},
        {"the cut inside a three-byte letter", std::string(62, 'a') + "\u20ac",
         std::string(62, 'a')},
        {"an emoji of several scalars goes whole", std::string(60, 'a') + "\U0001F44D\U0001F3FD",
         std::string(60, 'a')},
        {"a family emoji goes whole",
         std::string(50, 'a') + "\U0001F468\u200D\U0001F469\u200D\U0001F467", std::string(50, 'a')},
        {"exactly 64 bytes stay", std::string(62, 'a') + "\u00e9", std::string(62, 'a') + "\u00e9"},
        {"a cut that leaves a trailing space keeps it", std::string(63, 'a') + " bcd",
         std::string(63, 'a') + " "},
        {"not UTF-8", "Ana\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostDisplayName::sanitized(c.text), c.expected);
        EXPECT_EQ(HostDisplayName::normalize(c.text), c.expected);
    }
}

TEST(HostDisplayNameTest, ReadsThePrettyHostnameAsTheShellWould) {
    struct Case {
        const char* name;
        std::string file;
        Name expected;
    };
    const Case cases[] = {
        {"double quotes", "PRETTY_HOSTNAME=\"Ana's Laptop\"\n", "Ana's Laptop"},
        {"single quotes", "PRETTY_HOSTNAME='Ana \"Studio\"'\n", "Ana \"Studio\""},
        {"no quotes, escaped space", "PRETTY_HOSTNAME=Ana\\ Mac\n", "Ana Mac"},
        {"escapes inside double quotes", "PRETTY_HOSTNAME=\"A \\\"B\\\" \\$C \\n\"",
         "A \"B\" $C \\n"},
        {"among other keys and comments",
         "# set by hostnamectl\nICON_NAME=computer-laptop\n; old\n  PRETTY_HOSTNAME = \"Ana\"\n"
         "CHASSIS=laptop\n",
         "Ana"},
        {"the last assignment wins", "PRETTY_HOSTNAME=one\nPRETTY_HOSTNAME=two\n", "two"},
        {"empty", "PRETTY_HOSTNAME=\n", std::nullopt},
        {"a similar key", "PRETTY_HOSTNAME_OLD=Ana\n#PRETTY_HOSTNAME=Bo\n", std::nullopt},
        {"no file content", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostDisplayName::prettyHostname(c.file), c.expected);
    }
}

TEST(HostDisplayNameTest, FallsBackToTheNetworkNameWhenNoPrettyNameIsUsable) {
    test_support::TempDir folder("pelko-display-name");
    auto info = folder.path() / "machine-info";
    auto write = [&](const std::string& text, fs::perms perms) {
        { std::ofstream(info, std::ios::trunc) << text; }
        fs::permissions(info, perms);
    };
    auto network = [](Name name) { return [name] { return name; }; };
    auto privateFile = fs::perms::owner_read | fs::perms::owner_write;
    auto shared = privateFile | fs::perms::group_read | fs::perms::others_read;

    EXPECT_EQ(HostDisplayName::current(info, network("ana-laptop")), "ana-laptop") << "no file";
    write("PRETTY_HOSTNAME=\"Ana's\tLaptop \"\n", shared);
    EXPECT_EQ(HostDisplayName::current(info, network("ana-laptop")), "Ana'sLaptop")
        << "the pretty name, cleaned";
    write("PRETTY_HOSTNAME=\"Ana\"\n", shared | fs::perms::others_write);
    EXPECT_EQ(HostDisplayName::current(info, network("ana-laptop")), "ana-laptop")
        << "a file others may rewrite is not believed";
    write("PRETTY_HOSTNAME=\"  \"\nICON_NAME=computer\n", privateFile);
    EXPECT_EQ(HostDisplayName::current(info, network(" ana-laptop\n")), "ana-laptop");
    EXPECT_EQ(HostDisplayName::current(info, network(std::nullopt)), std::nullopt);
    EXPECT_EQ(HostDisplayName::current(info, network("\t")), std::nullopt);
}

TEST(HostDisplayNameTest, ThisComputerHasACleanNameOrNone) {
    auto name = HostDisplayName::current();
    if (name) {
        EXPECT_EQ(HostDisplayName::sanitized(*name), name);
    }
}

} // namespace
} // namespace pelko
