/*
 * Exercises atomic writing, checked reading and the removal of leftovers on real files in a
 * throwaway folder. Many results are read back with readChecked, so the write tests lean on the
 * reader as well. Hooks such as beforeRename, afterOpen and beforeRead run at fixed points inside
 * a call, which lets a test stop the writer, swap a path or alter the file exactly there instead
 * of racing for the moment. Refusals arrive as FileError and are told apart by errorCase, and
 * counts of folder entries show whether a temporary was left behind.
 */
#include "core/base/testing/quiet_fork.h"
#include "core/files/atomic_file.h"
#include "core/files/file_descriptor.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelko;
using namespace pelko::files;

namespace {

// Gives each test its own empty folder, which is what makes the exact entry counts below
// meaningful.
class AtomicFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/pelko-files-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicFile, WritesPrivateFileAndReplacesOldContentsWithoutLeftovers) {
    auto target = dir_ / "state.json";
    writeAtomically(target, asBytes("first"));
    writeAtomically(target, asBytes("second"));
    EXPECT_EQ(toString(readChecked(target)), "second");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // directory_iterator skips the dot entries, so 1 means the target alone: neither write left a
    // temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, ReadBackRefusesUnsafeFiles) {
    auto plain = dir_ / "plain";
    writeAtomically(plain, asBytes("x"));
    auto link = dir_ / "link";
    fs::create_symlink(plain, link);
    auto shared = dir_ / "shared";
    // 0622 lets group and others write, which the default check must refuse even though the owner
    // is right.
    writeAtomically(shared, asBytes("x"), 0622);
    auto big = dir_ / "big";
    writeAtomically(big, asBytes("0123456789"));

    // The file named big holds 10 bytes: a limit of 9 refuses it here, and the read with a limit
    // of 10 after the loop succeeds, so the limit itself is still allowed.
    struct Case {
        fs::path path;
        FileErrorCase expected;
        std::size_t limit;
    } cases[] = {
        {link, FileErrorCase::notRegular, kMaxReadBackBytes},
        {dir_, FileErrorCase::notRegular, kMaxReadBackBytes},
        {shared, FileErrorCase::unsafeMode, kMaxReadBackBytes},
        {big, FileErrorCase::tooLarge, 9},
        {dir_ / "missing", FileErrorCase::io, kMaxReadBackBytes},
    };
    for (const auto& c : cases) {
        try {
            readChecked(c.path, c.limit);
            // Reached only when nothing was thrown; without it a read that wrongly succeeded would
            // pass unnoticed.
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.errorCase(), c.expected) << c.path << ": " << e.description();
        }
    }
    EXPECT_EQ(toString(readChecked(big, 10)), "0123456789");
}

TEST_F(AtomicFile, FailedWriteLeavesTargetAlone) {
    auto target = dir_ / "kept";
    writeAtomically(target, asBytes("old"));
    EXPECT_THROW(writeAtomically(dir_ / "no-such-dir" / "x", asBytes("new")), FileError);
    EXPECT_EQ(toString(readChecked(target)), "old");
}

TEST_F(AtomicFile, WriterKilledBeforeTheRenameLeavesTheTargetWhole) {
    auto target = dir_ / "record.json";
    // Old and new contents differ in both letter and length, so a mixed or cut-off target could
    // not compare equal to the old one.
    const std::string old(100'000, 'o');
    writeAtomically(target, asBytes(old));

    // The child sends one byte through this pipe from beforeRename, so the parent kills it at a
    // known point and needs no sleep.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        ::close(ready[0]);
        const std::string next(200'000, 'n');
        writeAtomically(target, asBytes(next),
                        AtomicWrite{.temporaryName = ".record.partial", .beforeRename = [&] {
                                        // The byte says the hook has been reached; pause then
                                        // holds the child there, before the rename, until the
                                        // signal comes.
                                        char byte = 1;
                                        (void)!::write(ready[1], &byte, 1);
                                        ::pause(); // killed here
                                    }});
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so a child that dies early makes this read return 0
    // and fail the assertion instead of blocking for good.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the child died from the signal and did not run on past the hook to its _exit.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(toString(readChecked(target)), old);
    // The temporary is left, whole, under its own name; a new write is not hindered by it.
    EXPECT_EQ(fs::file_size(dir_ / ".record.partial"), 200'000u);
    writeAtomically(target, asBytes("after"));
    EXPECT_EQ(toString(readChecked(target)), "after");
}

// Only the leftovers its writer recognises go, and only this user's regular files old enough.
TEST_F(AtomicFile, RemovingTemporariesTakesOnlyTheWritersOwnOldLeftovers) {
    // The caller decides by name which leftovers are its own; age and file type are judged
    // separately by the call under test.
    const auto ours = [](std::string_view name) { return name.starts_with(".ours-"); };
    std::ofstream(dir_ / ".ours-old") << "left";
    std::ofstream(dir_ / ".ours-young") << "being written";
    std::ofstream(dir_ / ".theirs-old") << "another writer's";
    std::ofstream(dir_ / "kept") << "a file";
    fs::create_directory(dir_ / ".ours-folder");
    fs::create_symlink(dir_ / "kept", dir_ / ".ours-link");
    // One hour is well past the ten-minute limit used below. The folder is aged too, so that its
    // type, not its youth, is what must save it.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {".ours-old", ".theirs-old", ".ours-folder"})
        fs::last_write_time(dir_ / name, old);

    // Only .ours-old meets every condition: .ours-young is too new, .theirs-old has a foreign
    // prefix, and the folder and the link are not regular files.
    EXPECT_EQ(removeTemporaries(dir_, ours, std::chrono::minutes(10)), 1u);
    EXPECT_FALSE(fs::exists(dir_ / ".ours-old"));
    for (const char* name : {".ours-young", ".theirs-old", "kept", ".ours-folder"})
        EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir_ / ".ours-link"));
    // The count is 1 and not 3 because the folder and the link still match the prefix but stay
    // protected by their type.
    EXPECT_EQ(removeTemporaries(dir_, ours), 1u); // without an age, the young one too
    // A missing folder simply has nothing to remove, whereas a regular file given as the folder is
    // an error.
    EXPECT_EQ(removeTemporaries(dir_ / "missing", ours), 0u);
    EXPECT_THROW(removeTemporaries(dir_ / "kept", ours), FileError);
}

TEST_F(AtomicFile, WriteFailuresNameTheirStep) {
    auto target = dir_ / "kept";
    writeAtomically(target, asBytes("old"));
    std::ofstream(dir_ / ".taken") << "leftover";
    fs::create_directory(dir_ / "folder");
    std::ofstream(dir_ / "folder" / "inside") << "x";

    // The first two cases must fail before the new contents are ready, and the third only at the
    // rename, since a file cannot be renamed over a folder. An empty temporary name stands for no
    // choice by the caller.
    const struct {
        const char* label;
        fs::path target;
        std::string temporary;
        FileErrorCase expected;
    } cases[] = {
        {"existing temporary", target, ".taken", FileErrorCase::prepareFailed},
        {"missing folder", dir_ / "none" / "x", "", FileErrorCase::prepareFailed},
        {"rename over a folder", dir_ / "folder", "", FileErrorCase::commitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            writeAtomically(c.target, asBytes("new"), AtomicWrite{.temporaryName = c.temporary});
            ADD_FAILURE() << "written";
        } catch (const FileError& e) {
            EXPECT_EQ(e.errorCase(), c.expected);
        }
    }
    EXPECT_EQ(toString(readChecked(target)), "old");
    // The three entries are kept, .taken and folder, so no failed write left a temporary, and the
    // leftover that was in the way is still there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(AtomicFile, ReadCheckOptions) {
    auto shared = dir_ / "shared";
    writeAtomically(shared, asBytes("s"), 0666);
    auto tool = dir_ / "tool";
    writeAtomically(tool, asBytes("t"), 0700);
    // Both refusals are switched off so that the file with mode 0666 can be read at all; the
    // execute check added below is then the only one under test.
    ReadCheck loose{.requireOwner = false, .refuseOthersWrite = false};
    EXPECT_EQ(toString(readChecked(shared, loose)), "s");
    ReadCheck runnable = loose;
    runnable.requireExecutable = true;
    EXPECT_EQ(toString(readChecked(tool, runnable)), "t");
    try {
        // 0666 has no execute bit, while the 0700 file above has the owner's.
        readChecked(shared, runnable);
        ADD_FAILURE() << "read";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errorCase(), FileErrorCase::notExecutable);
    }
}

TEST_F(AtomicFile, StrictReadChecksLinksPrivacySizeAndShortReads) {
    // The checks a private record reader asks for: no 077 bit, one link, a least size, and a
    // file that shrinks after its size was taken is refused rather than returned short.
    const ReadCheck strict{.limit = 8,
                           .refuseGroupOtherAccess = true,
                           .requireSingleLink = true,
                           .minimum = 1,
                           .requireFullRead = true};
    // Each row departs from the accepted shape in one respect. With a limit of 8 and a minimum of
    // 1, eight characters pass, nine are too large and none is too small.
    const std::tuple<std::string_view, std::string, mode_t, bool, std::optional<FileErrorCase>>
        cases[] = {
            {"private", "abc", 0600, false, std::nullopt},
            {"at the limit", "12345678", 0600, false, std::nullopt},
            {"over the limit", "123456789", 0600, false, FileErrorCase::tooLarge},
            {"empty", "", 0600, false, FileErrorCase::tooSmall},
            {"group readable", "abc", 0640, false, FileErrorCase::unsafeMode},
            {"others readable", "abc", 0604, false, FileErrorCase::unsafeMode},
            {"second link", "abc", 0600, true, FileErrorCase::extraLinks},
        };
    for (const auto& [name, contents, mode, linked, expected] : cases) {
        auto target = dir_ / std::string(name);
        writeAtomically(target, asBytes(contents), mode);
        // A second hard link raises the link count to 2 without touching contents or mode, so only
        // requireSingleLink can object.
        if (linked)
            fs::create_hard_link(target, dir_ / (std::string(name) + ".link"));
        try {
            EXPECT_EQ(toString(readChecked(target, strict)), contents) << name;
            // Getting this far means the read was accepted, which is right only for rows without
            // an expected error.
            EXPECT_FALSE(expected) << name;
        } catch (const FileError& e) {
            ASSERT_TRUE(expected) << name;
            EXPECT_EQ(e.errorCase(), *expected) << name;
        }
    }

    auto shrinking = dir_ / "shrinking";
    writeAtomically(shrinking, asBytes("abcdef"));
    ReadCheck truncated = strict;
    // Cuts the file from six bytes to two after its size was taken. Two is still above the minimum
    // of 1, so the refusal has to come from requireFullRead.
    truncated.beforeRead = [&] { fs::resize_file(shrinking, 2); };
    try {
        readChecked(shrinking, truncated);
        ADD_FAILURE() << "short read returned";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errorCase(), FileErrorCase::readShort);
    }
    // Without the demand the shorter contents come back, as before.
    writeAtomically(shrinking, asBytes("abcdef"));
    // The file was written afresh because the first read had left it at two bytes; the hook cuts
    // it again, and this time the two bytes are returned.
    truncated.requireFullRead = false;
    EXPECT_EQ(toString(readChecked(shrinking, truncated)), "ab");
}

TEST_F(AtomicFile, ReadUsesTheDescriptorItOpened) {
    auto target = dir_ / "record";
    writeAtomically(target, asBytes("opened"));
    writeAtomically(dir_ / "other", asBytes("other file, larger"), 0644);
    // Once the file is open, its name is turned into a link to a different file. An open
    // descriptor keeps its file alive after removal, so the old contents must still come back;
    // opening the name a second time would show up as other contents or a refusal.
    ReadCheck check{.afterOpen = [&] {
        fs::remove(target);
        fs::create_symlink(dir_ / "other", target);
    }};
    EXPECT_EQ(toString(readChecked(target, check)), "opened");
}

TEST_F(AtomicFile, WriteInsideAnOpenFolderNeverFollowsAFolderSwappedForALink) {
    const auto folder = dir_ / "folder";
    const auto moved = dir_ / "moved";
    const auto outside = dir_ / "outside";
    fs::create_directory(folder);
    fs::create_directory(outside);
    // Opened before the rename, the descriptor stays with the folder itself, now called moved,
    // while the old name leads to outside.
    FileDescriptor open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(open.valid());
    fs::rename(folder, moved);
    fs::create_directory_symlink(outside, folder);

    writeAtomicallyAt(open.get(), "state.json", asBytes("kept inside"));
    EXPECT_EQ(toString(readChecked(moved / "state.json")), "kept inside");
    EXPECT_FALSE(fs::exists(outside / "state.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);
    // The chosen temporary name is already taken by the finished file, so the write must fail
    // while preparing and leave that file untouched.
    try {
        writeAtomicallyAt(open.get(), "state.json", asBytes("x"),
                          AtomicWrite{.temporaryName = "state.json"});
        ADD_FAILURE() << "written over its own temporary";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errorCase(), FileErrorCase::prepareFailed);
        // The error carries the bare name, as the call was given a descriptor and no folder path.
        EXPECT_EQ(e.path(), "state.json");
    }
    EXPECT_EQ(toString(readChecked(moved / "state.json")), "kept inside");
}

TEST_F(AtomicFile, ExactModeIsDemandedOnlyWhenAsked) {
    // 0640 passes the plain check because group reading is allowed there, and 0400 shows that the
    // exact mode means equality, not an upper bound. 0620 fails both through the group write bit.
    struct Case {
        mode_t mode;
        bool readPlain;
        bool readExact;
    } cases[] = {
        {0600, true, true}, {0640, true, false}, {0400, true, false}, {0620, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // to_string prints decimal, so mode 0600 yields the name mode-384; the names only need to
        // differ.
        const auto path = dir_ / ("mode-" + std::to_string(c.mode));
        writeAtomically(path, asBytes("x"), c.mode);
        const auto readsWith = [&](const ReadCheck& check) {
            try {
                readChecked(path, check);
                return true;
            } catch (const FileError& e) {
                // A refusal counts as false only for the mode; another error case fails the test
                // here.
                EXPECT_EQ(e.errorCase(), FileErrorCase::unsafeMode);
                return false;
            }
        };
        EXPECT_EQ(readsWith(ReadCheck{}), c.readPlain);
        EXPECT_EQ(readsWith(ReadCheck{.exactMode = 0600}), c.readExact);
    }
}

} // namespace

TEST_F(AtomicFile, ReadBackComparesWhatTheFolderHoldsAfterTheRename) {
    const auto target = dir_ / "record.json";
    const ReadCheck strict{.limit = 64, .refuseGroupOtherAccess = true, .requireFullRead = true};
    // Changes the file once it is open for the read-back: other bytes of the same length.
    const auto overwrite = [&] {
        // Opening for both input and output does not truncate, so the seven X characters replace
        // the seven bytes of "written" in place. The length stays the same and only a comparison
        // of contents can notice.
        std::fstream(target, std::ios::in | std::ios::out | std::ios::binary) << "XXXXXXX";
    };
    struct Case {
        const char* name;
        mode_t mode;
        std::function<void()> afterOpen;
        std::optional<FileErrorCase> expected;
    };
    // The last row is written correctly but with a group read bit, so the strict check refuses it
    // before its contents matter.
    const Case cases[] = {
        {"as written", 0600, {}, std::nullopt},
        {"other bytes", 0600, overwrite, FileErrorCase::readBackDiffers},
        {"refused by the check", 0640, {}, FileErrorCase::unsafeMode},
    };
    for (const auto& c : cases) {
        ReadCheck check = strict;
        // An empty function leaves the hook unset, so only the second row alters the file.
        check.afterOpen = c.afterOpen;
        AtomicWrite options{.mode = c.mode, .readBack = check};
        try {
            writeAtomically(target, asBytes("written"), options);
            EXPECT_FALSE(c.expected) << c.name;
        } catch (const FileError& e) {
            ASSERT_TRUE(c.expected) << c.name;
            EXPECT_EQ(e.errorCase(), *c.expected) << c.name;
            EXPECT_EQ(e.path(), target) << c.name;
        }
        // The new file stays in place, without a temporary beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
        // All three rows leave seven bytes, even those that throw: a failed read-back reports the
        // problem but does not undo the rename.
        EXPECT_EQ(fs::file_size(target), 7u) << c.name;
    }

    // Inside an open folder the read-back opens the name there, never through a path.
    FileDescriptor folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    writeAtomicallyAt(folder.get(), "record.json", asBytes("again"),
                      AtomicWrite{.readBack = strict});
    // Reading through the ordinary path confirms that the write by descriptor replaced the same
    // record.json the loop had left.
    EXPECT_EQ(toString(readChecked(target)), "again");
}
