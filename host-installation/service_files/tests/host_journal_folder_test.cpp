/*
 * Runs the journal folder against a real temporary directory: the wording of reads, the bound on
 * listing, the write limit with its read-back, and turns between threads. Each refusal throws a
 * marker with its own name, which `refusalOf` turns into a string, so tests compare plain words.
 */
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_files/host_journal_folder.h"
#include "host-installation/service_files/host_service_error.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Each refusal names itself, so a test sees which words a failure took.
struct Refused {
    std::string words;
};

constexpr platform::LocalizedText kUncertain{"g.0000000000000000test", "Uncertain.", "test"};

// Lambdas without captures convert to the plain function pointers the struct holds. `readBack`
// sets `uncertain`, and that alone decides whether a write is read back.
HostJournalWords words(bool readBack) {
    HostJournalWords w{
        [] { throw Refused{"full"}; },
        [] { throw Refused{"missing"}; },
        [] { throw Refused{"invalid"}; },
        [] { throw Refused{"too large"}; },
        std::nullopt,
    };
    if (readBack)
        w.uncertain = kUncertain;
    return w;
}

// Other exceptions escape, so an unexpected system failure is not mistaken for a refusal.
std::string refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Refused& refused) {
        return refused.words;
    } catch (const HostServiceError& error) {
        return error.message();
    }
    return "passed";
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

class HostJournalFolderTest : public ::testing::Test {
  protected:
    test_support::TempDir temp_{"pelko-journal-folder"};
    fs::path dir() const { return temp_.path() / "journal"; }
    // Two files of at most eight bytes. `dir()` reads `temp_`, so `temp_` must stay declared
    // above; constructing the folder creates nothing on disk.
    HostJournalFolder folder_{dir(), {2, 8}, words(true)};
    const Uuid id_ = Uuid::random();
};

TEST_F(HostJournalFolderTest, AFileIsWordedByWhatIsWrongWithIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string expected;
    };
    auto plain = [](std::string text, fs::perms perms) {
        // Captures by copy, because the lambda outlives the parameters of the call that makes it.
        return [text, perms](const fs::path& file) {
            // The temporary stream closes at the end of this statement, so the text is written
            // before the mode is set.
            std::ofstream(file) << text;
            fs::permissions(file, perms);
        };
    };
    // Eight and nine bytes stand on either side of the limit. A dangling link counts as missing, a
    // folder as invalid.
    const Case cases[] = {
        {"eight bytes", plain("12345678", fs::perms::owner_read | fs::perms::owner_write),
         "passed"},
        {"nine bytes", plain("123456789", fs::perms::owner_read | fs::perms::owner_write),
         "invalid"},
        {"empty", plain("", fs::perms::owner_read | fs::perms::owner_write), "invalid"},
        {"readable by the group", plain("1", fs::perms(0640)), "invalid"},
        {"absent", [](const fs::path&) {}, "missing"},
        {"a link", [](const fs::path& f) { fs::create_symlink("elsewhere", f); }, "missing"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        fs::create_directory(dir());
        // The mode at creation depends on the umask; setting 0700 leaves the file as the only
        // thing that differs between cases.
        fs::permissions(dir(), fs::perms::owner_all);
        c.make(folder_.fileOf(id_));
        EXPECT_EQ(refusalOf([&] { folder_.read(folder_.fileOf(id_)); }), c.expected);
    }
}

TEST_F(HostJournalFolderTest, ListingIsBoundedAndAMissingFolderIsEmptyAndStaysAbsent) {
    // Must run before the first `locked`, which creates the folder.
    EXPECT_TRUE(folder_.files().empty());
    EXPECT_FALSE(fs::exists(dir()));
    folder_.locked([&] {
        folder_.write(Uuid::random(), bytesOf("1"));
        folder_.write(Uuid::random(), bytesOf("2"));
    });
    EXPECT_EQ(folder_.files().size(), 2u);
    // The third write succeeds: the bound of two is enforced by `files`, not by `write`.
    folder_.locked([&] { folder_.write(Uuid::random(), bytesOf("3")); });
    EXPECT_EQ(refusalOf([&] { folder_.files(); }), "full");
}

TEST_F(HostJournalFolderTest, AWriteBeyondTheLimitLeavesNothingAndAReadBackMustMatch) {
    EXPECT_EQ(refusalOf([&] { folder_.locked([&] { folder_.write(id_, bytesOf("123456789")); }); }),
              "too large");
    EXPECT_FALSE(fs::exists(folder_.fileOf(id_)));

    const auto file = folder_.fileOf(id_);
    // Opening for both reading and writing does not truncate, so "abc" becomes "xbc". The length
    // stays three and only a comparison of the contents can notice.
    folder_.setReadBackHookForTesting(
        [&] { std::fstream(file, std::ios::in | std::ios::out) << "x"; });
    EXPECT_EQ(refusalOf([&] { folder_.locked([&] { folder_.write(id_, bytesOf("abc")); }); }),
              "Uncertain.");

    // A journal without words for it writes without reading back.
    HostJournalFolder unchecked(dir(), {2, 8}, words(false));
    // Fails the test if the hook ever runs, which proves that no read-back took place.
    unchecked.setReadBackHookForTesting([] { ADD_FAILURE() << "read back"; });
    unchecked.locked([&] { unchecked.write(id_, bytesOf("abc")); });
    // `folder_` still has its altering hook, yet gets "abc" back: a plain `read` does not run it.
    // The "xbc" left by the refused write has been replaced.
    EXPECT_EQ(folder_.read(file), bytesOf("abc"));
}

TEST_F(HostJournalFolderTest, WritersOfOneProcessTakeTurnsInsteadOfRefusingEachOther) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto writer = [&] {
        for (int i = 0; i < 20; ++i) {
            folder_.locked([&] {
                // fetch_add returns the count before the addition: 0 for a writer alone, 1 if
                // another is still inside.
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                // Keeps each writer inside long enough for a missing mutex to show as an overlap
                // or a refused lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                folder_.write(id_, bytesOf("abc"));
                inside.fetch_sub(1);
            });
        }
    };
    std::string first = "passed", second = "passed";
    // An exception leaving a thread would end the process, so it is turned into a word. Each
    // thread fills its own string, read only after the joins.
    std::thread a([&] { first = refusalOf(writer); });
    std::thread b([&] { second = refusalOf(writer); });
    a.join();
    b.join();
    EXPECT_EQ(first, "passed");
    EXPECT_EQ(second, "passed");
    EXPECT_FALSE(overlapped);
}

} // namespace
} // namespace pelko
