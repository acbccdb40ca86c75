/*
 * Runs the administration journal against real temporary folders and checks what reaches the disk
 * as well as what is returned. An intent is first prepared, which saves it unauthorised in a file
 * named by its id, and is then authorised once by the command that matches it; reading returns the
 * saved intents, newest first. Refusals are checked by their error, and many also by comparing the
 * folder's bytes before and after, because a refused call must leave the saved record as it was.
 * Most table tests build a valid intent and alter one thing, so that a failure points at a single
 * rule.
 */
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/error_case.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/service_files/host_service_lock.h"
#include "host-installation/service_files/testing/host_service_refusal.h"
#include "host-installation/setup/host_administration_journal.h"
#include "host-installation/setup/tests/administration_fixtures.h"

#include <boost/json/serialize.hpp>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pelko {
namespace {

using namespace setup_test;
using test_support::errorCaseOf;
using test_support::refusal;

// The messages are written out here instead of being taken from the journal, so a change of
// wording there fails these tests. Two refusals of the same error case can then be told apart only
// by their text.
constexpr std::string_view kReviewed =
    "This operation has already been reviewed. Check its saved receipt.";
constexpr std::string_view kRelayUpgrade =
    "Check the original Relay upgrade receipt. A new request cannot replace it.";
constexpr std::string_view kMissing = "The reviewed operation is missing; nothing was sent.";
constexpr std::string_view kAttempted = "This operation was already attempted.";
constexpr std::string_view kLimit = "Review the administration journal limit.";
constexpr std::string_view kLockHeld = "Another service operation owns this installation.";

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type but keeps the set-id and sticky bits, so a comparison with 0700 also fails if one of
// those is set.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a folder with its bytes: what "changes no file" compares.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // The map orders by file name, so two snapshots compare equal whatever order the directory is
    // listed in. A folder that does not exist gives the same empty map as an empty one.
    std::map<std::string, std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() == ".lock")
            continue; // the writers' lock, not an entry
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? contentsOf(entry.path()) : "<not a file>";
    }
    return files;
}

// A plain private file, without the journal's durable replacement (thousands are written).
void writeRaw(const fs::path& path, std::string_view text) {
    {
        // The inner block closes the stream, which flushes the text, before the permissions are
        // changed.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Replaces the mode instead of adding to it, giving exactly 0600 whatever the process's umask
    // left.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

std::string encoded(const HostAdministrationIntent& intent) {
    auto bytes = json::writeBytes(intent.toJSON(), json::WriteOptions::prettySorted());
    return std::string(bytes.begin(), bytes.end());
}

// Compares only the error's case, so these refusals are not tied to a wording.
bool refusedAsWrongResponse(const std::function<void()>& body) {
    return errorCaseOf<LocalCoreError>(body) == LocalCoreError::Case::wrongResponse;
}

class HostAdministrationJournalTest : public ::testing::Test {
  protected:
    // Declared before the journal because the journal's path is built from it; members are
    // constructed in this order and destroyed in reverse, so the folder outlives the journal.
    test_support::TempDir home_{"pelko-admin-journal"};
    HostAdministrationJournal journal_{home_.path() / HostAdministrationJournal::kFolderName};
    // Spells the folder name out, so a changed kFolderName makes the tests look in the wrong place
    // and fail.
    fs::path folder() const { return home_.path() / "administration"; }

    // Writes an intent straight into the folder, as an earlier run of the journal left it.
    void store(const HostAdministrationIntent& intent) {
        // Bypasses prepare and with it the shape, duplicate and limit checks, which is how tests
        // get entries that prepare would not write. The folder is set to 0700 because the journal
        // refuses one that its group can read.
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        writeRaw(folder() / intent.fileName(), encoded(intent));
    }
};

TEST_F(HostAdministrationJournalTest, ReadingNeverCreatesTheFolderAndTheFirstPrepareDoesPrivately) {
    EXPECT_TRUE(journal_.records().empty());
    EXPECT_FALSE(fs::exists(folder())) << "reading an empty journal creates nothing";

    auto intent = intentOf(Kind::approve);
    journal_.prepare(intent);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / intent.fileName()), 0600u);
    // Equality with the original also shows that prepare left dispatchAuthorized unset in the
    // saved copy.
    EXPECT_EQ(journal_.records(), std::vector{intent});
}

TEST_F(HostAdministrationJournalTest, FileIsPrettySortedWithFieldNamesAndReadsBackIdentically) {
    // The fraction has more digits than a millisecond or microsecond holds, so a date rounded on
    // writing would fail the equality at the end.
    auto intent = intentOf(Kind::invite, 788'918'400.123456789);
    // A fixed id makes the file name predictable, which lets the test open the file by a literal
    // path.
    intent.id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    intent.relayVersion = CoreRelayEndpoint::Version::selfCertifying;
    intent.trustContext = test_support::trust();
    journal_.prepare(intent);

    auto file = folder() / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json";
    auto text = contentsOf(file);
    auto root = json::parse(text).as_object();
    // A Boost.JSON object iterates in the order its members were inserted, so the collected keys
    // show the order in the file and not one imposed by the test.
    std::vector<std::string> keys;
    for (const auto& member : root)
        keys.emplace_back(member.key());
    // An invite has no subject and no relay retirement, and neither key appears: absent optionals
    // are left out, not written as null.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"createdAt", "dispatchAuthorized", "host", "id", "kind",
                                        "permission", "relayVersion", "trustContext"}));
    EXPECT_EQ(root.at("host").as_string(), "EREREREREREREREREREREQ==");
    EXPECT_EQ(root.at("kind").as_string(), "invite");
    EXPECT_EQ(root.at("permission").as_string(), "view");
    // The version is saved as a number, 2 for selfCertifying, so renumbering that value would
    // change the meaning of files already on disk.
    EXPECT_EQ(root.at("relayVersion").as_int64(), 2);
    EXPECT_EQ(root.at("dispatchAuthorized").as_bool(), false);
    EXPECT_EQ(root.at("trustContext").as_object().at("version").as_int64(), 1);
    EXPECT_NE(text.find("\n"), std::string::npos) << "one member per line";
    EXPECT_EQ(journal_.records().at(0).createdAt, intent.createdAt) << "the date survives the trip";
    EXPECT_EQ(journal_.records().at(0), intent);
}

TEST_F(HostAdministrationJournalTest, ReadingTakesAbsentOrNullOptionalsAndIgnoresUnknownKeys) {
    auto intent = intentOf(Kind::revoke);
    auto object = intent.toJSON().as_object();
    // A revoke has neither of these two fields, so null must read back as absent. Its relay
    // version and trust context are simply missing from the object, which covers the other form in
    // the same file.
    object["permission"] = nullptr;
    object["relayRetirement"] = nullptr;
    object["futureField"] = "kept by a newer version";
    // Called for the folder and its permissions; the next line overwrites the same file with the
    // altered object.
    store(intent);
    writeRaw(folder() / intent.fileName(), boost::json::serialize(object));
    EXPECT_EQ(journal_.records(), std::vector{intent});
}

TEST_F(HostAdministrationJournalTest, PrepareRefusesEveryWrongShapeBeforeTouchingTheDisk) {
    using Change = std::function<void(HostAdministrationIntent&)>;
    struct Case {
        const char* name;
        Kind kind;
        Change change;
        bool accepted;
    };
    // Two digits stand for one byte: a device key of 32 bytes needs 64 digits and an invitation id
    // of 16 bytes needs 32. The lengths 62, 63 and 66 lie just around the first limit.
    auto hex = [](std::size_t digits) { return std::string(digits, 'a'); };
    auto legacy = CoreRelayEndpoint::Version::legacy;
    auto upgraded = CoreRelayEndpoint::Version::selfCertifying;
    // Each change is applied to a fresh valid intent of the kind, and the "as made" rows show that
    // the unaltered shape passes. Without them a refusal could come from the fixture and not from
    // the change.
    const Case cases[] = {
        {"invite as made", Kind::invite, [](auto&) {}, true},
        {"invite on the legacy route", Kind::invite, [&](auto& i) { i.relayVersion = legacy; },
         true},
        {"invite on the legacy route with a trust context", Kind::invite,
         [&](auto& i) {
             // The legacy route alone is accepted in the row above, so it is the combination with
             // a trust context that is refused. The next row keeps the context and changes only
             // the route, and passes.
             i.relayVersion = legacy;
             i.trustContext = test_support::trust();
         },
         false},
        {"invite on the upgraded route with a trust context", Kind::invite,
         [&](auto& i) {
             i.relayVersion = upgraded;
             i.trustContext = test_support::trust();
         },
         true},
        {"invite without a permission", Kind::invite, [](auto& i) { i.permission.reset(); }, false},
        {"invite about a device", Kind::invite, [&](auto& i) { i.subject = hex(64); }, false},
        {"approve with 64 digits", Kind::approve, [&](auto& i) { i.subject = hex(64); }, true},
        {"approve with 62 digits", Kind::approve, [&](auto& i) { i.subject = hex(62); }, false},
        {"approve with 66 digits", Kind::approve, [&](auto& i) { i.subject = hex(66); }, false},
        {"approve with 63 digits", Kind::approve, [&](auto& i) { i.subject = hex(63); }, false},
        {"approve with a non-digit", Kind::approve, [&](auto& i) { i.subject = hex(63) + "g"; },
         false},
        {"approve without a permission", Kind::approve, [](auto& i) { i.permission.reset(); },
         false},
        {"approve without a subject", Kind::approve, [](auto& i) { i.subject.reset(); }, false},
        {"approve with a relay version", Kind::approve, [&](auto& i) { i.relayVersion = upgraded; },
         false},
        {"approve under a trust context", Kind::approve,
         [](auto& i) { i.trustContext = test_support::trust(); }, true},
        {"approve under another host's trust context", Kind::approve,
         [](auto& i) { i.trustContext = test_support::trust(0x12); }, false},
        {"revoke as made", Kind::revoke, [](auto&) {}, true},
        {"revoke with a permission", Kind::revoke,
         [](auto& i) { i.permission = CoreDevicePermission::view; }, false},
        {"revoke of an invitation id", Kind::revoke, [&](auto& i) { i.subject = hex(32); }, false},
        {"invitation revoke with 32 digits", Kind::revokeInvitation, [](auto&) {}, true},
        {"invitation revoke with a device key", Kind::revokeInvitation,
         [&](auto& i) { i.subject = hex(64); }, false},
        {"relay upgrade as made", Kind::enableRelayV2, [](auto&) {}, true},
        {"relay upgrade under a trust context", Kind::enableRelayV2,
         [](auto& i) { i.trustContext = test_support::trust(); }, false},
        {"relay upgrade with a permission", Kind::enableRelayV2,
         [](auto& i) { i.permission = CoreDevicePermission::view; }, false},
        {"retirement as made", Kind::retireLegacyRelay, [](auto&) {}, true},
        {"retirement without its review", Kind::retireLegacyRelay,
         [](auto& i) { i.relayRetirement.reset(); }, false},
        {"retirement of another host", Kind::retireLegacyRelay,
         [](auto& i) { i.relayRetirement = retirementFor(hostOf(0x12)); }, false},
        {"retirement under a trust context", Kind::retireLegacyRelay,
         [](auto& i) { i.trustContext = test_support::trust(); }, false},
        {"review of a retirement on an approve", Kind::approve,
         [](auto& i) { i.relayRetirement = retirementFor(i.host); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own home. An accepted case creates the folder, after which a later
        // refusal could not be shown to have left it uncreated.
        test_support::TempDir home("pelko-admin-shape");
        HostAdministrationJournal journal(home.path() / HostAdministrationJournal::kFolderName);
        auto intent = intentOf(c.kind);
        c.change(intent);
        if (c.accepted) {
            EXPECT_NO_THROW(journal.prepare(intent));
            EXPECT_TRUE(fs::exists(journal.directory() / intent.fileName()));
        } else {
            EXPECT_TRUE(refusedAsWrongResponse([&] { journal.prepare(intent); }));
            EXPECT_FALSE(fs::exists(journal.directory())) << "nothing is touched";
        }
    }
}

TEST_F(HostAdministrationJournalTest, PrepareRefusesWhatWasReviewedBeforeAndChangesNoFile) {
    auto first = intentOf(Kind::approve);
    journal_.prepare(first);
    // Prepared but not yet authorised: the mere record of an upgrade is enough to block a second
    // one.
    auto upgrade = intentOf(Kind::enableRelayV2);
    journal_.prepare(upgrade);
    auto before = snapshot(folder());

    auto authorizedCopy = intentOf(Kind::revoke);
    // Has a new id, so only the mark can cause the refusal. Prepare takes unauthorised intents
    // alone; otherwise a caller could save one that skips authorize.
    authorizedCopy.dispatchAuthorized = true;
    auto sameIdOtherKind = intentOf(Kind::revoke);
    // The id alone decides whether a change was reviewed before. The file is named by it, so
    // accepting another kind here would overwrite the first record.
    sameIdOtherKind.id = first.id;
    struct Case {
        const char* name;
        HostAdministrationIntent intent;
        std::string_view message;
    };
    const Case cases[] = {
        {"the same intent again", first, kReviewed},
        {"another change under a recorded id", sameIdOtherKind, kReviewed},
        {"an intent already authorised", authorizedCopy, kReviewed},
        {"a second relay upgrade, the first never authorised", intentOf(Kind::enableRelayV2),
         kRelayUpgrade},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { journal_.prepare(c.intent); }),
                  HostServiceError::invalid(std::string(c.message)));
        EXPECT_EQ(snapshot(folder()), before);
    }

    // Authorising moves the upgrade on but does not free its place, so a third intent with a new
    // id is still refused.
    journal_.authorize(commandFor(upgrade));
    EXPECT_EQ(refusal([&] { journal_.prepare(intentOf(Kind::enableRelayV2)); }),
              HostServiceError::invalid(std::string(kRelayUpgrade)))
        << "nor once the first one was authorised";
}

TEST_F(HostAdministrationJournalTest, AtTheLimitPrepareIsRefusedAndBeyondItReadIs) {
    // Seconds 0 to 4,095 give each intent its own date, and the random ids give each its own file.
    for (std::size_t i = 0; i < HostAdministrationJournal::kMaxEntries; ++i)
        store(intentOf(Kind::revoke, static_cast<double>(i)));
    // The literal pins the limit itself: raising kMaxEntries without meaning to fails here. A
    // journal that is exactly full can still be read.
    EXPECT_EQ(journal_.records().size(), 4096u);
    auto before = snapshot(folder());
    // One more entry would make 4,097 and leave a journal that no longer reads, so prepare stops
    // at the limit. The refusal uses the same text as a repeated intent, not the limit's.
    EXPECT_EQ(refusal([&] { journal_.prepare(intentOf(Kind::approve)); }),
              HostServiceError::invalid(std::string(kReviewed)));
    EXPECT_EQ(snapshot(folder()), before);

    // The count comes first: the 4,097th name need not even be an intent.
    writeRaw(folder() / "extra.json", "{}");
    EXPECT_EQ(refusal([&] { journal_.records(); }), HostServiceError::invalid(std::string(kLimit)));
}

TEST_F(HostAdministrationJournalTest, AuthorizeMarksTheIntentOnceForItsOwnCommandOnly) {
    auto approve = intentOf(Kind::approve);
    journal_.prepare(approve);
    auto file = folder() / approve.fileName();
    auto prepared = contentsOf(file);

    // Keeps the intent's id, so the entry is found and the mismatch decides. That is why this row
    // and the other host's expect the "already attempted" text, while an unknown id expects
    // "missing".
    auto otherOperation = commandFor(approve);
    otherOperation.operation = "device.revoke";
    auto otherHost = commandFor(approve);
    otherHost.host = hostOf(0x12);
    auto unknown = commandFor(intentOf(Kind::approve));
    struct Case {
        const char* name;
        CorePendingCommand command;
        std::string_view message;
    };
    const Case refusals[] = {
        {"an id the journal does not hold", unknown, kMissing},
        {"the intent's id with another operation", otherOperation, kAttempted},
        {"the intent's id for another host", otherHost, kAttempted},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { journal_.authorize(c.command); }),
                  HostServiceError::invalid(std::string(c.message)));
        // A refused command must not use up the intent; the matching command below still has to
        // succeed.
        EXPECT_EQ(contentsOf(file), prepared);
    }

    auto authorized = journal_.authorize(commandFor(approve));
    EXPECT_TRUE(authorized.dispatchAuthorized);
    EXPECT_EQ(modeOf(file), 0600u);
    auto saved = journal_.records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].dispatchAuthorized);
    // Sets the mark on the local copy so that the comparison covers the remaining fields.
    approve.dispatchAuthorized = true;
    EXPECT_EQ(saved[0], approve) << "only the mark changed";

    auto once = contentsOf(file);
    // The same command again is refused, which is what keeps a reviewed change from being sent
    // twice: a caller has to get past authorize before sending.
    EXPECT_EQ(refusal([&] { journal_.authorize(commandFor(approve)); }),
              HostServiceError::invalid(std::string(kAttempted)));
    EXPECT_EQ(contentsOf(file), once);
}

TEST_F(HostAdministrationJournalTest, IntentsComeNewestFirstWhateverTheirNames) {
    std::vector<HostAdministrationIntent> intents;
    // Prepared out of order and with random ids, so neither the writing order nor the file names
    // can produce the expected order by chance; only createdAt can.
    for (double at : {300.0, 100.0, 500.0, 200.0, 400.0}) {
        intents.push_back(intentOf(Kind::revoke, at));
        journal_.prepare(intents.back());
    }
    std::vector<double> order;
    for (const auto& intent : journal_.records())
        order.push_back(intent.createdAt.secondsSinceReference);
    EXPECT_EQ(order, (std::vector<double>{500, 400, 300, 200, 100}));
}

TEST_F(HostAdministrationJournalTest, ADamagedEntryFailsEveryReadAndEveryWriteChangesNothing) {
    auto good = intentOf(Kind::approve, 10);
    auto renamed = intentOf(Kind::revoke, 20);
    auto misshapen = intentOf(Kind::approve, 30);
    // Two digits short of a device key, written with store's kind of bypass because prepare would
    // refuse it.
    misshapen.subject = std::string(62, 'a');
    auto unknownKind = intentOf(Kind::revoke).toJSON();
    // Edited as JSON because the Kind enumeration has no value for an unknown name; the missing
    // date below is made the same way.
    unknownKind.as_object()["kind"] = "rename";
    auto missingDate = intentOf(Kind::revoke).toJSON();
    missingDate.as_object().erase("createdAt");
    auto padded = encoded(renamed);
    // Pads with spaces next to the closing brace, where JSON allows them, up to exactly 8,193
    // bytes: an encoding of 300 bytes gets 7,893 spaces. The file stays valid and correctly named,
    // so only its size can be refused.
    padded.insert(padded.size() - 2, 8193 - padded.size(), ' ');

    using Check = std::function<bool(const std::function<void()>&)>;
    Check wrongResponse = refusedAsWrongResponse;
    auto jsonError = [](json::JsonErrorCase expected) -> Check {
        return [expected](const std::function<void()>& body) {
            return errorCaseOf<json::JsonError>(body) == expected;
        };
    };
    // Accepts any message as long as the refusal is of the invalid case.
    Check notRegular = [](const std::function<void()>& body) {
        auto error = refusal(body);
        return error && error->errorCase() == HostServiceErrorCase::invalid;
    };
    struct Case {
        const char* name;
        std::string fileName;
        std::string contents; // empty: a symbolic link to the good file
        Check check;
    };
    // The unknown kind and the missing date sit under names that match no id, yet a JSON error is
    // expected: an entry is decoded before its name is compared with its id.
    const Case cases[] = {
        {"a file named after another id", Uuid::random().string() + ".json", encoded(renamed),
         wrongResponse},
        {"another intent's name", good.id.string() + "x.json", encoded(renamed), wrongResponse},
        {"8,193 bytes", renamed.fileName(), padded, wrongResponse},
        {"an intent of the wrong shape", misshapen.fileName(), encoded(misshapen), wrongResponse},
        {"not JSON", renamed.fileName(), "{\"id\":", jsonError(json::JsonErrorCase::malformed)},
        {"an unknown kind", "kind.json", boost::json::serialize(unknownKind),
         jsonError(json::JsonErrorCase::invalidValue)},
        {"no date", "date.json", boost::json::serialize(missingDate),
         jsonError(json::JsonErrorCase::missingKey)},
        {"a symbolic link", "link.json", "", notRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir home("pelko-admin-damaged");
        HostAdministrationJournal journal(home.path() / HostAdministrationJournal::kFolderName);
        // An intact entry beside the damaged one. Authorize is later asked for this one, and must
        // fail because of its neighbour.
        journal.prepare(good);
        auto entry = journal.directory() / c.fileName;
        if (c.contents.empty())
            fs::create_symlink(journal.directory() / good.fileName(), entry);
        else
            writeRaw(entry, c.contents);
        auto before = snapshot(journal.directory());

        // All three calls must fail with the same error, since the writers read the whole journal
        // before they change anything.
        EXPECT_TRUE(c.check([&] { journal.records(); }));
        EXPECT_TRUE(c.check([&] { journal.prepare(intentOf(Kind::revoke)); }));
        EXPECT_TRUE(c.check([&] { journal.authorize(commandFor(good)); }));
        EXPECT_EQ(snapshot(journal.directory()), before);
    }
}

TEST_F(HostAdministrationJournalTest, AnUnsafeFolderIsRefused) {
    journal_.prepare(intentOf(Kind::approve));
    // Turns 0700 into 0750. Group access without write permission is already enough for a refusal.
    fs::permissions(folder(), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    EXPECT_TRUE(refusal([&] { journal_.records(); }));
    // Replaces the whole mode, which takes the two group bits away again.
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);

    test_support::TempDir other("pelko-admin-link");
    // The target is a real, empty directory, so following the link would work and a write through
    // it would show in the last check.
    fs::create_directory(other.path() / "real");
    fs::create_directory_symlink(other.path() / "real", other.path() / "administration");
    HostAdministrationJournal linked(other.path() / HostAdministrationJournal::kFolderName);
    EXPECT_TRUE(refusal([&] { linked.records(); }));
    EXPECT_TRUE(refusal([&] { linked.prepare(intentOf(Kind::approve)); }));
    EXPECT_TRUE(fs::is_empty(other.path() / "real"));
}

TEST_F(HostAdministrationJournalTest, AWriterFailsAtOnceWhileAnotherHoldsTheLock) {
    auto approve = intentOf(Kind::approve);
    journal_.prepare(approve);
    // Held until the test ends, in the same process as the writers below, so the lock has to
    // exclude holders within one process too.
    auto held = HostServiceLock::acquire(folder());
    // Unavailable and not invalid: a caller can tell a busy journal from a change that was
    // refused.
    auto lockHeld = HostServiceError::unavailable(std::string(kLockHeld));
    // The lock's holder is this very thread, so a writer that waited for it would never return.
    EXPECT_EQ(refusal([&] { journal_.prepare(intentOf(Kind::revoke)); }), lockHeld);
    EXPECT_EQ(refusal([&] { journal_.authorize(commandFor(approve)); }), lockHeld);
    EXPECT_EQ(journal_.records().size(), 1u) << "reading takes no lock";
}

} // namespace
} // namespace pelko
