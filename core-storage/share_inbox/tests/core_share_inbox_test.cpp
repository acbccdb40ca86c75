/*
 * Exercises the share records in memory and the inbox on a real temporary folder, including from
 * several processes. The fixture publishes a catalog before each inbox test, because a submission
 * is accepted only for a target listed there. Tests then damage, replace or interrupt what lies on
 * disk and check both the error case and what remains in the folder. The two-process tests start a
 * separate submitter program, steer it through pipes and read its result lines.
 */
#include "core-storage/errors/core_database_error.h"
#include "core-storage/privacy/core_privacy_error.h"
#include "core-storage/share_inbox/core_share_inbox.h"
#include "core/attachments/asset_error.h"
#include "core/base/testing/child_process.h"
#include "core/base/testing/error_case.h"
#include "core/base/testing/killed_child.h"
#include "core/base/testing/quiet_fork.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelko::storage {
namespace {

namespace fs = std::filesystem;
using test_support::errorCaseOf;
using DBCase = CoreDatabaseErrorCase;

// Repeats one byte through all 16, so different fill values give different identities and equal
// ones give equal identities.
CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

// Only the session part of the target varies, so two calls with one session number share a target
// even when their projects differ; the duplicate-target case depends on that.
CoreShareDestination destination(std::uint8_t session, std::string project = "/work/site") {
    return {CoreSessionTarget(identity(1), identity(session), identity(3)),
            "codex",
            std::move(project),
            "studio",
            "running",
            json::Date{790'000'000.5}};
}

Bytes filled(std::size_t size, std::uint8_t fill) {
    return Bytes(size, fill);
}

// Only the letters change; digits and hyphens pass through, so the result names the same id in the
// spelling that listings refuse.
std::string lower(const Uuid& id) {
    std::string name = id.string();
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    return name;
}

// Gives each test its own container with a one-session catalog and an inbox folder that does not
// exist until an operation makes it.
class ShareInboxTest : public ::testing::Test {
  protected:
    // Must stay declared before `folder`, whose initializer reads the container's path; members
    // are initialized in declaration order.
    test_support::TempDir container{"pelko-share"};
    fs::path folder = container.path() / "CoreShareInbox";
    CoreShareDestination saved = destination(2);

    void SetUp() override { publish({saved}); }

    // Writes the catalog without calling `check`, so a test can publish one that readers must
    // refuse, such as version 2.
    void publish(const std::vector<CoreShareDestination>& sessions, std::int64_t version = 1) {
        CoreShareCatalog catalog{version, sessions};
        fs::create_directories(container.path() / "CoreShared");
        files::writeAtomically(container.path() / "CoreShared/sessions.json",
                               json::writeBytes(catalog.toJSON()));
    }
    // Builds a new object on each call, so what a test sees comes from the disk and not from an
    // earlier object. It also picks up the privacy generation current at that moment.
    CoreShareInbox inbox() const { return CoreShareInbox(folder); }
    CoreShareEnvelope submit(std::string_view text, const std::vector<CoreShareFile>& files = {}) {
        return inbox().submit(saved, text, files);
    }
    // Hidden names are included, so leftover staging or removal folders show up. The names are
    // sorted because directory iteration has no defined order. The inbox folder must exist,
    // otherwise the iterator throws.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---- Records -------------------------------------------------------------------------------

TEST(ShareRecordsTest, LabelAndShortProjectNames) {
    // The trailing slash must not produce an empty project name in the label.
    auto labelled = destination(2, "/Users/o/site/");
    EXPECT_EQ(labelled.label(), "codex \u00B7 site \u00B7 studio");

    struct Case {
        const char* why;
        std::vector<std::string> projects;
        std::vector<std::string> names;
    } cases[] = {
        {"a clash of two parents",
         {"/work/a/app", "/home/b/app", "/srv/tool"},
         {"a/app", "b/app", "tool"}},
        {"a clash at the top", {"/app", "/x/app"}, {"app", "x/app"}},
        {"one path twice", {"/p/app", "/p/app"}, {"app", "app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<CoreShareDestination> list;
        // Session numbers 10, 11 and so on keep the targets apart; with a shared target a later
        // entry would replace an earlier one and the size check below would fail.
        for (std::size_t i = 0; i < c.projects.size(); ++i)
            list.push_back(destination(static_cast<std::uint8_t>(10 + i), c.projects[i]));
        const auto names = CoreShareDestination::projectNames(list);
        ASSERT_EQ(names.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(names.at(list[i].target), c.names[i]) << c.projects[i];
    }
}

TEST(ShareRecordsTest, EnvelopesCompareEveryFieldAndTextsByEquivalence) {
    CoreShareEnvelope a;
    a.id = Uuid::random();
    a.destination = destination(2);
    a.text = "caf\u00E9";
    a.attachments.push_back(CoreAssetDescriptor::hashing(filled(4, 1), a.destination.target,
                                                         identity(9), "a.txt", "text/plain"));
    // The fraction .125 is exact in binary, and the value must come back from JSON unchanged for
    // the envelopes to compare equal.
    a.createdAt = json::Date{800'000'000.125};
    EXPECT_EQ(CoreShareEnvelope::decode(a.encode()), a);

    auto composed = a;
    // Here "e" is followed by a combining acute accent, which is canonically equivalent to the
    // single character U+00E9 used above.
    composed.text = "cafe\u0301";
    EXPECT_EQ(composed, a);
    auto mime = a;
    // Bytes, target, asset id and name stay the same, so the media type alone must make the
    // envelopes differ.
    mime.attachments[0] = CoreAssetDescriptor::hashing(filled(4, 1), a.destination.target,
                                                       identity(9), "a.txt", "text/markdown");
    EXPECT_NE(mime, a);
    auto updated = a;
    // One millisecond is far above the spacing of doubles near 790,000,000 (about 0.0000001), so
    // the addition really changes the stored time.
    updated.destination.updatedAt.secondsSinceReference += 0.001;
    EXPECT_NE(updated, a);
}

TEST(ShareRecordsTest, CatalogsOutOfBoundsAreRefusedWhole) {
    std::vector<CoreShareDestination> many;
    // One byte cannot number 513 sessions, so the index is spread over two: 255 becomes (255, 0),
    // 256 becomes (0, 1) and 512 becomes (0, 2). All targets are therefore distinct and only the
    // count can be at fault.
    for (int i = 0; i < 513; ++i) {
        auto d = destination(2);
        d.target.session.bytes[0] = static_cast<std::uint8_t>(i);
        d.target.session.bytes[1] = static_cast<std::uint8_t>(i >> 8);
        many.push_back(d);
    }
    struct Case {
        const char* why;
        CoreShareCatalog catalog;
        bool accepted;
    } cases[] = {
        {"version 2", {2, {destination(2)}}, false},
        {"513 sessions", {1, many}, false},
        {"512 sessions", {1, std::vector(many.begin(), many.begin() + 512)}, true},
        {"one target twice", {1, {destination(2), destination(2, "/other")}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Decoding stands outside the expectations on purpose: even the refused catalogs must
        // decode, which places the refusal in `check`.
        const auto read = CoreShareCatalog::decode(json::writeBytes(c.catalog.toJSON()));
        if (c.accepted)
            EXPECT_NO_THROW(read.check());
        else
            EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { read.check(); }), DBCase::invalidValue);
    }
    // A missing key is different from a broken limit: it already fails while decoding, and one bad
    // session takes the whole catalog with it.
    auto object = destination(2).toJSON();
    object.erase("updatedAt");
    boost::json::object catalog{{"version", 1}, {"sessions", boost::json::array{object}}};
    EXPECT_THROW(CoreShareCatalog::decode(json::writeBytes(catalog)), Error);
}

// Looks up one key and one sentence by case, which also pins the order of the text table to the
// order of the enumeration.
TEST(ShareErrorTest, WordsForPeople) {
    EXPECT_EQ(CoreShareError(CoreShareErrorCase::invalidValue).descriptionKey(),
              "g.b036374bec9c4bd0f6fd");
    EXPECT_EQ(CoreShareError(CoreShareErrorCase::storage).description(),
              "The shared inbox is unavailable. Open Pelko and try again; existing drafts remain "
              "saved.");
}

// ---- Submitting, listing, loading, removing ----------------------------------------------

TEST_F(ShareInboxTest, SubmissionLimits) {
    // Eight files of 4,194,304 bytes make exactly 33,554,432, the largest total accepted, so one
    // byte more is too much.
    std::vector<CoreShareFile> eight;
    for (std::uint8_t i = 0; i < 8; ++i)
        eight.push_back(
            {"part" + std::to_string(i), "application/octet-stream", filled(4'194'304, i)});
    auto nine = eight;
    nine.push_back({"more", "text/plain", filled(1, 1)});
    // Still eight files, but the last is one byte longer, which brings the total to 33,554,433.
    auto over = eight;
    over.back().data.push_back(0);

    struct Case {
        const char* why;
        std::string text;
        const std::vector<CoreShareFile>* files;
    } cases[] = {
        {"nothing", "", nullptr},
        {"65,537 bytes", std::string(65'537, 't'), nullptr},
        {"nine files", "t", &nine},
        {"33,554,433 bytes of files", "t", &over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A null file list stands for no files; together with an empty text that is the "nothing"
        // case, which is refused as well.
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>(
                      [&] { submit(c.text, c.files ? *c.files : std::vector<CoreShareFile>{}); }),
                  DBCase::invalidValue);
    }
    // A refused submission may or may not have created the inbox folder, but must leave nothing in
    // it. Existence is tested first because `is_empty` throws for a missing path.
    EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));

    // Text and files both sit exactly at their limits here, so a limit that is off by one would
    // refuse this submission.
    const auto envelope = submit(std::string(65'536, 't'), eight);
    EXPECT_EQ(envelope.destination, saved);
    ASSERT_EQ(envelope.attachments.size(), 8u);
    EXPECT_EQ(inbox().envelopes(), std::vector{envelope});
    const auto data = inbox().attachmentData(envelope);
    ASSERT_EQ(data.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], eight[i].data);
    // The mask leaves only the permission bits: the folder must be open to its owner alone (0700),
    // and the envelope file readable and writable by the owner alone (0600).
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / envelope.id.string() / "candidate.json").permissions() &
                  fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ShareInboxTest, DestinationsComeFromTheCatalogOnly) {
    EXPECT_EQ(inbox().destinations(), std::vector{saved});
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().submit(destination(7), "t", {}); }),
              DBCase::invalidValue);
    // The envelope keeps the destination as the sender passed it; only the target is compared.
    auto older = saved;
    // The catalog says "running", so this destination is not equal to the published one and yet
    // must be accepted and returned as passed.
    older.state = "idle";
    EXPECT_EQ(inbox().submit(older, "t", {}).destination, older);

    // A missing catalog is an empty list for `destinations`, not an error, but it leaves no target
    // that a submission could match.
    fs::remove(container.path() / "CoreShared/sessions.json");
    EXPECT_TRUE(inbox().destinations().empty());
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { submit("t"); }), DBCase::invalidValue);
    // An unreadable version is an error, unlike a missing file, so callers can tell "no sessions"
    // from "not understood".
    publish({saved}, 2);
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().destinations(); }),
              DBCase::invalidValue);
}

TEST_F(ShareInboxTest, ThirtyTwoWaitingRefuseAnotherUntilOneIsRemoved) {
    std::vector<CoreShareEnvelope> waiting;
    // All 32 places are filled; the 33rd submission must fail at the sender, before a listing
    // could meet too many envelopes.
    for (int i = 0; i < 32; ++i)
        waiting.push_back(submit("item " + std::to_string(i)));
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { submit("one more"); }), DBCase::invalidValue);
    const auto listed = inbox().envelopes();
    ASSERT_EQ(listed.size(), 32u);
    // Equal times are allowed between neighbours, since two quick submissions may carry the same
    // creation time.
    for (std::size_t i = 1; i < listed.size(); ++i)
        EXPECT_GE(listed[i - 1].createdAt, listed[i].createdAt); // newest first
    inbox().remove(waiting[5]);
    EXPECT_NO_THROW(submit("one more"));
}

TEST_F(ShareInboxTest, ListingsReadOnlyUpperCaseIdsAndRefuseWhatTheyCannotTrust) {
    const auto envelope = submit("first");
    // A folder with another name, a staging folder and a plain file are passed over silently; only
    // entries that look like envelopes can make a listing fail.
    fs::create_directory(folder / "notes");
    fs::create_directory(folder / (".pending-" + Uuid::random().string()));
    std::ofstream(folder / "stray.txt") << "x";
    EXPECT_EQ(inbox().envelopes(), std::vector{envelope});

    // Each case undoes its own damage, so the next one starts from the same whole envelope and a
    // failure cannot come from an earlier case.
    struct Case {
        const char* why;
        std::function<void()> damage;
        std::function<void()> repair;
    } cases[] = {
        {"an envelope under its lower-case id",
         [&] { fs::rename(folder / envelope.id.string(), folder / lower(envelope.id)); },
         [&] { fs::rename(folder / lower(envelope.id), folder / envelope.id.string()); }},
        {"a linked candidate.json",
         [&] {
             const auto file = folder / envelope.id.string() / "candidate.json";
             // The file moves out of the inbox and a link to it takes its place, so the content
             // read would be identical; being a link is the only reason for refusal.
             fs::rename(file, container.path() / "kept.json");
             fs::create_symlink(container.path() / "kept.json", file);
         },
         [&] {
             const auto file = folder / envelope.id.string() / "candidate.json";
             // Removes the link itself, not the file it points to, which is then moved back.
             fs::remove(file);
             fs::rename(container.path() / "kept.json", file);
         }},
        {"a candidate.json of 262,145 bytes",
         [&] {
             const auto file = folder / envelope.id.string() / "candidate.json";
             // Resizing pads the file with zero bytes, so an intact copy is kept to restore from.
             // The new size is one byte above `kLongestEnvelope`.
             fs::copy_file(file, container.path() / "kept.json");
             fs::resize_file(file, 262'145);
         },
         [&] {
             const auto file = folder / envelope.id.string() / "candidate.json";
             fs::remove(file);
             fs::rename(container.path() / "kept.json", file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.damage();
        // One damaged envelope fails the whole listing instead of being left out of it.
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().envelopes(); }),
                  DBCase::invalidValue);
        // Loading an envelope held from before fails the same way, with `invalidValue` and not
        // with `draftConflict`.
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().attachmentData(envelope); }),
                  DBCase::invalidValue);
        c.repair();
        EXPECT_EQ(inbox().envelopes(), std::vector{envelope});
    }
}

TEST_F(ShareInboxTest, LoadingComparesWithAFreshListingAndTheDigests) {
    const Bytes bytes = filled(100, 4);
    const auto envelope = submit("", {{"a.bin", "application/octet-stream", bytes}});
    EXPECT_EQ(inbox().attachmentData(envelope), std::vector<Bytes>{bytes});

    // The id still names a waiting envelope, but the contents differ from those on disk, so the
    // copy counts as outdated for loading and for removing.
    auto stale = envelope;
    stale.text = "edited";
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().attachmentData(stale); }),
              DBCase::draftConflict);
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().remove(stale); }),
              DBCase::draftConflict);

    const auto file =
        folder / envelope.id.string() / (envelope.attachments[0].assetID().text() + ".bin");
    // One byte shorter than the descriptor says, so the length alone gives the change away.
    fs::resize_file(file, 99);
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { inbox().attachmentData(envelope); }),
              CoreAssetErrorCase::changedAsset);
    // Growing the file back fills the last byte with 0 where a 4 was. The length is right again
    // and only the digest can tell.
    fs::resize_file(file, 100); // the same length, other bytes
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { inbox().attachmentData(envelope); }),
              CoreAssetErrorCase::changedAsset);

    // Removed by another process: both loading and removing conflict.
    const pid_t child = test_support::forkWhenQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            inbox().remove(envelope);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    // Waiting here makes sure the removal is finished before the parent checks for the conflicts.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(test_support::exitStatus(status), 0);
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().attachmentData(envelope); }),
              DBCase::draftConflict);
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().remove(envelope); }),
              DBCase::draftConflict);
    EXPECT_TRUE(entries().empty());
}

TEST_F(ShareInboxTest, AnInboxIsBoundToThePrivacyGenerationItSaw) {
    const auto before = inbox();
    EXPECT_NO_THROW(before.envelopes());
    // An erasure: the gate moves to a new generation.
    CorePrivacyGate::State erased;
    erased.generation = Uuid::random();
    // Writes a new generation straight into the gate's state file, which is enough for `before` to
    // hold an outdated one without running a whole erasure.
    before.privacyGate().writeFile("state.json", CorePrivacyGate::encodeState(erased));

    // Removal is missing from this list because it needs an envelope, which only an inbox made
    // after the change can submit; it is tested below.
    const std::vector<std::function<void()>> operations = {
        [&] { before.destinations(); },
        [&] { before.envelopes(); },
        [&] { before.submit(saved, "t", {}); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(errorCaseOf<CorePrivacyError>(operation), CorePrivacyErrorCase::changed);
    // Constructed after the change, so it is bound to the new generation and works in the same
    // folder where `before` is refused.
    const auto after = inbox();
    const auto envelope = after.submit(saved, "t", {});
    EXPECT_EQ(after.envelopes(), std::vector{envelope});
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { before.remove(envelope); }),
              CorePrivacyErrorCase::changed);
    // The refused removal must have left the envelope in place, otherwise this one would conflict.
    EXPECT_NO_THROW(after.remove(envelope));
}

TEST_F(ShareInboxTest, AFileTheAttachmentRulesRefuseLeavesNoStagingFolder) {
    struct Case {
        const char* why;
        CoreShareFile file;
    } cases[] = {
        {"an empty name", {"", "text/plain", filled(3, 1)}},
        {"empty contents", {"empty.txt", "text/plain", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A valid file comes first, so the refusal falls on the second one, when part of the
        // submission may already be staged; nothing of it may remain.
        EXPECT_THROW(submit("t", {{"first.txt", "text/plain", filled(2, 2)}, c.file}),
                     CoreAssetError);
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(ShareInboxTest, AppGroupFolderComesFromTheSettingOrTheDataHome) {
    EXPECT_EQ(CoreShareInbox::appGroup(container.path()).directory(), folder);
    const char* saved = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    // The data folder named here need not exist: the path is only composed, and nothing is
    // created.
    EXPECT_EQ(CoreShareInbox::appGroup().directory(),
              fs::path("/somewhere/data/group.ai.vornhale.pelko/CoreShareInbox"));
    // The environment belongs to the whole process, so it is put back for later tests; a null
    // pointer means the variable was not set before.
    if (saved)
        ::setenv("XDG_DATA_HOME", saved, 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// ---- Two processes -------------------------------------------------------------------------

// The submitter program, started with its output on a pipe; `gate` (when given) is the read end
// of a pipe it waits on before it starts.
struct Submitter {
    pid_t pid = -1;
    int output = -1;

    // Forks and runs the program with its standard output on the pipe. The parent closes its copy
    // of the write end, since `finish` would otherwise never see the end of the output.
    Submitter(const fs::path& inbox, int count, int gate = -1) {
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipe[1], 1);
            ::close(pipe[0]);
            std::vector<std::string> argv{PELKO_TEST_SHARE_SUBMITTER, inbox.string(),
                                          std::to_string(count)};
            // The gate's descriptor number is passed as the last argument, in decimal. It keeps
            // its meaning in the new program only because the close-on-exec flag is cleared first.
            if (gate >= 0) {
                ::fcntl(gate, F_SETFD, 0); // the one end the program keeps across exec
                argv.push_back(std::to_string(gate));
            }
            // `execv` returns only when it fails; status 127 then makes `finish` report the failed
            // start.
            auto pointers = test_support::execPointers(argv);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        ::close(pipe[1]);
        output = pipe[0];
    }
    // Every line it wrote, once it ended; its exit status must be 0.
    std::vector<std::string> finish() {
        std::string text;
        char buffer[4096];
        // Reads to the end before waiting for the process: a program blocked on a full pipe would
        // never exit while its parent only waited.
        for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(output);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(test_support::exitStatus(status), 0);
        std::vector<std::string> lines;
        // Each line ends at its newline; text after the last newline is not returned.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

TEST_F(ShareInboxTest, AReaderSeesWholeEnvelopesWhileAnotherProcessSubmits) {
    // Stays below the 32 places of the inbox, so the sender is never refused even if the reader
    // removes nothing in the meantime.
    constexpr int kCount = 24;
    Submitter sender(folder, kCount);
    std::set<Uuid> taken;
    // Listing, loading and removing while the sender writes: every envelope is whole.
    for (int round = 0; round < 2000 && taken.size() < kCount; ++round) {
        for (const auto& envelope : inbox().envelopes()) {
            const auto data = inbox().attachmentData(envelope);
            ASSERT_EQ(data.size(), 1u);
            // The submitter puts the same words in the text and in its single file, so a mismatch
            // would reveal an envelope mixed from two submissions or read half written.
            EXPECT_EQ(std::string(data[0].begin(), data[0].end()), envelope.text);
            inbox().remove(envelope);
            taken.insert(envelope.id);
        }
        ::usleep(1000);
    }
    const auto lines = sender.finish();
    // Collects what was published after the last round; the sender has ended by now, so this
    // listing is final.
    for (const auto& envelope : inbox().envelopes()) {
        inbox().remove(envelope);
        taken.insert(envelope.id);
    }
    ASSERT_EQ(lines.size(), std::size_t(kCount));
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with("ok ")) << line;
        // Cuts off "ok " and parses the rest as the id, so each submission the sender reported
        // must have been received.
        EXPECT_TRUE(taken.count(*Uuid::parse(line.substr(3))));
    }
    // With 24 reported ids all found among 24 taken ones, no envelope was lost and no unknown one
    // appeared.
    EXPECT_EQ(taken.size(), std::size_t(kCount));
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(ShareInboxTest, TwoSendersAtOnceNeverLeaveMoreThanAListingAccepts) {
    // Leaves exactly one free place, for which the two senders then compete.
    for (int i = 0; i < 31; ++i)
        submit("waiting " + std::to_string(i));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        int gate[2];
        // Close-on-exec keeps the submitters from inheriting the write end. If one of them held
        // it, closing the parent's copy would not end the pipe and both would wait forever.
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        Submitter first(folder, 1, gate[0]);
        Submitter second(folder, 1, gate[0]);
        ::close(gate[0]);
        ::close(gate[1]); // both start now
        auto lines = first.finish();
        const auto more = second.finish();
        lines.insert(lines.end(), more.begin(), more.end());
        // Exactly one sender gets the last place. The other is refused, but must still end with
        // status 0, since `finish` checks that for both.
        ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const auto& l) { return l.starts_with("ok "); }),
                  1);
        const auto listed = inbox().envelopes(); // refused with 33
        ASSERT_EQ(listed.size(), 32u);
        // Brings the count back to 31, so every round starts with a single free place again.
        inbox().remove(listed.front());
    }
}

TEST_F(ShareInboxTest, ARemoveKilledHalfwayLeavesTheInboxReadable) {
    // Two attachments make sure files are still left in the folder when the process dies right
    // after `candidate.json` is deleted.
    const auto victim = submit("victim", {{"a.bin", "application/octet-stream", filled(9, 1)},
                                          {"b.bin", "application/octet-stream", filled(9, 2)}});
    const auto other = submit("other");
    ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
        auto reader = inbox();
        // The hook is set on an inbox inside the child, so only that process is killed and the
        // parent goes on with the state left on disk.
        reader.setStepHookForTesting(test_support::killAt("remove.deleting"));
        reader.remove(victim);
    }));
    // The half-removed folder must neither show up as an envelope nor make the listing fail.
    EXPECT_EQ(inbox().envelopes(), std::vector{other});
    // The victim counts as removed from the moment its folder was renamed away, so removing it
    // again conflicts.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { inbox().remove(victim); }),
              DBCase::draftConflict);
    // The next remove clears what the killed one left.
    inbox().remove(other);
    EXPECT_TRUE(entries().empty());
}

} // namespace
} // namespace pelko::storage
