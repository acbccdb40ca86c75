// The state store's journal: every kind of change comes back from it as it was made, a record
// cut short or a journal of another file is never replayed, and a journal that would take the
// state past its limit is folded into the state file.

#include "core/base/testing/temp_dir.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_state_journal.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace pelko::standin {
namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string jsonOf(const StandinState& state) {
    return json::write(state.toJSON(), json::WriteOptions::prettySorted());
}

CoreDeviceWire device(const std::string& host, char key) {
    CoreDeviceWire wire;
    wire.host = host;
    wire.device = std::string(64, key);
    wire.state = CoreDeviceStatus::State::pending;
    wire.name = "Phone";
    return wire;
}

StandinInvitation invitation(char id) {
    StandinInvitation i;
    i.id = std::string(32, id);
    i.expiresAt = 1'900'000'000;
    i.psk = Bytes(32, static_cast<std::uint8_t>(id));
    return i;
}

class StandinStateJournalTest : public testing::Test {
  protected:
    fs::path path() const { return folder_.path() / kStateFileName; }
    fs::path journal() const { return folder_.path() / kStateJournalName; }
    StandinState loaded() const { return StandinStateFile(path()).loadOrCreate(); }

    test_support::TempDir folder_{"pelko-standin-journal"};
};

// Each step changes other members, in place, by growing and by shrinking; after each commit the
// store's own copy and a fresh load through the journal are the state as it was committed.
TEST_F(StandinStateJournalTest, EveryKindOfChangeComesBackAsItWasCommitted) {
    StandinStateStore store{StandinStateFile(path())};
    StandinState state = store.saved();
    const std::string host = coreHexString(ByteView(state.host.data(), state.host.size()));
    const std::vector<std::function<void(StandinState&)>> steps = {
        [&](StandinState& s) {
            s.hostName = "Desk";
            s.devices = {device(host, 'a'), device(host, 'b')};
            s.invitations = {invitation('1'), invitation('2'), invitation('3')};
            s.receipts["C1"] = {{"state", "dispatched"}};
            s.receipts["C2"] = {{"state", "dispatched"}};
            s.legacyRelay = StandinRelayGeneration{std::string(32, 'e'), false, "none", "C1"};
            s.ownerAppKey = Bytes(32, 7);
            s.login = StandinLogin{"account", "attempt", 42};
            s.accountStatuses["account"] = {"signed_in", std::nullopt, std::nullopt};
        },
        [&](StandinState& s) {
            s.devices[1].state = CoreDeviceStatus::State::approved;
            s.invitations[0].consumed = true;
            s.invitations.push_back(invitation('4'));
            s.receipts["C3"] = {{"state", "dispatched"}};
            // A login the host kept pending that has ended.
            s.receipts["C2"] = {{"state", "failed"}};
            s.login->command = "C2";
            s.login->answeredAt = 50;
            s.upgradedRelay = StandinRelayGeneration{std::string(32, 'f'), true, {}, "C3"};
            s.retirementCommand = "C3";
        },
        [&](StandinState& s) {
            s.devices.erase(s.devices.begin());
            s.invitations.resize(1);
            s.receipts.erase("C1");
            s.legacyRelay.reset();
            s.login.reset();
            s.candidate = StandinCandidateGrants{
                std::string(32, 'c'), 2, {device(host, 'c')}, {invitation('5')}};
        },
        [&](StandinState& s) {
            s.devices.clear();
            s.invitations.clear();
            s.candidate.reset();
            s.ownerAppKey.reset();
        },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i](state);
        store.commit(state);
        EXPECT_EQ(jsonOf(store.saved()), jsonOf(state));
        EXPECT_EQ(jsonOf(loaded()), jsonOf(state));
        EXPECT_TRUE(fs::exists(journal()));
    }
    // Nothing changed: nothing is written.
    const std::string written = textOf(journal());
    store.commit(state);
    EXPECT_EQ(textOf(journal()), written);
}

// What a write cut short leaves after the last whole record is no record, and the next writer
// continues from the last whole one; a journal of another state file, or none that reads as
// ours, is not replayed over this one; a whole record that does not read refuses the state.
TEST_F(StandinStateJournalTest, OnlyWholeRecordsOfTheStateFilesOwnJournalAreReplayed) {
    const auto writeJournal = [&](const std::string& text) {
        std::ofstream(journal(), std::ios::binary | std::ios::trunc) << text;
        fs::permissions(journal(), fs::perms::owner_read | fs::perms::owner_write);
    };
    std::string kept, journalText;
    {
        StandinStateStore store{StandinStateFile(path())};
        StandinState state = store.saved();
        state.hostName = "Kept";
        store.commit(state);
        kept = textOf(path());
        journalText = textOf(journal());
    }
    // The files as a server killed at this point leaves them.
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << kept;
    const std::string base = textOf(path());
    ASSERT_NE(journalText.find('\n'), std::string::npos);

    writeJournal(journalText + R"({"members":{"host_name":"Cut)");
    EXPECT_EQ(loaded().hostName, "Kept");
    {
        StandinStateStore store{StandinStateFile(path())};
        StandinState state = store.saved();
        state.receipts["after"] = {{"state", "dispatched"}};
        store.commit(state);
        EXPECT_EQ(jsonOf(loaded()), jsonOf(state));
    }
    // A clean end folded the journal into the file.
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(loaded().hostName, "Kept");
    EXPECT_EQ(loaded().receipts.count("after"), 1u);

    std::ofstream(path(), std::ios::binary | std::ios::trunc) << base;
    const std::string header = journalText.substr(0, journalText.find('\n') + 1);
    const std::string records = journalText.substr(header.size());
    std::string otherBase = header;
    const std::size_t digest = otherBase.find("\"base\":\"") + 8;
    otherBase[digest] = otherBase[digest] == '0' ? '1' : '0';
    writeJournal(otherBase + records);
    EXPECT_EQ(loaded().hostName, "Pelko stand-in");
    writeJournal("not a header\n" + records);
    EXPECT_EQ(loaded().hostName, "Pelko stand-in");
    writeJournal(header + records);
    EXPECT_EQ(loaded().hostName, "Kept");
    writeJournal(header + "{\"members\":\n");
    EXPECT_ANY_THROW(loaded());
    writeJournal(header + R"({"unknown":{}})" + "\n");
    EXPECT_ANY_THROW(loaded());
    writeJournal(header + R"({"invitations":{"length":0,"items":{"3":{}}}})" + "\n");
    EXPECT_ANY_THROW(loaded());
    // A length its items cannot fill is a damaged record, refused before anything is sized to
    // it: a length of 10^9 had the start allocate until the machine stopped it.
    for (const std::string length : {"2", "3"}) {
        SCOPED_TRACE(length);
        writeJournal(header + R"({"invitations":{"length":)" + length + R"(,"items":{"0":{}}}})" +
                     "\n");
        try {
            loaded();
            ADD_FAILURE() << "loaded";
        } catch (const json::JsonError& e) {
            EXPECT_EQ(e.path(), "journal.invitations.length");
        }
    }
    EXPECT_EQ(textOf(path()), base);
}

// Near the file's limit the journal is folded into the state file rather than grown, so the
// state read back is never larger than the limit.
TEST_F(StandinStateJournalTest, AJournalThatWouldTakeTheStatePastItsLimitIsFoldedIntoIt) {
    const StandinStateFile file(path());
    StandinState full = StandinState::fresh();
    full.receipts["filler"] = {{"pad", ""}};
    file.save(full);
    full.receipts["filler"] = {
        {"pad", std::string(StandinStateFile::kLongestFile - fs::file_size(path()) - 2000, 'x')}};
    file.save(full);

    StandinStateStore store{file};
    StandinState state = store.saved();
    bool folded = false;
    for (int i = 0; i < 16 && !folded; ++i) {
        state.receipts["C" + std::to_string(i)] = {{"state", "dispatched"},
                                                   {"pad", std::string(200, 'p')}};
        store.commit(state);
        folded = !fs::exists(journal());
        ASSERT_LE(fs::file_size(path()) + (folded ? 0 : fs::file_size(journal())),
                  StandinStateFile::kLongestFile);
    }
    EXPECT_TRUE(folded);
    EXPECT_EQ(jsonOf(loaded()), jsonOf(state));
}

} // namespace
} // namespace pelko::standin
