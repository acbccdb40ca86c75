/*
 * Drives HostServiceFiles against real files in a temporary folder and compares the exact error
 * each refused call gives. The cases run from pure path checks through folder and parent checks to
 * reading and writing whole files. Two process-wide hooks shape the harder cases: one fixes the
 * name of the writer's temporary, the other runs code between opening a file and reading it. The
 * fixture clears both when a test ends. Cases that need a file of another user are skipped unless
 * the tests run as root.
 */
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/testing/host_service_refusal.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534; // nobody

const HostServiceError kPath =
    HostServiceError::invalid("Use an absolute file path without control characters.");
const HostServiceError kSymlink =
    HostServiceError::invalid("Refusing a symlink in the installation.");
// Given for the folder that was asked about; kParents below is given when the fault lies in a
// folder above it.
const HostServiceError kDirectory = HostServiceError::invalid(
    "Installation directories must be owned by you and not writable by others.");
const HostServiceError kParents =
    HostServiceError::invalid("An installation path has a parent writable by another user.");
// One error answers several causes: too large, not executable when that was asked, a folder, a
// FIFO, or a missing file for which the caller gave no text of its own.
const HostServiceError kRegular = HostServiceError::invalid(
    "Choose a regular executable or installation file smaller than 64 MiB.");
// Expected when the temporary cannot be created, because its name is taken or its folder does not
// exist.
const HostServiceError kPrepare =
    HostServiceError::unavailable("Cannot prepare installation file.");
// Expected when the temporary was written but could not be renamed onto the target.
const HostServiceError kCommit = HostServiceError::unavailable("Cannot commit installation file.");

using test_support::refusal;

// Uses lstat, so a link would show its own mode and not its target's. The mask 07777 keeps the
// set-id and sticky bits along with the nine permission bits.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void makeFile(const fs::path& path, std::string_view contents, mode_t mode = 0600) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode is changed.
    std::ofstream(path, std::ios::binary) << contents;
    // The umask limits the mode a file is created with; chmod is not limited by it, so tests get
    // the exact bits they name.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The folder starts closed and then gets its exact mode. The second step matters for modes such as
// 0770 or 01777, which a usual umask would cut down at creation.
void makeDirectory(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Reads through the code under test, without asking for the execute bit or giving a text for a
// missing file. Its refusals therefore reach the caller, and several tests wrap it in refusal().
std::string read(const fs::path& path) {
    auto bytes = HostServiceFiles::regular(path, false, std::nullopt);
    return {bytes.begin(), bytes.end()};
}

class HostServiceFilesTest : public ::testing::Test {
  protected:
    // The hooks outlive the fixture and may capture a test's locals by reference, so one left set
    // would run in a later test with dangling references.
    ~HostServiceFilesTest() override {
        HostServiceFiles::setTemporaryNameForTesting({});
        HostServiceFiles::setAfterOpenForTesting({});
    }
    // Every check walks up to "/", so the folder itself must be closed to others.
    fs::path root() const { return temp_.path(); }

    test_support::TempDir temp_{"pelko-service-files"};
};

TEST_F(HostServiceFilesTest, PathRule) {
    // Tab, newline and DEL (0x7f) are refused. The bytes c2 85 are the UTF-8 form of the control
    // character U+0085, and that path is accepted.
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/srv/pelko", true},
        {"/srv/pel\xc2\x85ko", true},
        {"/srv/pel\tko", false},
        {"/srv/pel\x7fko", false},
        {"/srv/pel\nko", false},
        {"srv/pelko", false},
        {"", false},
        {"./pelko", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto error = refusal([&] { HostServiceFiles::path(c.path); });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(kPath));
    }
    // The result is normalized by its text alone: "." goes, "b/.." cancels out and the trailing
    // slash is dropped, which leaves /a/c. None of these folders has to exist.
    EXPECT_EQ(HostServiceFiles::path("/a/./b/../c/"), "/a/c");
}

TEST_F(HostServiceFilesTest, RejectLink) {
    makeFile(root() / "file", "x");
    // A check that followed links would take this one for a missing file, which is accepted. Only
    // looking at the link itself tells the two apart.
    fs::create_symlink(root() / "missing", root() / "dangling");
    fs::create_symlink(root() / "file", root() / "link");
    EXPECT_EQ(refusal([&] { HostServiceFiles::rejectLink(root() / "missing"); }), std::nullopt);
    EXPECT_EQ(refusal([&] { HostServiceFiles::rejectLink(root() / "file"); }), std::nullopt);
    EXPECT_EQ(refusal([&] { HostServiceFiles::rejectLink(root()); }), std::nullopt);
    EXPECT_EQ(refusal([&] { HostServiceFiles::rejectLink(root() / "dangling"); }), kSymlink);
    EXPECT_EQ(refusal([&] { HostServiceFiles::rejectLink(root() / "link"); }), kSymlink);
}

TEST_F(HostServiceFilesTest, DirectoryIsCreatedPrivateAndChecked) {
    // None of the three levels exists yet, so the call has to create the whole chain, and the
    // modes are checked at both ends of it.
    const auto fresh = root() / "a" / "b" / "install";
    HostServiceFiles::directory(fresh, true);
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(root() / "a"), 0700u);

    makeDirectory(root() / "open", 0755);
    // The same 0755 folder passes with false and fails with true: the flag asks for a folder
    // closed to others, not only for one to be created when missing.
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "open", false); }), std::nullopt);
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "open", true); }), kDirectory);
    EXPECT_EQ(modeOf(root() / "open"), 0755u); // checked, never changed

    // Group write alone is enough for a refusal, even with the flag false and nothing open to the
    // rest of the world.
    makeDirectory(root() / "writable", 0720);
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "writable", false); }),
              kDirectory);
    makeFile(root() / "plain", "x");
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "plain", false); }),
              HostServiceError::invalid("Found a file where an installation folder belongs."));
    fs::create_directory_symlink(fresh, root() / "linked");
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "linked", true); }), kSymlink);
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory("install", true); }), kPath);
    EXPECT_FALSE(fs::exists("install")); // refused before anything is made
}

TEST_F(HostServiceFilesTest, ForeignDirectoryIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    // Mode 0700 passes every check of the bits, so the owner is the only thing left that can cause
    // the refusals below.
    makeDirectory(root() / "foreign", 0700);
    ASSERT_EQ(::chown((root() / "foreign").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "foreign", false); }), kDirectory);
    // A parent of another ordinary user is as unsafe as a writable one.
    EXPECT_EQ(refusal([&] { HostServiceFiles::parents(root() / "foreign" / "install"); }),
              kParents);
}

TEST_F(HostServiceFilesTest, ParentsWritableByOthers) {
    makeDirectory(root() / "group", 0770);
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "group" / "install", true); }),
              kParents);

    // Reached only through a link: the lexical parents are safe, the link's target's are not.
    makeDirectory(root() / "safe", 0700);
    // The folder the link leads to is itself 0700. The refusal must come from "group" above it,
    // which is found only by walking the resolved path as well as the written one.
    makeDirectory(root() / "group" / "inner", 0700);
    fs::create_directory_symlink(root() / "group" / "inner", root() / "safe" / "via");
    EXPECT_EQ(refusal([&] { HostServiceFiles::parents(root() / "safe" / "via" / "install"); }),
              kParents);

    // With the sticky bit, as on /tmp, users cannot rename or remove entries that belong to
    // others, so a shared parent is accepted. The 0777 folder below lacks the bit and is refused.
    makeDirectory(root() / "shared", 01777);
    EXPECT_EQ(refusal([&] { HostServiceFiles::directory(root() / "shared" / "install", true); }),
              std::nullopt);
    makeDirectory(root() / "world", 0777);
    EXPECT_EQ(refusal([&] { HostServiceFiles::parents(root() / "world" / "install"); }), kParents);
}

TEST_F(HostServiceFilesTest, RegularFiles) {
    const auto limit = root() / "limit";
    const auto over = root() / "over";
    for (const auto& [path, size] : {std::pair{limit, HostServiceFiles::kSizeLimit},
                                     {over, HostServiceFiles::kSizeLimit + 1}}) {
        makeFile(path, "");
        // Growing an empty file with truncate sets its size without writing data. A file of
        // exactly kSizeLimit bytes is read, and one byte more is refused.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    }
    EXPECT_EQ(HostServiceFiles::regular(limit, false, std::nullopt).size(),
              HostServiceFiles::kSizeLimit);
    EXPECT_EQ(refusal([&] { HostServiceFiles::regular(over, false, std::nullopt); }), kRegular);

    makeFile(root() / "tool", "#!/bin/sh\n", 0700);
    makeFile(root() / "data", "data", 0600);
    EXPECT_EQ(read(root() / "tool"), "#!/bin/sh\n");
    // The script is 10 bytes long: 2 for "#!", 7 for "/bin/sh" and 1 for the newline.
    EXPECT_EQ(HostServiceFiles::regular(root() / "tool", true, std::nullopt).size(), 10u);
    EXPECT_EQ(refusal([&] { HostServiceFiles::regular(root() / "data", true, std::nullopt); }),
              kRegular);

    // Ownership and other users' write bits are not asked of these files.
    makeFile(root() / "shared", "shared", 0666);
    EXPECT_EQ(read(root() / "shared"), "shared");

    fs::create_symlink(root() / "data", root() / "link");
    // A plain blocking open of a FIFO for reading waits until a writer appears. There is none
    // here, so such an open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(refusal([&] { read(root() / "link"); }), kSymlink);
    EXPECT_EQ(refusal([&] { read(root()); }), kRegular);
    EXPECT_EQ(refusal([&] { read(root() / "fifo"); }), kRegular);
    EXPECT_EQ(refusal([&] { read(root() / "missing"); }), kRegular);
    EXPECT_EQ(refusal([&] {
                  // A caller's text replaces the general error for a missing file, and the kind
                  // changes from invalid to unavailable.
                  HostServiceFiles::regular(root() / "missing", false, "Install the host first.");
              }),
              HostServiceError::unavailable("Install the host first."));
}

TEST_F(HostServiceFilesTest, RegularReadsTheFileItOpened) {
    makeFile(root() / "payload.json", "original");
    makeFile(root() / "elsewhere", "swapped in");
    // Runs once the file is open, and puts a link to other contents in its place. Opening the path
    // a second time would give "swapped in" or a refusal of the link.
    HostServiceFiles::setAfterOpenForTesting([&] {
        fs::remove(root() / "payload.json");
        fs::create_symlink(root() / "elsewhere", root() / "payload.json");
    });
    EXPECT_EQ(read(root() / "payload.json"), "original");
}

TEST_F(HostServiceFilesTest, RegularChecksTheExecuteBitOfTheFileItOpened) {
    makeFile(root() / "pelko-host", "daemon", 0700);
    // The replacement has no execute bit and holds 5 bytes. Getting the 6 bytes of "daemon" shows
    // that both the check and the read used the file already open.
    HostServiceFiles::setAfterOpenForTesting([&] {
        fs::remove(root() / "pelko-host");
        makeFile(root() / "pelko-host", "other", 0600);
    });
    EXPECT_EQ(HostServiceFiles::regular(root() / "pelko-host", true, std::nullopt).size(), 6u);
}

TEST_F(HostServiceFilesTest, WriteIsAtomicWithTheGivenMode) {
    const auto target = root() / "service.json";
    // Under this umask a file created with 0644 ends up as 0600, so the expected mode is reached
    // only if the writer sets it explicitly. The old mask is restored right after the call.
    const mode_t old = ::umask(077);
    HostServiceFiles::write({}, target, 0644);
    ::umask(old);
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(fs::file_size(target), 0u);

    const std::string text = "{\"schema\":1}";
    // The second write replaces both the contents and the mode, 0644 becoming 0600; nothing is
    // carried over from the old file.
    HostServiceFiles::write(
        ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), target, 0600);
    EXPECT_EQ(read(target), text);
    EXPECT_EQ(modeOf(target), 0600u);
    // One entry in the folder means that neither write left its temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);

    const auto name = HostServiceFiles::temporaryName();
    EXPECT_TRUE(name.starts_with(".pelko-"));
    EXPECT_EQ(name.size(), 7u + 36u);
    // The search starts at 7 because the prefix itself contains an "e"; only the 36 characters of
    // the UUID are examined.
    EXPECT_EQ(name.find_first_of("abcdef", 7), std::string::npos); // upper-case UUID
}

TEST_F(HostServiceFilesTest, WriteRefusals) {
    const auto target = root() / "service.json";
    makeFile(target, "kept");
    const Bytes next{'n', 'e', 'w'};

    // A leftover with the temporary's name: the exclusive create fails and nothing changes.
    makeFile(root() / ".pelko-TAKEN", "leftover");
    HostServiceFiles::setTemporaryNameForTesting([] { return std::string(".pelko-TAKEN"); });
    EXPECT_EQ(refusal([&] { HostServiceFiles::write(next, target, 0600); }), kPrepare);
    EXPECT_EQ(read(target), "kept");
    EXPECT_EQ(read(root() / ".pelko-TAKEN"), "leftover");
    // The writes below need fresh names; with the fixed one they would all fail on the leftover
    // and never reach the case they test.
    HostServiceFiles::setTemporaryNameForTesting({});

    EXPECT_EQ(refusal([&] { HostServiceFiles::write(next, root() / "none" / "x", 0600); }),
              kPrepare);

    fs::create_symlink(target, root() / "link");
    // A rename would replace the link itself without complaint, so the writer has to look for one
    // first. Both the link and the file behind it must stay as they were.
    EXPECT_EQ(refusal([&] { HostServiceFiles::write(next, root() / "link", 0600); }), kSymlink);
    EXPECT_TRUE(fs::is_symlink(root() / "link"));
    EXPECT_EQ(read(target), "kept");

    // The rename cannot replace a folder: the commit fails and no temporary is left behind.
    makeDirectory(root() / "folder", 0700);
    makeFile(root() / "folder" / "inside", "x");
    EXPECT_EQ(refusal([&] { HostServiceFiles::write(next, root() / "folder", 0600); }), kCommit);
    EXPECT_TRUE(fs::is_directory(root() / "folder"));
    // The planted .pelko-TAKEN is exempt, since the writer did not create it and must not remove
    // it.
    for (const auto& entry : fs::directory_iterator(root()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".pelko-") &&
                     entry.path().filename() != ".pelko-TAKEN")
            << entry.path();
}

// The names the writer's temporaries have, and no others: the sweep takes only those.
TEST_F(HostServiceFilesTest, TemporaryNamesAreOnlyTheWritersOwn) {
    const std::string made = HostServiceFiles::temporaryName();
    std::string lower = made;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(HostServiceFiles::isTemporaryName(made));
    // Each name misses in one way: letter case, no UUID, text that is no UUID, something after it,
    // something before it, no leading dot, and a UUID one character short.
    for (const std::string& name :
         {lower, std::string(".pelko-"), std::string(".pelko-notes"), made + ".tmp", "x" + made,
          made.substr(1), made.substr(0, made.size() - 1)})
        EXPECT_FALSE(HostServiceFiles::isTemporaryName(name)) << name;
}

} // namespace
} // namespace pelko
