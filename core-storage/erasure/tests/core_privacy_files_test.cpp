/*
 * Exercises CorePrivacyFiles on real files in a temporary folder: what its revision counts and
 * digests, which entries make it refuse, and what its removal deletes. The fixture builds a small
 * tree before each test, with a nested data folder, a store file beside it and an outside folder
 * that must survive. The tests take a revision, change the tree and compare, or call remove and
 * then look at the disk.
 */
#include "core-storage/erasure/core_privacy_files.h"
#include "core-storage/erasure/tests/erasure_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::storage {
namespace {

using erasure_test::readText;
using erasure_test::writeText;
using test_support::errorCaseOf;

class PrivacyFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        writeText(data() / "a.txt", "a");
        writeText(data() / "nested" / "b.txt", "b");
        writeText(data() / "nested" / ".hidden", "h");
        writeText(root() / "store.sqlite", "s");
        writeText(root() / "outside" / "keep.txt", "keep");
    }
    std::filesystem::path root() const { return folder_.path(); }
    std::filesystem::path data() const { return folder_.path() / "data"; }

    erasure_test::Folder folder_;
};

// A listed path that does not exist counts as nothing, whichever kind it is listed as, so two
// missing paths equal an empty list. The zero digest is 32 zero bytes, not an empty buffer.
TEST_F(PrivacyFiles, EmptyAndMissingListsHaveTheZeroRevision) {
    const CorePrivacyFiles::Revision zero;
    EXPECT_EQ(CorePrivacyFiles{}.revision(), zero);
    const CorePrivacyFiles missing{{{root() / "nothing", true}, {root() / "none.txt", false}}};
    EXPECT_EQ(missing.revision(), zero);
    EXPECT_EQ(zero.digest, Bytes(32, 0));
}

TEST_F(PrivacyFiles, RevisionIgnoresOrderAndSeesChanges) {
    const CorePrivacyFiles forward{{{data(), true}, {root() / "store.sqlite", false}}};
    const CorePrivacyFiles backward{{{root() / "store.sqlite", false}, {data(), true}}};
    const auto seen = forward.revision();
    // data, a.txt, nested, b.txt, .hidden and the store file.
    EXPECT_EQ(seen.count, 6u);
    EXPECT_EQ(backward.revision(), seen);

    // Sets both times to 1000 seconds while path and content stay the same, so the digest has to
    // cover file times: the count stays 6 and only the digest moves.
    const timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data() / "nested" / "b.txt").c_str(), times, 0), 0);
    const auto touched = forward.revision();
    EXPECT_EQ(touched.count, seen.count);
    EXPECT_NE(touched.digest, seen.digest);
}

TEST_F(PrivacyFiles, WrongKindsLinksAndSecondNamesAreRefused) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Built with the table, before arrange runs, so the paths must be examined when revision
        // or remove is called.
        CorePrivacyFiles files;
    };
    const auto outsideFile = root() / "outside" / "keep.txt";
    const Case cases[] = {
        {"file entry naming a folder", [] {}, {{{data(), false}}}},
        {"folder entry naming a file", [] {}, {{{data() / "a.txt", true}}}},
        {"link to a file in the walk",
         [&] { std::filesystem::create_symlink(outsideFile, data() / "link"); },
         {{{data(), true}}}},
        {"link to a folder in the walk",
         [&] {
             std::filesystem::create_directory_symlink(root() / "outside",
                                                       data() / "nested" / "dir");
         },
         {{{data(), true}}}},
        {"file entry that is a link",
         [&] { std::filesystem::create_symlink(outsideFile, root() / "entry-link"); },
         {{{root() / "entry-link", false}}}},
        {"second hard link",
         [&] {
             // Removing data/a.txt would leave its content reachable under the second name.
             std::filesystem::create_hard_link(data() / "a.txt", root() / "outside" / "a-again");
         },
         {{{data(), true}}}},
    };
    for (const auto& c : cases) {
        // The rounds share one folder, so the tree that the previous round removed is written
        // again here.
        SetUp();
        c.arrange();
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { c.files.revision(); }),
                  CorePrivacyErrorCase::unavailable)
            << c.name;
        // Removal computes the revision first, so it removes nothing.
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { c.files.remove(); }),
                  CorePrivacyErrorCase::unavailable)
            << c.name;
        EXPECT_TRUE(std::filesystem::exists(data() / "a.txt")) << c.name;
        EXPECT_EQ(readText(outsideFile), "keep") << c.name;
        // remove_all deletes a link itself without following it, so the outside folder survives
        // the link cases. The two calls below do nothing when a round made no such entry.
        std::filesystem::remove_all(data());
        std::filesystem::remove(root() / "entry-link");
        std::filesystem::remove(root() / "outside" / "a-again");
    }
}

TEST_F(PrivacyFiles, RemoveTakesOnlyTheListedItems) {
    // The -wal file is never created, which shows that a missing entry does not stop the removal
    // of the others.
    const CorePrivacyFiles files{
        {{data(), true}, {root() / "store.sqlite", false}, {root() / "store.sqlite-wal", false}}};
    files.remove();
    EXPECT_FALSE(std::filesystem::exists(data()));
    EXPECT_FALSE(std::filesystem::exists(root() / "store.sqlite"));
    EXPECT_EQ(readText(root() / "outside" / "keep.txt"), "keep");
    // A second removal finds nothing and succeeds.
    files.remove();
    EXPECT_EQ(files.revision(), CorePrivacyFiles::Revision{});
}

} // namespace
} // namespace pelko::storage
