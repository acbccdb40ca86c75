/*
 * Exercises the journal that keeps host-key reviews as JSON files, one per review, in a private
 * folder. Reviews reach the folder in two ways: through prepare and update, which apply the
 * journal's rules, or through place, which writes the file directly so that the reading side can
 * be tested on states the journal refuses to write. The tests then compare the message of a
 * refusal and what is left on disk. Several loops empty the folder before each case, because one
 * unfinished or invalid review would decide the result of the next.
 */
#include "core/base/testing/temp_dir.h"
#include "core/files/directory_checks.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust/host_trust_journal.h"
#include "host-installation/key_trust/host_trust_journal_texts.h"
#include "host-installation/key_trust_records/host_trust_texts.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pelko {
namespace {

using test_support::HostTrustFixture;

// The refusals are told apart by their full text: this one means that a review or its file breaks
// a rule, whoever wrote it.
const std::string kInvalid =
    "The original host-key review could not be verified. Preserve it and check its saved status.";
// Given when a new review may not start: an earlier one is unfinished, its id is taken, or the
// journal is full.
const std::string kPrepareRefused =
    "Check and finish the original key operation before starting another.";
// Given when the review itself is valid but is no permitted successor of the saved one.
const std::string kUpdateRefused =
    "This review changed. Read the original operation before continuing.";
const std::string kUncertain = "Key-review storage is uncertain. Check the original operation.";

// The message of the HostServiceError a call throws, "passed" when it returns.
std::string outcome(const std::function<void()>& call) {
    // Other exceptions, such as a JsonError, pass through and fail the test, so a wrong kind of
    // error cannot look like a refusal.
    try {
        call();
    } catch (const HostServiceError& e) {
        return e.message();
    }
    return "passed";
}

// Reads the mode with lstat, so a link would report its own mode and not its target's. The mask
// 07777 keeps the set-id and sticky bits in the comparison as well.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // A fatal assertion cannot be used in a function that returns a value; after a failure the
    // zeroed struct yields mode 0.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

HostTrustIntent freshAt(double createdAt) {
    HostTrustIntent r = HostTrustFixture().review();
    // Both ids are replaced, so many reviews can lie side by side and the retirement id still
    // differs from the id, as the journal demands.
    r.id = Uuid::random();
    r.retirementID = Uuid::random();
    r.createdAt = json::Date{createdAt};
    return r;
}

HostTrustIntent dismissedAt(double createdAt) {
    auto r = freshAt(createdAt);
    // A dismissed review counts as finished, so any number up to the limit can be saved without
    // blocking the next prepare.
    r.dismissed = true;
    r.revision = 1;
    return r;
}

HostTrustIntent::Attempt attempt(HostTrustAction action) {
    // The retirement reference stays empty, which suits the actions other than retire; a retire
    // attempt built this way is invalid.
    return {Uuid::random(), action, HostTrustFixture().contextDigest(), {}};
}

class HostTrustJournalTest : public ::testing::Test {
  protected:
    fs::path folder() const { return temp_.path() / HostTrustJournal::kFolderName; }

    // Saves `review` as its file directly, without the journal's checks.
    void place(const HostTrustIntent& review, std::string name = {}) {
        fs::create_directories(folder());
        // Set explicitly, because the mode of a newly created folder depends on the process's
        // umask.
        fs::permissions(folder(), fs::perms::owner_all);
        if (name.empty())
            name = review.id.string() + ".json";
        auto bytes = json::writeBytes(review.toJSON(), json::WriteOptions::prettySorted());
        // Mode 0600 is part of a valid file: a group or world read bit alone makes the listing
        // fail.
        HostServiceFiles::write(bytes, folder() / name, 0600);
    }

    // Declared before the journal, whose initializer reads this path; members are initialized in
    // the order of declaration.
    test_support::TempDir temp_{"pelko-trust-journal"};
    HostTrustJournal journal_{temp_.path() / HostTrustJournal::kFolderName};
};

TEST_F(HostTrustJournalTest, MissingFolderListsEmptyAndPrepareCreatesItPrivately) {
    // A folder that does not exist yet means no reviews, not an error, and reading must not create
    // it.
    EXPECT_TRUE(journal_.records().empty());
    EXPECT_FALSE(fs::exists(folder()));

    HostTrustFixture f;
    auto review = f.review();
    journal_.prepare(review);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / ".lock"), 0600u);
    EXPECT_EQ(modeOf(journal_.fileOf(review.id)), 0600u);
    // The name spells the id just as string() does; the same id in lower case is not accepted as a
    // file name.
    EXPECT_EQ(journal_.fileOf(review.id).filename(), review.id.string() + ".json");
    EXPECT_EQ(journal_.records(), std::vector<HostTrustIntent>{review});
    EXPECT_EQ(journal_.get(review.id), review);
}

TEST_F(HostTrustJournalTest, OnlyLowerCaseJsonNamesCount) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    auto lock = HostServiceLock::acquire(folder());
    auto other = dismissedAt(1);
    HostServiceFiles::write(ByteView(), folder() / "notes.txt", 0600);
    // The content is a valid, finished review, so the upper-case extension alone keeps it out of
    // the listing.
    place(other, other.id.string() + ".JSON");
    EXPECT_TRUE(journal_.records().empty());
}

TEST_F(HostTrustJournalTest, ListingLimitAndOrder) {
    // Equal dates keep the listing's order; later dates come first.
    std::vector<HostTrustIntent> saved;
    for (int i = 0; i < 127; ++i) {
        // The first three share the date 50.5 and the others take their index, giving 3 to 126.
        // Newest first, the dates 126 down to 51 fill places 0 to 75, so the three equal ones land
        // at 76, 77 and 78.
        saved.push_back(dismissedAt(i < 3 ? 50.5 : i));
        place(saved.back());
    }
    auto listed = journal_.records();
    ASSERT_EQ(listed.size(), 127u);
    EXPECT_EQ(listed.front().createdAt.secondsSinceReference, 126);
    std::vector<std::string> equalDates;
    // The ids are random, so the expected order of the equal dates has to be read from the
    // folder's listing and not from the order of saving.
    for (const auto& name : files::namesWithExtension(folder(), "json"))
        for (int i = 0; i < 3; ++i)
            if (name == saved[i].id.string() + ".json")
                equalDates.push_back(name);
    ASSERT_EQ(equalDates.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(listed[76 + i].id.string() + ".json", equalDates[i]);

    // 127 saved: one more may be prepared, then the journal is full.
    journal_.prepare(dismissedAt(200));
    EXPECT_EQ(journal_.records().size(), 128u);
    // The limit is 128 reviews. Finished ones count too, so dismissing reviews does not make room.
    EXPECT_EQ(outcome([&] { journal_.prepare(dismissedAt(300)); }), kPrepareRefused);
    // Written past the journal's check to get 129 files: reading then fails as a whole and does
    // not return a shortened list.
    place(dismissedAt(400));
    EXPECT_EQ(outcome([&] { (void)journal_.records(); }), kInvalid);
}

TEST_F(HostTrustJournalTest, PrepareWaitsUntilEveryEarlierOperationIsFinished) {
    HostTrustFixture f;
    auto withStatus = [&](std::function<void(HostTrustIntent&)> edit) {
        auto r = f.review();
        r.status = f.status();
        // Reading a status is one saved change after the first save at revision 0, hence revision
        // 1.
        r.revision = 1;
        edit(r);
        return r;
    };
    struct Case {
        std::string_view name;
        HostTrustIntent earlier;
        bool allowed;
    };
    const Case cases[] = {
        {"dismissed",
         [&] {
             auto r = f.review();
             r.dismissed = true;
             return r;
         }(),
         true},
        {"completion observed", withStatus([](auto& r) { r.completionObserved = true; }), true},
        {"retired", withStatus([](auto& r) { r.status->recovery = "retired"; }), true},
        {"abandoned",
         [&] {
             auto r = f.review();
             // The phase in the status is enough to count as finished; the completion flag is left
             // unset here.
             r.status = f.status("abandoned");
             return r;
         }(),
         true},
        {"fresh", f.review(), false},
        {"attempted", withStatus([](auto& r) { r.attempts = {attempt(HostTrustAction::publish)}; }),
         false},
        {"claimed", withStatus([](auto&) {}), false},
    };
    for (const auto& c : cases) {
        // Starts each case with a single earlier review, so that review alone decides whether the
        // next may be prepared.
        fs::remove_all(folder());
        place(c.earlier);
        // New ids and a date ten seconds later rule out a duplicate id or an older date as the
        // cause of a refusal.
        auto next = freshAt(c.earlier.createdAt.secondsSinceReference + 10);
        EXPECT_EQ(outcome([&] { journal_.prepare(next); }), c.allowed ? "passed" : kPrepareRefused)
            << c.name;
        // A refused prepare must leave no file behind, or the refused review would itself block
        // later ones.
        EXPECT_EQ(fs::exists(journal_.fileOf(next.id)), c.allowed) << c.name;
    }
    // The same id again is refused even when the earlier one is finished.
    fs::remove_all(folder());
    auto dismissed = f.review();
    dismissed.dismissed = true;
    place(dismissed);
    // The fixture gives the same id on each call. Accepting it would overwrite the record of the
    // earlier operation.
    auto again = f.review();
    again.dismissed = true;
    EXPECT_EQ(outcome([&] { journal_.prepare(again); }), kPrepareRefused);
}

TEST_F(HostTrustJournalTest, UpdateRules) {
    HostTrustFixture f;
    auto original = f.review();
    original.status = f.status();
    // A revision above zero and two attempts leave room to go down as well as up, and to drop or
    // swap an attempt.
    original.revision = 5;
    original.attempts = {attempt(HostTrustAction::prepare), attempt(HostTrustAction::publish)};
    using Edit = std::function<void(HostTrustIntent&)>;
    struct Case {
        std::string_view name;
        Edit edit;
        bool allowed;
    };
    const Case cases[] = {
        {"one attempt more",
         [](auto& r) { r.attempts.push_back(attempt(HostTrustAction::abandon)); }, true},
        {"a new status, uncertainty cleared",
         [&](auto& r) {
             r.status = f.status();
             // Makes the new status differ from the saved one, so the case proves that a status
             // may be replaced and not just repeated.
             r.status->active = false;
             r.outcomeUncertain = false;
         },
         true},
        {"a retirement review", [&](auto& r) { r.retirement = f.retirement(); }, true},
        {"revision unchanged", [](auto& r) { r.revision--; }, false},
        {"revision two higher", [](auto& r) { r.revision++; }, false},
        {"an attempt dropped", [](auto& r) { r.attempts.pop_back(); }, false},
        {"attempts reordered", [](auto& r) { std::swap(r.attempts[0], r.attempts[1]); }, false},
        {"an earlier attempt changed",
         [](auto& r) { r.attempts[0].action = HostTrustAction::abandon; }, false},
        {"another retirement id", [](auto& r) { r.retirementID = Uuid::random(); }, false},
        {"another inspection", [](auto& r) { r.inspection.counts.sessions++; }, false},
        {"another reason",
         [](auto& r) {
             r.reason = HostTrustReason::suspectedCompromise;
             r.status.reset();
         },
         false},
        {"another date", [](auto& r) { r.createdAt.secondsSinceReference++; }, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        place(original);
        auto updated = original;
        // The step is made before the edit, so an edit that leaves the revision alone tests its
        // own change. With the original at 5 the update has 6; the edit that subtracts one gives
        // 5, unchanged, and the one that adds one gives 7. Both are refused.
        updated.revision++;
        c.edit(updated);
        EXPECT_EQ(outcome([&] { journal_.update(updated, original); }),
                  c.allowed ? "passed" : kUpdateRefused)
            << c.name;
        // Reading the file back shows that a refusal leaves the saved review as it was.
        EXPECT_EQ(journal_.get(original.id), c.allowed ? updated : original) << c.name;
    }
}

TEST_F(HostTrustJournalTest, UpdateKeepsDismissalAndCompletionAndNeedsTheSavedRevision) {
    HostTrustFixture f;
    auto dismissed = f.review();
    dismissed.dismissed = true;
    place(dismissed);
    auto cleared = dismissed;
    cleared.revision++;
    // The revision is raised correctly, so the refusal comes from the flag: a dismissal, once
    // saved, cannot be taken back.
    cleared.dismissed = false;
    EXPECT_EQ(outcome([&] { journal_.update(cleared, dismissed); }), kUpdateRefused);

    fs::remove_all(folder());
    auto completed = f.review();
    completed.status = f.status("abandoned");
    completed.completionObserved = true;
    place(completed);
    auto reopened = completed;
    reopened.revision++;
    // Completion is one-way in the same manner, even while the status still shows the abandoned
    // phase.
    reopened.completionObserved = false;
    EXPECT_EQ(outcome([&] { journal_.update(reopened, completed); }), kUpdateRefused);

    // Two writers that read the same revision: the second one is refused.
    fs::remove_all(folder());
    auto base = f.review();
    place(base);
    auto first = base;
    first.revision = 1;
    first.status = f.status();
    auto second = base;
    second.revision = 1;
    second.dismissed = true;
    // This raises the saved revision from 0 to 1. The second writer still holds revision 0 as its
    // base, and accepting it would silently drop the status saved here.
    journal_.update(first, base);
    EXPECT_EQ(outcome([&] { journal_.update(second, base); }), kUpdateRefused);
    EXPECT_EQ(journal_.get(base.id), first);

    // The file of another review is missing.
    auto unknown = freshAt(5);
    auto next = unknown;
    next.revision = 1;
    // With no saved file there is nothing to compare against, so the message is that of an
    // unverifiable review and not that of a changed one.
    EXPECT_EQ(outcome([&] { journal_.update(next, unknown); }), kInvalid);
}

TEST_F(HostTrustJournalTest, AttemptLimitWhenWrittenAndRead) {
    HostTrustFixture f;
    auto original = f.review();
    original.status = f.status();
    original.revision = 1;
    // Stops one below the limit of 128, so the next update reaches it exactly and the one after
    // exceeds it.
    while (original.attempts.size() < 127)
        original.attempts.push_back(attempt(HostTrustAction::prepare));
    place(original);
    auto full = original;
    full.revision++;
    full.attempts.push_back(attempt(HostTrustAction::prepare));
    journal_.update(full, original);
    EXPECT_EQ(journal_.get(full.id).attempts.size(), 128u);
    auto over = full;
    over.revision++;
    over.attempts.push_back(attempt(HostTrustAction::prepare));
    EXPECT_EQ(outcome([&] { journal_.update(over, full); }), kInvalid);
    // Places the 129 attempts directly, since update refuses them, to show that reading enforces
    // the same limit.
    place(over);
    EXPECT_EQ(outcome([&] { (void)journal_.records(); }), kInvalid);
}

TEST_F(HostTrustJournalTest, InconsistentReviewsAreRefusedWrittenAndRead) {
    HostTrustFixture f;
    using Edit = std::function<void(HostTrustIntent&)>;
    const std::pair<std::string_view, Edit> cases[] = {
        {"uncertain without attempts", [](auto& r) { r.outcomeUncertain = true; }},
        {"retire without a reference",
         [](auto& r) { r.attempts = {attempt(HostTrustAction::retire)}; }},
        {"publish with a reference",
         [](auto& r) {
             auto a = attempt(HostTrustAction::publish);
             // The reference is well formed, so it is refused because publish may not carry one.
             a.retirement = HostTrustRetirementReference{std::string(64, 'a'), 1};
             r.attempts = {a};
         }},
        {"upper-case digest",
         [](auto& r) {
             auto a = attempt(HostTrustAction::publish);
             // The length of 64 is right and the letter is a hex digit; the upper case is what
             // breaks the rule.
             a.contextDigest = std::string(64, 'A');
             r.attempts = {a};
         }},
        {"dismissed with an attempt",
         [](auto& r) {
             // Dismissal is for reviews that were never acted on, so an attempt beside it
             // contradicts it.
             r.dismissed = true;
             r.attempts = {attempt(HostTrustAction::prepare)};
         }},
        {"retirement id equal to the id", [](auto& r) { r.retirementID = r.id; }},
    };
    for (const auto& [name, edit] : cases) {
        fs::remove_all(folder());
        auto review = f.review();
        edit(review);
        // Each case runs twice: through prepare, where it must be caught before a file exists, and
        // then as a placed file, where reading must catch it.
        EXPECT_EQ(outcome([&] { journal_.prepare(review); }), kInvalid) << name;
        EXPECT_FALSE(fs::exists(journal_.fileOf(review.id))) << name;
        place(review);
        EXPECT_EQ(outcome([&] { (void)journal_.records(); }), kInvalid) << name;
    }

    // An encoding above 524,288 bytes is never written.
    fs::remove_all(folder());
    auto large = f.review();
    large.status = f.status();
    // This field alone fills the 524,288 bytes, so with the rest of the JSON around it the
    // encoding is above the limit.
    large.status->record.fence = std::string(524288, 'f');
    EXPECT_EQ(outcome([&] { journal_.prepare(large); }), kInvalid);
    EXPECT_FALSE(fs::exists(journal_.fileOf(large.id)));
}

TEST_F(HostTrustJournalTest, UnsafeFilesFailTheWholeListing) {
    HostTrustFixture f;
    auto review = f.review();
    using Setup = std::function<void(const fs::path& file)>;
    const std::pair<std::string_view, Setup> cases[] = {
        {"mode 0640", [](const auto& file) { fs::permissions(file, fs::perms(0640)); }},
        {"mode 0604", [](const auto& file) { fs::permissions(file, fs::perms(0604)); }},
        {"a second hard link",
         [&](const auto& file) { fs::create_hard_link(file, temp_.path() / "elsewhere"); }},
        {"empty", [](const auto& file) { HostServiceFiles::write(ByteView(), file, 0600); }},
        {"a link named like a review",
         [&](const auto& file) {
             // The real file keeps its valid content and mode outside the folder, so being a link
             // is the one thing wrong with the entry.
             fs::rename(file, temp_.path() / "real.json");
             fs::create_symlink(temp_.path() / "real.json", file);
         }},
        {"a lower-case name",
         [&](const auto& file) {
             std::string name = review.id.string();
             for (auto& c : name)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             fs::rename(file, file.parent_path() / (name + ".json"));
         }},
        {"too large",
         [&](const auto& file) { HostServiceFiles::write(Bytes(524288 + 1, ' '), file, 0600); }},
    };
    for (const auto& [name, setup] : cases) {
        fs::remove_all(folder());
        // These two lie outside the journal's folder and survive its removal. Left in place, they
        // would make creating the hard link or the symbolic link fail; removing a missing file is
        // no error.
        fs::remove(temp_.path() / "elsewhere");
        fs::remove(temp_.path() / "real.json");
        place(review);
        setup(journal_.fileOf(review.id));
        EXPECT_EQ(outcome([&] { (void)journal_.records(); }), kInvalid) << name;
    }

    // A file that is no review passes the decoder's error on.
    fs::remove_all(folder());
    place(review);
    // The file is valid JSON with the right name and mode, so it gets as far as the decoder, whose
    // error is not turned into a HostServiceError.
    HostServiceFiles::write(Bytes{'{', '}'}, journal_.fileOf(review.id), 0600);
    EXPECT_THROW((void)journal_.records(), json::JsonError);
}

TEST_F(HostTrustJournalTest, AFileThatReadsBackDifferentIsUncertain) {
    HostTrustFixture f;
    auto review = f.review();
    journal_.prepare(review);
    auto next = review;
    next.revision = 1;
    next.dismissed = true;
    // The file is changed in place while it is open to be read back.
    journal_.setReadBackHookForTesting([&] {
        auto other = next;
        // The replacement is a valid review with the same id and revision, so just a comparison of
        // the content can notice it.
        other.dismissed = false;
        // Truncating keeps the same file, so the handle already open sees the new bytes; a rename
        // would leave that handle on the old ones. The temporary stream is closed at the end of
        // this statement, before the read goes on.
        std::ofstream(journal_.fileOf(next.id), std::ios::binary | std::ios::trunc)
            << json::write(other.toJSON(), json::WriteOptions::prettySorted());
    });
    try {
        journal_.update(next, review);
        ADD_FAILURE() << "passed";
    } catch (const HostServiceError& e) {
        // The case is "unavailable" and not "invalid", because the write took place and its result
        // is what cannot be confirmed.
        EXPECT_EQ(e.errorCase(), HostServiceErrorCase::unavailable);
        EXPECT_EQ(e.message(), kUncertain);
    }
}

TEST_F(HostTrustJournalTest, AHeldFolderLockRefusesWritesButNotReads) {
    HostTrustFixture f;
    auto review = f.review();
    journal_.prepare(review);
    auto lock = HostServiceLock::acquire(folder());
    auto next = review;
    // The update would be allowed otherwise, so the held lock is the cause of the refusal.
    next.revision = 1;
    next.dismissed = true;
    EXPECT_EQ(outcome([&] { journal_.update(next, review); }),
              "Another service operation owns this installation.");
    EXPECT_EQ(outcome([&] { journal_.prepare(freshAt(9)); }),
              "Another service operation owns this installation.");
    // Reading takes no lock, so saved reviews stay visible while another operation runs.
    EXPECT_EQ(journal_.records().size(), 1u);
}

} // namespace
} // namespace pelko
