/*
 * Drives the erasure journal against a real temporary folder and checks what it saves, lists and
 * refuses. An operation starts with prepare, gains a record and moves its phase forward through
 * update, and is marked attempted by authorize. Many tests plant a saved file directly, bypassing
 * those rules, then make one journal call and compare the refusal text and what is read back.
 * Others cover file size, mode, owner, links and names, the lock against other processes, and the
 * read-back after a write.
 */
#include "core/base/testing/quiet_fork.h"
#include "core/files/atomic_file.h"
#include "core/json/json_writer.h"
#include "host-installation/erasure/host_data_erasure_journal.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_lock.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pelko {
namespace {

using Phase = HostDataErasureRecord::Phase;

constexpr std::string_view kState = "/home/ana/.local/state/pelko";
constexpr std::string_view kPrepareRefused =
    "Check the existing deletion before preparing another review.";
constexpr std::string_view kUnchangeable = "The original deletion review cannot change.";
constexpr std::string_view kResumeRefused =
    "Check the existing deletion before explicitly resuming it.";
constexpr std::string_view kInvalidFile = "Invalid saved host-data review.";
constexpr std::string_view kMissing = "The original host-data operation is missing.";

// The review is the same on each call apart from the id, so two records for one operation differ
// only by phase and fingerprint. The file count must be above zero here: a later test sets it to 0
// and expects the record to be refused.
HostDataErasureRecord recordFor(const Uuid& id, Phase phase = Phase::reviewed,
                                char fingerprint = '5') {
    HostDataErasureRecord r;
    r.version = 1;
    r.phase = phase;
    r.fingerprint = std::string(64, fingerprint);
    r.review.operationId = operationIdText(id);
    r.review.host = std::string(32, '1');
    r.review.publicKey = std::string(64, '2');
    r.review.stateDirectory = std::string(kState);
    r.review.directoryDevice = 2049;
    r.review.directoryInode = 77;
    r.review.launchGeneration = std::string(32, '3');
    r.review.counts = {3, 9, 1, 2, 4};
    r.review.files = 12;
    r.review.bytes = 65536;
    r.review.manifestDigest = std::string(64, '4');
    return r;
}

// Each call draws a random id, so intents with equal dates still land in separate files. The
// record is added after construction because it has to carry that id; without a phase the intent
// stays unrecorded.
HostDataErasureIntent intentAt(double createdAt, std::optional<Phase> phase = std::nullopt,
                               bool attempted = false) {
    HostDataErasureIntent intent(Uuid::random(), std::string(kState), json::Date{createdAt});
    if (phase)
        intent.record = recordFor(intent.id, *phase);
    intent.attempted = attempted;
    return intent;
}

// Turns a call's outcome into one string, so a table can hold either "passed" or the refusal text.
// Only HostServiceError is caught: another exception type escapes and fails the test.
template <class Call> std::string invalidMessage(Call&& call) {
    try {
        call();
    } catch (const HostServiceError& e) {
        return e.message();
    }
    return "passed";
}

// Gives each test its own root folder. The journal member needs a path before that root exists, so
// a derived SetUp replaces it once the root is known.
class HostDataErasureJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelko-erasure-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::permissions(root_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path folder() const { return root_ / HostDataErasureJournal::kFolderName; }

    // Writes a saved operation as the journal would, bypassing its rules.
    void plant(const HostDataErasureIntent& intent, mode_t mode = 0600) {
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        // A plain write: the limit cases plant thousands and need no sync.
        auto file = journal_.fileOf(intent.id);
        // The temporary stream is flushed and closed at the end of this statement. Planting the
        // same id again replaces the earlier contents, which lets a test act as a second writer.
        std::ofstream(file) << json::write(intent.toJSON(), json::WriteOptions::prettySorted());
        fs::permissions(file, static_cast<fs::perms>(mode));
    }

    fs::path root_;
    HostDataErasureJournal journal_{fs::path("/nonexistent")};
};

class Journal : public HostDataErasureJournalTest {
  protected:
    void SetUp() override {
        HostDataErasureJournalTest::SetUp();
        journal_ = HostDataErasureJournal(folder());
    }
};

TEST_F(Journal, MissingFolderReadsEmptyAndFirstPrepareCreatesIt) {
    EXPECT_TRUE(journal_.records().empty());
    EXPECT_FALSE(fs::exists(folder()));

    auto older = intentAt(100);
    auto newer = intentAt(200);
    journal_.prepare(older);
    journal_.prepare(newer);
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(folder() / ".lock"));
    ASSERT_EQ(::stat(journal_.fileOf(older.id).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    auto all = journal_.records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], newer);
    EXPECT_EQ(all[1], older);
    // Neither operation was attempted, so what refuses this is the id being saved already.
    EXPECT_EQ(invalidMessage([&] { journal_.prepare(older); }), kPrepareRefused);
}

// The date has more digits than a double holds: near 788,918,400 neighbouring doubles lie about
// 0.00000012 apart. The value read back must still be the same double, so the writer may not round
// it further.
TEST_F(Journal, SavedFileHasSortedKeysAndTheExactDate) {
    auto intent = intentAt(788918400.123456789, Phase::erasing, true);
    intent.record->review.retainedWorkspaces = RetainedWorkspaces{1, 2, 3};
    plant(intent);
    std::ifstream in(journal_.fileOf(intent.id));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> keys = {"\"attempted\"", "\"createdAt\"", "\"id\"", "\"record\"",
                                     "\"stateDirectory\""};
    // Each search starts where the previous key was found, so the loop passes only when the keys
    // appear in this order.
    std::size_t at = 0;
    for (const auto& key : keys) {
        auto found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_EQ(journal_.get(intent.id), intent);
}

// An operation blocks new ones when it is attempted and its phase is not complete. A saved attempt
// without a record counts as open as well, since nothing shows that it ended.
TEST_F(Journal, PrepareIsBlockedOnlyByAnOpenAttemptedDeletion) {
    const std::tuple<std::string_view, std::optional<Phase>, bool, bool> cases[] = {
        {"attempted and complete", Phase::complete, true, true},
        {"reviewed, never attempted", Phase::reviewed, false, true},
        {"prepared only", std::nullopt, false, true},
        {"attempted, reviewed", Phase::reviewed, true, false},
        {"attempted, erasing", Phase::erasing, true, false},
        {"attempted without a record", std::nullopt, true, false},
    };
    for (const auto& [name, phase, attempted, allowed] : cases) {
        fs::remove_all(folder());
        plant(intentAt(1, phase, attempted));
        auto message = invalidMessage([&] { journal_.prepare(intentAt(2)); });
        EXPECT_EQ(message, allowed ? "passed" : kPrepareRefused) << name;
        EXPECT_EQ(journal_.records().size(), allowed ? 2u : 1u) << name;
    }
}

// With 4,095 saved, one more prepare is accepted and makes 4,096; the next is refused while the
// journal can still be read. Planting a 4,097th makes reading itself fail, and prepare then
// reports that error, because it loads the saved operations before judging them.
TEST_F(Journal, OperationLimits) {
    for (int i = 0; i < 4095; ++i)
        plant(intentAt(i));
    auto last = intentAt(5000);
    EXPECT_EQ(invalidMessage([&] { journal_.prepare(last); }), "passed");
    EXPECT_EQ(invalidMessage([&] { journal_.prepare(intentAt(5001)); }), kPrepareRefused);
    plant(intentAt(6000));
    EXPECT_EQ(invalidMessage([&] { journal_.records(); }), "Host-data review journal is full.");
    EXPECT_EQ(invalidMessage([&] { journal_.prepare(intentAt(5002)); }),
              "Host-data review journal is full.");
}

// Only the exact extension .json counts. The bare name .json has no extension to std::filesystem,
// and x.json.tmp ends in .tmp, so files of that form do not break the listing.
TEST_F(Journal, OtherExtensionsAreNeitherLoadedNorCounted) {
    plant(intentAt(1));
    fs::create_directories(folder());
    for (const char* name : {"notes.JSON", "notes.Json", "README", ".json", "x.json.tmp"})
        std::ofstream(folder() / name) << "garbage";
    EXPECT_EQ(journal_.records().size(), 1u);
    std::ofstream(folder() / "hand-made.json") << "{}";
    // A file with the right extension is loaded, and one bad file fails the whole listing instead
    // of being skipped.
    EXPECT_NE(invalidMessage([&] { journal_.records(); }), "passed");
}

// A phase may stay or move forward, even straight from reviewed to complete, and attempted may
// only turn true. Once a record is saved, its fingerprint and review are fixed; the folder and the
// creation date are fixed from the start.
TEST_F(Journal, UpdateRules) {
    using Edit = std::function<void(HostDataErasureIntent&)>;
    struct Case {
        std::string_view name;
        std::optional<Phase> saved;
        bool savedAttempted;
        Edit edit;
        bool allowed;
    };
    const Case cases[] = {
        {"no record accepts any record", std::nullopt, false,
         [](auto& i) { i.record = recordFor(i.id, Phase::erasing, '9'); }, true},
        {"reviewed to complete", Phase::reviewed, false,
         [](auto& i) { i.record->phase = Phase::complete; }, true},
        {"same phase again", Phase::erasing, true, [](auto&) {}, true},
        {"complete back to erasing", Phase::complete, true,
         [](auto& i) { i.record->phase = Phase::erasing; }, false},
        {"another fingerprint", Phase::reviewed, false,
         [](auto& i) { i.record->fingerprint = std::string(64, '6'); }, false},
        {"another review", Phase::reviewed, false, [](auto& i) { i.record->review.bytes += 1; },
         false},
        {"record removed", Phase::reviewed, false, [](auto& i) { i.record.reset(); }, false},
        {"attempted back to false", Phase::reviewed, true, [](auto& i) { i.attempted = false; },
         false},
        {"attempted set", Phase::reviewed, false, [](auto& i) { i.attempted = true; }, true},
        {"another state directory", std::nullopt, false,
         [](auto& i) { i.stateDirectory = "/elsewhere"; }, false},
        {"another creation date", std::nullopt, false,
         [](auto& i) { i.createdAt.secondsSinceReference += 1; }, false},
    };
    // Earlier cases stay in the folder under other ids, some of them open and attempted, so this
    // also shows that update, unlike prepare, is not held up by other operations.
    for (const auto& c : cases) {
        auto saved = intentAt(10, c.saved, c.savedAttempted);
        plant(saved);
        auto changed = saved;
        c.edit(changed);
        auto message = invalidMessage([&] { journal_.update(changed); });
        EXPECT_EQ(message, c.allowed ? "passed" : kUnchangeable) << c.name;
        EXPECT_EQ(journal_.get(saved.id), c.allowed ? changed : saved) << c.name;
    }
}

TEST_F(Journal, AFinishedEraseIsSavedAfterAnotherWriterSavedItsProgress) {
    // The caller read the attempted review; meanwhile another writer saved `erasing`. The move
    // on to `complete` is judged against what is saved, so the finished erase is kept.
    auto read = intentAt(10, Phase::reviewed, true);
    plant(read);
    auto progress = read;
    progress.record->phase = Phase::erasing;
    plant(progress);
    auto done = read;
    done.record->phase = Phase::complete;
    EXPECT_EQ(invalidMessage([&] { journal_.update(done); }), "passed");
    EXPECT_EQ(journal_.get(read.id), done);
    // Going back from what is saved is still refused, whatever the caller read.
    EXPECT_EQ(invalidMessage([&] { journal_.update(progress); }), kUnchangeable);
    EXPECT_EQ(journal_.get(read.id), done);
}

// Authorize sets attempted once. After that it needs the resume flag, and even then the given
// record must match the saved one and the saved phase must not be complete.
TEST_F(Journal, AuthorizeOnceThenOnlyOnResumeAndNeverWhenComplete) {
    auto intent = intentAt(1, Phase::reviewed);
    plant(intent);
    auto first = journal_.authorize(intent.id, *intent.record, false);
    EXPECT_TRUE(first.attempted);
    EXPECT_TRUE(journal_.get(intent.id).attempted);
    EXPECT_EQ(invalidMessage([&] { journal_.authorize(intent.id, *intent.record, false); }),
              kResumeRefused);
    EXPECT_TRUE(journal_.authorize(intent.id, *intent.record, true).attempted);

    auto otherPhase = *intent.record;
    otherPhase.phase = Phase::erasing;
    EXPECT_EQ(invalidMessage([&] { journal_.authorize(intent.id, otherPhase, true); }),
              kResumeRefused);

    // This one was never attempted, so the refusal comes from the complete phase and not from an
    // earlier authorization.
    auto done = intentAt(2, Phase::complete);
    plant(done);
    EXPECT_EQ(invalidMessage([&] { journal_.authorize(done.id, *done.record, true); }),
              kResumeRefused);
    EXPECT_FALSE(journal_.get(done.id).attempted);

    auto unreviewed = intentAt(3);
    plant(unreviewed);
    EXPECT_EQ(invalidMessage([&] { journal_.authorize(unreviewed.id, *intent.record, true); }),
              kResumeRefused);
}

TEST_F(Journal, LoadRefusesUnsafeOrForeignFiles) {
    auto intent = intentAt(1, Phase::reviewed);
    const std::string body =
        json::write(intent.toJSON(), json::WriteOptions::prettySorted()) + "\n";
    // Trailing spaces keep the JSON valid, so only the length separates 32,768 from 32,769 bytes.
    // The size must not be below the body's, or the unsigned subtraction wraps.
    auto padded = [&](std::size_t size) { return body + std::string(size - body.size(), ' '); };
    struct Case {
        std::string_view name;
        std::string contents;
        mode_t mode;
        std::function<void(const fs::path&)> after;
        std::string_view message;
    };
    const Case cases[] = {
        {"32,768 bytes", padded(32768), 0600, {}, "passed"},
        {"32,769 bytes", padded(32769), 0600, {}, kInvalidFile},
        {"empty", "", 0600, {}, kInvalidFile},
        {"mode 0640", body, 0640, {}, kInvalidFile},
        {"mode 0604", body, 0604, {}, kInvalidFile},
        {"second hard link", body, 0600,
         [](const fs::path& f) { fs::create_hard_link(f, f.string() + ".bak"); }, kInvalidFile},
        {"missing", body, 0600, [](const fs::path& f) { fs::remove(f); }, kMissing},
        {"a link", body, 0600,
         [](const fs::path& f) {
             // The good file stays readable through the link, so the refusal is about the link and
             // not the contents.
             fs::rename(f, f.string() + ".real");
             fs::create_symlink(f.string() + ".real", f);
         },
         kMissing},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        auto file = journal_.fileOf(intent.id);
        files::writeAtomically(file, asBytes(c.contents), c.mode);
        if (c.after)
            c.after(file);
        EXPECT_EQ(invalidMessage([&] { journal_.get(intent.id); }), c.message) << c.name;
        // The .real file is ignored for its extension, while the link keeps its .json name and
        // makes the whole listing fail.
        if (c.name == "a link") {
            EXPECT_EQ(invalidMessage([&] { journal_.records(); }), kMissing);
        }
    }
}

TEST_F(Journal, NameMustBeTheUpperCaseIdAndRecordsAreValidated) {
    auto intent = intentAt(1, Phase::reviewed);
    plant(intent);
    auto upper = journal_.fileOf(intent.id);
    std::string lowerName = intent.id.string();
    for (auto& c : lowerName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The contents stay valid and the extension still matches, so the file is listed and refused
    // for its name alone.
    fs::rename(upper, folder() / (lowerName + ".json"));
    EXPECT_EQ(invalidMessage([&] { journal_.records(); }), "Host-data operation identity changed.");
    fs::remove(folder() / (lowerName + ".json"));

    auto broken = intentAt(2, Phase::reviewed);
    broken.record->review.files = 0;
    plant(broken);
    EXPECT_EQ(invalidMessage([&] { journal_.get(broken.id); }),
              "The host-data review does not match its saved operation.");
}

TEST_F(Journal, OwnerIsChecked) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    auto intent = intentAt(1);
    plant(intent);
    // Root can still read the file, so the refusal comes from the owner check and not from a
    // failed open.
    ASSERT_EQ(::chown(journal_.fileOf(intent.id).c_str(), 1, 1), 0);
    EXPECT_EQ(invalidMessage([&] { journal_.get(intent.id); }), kInvalidFile);
}

// The child holds the lock until the parent writes to it, so a prepare that waited for the lock
// would hang here instead of returning a refusal.
TEST_F(Journal, AnotherProcessHoldingTheLockRefusesAtOnceAndWritesNothing) {
    journal_.prepare(intentAt(1));
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = test_support::forkWhenQuiet();
    ASSERT_GE(child, 0);
    // _exit leaves at once, so the child runs neither the parent's remaining tests nor the
    // fixture's TearDown, which would delete the shared folder.
    if (child == 0) {
        auto lock = HostServiceLock::acquire(folder());
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child owns the lock, so the refusal below does not depend on timing.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(invalidMessage([&] { journal_.prepare(intentAt(2)); }),
              "Another service operation owns this installation.");
    // Reading works while another process holds the lock, and shows that the refused operation was
    // not saved.
    EXPECT_EQ(journal_.records().size(), 1u);
    (void)!::write(release[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    EXPECT_EQ(invalidMessage([&] { journal_.prepare(intentAt(2)); }), "passed");
}

// After writing, the journal opens the file again and compares it with what it meant to save. The
// hook plays another program that changes the file at that moment, so update has to throw although
// its write went through.
TEST_F(Journal, EveryWriteIsReadBackAndADifferentFileIsUncertain) {
    auto intent = intentAt(100, Phase::reviewed);
    journal_.prepare(intent);
    const auto file = journal_.fileOf(intent.id);
    struct Case {
        const char* name;
        std::function<void()> change; // once the written file is open for its read-back
        std::string expected;
    };
    // The first case overwrites the opening brace in place, so length and mode stay the same and
    // only the contents differ. The second leaves the contents alone and is caught by the mode
    // check.
    const Case cases[] = {
        {"another byte", [&] { std::fstream(file, std::ios::in | std::ios::out) << "["; },
         "Review storage is uncertain. Check the original operation."},
        {"made readable by others", [&] { fs::permissions(file, fs::perms(0644)); },
         std::string(kInvalidFile)},
    };
    for (const auto& c : cases) {
        journal_.setReadBackHookForTesting(c.change);
        intent.attempted = true;
        try {
            journal_.update(intent);
            ADD_FAILURE() << c.name;
        } catch (const HostServiceError& e) {
            EXPECT_EQ(e.message(), c.expected) << c.name;
        }
        // The new file stays in place.
        EXPECT_TRUE(fs::exists(file)) << c.name;
        // Undo the case: the mode, the hook, then the attempted flag, so that the next update is
        // again the allowed change from false to true.
        fs::permissions(file, fs::perms(0600));
        journal_.setReadBackHookForTesting({});
        intent.attempted = false;
        plant(intent);
    }
}

} // namespace
} // namespace pelko
