// sed on the Linux hosts reads short options combined in one word, so "-Ei" edits in place just
// as "-i" does, while a script attached to "-e" may hold an "i" of its own.
#include "native/tests/command_review_test_support.h"

#include <cstdlib>
#include <unistd.h>

namespace pelko::native::review {
namespace {

class SedFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "sed-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs sed with `options` and `script` on a file holding "a\n"; returns what the file holds.
    std::string afterSed(const std::string& options, const std::string& script) {
        const auto file = folder_ / "file.txt";
        std::ofstream(file) << "a\n";
        const std::string command =
            "sed " + options + " '" + script + "' '" + file.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
};

TEST_F(SedFolder, CombinedShortOptionsEditTheFileInPlace) {
    EXPECT_EQ(afterSed("-Ei", "s/a/b/"), "b\n");
    EXPECT_EQ(afterSed("-ni", "s/a/c/p"), "c\n");
    // An "i" inside the script of "-e" is no option: the file stays as it was.
    EXPECT_EQ(afterSed("-n", "-es/i/x/"), "a\n");
}

} // namespace
} // namespace pelko::native::review
