/*
 * Exercises the journal that keeps replacement records as JSON files in a private folder: which
 * files it accepts when reading, when a new record may be added, and which phase changes may be
 * saved. Records reach the disk either through the journal's own prepare and update or as raw
 * bytes placed by the fixture, which lets a test build folders the journal would not have written.
 * Refusals are compared by their exact text, so the order of the journal's checks is pinned along
 * with their outcome. The text "passed" stands for a call that was not refused.
 */
#include "core/base/testing/temp_dir.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"
#include "host-installation/replacement/host_replacement_journal.h"
#include "host-installation/replacement_records/testing/host_replacement_fixtures.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/testing/host_service_refusal.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pelko {
namespace {

using Phase = HostReplacementRecord::Phase;
using test_support::HostReplacementFixture;

// Uses lstat so that a link is measured itself and not its target. The mask 07777 keeps the set-id
// and sticky bits, so a result equal to 0700 also shows that none of those is set.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Gives each record a random id and the name derived from it, so several can lie in one folder.
// The remaining fields are those of the fixture's record, including the replacement's paths.
HostReplacementRecord hostReplacementJournalRecordAt(double createdAt,
                                                     Phase phase = Phase::reviewed) {
    HostReplacementRecord r = HostReplacementFixture().record();
    r.id = Uuid::random();
    r.replacementName = replacementServiceName(r.id);
    r.createdAt = json::Date{createdAt};
    r.phase = phase;
    return r;
}

// The size tests below rely on this form having as many bytes as the file the journal writes.
Bytes encoded(const HostReplacementRecord& record) {
    return json::writeBytes(record.toJSON(), json::WriteOptions::prettySorted());
}

class HostReplacementJournalTest : public ::testing::Test {
  protected:
    fs::path folder() const { return temp_.path() / HostReplacementJournal::kFolderName; }

    // Saves bytes as a file of the folder directly, without the journal's checks.
    void placeBytes(ByteView bytes, const std::string& name, mode_t mode = 0600) {
        // A new folder's mode depends on the umask, so it is set to 0700 explicitly before the
        // file is written. Otherwise a test could fail on the folder instead of the file it is
        // about.
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        HostServiceFiles::write(bytes, folder() / name, mode);
    }
    // Without a name the file gets the one its id calls for. Passing a name puts the record under
    // another one, which builds a mismatch between file name and content.
    void place(const HostReplacementRecord& record, std::string name = {}) {
        placeBytes(encoded(record), name.empty() ? record.id.string() + ".json" : name);
    }

    // Has to be declared before journal_, whose initializer calls folder() and so reads this
    // member.
    test_support::TempDir temp_{"pelko-replacement-journal"};
    HostReplacementJournal journal_{folder()};
    HostReplacementFixture f_;
};

TEST_F(HostReplacementJournalTest, FirstPrepareMakesThePrivateFolder) {
    EXPECT_TRUE(journal_.records().empty());
    // Listing an absent journal gives an empty result and leaves the disk alone; the folder first
    // appears with prepare.
    EXPECT_FALSE(fs::exists(folder()));

    const auto record = f_.record();
    journal_.prepare(record);
    EXPECT_EQ(modeOf(folder()), 0700u);
    // The lock file lies among the records but is not taken for one, as the single-entry list
    // below shows.
    EXPECT_EQ(modeOf(folder() / ".lock"), 0600u);
    EXPECT_EQ(modeOf(journal_.fileOf(record.id)), 0600u);
    EXPECT_EQ(journal_.fileOf(record.id).filename(), "6F9619FF-8B86-D011-B42D-00C04FC964FF.json");
    EXPECT_EQ(journal_.get(record.id), record);
    EXPECT_EQ(journal_.records(), std::vector{record});
}

// The limit is 128 files, whatever their phase. With 127 closed records one more fits; at 128
// prepare refuses, though listing still works; at 129 listing itself fails.
TEST_F(HostReplacementJournalTest, ClosedRecordsCountTowardsTheLimit) {
    // Odd numbers give ready and even ones dismissed, so both closed phases are counted.
    for (int i = 0; i < 127; ++i)
        place(hostReplacementJournalRecordAt(1000 + i, i % 2 ? Phase::ready : Phase::dismissed));
    const auto next = hostReplacementJournalRecordAt(5000);
    EXPECT_EQ(test_support::refusalText([&] { journal_.prepare(next); }), "passed");

    // The new record is closed as well, so that the next refusal can come from the count alone and
    // not from a record still open.
    auto closed = next;
    closed.phase = Phase::dismissed;
    journal_.update(closed, next);
    EXPECT_EQ(journal_.records().size(), 128u);
    EXPECT_EQ(
        test_support::refusalText([&] { journal_.prepare(hostReplacementJournalRecordAt(6000)); }),
        "Check the original replacement before preparing another review.");

    // The 129th file has to be placed by hand, since prepare refuses at 128. From here prepare
    // reports the full journal too, instead of the text it gave at 128.
    place(hostReplacementJournalRecordAt(7000, Phase::ready));
    EXPECT_EQ(test_support::refusalText([&] { journal_.records(); }),
              "Replacement journal is full.");
    EXPECT_EQ(
        test_support::refusalText([&] { journal_.prepare(hostReplacementJournalRecordAt(8000)); }),
        "Replacement journal is full.");
}

// Two separate reasons give the same refusal: a saved record that is still open, and a saved
// record with the same id even when it is closed.
TEST_F(HostReplacementJournalTest, AnOpenRecordOrTheSameIdBlocksPrepare) {
    auto starting = hostReplacementJournalRecordAt(10, Phase::starting);
    place(starting);
    EXPECT_EQ(
        test_support::refusalText([&] { journal_.prepare(hostReplacementJournalRecordAt(20)); }),
        "Check the original replacement before preparing another review.");

    auto ready = starting;
    ready.phase = Phase::ready;
    journal_.update(ready, starting);
    // The saved record is ready by now and no longer blocks others, so it is the repeated id that
    // is refused.
    EXPECT_EQ(test_support::refusalText([&] { journal_.prepare(ready); }),
              "Check the original replacement before preparing another review.");
    // Created at 5, before the saved record's 10, although its file is made later. The list
    // therefore has to put it second.
    const auto next = hostReplacementJournalRecordAt(5);
    EXPECT_EQ(test_support::refusalText([&] { journal_.prepare(next); }), "passed");
    // Newest first, whatever order the files were made in.
    auto listed = journal_.records();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], ready);
    EXPECT_EQ(listed[1], next);
}

TEST_F(HostReplacementJournalTest, EntriesAreNamedByTheirId) {
    const auto record = hostReplacementJournalRecordAt(10, Phase::ready);
    place(record);
    placeBytes(encoded(record), "notes.txt");
    placeBytes(encoded(record), record.id.string() + ".json.tmp");
    EXPECT_EQ(journal_.records().size(), 1u);

    placeBytes(encoded(record), "not-an-id.json");
    EXPECT_EQ(test_support::refusalText([&] { journal_.records(); }),
              "Invalid replacement journal entry.");
}

// The first three files would also be refused for their content, mode or type. The text about the
// entry, not the file, shows that the name is checked before the file is opened.
TEST_F(HostReplacementJournalTest, AListedNameIsJudgedBeforeItsFile) {
    const auto record = hostReplacementJournalRecordAt(10, Phase::ready);
    // The id's text is upper case, so this name differs from the record's own by case alone. The
    // expected refusal needs a file system that tells the two apart.
    std::string lower = record.id.string() + ".json";
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    const Case cases[] = {
        {"an empty file not named by an id", [&] { placeBytes(Bytes{}, "notes.json"); },
         "Invalid replacement journal entry."},
        {"a file others may read, not named by an id",
         [&] { placeBytes(encoded(record), "notes.json", 0644); },
         "Invalid replacement journal entry."},
        {"a symbolic link not named by an id",
         [&] {
             placeBytes(encoded(record), "target");
             fs::create_symlink(folder() / "target", folder() / "notes.json");
         },
         "Invalid replacement journal entry."},
        // A name in lower case reads as the id, but the record's file is its upper-case name.
        {"the id in lower case", [&] { placeBytes(encoded(record), lower); },
         "The original replacement review is missing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder, since a bad entry left by an earlier case would
        // be reported in place of the new one.
        fs::remove_all(folder());
        c.make();
        EXPECT_EQ(test_support::refusalText([&] { journal_.records(); }), c.expected);
    }
}

// Reads by id, so the name is right in each case and the file or its content decides. A symbolic
// link is reported as missing, while a folder, an empty file or a second hard link counts as an
// invalid file.
TEST_F(HostReplacementJournalTest, FilesTheJournalCannotVouchFor) {
    const auto record = hostReplacementJournalRecordAt(10, Phase::ready);
    const auto name = record.id.string() + ".json";
    // The size has to be at least that of the encoded record, because resize would otherwise cut
    // the JSON short.
    auto padded = [&](std::size_t size) {
        Bytes bytes = encoded(record);
        bytes.resize(size, ' '); // trailing white space keeps the record readable
        return bytes;
    };
    const auto other = hostReplacementJournalRecordAt(20, Phase::ready);
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    const Case cases[] = {
        {"16,384 bytes", [&] { placeBytes(padded(16384), name); }, "passed"},
        {"16,385 bytes", [&] { placeBytes(padded(16385), name); },
         "Invalid replacement review file."},
        {"mode 0640", [&] { placeBytes(encoded(record), name, 0640); },
         "Invalid replacement review file."},
        {"empty", [&] { placeBytes(Bytes{}, name); }, "Invalid replacement review file."},
        {"second hard link",
         [&] {
             // The second link lies outside the journal folder, so nothing in the folder's listing
             // gives it away; the file's link count of 2 does.
             place(record);
             fs::create_hard_link(folder() / name, temp_.path() / "elsewhere.json");
         },
         "Invalid replacement review file."},
        {"symbolic link",
         [&] {
             placeBytes(encoded(record), "target");
             fs::create_symlink(folder() / "target", folder() / name);
         },
         "The original replacement review is missing."},
        {"missing", [&] { fs::create_directories(folder()); },
         "The original replacement review is missing."},
        {"a folder", [&] { fs::create_directories(folder() / name); },
         "Invalid replacement review file."},
        {"copied under another name", [&] { place(other, name); }, "Replacement identity changed."},
        {"a readout of another operation",
         [&] {
             // The fixture's readout belongs to the fixture's id, while this record has a random
             // one, so the two name different operations.
             auto broken = record;
             broken.creation = HostReplacementFixture().completeCreation();
             place(broken);
         },
         "The original replacement operation changed."},
    };
    for (const auto& c : cases) {
        // The hard link case leaves a file beside the journal folder, so the whole temporary
        // folder is emptied and made again.
        fs::remove_all(temp_.path());
        fs::create_directories(temp_.path());
        c.make();
        EXPECT_EQ(test_support::refusalText([&] { journal_.get(record.id); }), c.expected)
            << c.name;
    }
    // Bytes that are no record are the decoder's error.
    fs::remove_all(folder());
    // An empty object is well-formed JSON, so the failure comes from the record's missing fields.
    // It reaches the caller as a JsonError and not as one of the refusals above.
    placeBytes(Bytes{'{', '}'}, name);
    EXPECT_THROW(journal_.get(record.id), json::JsonError);
}

// Writing has the same limit as reading: 16,384 bytes pass and one more is refused, so the journal
// does not save a file it would later reject.
TEST_F(HostReplacementJournalTest, WritesUpTo16384Bytes) {
    // Builds a record whose encoding has exactly the given size by filling the relay. Each x needs
    // no escaping and adds one byte: if the record took 1,500 bytes with an empty relay, 14,884 of
    // them would make 16,384.
    auto sized = [&](std::size_t size) {
        auto r = hostReplacementJournalRecordAt(10);
        // An empty relay, not an absent one, so that the key and its quotes are already part of
        // the measured base.
        r.original.relay = "";
        const std::size_t base = encoded(r).size();
        r.original.relay = std::string(size - base, 'x');
        EXPECT_EQ(encoded(r).size(), size);
        return r;
    };
    const auto over = sized(16385);
    EXPECT_EQ(test_support::refusalText([&] { journal_.prepare(over); }),
              "The replacement review is too large.");
    // The refused record leaves no file, which also means that it cannot block the prepare that
    // follows as an open record.
    EXPECT_FALSE(fs::exists(journal_.fileOf(over.id)));

    const auto fits = sized(16384);
    EXPECT_EQ(test_support::refusalText([&] { journal_.prepare(fits); }), "passed");
    EXPECT_EQ(fs::file_size(journal_.fileOf(fits.id)), 16384u);
    EXPECT_EQ(journal_.get(fits.id), fits);
}

// Tries all 36 pairs of phases against the five allowed ones. Staying in a phase, skipping one and
// going back are refused, and a record can be dismissed from reviewed alone.
TEST(HostReplacementMoves, OnlyForwardAlongThePath) {
    const Phase all[] = {Phase::reviewed, Phase::creating, Phase::installing,
                         Phase::starting, Phase::ready,    Phase::dismissed};
    const std::pair<Phase, Phase> allowed[] = {{Phase::reviewed, Phase::creating},
                                               {Phase::reviewed, Phase::dismissed},
                                               {Phase::creating, Phase::installing},
                                               {Phase::installing, Phase::starting},
                                               {Phase::starting, Phase::ready}};
    for (Phase from : all)
        for (Phase to : all) {
            bool expected = std::find(std::begin(allowed), std::end(allowed),
                                      std::pair{from, to}) != std::end(allowed);
            EXPECT_EQ(isReplacementMove(from, to), expected)
                << rawValue(from) << " -> " << rawValue(to);
        }
}

// Takes its expectation from isReplacementMove, whose table the test above pins, so this one shows
// that update applies that rule to each pair.
TEST_F(HostReplacementJournalTest, UpdateFollowsTheMoves) {
    const Phase all[] = {Phase::reviewed, Phase::creating, Phase::installing,
                         Phase::starting, Phase::ready,    Phase::dismissed};
    for (Phase from : all)
        for (Phase to : all) {
            fs::remove_all(folder());
            auto saved = hostReplacementJournalRecordAt(10, from);
            saved.id = f_.id;
            // Placed directly because each of the six phases has to serve as a starting point.
            place(saved);
            auto next = saved;
            next.phase = to;
            const std::string expected = isReplacementMove(from, to)
                                             ? "passed"
                                             : "The saved replacement cannot move to that state.";
            EXPECT_EQ(test_support::refusalText([&] { journal_.update(next, saved); }), expected)
                << rawValue(from) << " -> " << rawValue(to);
            // A refused move has to leave the saved record as it was, not merely report an error.
            EXPECT_EQ(journal_.get(saved.id), expected == "passed" ? next : saved);
        }
}

// The readout may be added with the move from creating to installing. After that it is as fixed as
// the rest of the record: it can be neither altered nor removed.
TEST_F(HostReplacementJournalTest, AReadoutIsAddedOnce) {
    auto creating = f_.record();
    creating.phase = Phase::creating;
    place(creating);

    // Staying in place is refused even when only the readout is added.
    auto same = creating;
    same.creation = f_.preparingCreation();
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(same, creating); }),
              "The saved replacement cannot move to that state.");

    auto installing = creating;
    installing.phase = Phase::installing;
    installing.creation = f_.completeCreation();
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(installing, creating); }), "passed");

    // The three copies below all make the allowed move from installing to starting, so the
    // difference in the readout is the one thing left to refuse.
    auto starting = installing;
    starting.phase = Phase::starting;
    auto changed = starting;
    changed.creation->directoryInode = 1;
    auto removed = starting;
    removed.creation.reset();
    auto foreign = starting;
    // Since a readout is already saved, this is refused as a change before the question of a new
    // identity comes up.
    foreign.creation->host = f_.originalHost();
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(changed, installing); }),
              "The original replacement review and identity cannot change.");
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(removed, installing); }),
              "The original replacement review and identity cannot change.");
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(foreign, installing); }),
              "The original replacement review and identity cannot change.");
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(starting, installing); }), "passed");
    EXPECT_EQ(journal_.get(f_.id), starting);

    // A readout that does not fit the record is refused when it is first added.
    fs::remove_all(folder());
    // Starts again from a record without the complete readout, because the identity check applies
    // when the readout is first added.
    place(creating);
    auto unfit = installing;
    // A replacement that carries the original's public key would be no new host, even if all else
    // in its readout fits.
    unfit.creation->publicKey = f_.originalPublicKey();
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(unfit, creating); }),
              "Replacement must have a genuinely new identity.");
    EXPECT_EQ(journal_.get(f_.id), creating);
}

TEST_F(HostReplacementJournalTest, FixedFieldsAndStaleCopiesAreRefused) {
    const auto saved = f_.record();
    journal_.prepare(saved);
    auto creating = saved;
    creating.phase = Phase::creating;

    // Each entry changes one fixed field on top of the valid move from reviewed to creating, so
    // the refusal cannot be due to the phase. Optional fields count too: setting an override or
    // clearing the relay is a change.
    const std::function<void(HostReplacementRecord&)> changes[] = {
        [](auto& r) { r.replacementName += "0"; },
        [](auto& r) { r.storeKeyOverride = HostStoreKeyPolicy::file; },
        [](auto& r) { r.replacementState += "x"; },
        [](auto& r) { r.originalErased = true; },
        [](auto& r) { r.createdAt.secondsSinceReference += 1; },
        [](auto& r) { r.original.relay.reset(); },
        [](auto& r) { r.securityOverride = HostServiceSecurityPolicy::legacy(); },
    };
    // The saved record stays the same through the loop because each update is refused, so the same
    // expected copy serves every round. The index is printed since the changes have no names.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        auto next = creating;
        changes[i](next);
        EXPECT_EQ(test_support::refusalText([&] { journal_.update(next, saved); }),
                  "The original replacement review and identity cannot change.")
            << i;
    }

    // A stale `expected` is refused first, even for a move that would be valid from it.
    auto stale = saved;
    // The file still says reviewed. The caller believes in creating, from which installing would
    // be an allowed move.
    stale.phase = Phase::creating;
    auto fromStale = stale;
    fromStale.phase = Phase::installing;
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(fromStale, stale); }),
              "Replacement changed. Read the original operation again.");
    // Both refusals apply here, and the stale copy has to win: the caller must read again before
    // its changes can be judged.
    auto staleAndChanged = fromStale;
    staleAndChanged.replacementName += "0";
    EXPECT_EQ(test_support::refusalText([&] { journal_.update(staleAndChanged, stale); }),
              "Replacement changed. Read the original operation again.");
    EXPECT_EQ(journal_.get(saved.id), saved);
}

// After saving, the journal reads the file again and compares. A difference is reported as
// uncertain storage, which tells the caller to look up the status rather than to assume that the
// record was or was not saved.
TEST_F(HostReplacementJournalTest, AReadBackThatDiffersIsUncertain) {
    const auto record = f_.record();
    // The file is already open for the read-back: rewriting it in place changes what is read.
    journal_.setReadBackHookForTesting(
        [&] { std::ofstream(journal_.fileOf(record.id), std::ios::trunc) << "{}"; });
    EXPECT_EQ(test_support::refusalText([&] { journal_.prepare(record); }),
              "Replacement storage is uncertain. Read its original status.");
}

} // namespace
} // namespace pelko
