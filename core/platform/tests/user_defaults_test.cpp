/*
 * Checks the JSON-backed defaults through real files in temporary folders: persistence, typed
 * reads, damaged and refused files, concurrent writers and the choice of folder. Many checks build
 * a new UserDefaults for the same path, so that a value can only have come from the file. The last
 * test changes an environment variable of the whole process and puts it back at its end.
 */
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/platform/user_defaults.h"
#include "core/platform/user_directories.h"

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace pelko::platform {
namespace {

namespace fs = std::filesystem;

// Sets the mode to exactly owner read and write, whatever the umask gave or an earlier step added,
// because a file that others may write is refused on reading.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UserDefaults, StoresValuesAcrossInstances) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "Pelko" / "defaults.json";
    // The "Pelko" folder does not exist yet, so the first set has to create it. Each temporary
    // instance is gone before the next one opens the file.
    UserDefaults(file).set("build", 42);
    UserDefaults(file).set("paths", boost::json::array{"/a", "/b"});
    UserDefaults(file).set("ledger", boost::json::object{{"sent", 3}});

    UserDefaults again(file);
    EXPECT_EQ(again.integer("build"), 42);
    EXPECT_EQ(again.stringArray("paths"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(again.value("ledger"), boost::json::value(boost::json::object{{"sent", 3}}));
    again.remove("build");
    EXPECT_EQ(UserDefaults(file).integer("build"), std::nullopt);
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UserDefaults, TypedReadsTreatOtherTypesAsAbsent) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    // "whole" is stored as a floating-point number but has no fraction, so it reads as the integer
    // 42. 4.5 does not, and neither the text "42" nor true is converted.
    writeText(file, R"({"text":"42","int":42,"whole":42.0,"half":4.5,"flag":true,)"
                    R"("mixed":["a",1],"names":["a"],"null":null})");
    UserDefaults defaults(file);
    struct Case {
        const char* key;
        std::optional<std::int64_t> integer;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"text", std::nullopt, "42"},
        {"int", 42, std::nullopt},
        {"whole", 42, std::nullopt},
        {"half", std::nullopt, std::nullopt},
        {"flag", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.integer(c.key), c.integer);
        EXPECT_EQ(defaults.string(c.key), c.text);
    }
    EXPECT_EQ(defaults.boolean("flag"), true);
    // One element that is not a string makes the whole array absent; the strings in it are not
    // returned on their own.
    EXPECT_EQ(defaults.stringArray("mixed"), std::nullopt);
    EXPECT_EQ(defaults.stringArray("names"), std::vector<std::string>{"a"});
}

TEST(UserDefaults, MissingFileIsEmptyAndDamagedFileIsKeptAside) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    EXPECT_TRUE(UserDefaults(file).all().empty());

    writeText(file, "[not an object");
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.all().empty());
    // Reading leaves the damaged file in place. This first write moves it to
    // "defaults.json.damaged" and starts again from an empty object.
    defaults.set("build", 7);
    EXPECT_EQ(defaults.integer("build"), 7);
    std::ifstream kept(fs::path(file) += ".damaged");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "[not an object");
}

TEST(UserDefaults, RefusesAFileWrittenByOthersOrTooLarge) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    writeText(file, R"({"build":1})");
    fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
    EXPECT_THROW(UserDefaults(file).integer("build"), files::FileError);
    // Writing is refused as well, since an update reads the stored values first.
    EXPECT_THROW(UserDefaults(file).set("build", 2), files::FileError);

    // Rewriting also restores the owner-only mode, so the next refusal comes from the size alone:
    // 11 bytes against a limit of 4.
    writeText(file, R"({"build":1})");
    EXPECT_THROW(UserDefaults(file, 4).integer("build"), files::FileError);
}

TEST(UserDefaults, ConcurrentUpdatesKeepEveryWrite) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&file, w] {
            // Each thread has its own instance, so only the lock file can keep the updates apart.
            // Were two threads to read the same state, the later write would drop the other's key
            // and fewer than 4 × 10 = 40 would remain.
            UserDefaults defaults(file);
            for (int i = 0; i < 10; ++i)
                defaults.set("w" + std::to_string(w) + "-" + std::to_string(i), i);
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(UserDefaults(file).all().size(), 40u);
}

TEST(UserDefaults, ConfigFolderFollowsXDG) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is then
    // only tested for null, to tell an unset variable from an empty one.
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/conf", 1);
    EXPECT_EQ(UserDefaults::standard().file(), fs::path("/tmp/conf/Pelko/defaults.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative value is ignored and the folder under the home directory is used.
    EXPECT_EQ(pelkoConfigDirectory(), homeDirectory() / ".config" / "Pelko");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace pelko::platform
