// The path and branch checks that guard every path and branch name on the repository wire and in
// the project browser's requests and replies.
#include "native/src/repo_internal.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

// The pointer borrows the string's own buffer, so the string must outlive the call that reads it.
// The length travels separately, which lets names with a zero byte inside reach the checks whole.
const std::uint8_t* bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Components of `n` bytes in all: "aaaa/aaaa/…" ending in a plain component.
std::string pathOfLength(std::size_t n) {
    std::string path;
    // The byte at index 9, 19, 29 and so on becomes a slash, so each full component is nine
    // letters long.
    while (path.size() < n)
        path += path.size() % 10 == 9 ? '/' : 'a';
    // A length that is a multiple of ten would end in a slash and be refused for that instead of
    // for its length: 20 bytes put a slash at index 19, which becomes 'b'. The length must be
    // above zero, since back() needs a byte to look at.
    if (path.back() == '/')
        path.back() = 'b';
    return path;
}

TEST(RepoChecks, RelativePath) {
    const struct {
        const char* name;
        // A std::string and not a plain literal, so that the zero byte row can give its length of
        // 3; read as a C string it would end after "a".
        std::string path;
        // Takes 0 or 1. It excuses a path of no bytes and nothing else: "/" is refused with 1, and
        // the good path "a" is refused when the flag is 2.
        std::uint32_t allow_empty;
        std::uint32_t result;
    } rows[] = {
        {"plain", "a", 0, 0},
        {"two components", "src/main.cpp", 0, 0},
        {"hidden folder", ".git/x", 0, 0},
        {"hidden file", "config/.env", 0, 0},
        {".git alone", ".git", 0, 0},
        {"three dots", "...", 0, 0},
        {"three dots inside", "a/.../b", 0, 0},
        {"non-ASCII", "docs/r\xc3\xa9sum\xc3\xa9.md", 0, 0},
        {"empty allowed", "", 1, 0},
        {"empty refused", "", 0, kPathRefused},
        {"4096 bytes", pathOfLength(4096), 0, 0},
        {"4097 bytes", pathOfLength(4097), 0, kPathRefused},
        {"4096 bytes of one component", std::string(4096, 'a'), 0, 0},
        {"4097 bytes of one component", std::string(4097, 'a'), 0, kPathRefused},
        {"dot", ".", 0, kPathRefused},
        {"dot dot", "..", 0, kPathRefused},
        {"leading slash", "/a", 0, kPathRefused},
        {"trailing slash", "a/", 0, kPathRefused},
        {"slash alone", "/", 1, kPathRefused},
        {"two slashes", "a//b", 0, kPathRefused},
        {"leading dot component", "./a", 0, kPathRefused},
        {"dot component inside", "a/./b", 0, kPathRefused},
        {"up and back", "a/../b", 0, kPathRefused},
        {"ends in dot dot", "a/..", 0, kPathRefused},
        {"zero byte", std::string("a\0b", 3), 0, kPathRefused},
        {"bad UTF-8", "a\xff", 0, kPathRefused},
        {"cut UTF-8", "a\xc3", 0, kPathRefused},
        {"overlong UTF-8", "a\xc0\xaf", 0, kPathRefused},
        {"flag out of range", "a", 2, kPathRefused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pelko_path_check_relative(bytes(row.path), row.path.size(), row.allow_empty),
                  row.result);
    }
    // An empty std::string still hands out a pointer that is not null, so the table cannot cover
    // null. Null passes only as an allowed empty path; with a length of 3 it must be refused
    // before a byte is read.
    EXPECT_EQ(pelko_path_check_relative(nullptr, 0, 1), 0u);
    EXPECT_EQ(pelko_path_check_relative(nullptr, 0, 0), kPathRefused);
    EXPECT_EQ(pelko_path_check_relative(nullptr, 3, 1), kPathRefused);
}

// The rule read plainly: no zero byte, and no component empty, "." or "..".
std::uint32_t modelPathCheck(const std::string& path) {
    // The model knows neither the 4096 byte limit nor UTF-8, so it agrees with the real check only
    // for short ASCII paths. It refuses an empty path, as the real check does with the flag at 0.
    if (path.empty() || path.find('\0') != std::string::npos)
        return kPathRefused;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // substr takes a count, not an end, hence the subtraction. In "a/../b" the second round
        // has start 2 and slash 4, which gives ".." and a refusal.
        const std::string component =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..")
            return kPathRefused;
        if (slash == std::string::npos)
            return 0;
        // After a trailing slash, start equals the path's size; substr then gives an empty
        // component, so "a/" is refused on the next round.
        start = slash + 1;
    }
}

// The check reads a path in blocks, the last one ending at the path's end: a slash, a zero byte,
// a dot or two dots at every place of paths around the blocks' lengths answer as the rule says.
TEST(RepoChecks, RelativePathFaultAtEveryPlace) {
    for (std::size_t length = 1; length <= 50; ++length) {
        std::string base(length, 'a');
        // Slashes fall at 4, 10, 16 and so on. Lengths such as 5 or 11 would end in one, so the
        // last byte is changed below and every base is a good path before a fault goes in.
        for (std::size_t i = 4; i < length; i += 6)
            base[i] = '/';
        if (base.back() == '/')
            base.back() = 'b';
        ASSERT_EQ(pelko_path_check_relative(bytes(base), base.size(), 0), modelPathCheck(base))
            << base;
        for (std::size_t at = 0; at < length; ++at) {
            for (const std::string& fault :
                 {std::string("/"), std::string(1, '\0'), std::string("."), std::string(".."),
                  std::string("/./"), std::string("/../")}) {
                std::string path = base;
                // The fault overwrites bytes in place of pushing the rest along. Near the end it
                // can run over, and the resize cuts it back: length 5, place 4 and "/../" give
                // "aaaa/../", then "aaaa/", so the length under test stays the same.
                path.replace(at, std::min(fault.size(), length - at), fault);
                path.resize(length);
                SCOPED_TRACE(testing::Message() << length << " " << at << " " << fault.size());
                // Not every change makes a bad path: a dot in the middle of a component is still
                // good. The expected answer therefore comes from the model, and both answers get
                // tested.
                ASSERT_EQ(pelko_path_check_relative(bytes(path), path.size(), 0),
                          modelPathCheck(path));
            }
        }
    }
}

// Unlike a path, a branch name need not be UTF-8, and there is no flag that lets it be empty. The
// ".lock" rule looks at the end of the whole name, so "a.lock/b" passes while "x.lock" does not.
TEST(RepoChecks, BranchName) {
    const struct {
        const char* name;
        std::string branch;
        std::uint32_t result;
    } rows[] = {
        {"plain", "main", 0},
        {"nested", "feature/review-2", 0},
        {"255 bytes", std::string(255, 'b'), 0},
        {"256 bytes", std::string(256, 'b'), kBranchRefused},
        {"empty", "", kBranchRefused},
        {"leading dash", "-f", kBranchRefused},
        {"leading slash", "/main", kBranchRefused},
        {"trailing slash", "main/", kBranchRefused},
        {"ends in .lock", "main.lock", kBranchRefused},
        {"one character and .lock", "x.lock", kBranchRefused},
        {".lock alone", ".lock", kBranchRefused},
        {"ends in lock without the dot", "deadlock", 0},
        {".lock inside", "a.lock/b", 0},
        {"dot dot", "a..b", kBranchRefused},
        {"at brace", "a@{1}", kBranchRefused},
        {"two slashes", "a//b", kBranchRefused},
        {"space", "a b", kBranchRefused},
        {"tab", "a\tb", kBranchRefused},
        {"line feed", "a\nb", kBranchRefused},
        {"zero byte", std::string("a\0b", 3), kBranchRefused},
        {"tilde", "a~1", kBranchRefused},
        {"caret", "a^", kBranchRefused},
        {"colon", "a:b", kBranchRefused},
        {"question mark", "a?", kBranchRefused},
        {"star", "a*", kBranchRefused},
        {"bracket", "a[1]", kBranchRefused},
        {"backslash", "a\\b", kBranchRefused},
        {"delete byte", "a\x7f", kBranchRefused},
        {"trailing single dot", "main.", 0},
        {"at alone", "@", 0},
        {"at without brace", "a@b", 0},
        {"bytes above 0x7F, not UTF-8", "br\xff\xfe", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pelko_branch_check(bytes(row.branch), row.branch.size()), row.result);
    }
    // Null is refused with either length: with 0 it counts as an empty name, and with 4 there is
    // nothing to read.
    EXPECT_EQ(pelko_branch_check(nullptr, 0), kBranchRefused);
    EXPECT_EQ(pelko_branch_check(nullptr, 4), kBranchRefused);
}

} // namespace
