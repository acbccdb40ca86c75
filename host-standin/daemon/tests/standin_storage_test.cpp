// The state on disk as a running stand-in keeps it: a full disk refuses a command without a
// trace, acknowledged commands survive a kill, a command writes little of a grown state, and
// what killed writes left behind goes at the next start.

#include "core/files/atomic_file.h"
#include "host-standin/daemon/standin_state.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"

#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace pelko::test_support {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class StandinStorageTest : public StandinClientFixture {
  protected:
    LocalCoreRequest inviteRequest(const Uuid& id) {
        LocalCoreRequest request("device.invite", id);
        request.permission = CoreDevicePermission::view;
        request.expiresIn = 600;
        request.name = "Test computer";
        return request;
    }
    std::string receiptState(const Uuid& id) {
        LocalCoreRequest lookup("command.receipt", Uuid::random());
        lookup.commandID = id.string();
        return send(lookup).response.state.value_or("");
    }
    std::size_t invitesListed() { return send("device.list").response.invites->size(); }

    // Every file of the state folder that holds the state, by name.
    std::map<std::string, std::string> stateFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(state()))
            if (entry.path().filename().string().starts_with("state"))
                files[entry.path().filename().string()] = contents(entry.path());
        return files;
    }

    // The soft limit on the size of any file the daemon writes; the hard one stays, so that the
    // limit can be raised again.
    void limitFileSize(rlim_t bytes) {
        rlimit current{};
        ASSERT_EQ(::prlimit(daemon_->pid(), RLIMIT_FSIZE, nullptr, &current), 0);
        const rlimit lowered{std::min(bytes, current.rlim_max), current.rlim_max};
        ASSERT_EQ(::prlimit(daemon_->pid(), RLIMIT_FSIZE, &lowered, nullptr), 0);
    }

    void killDaemon() {
        disconnect();
        daemon_.reset(); // SIGKILL
    }

    // The bytes the daemon has handed to write calls so far.
    std::uint64_t bytesWritten() const {
        std::ifstream io("/proc/" + std::to_string(daemon_->pid()) + "/io");
        for (std::string line; std::getline(io, line);)
            if (line.starts_with("wchar: "))
                return std::stoull(line.substr(7));
        ADD_FAILURE() << "no wchar for the daemon";
        return 0;
    }
};

// A command the disk does not take (here a file size limit, which fails the write as a full
// disk does) is refused as storage that is full, leaves the state as it was in memory and on
// disk, and takes effect neither later nor after a restart.
TEST_F(StandinStorageTest, ACommandTheDiskDoesNotTakeIsRefusedAndNeverTakesEffect) {
    connect();
    const Uuid first = Uuid::random();
    EXPECT_EQ(refusalOf([&] { send(inviteRequest(first)); }), "ok");
    const auto before = stateFiles();

    limitFileSize(1);
    const Uuid refused = Uuid::random();
    EXPECT_EQ(refusalOf([&] { send(inviteRequest(refused)); }), "StorageFull");
    EXPECT_EQ(receiptState(refused), "not_found");
    EXPECT_EQ(invitesListed(), 1u);
    EXPECT_EQ(refusalOf([&] { send(inviteRequest(refused)); }), "StorageFull");
    EXPECT_EQ(invitesListed(), 1u);
    EXPECT_EQ(stateFiles(), before);

    // Space again: the next command is kept, the refused one is not.
    limitFileSize(RLIM_INFINITY);
    const Uuid later = Uuid::random();
    EXPECT_EQ(refusalOf([&] { send(inviteRequest(later)); }), "ok");
    EXPECT_EQ(receiptState(refused), "not_found");
    killDaemon();
    EXPECT_EQ(standin::StandinStateFile(state() / "state.json").loadOrCreate().invitations.size(),
              2u);
    startDaemon();
    connect();
    EXPECT_EQ(invitesListed(), 2u);
    EXPECT_EQ(receiptState(first), "dispatched");
    EXPECT_EQ(receiptState(later), "dispatched");
    EXPECT_EQ(receiptState(refused), "not_found");
}

// Every command that was answered survives a kill at any point after the answer.
TEST_F(StandinStorageTest, AcknowledgedCommandsSurviveKills) {
    std::vector<Uuid> acknowledged;
    for (int round = 0; round < 3; ++round) {
        connect();
        for (int i = 0; i < 10; ++i) {
            acknowledged.push_back(Uuid::random());
            ASSERT_EQ(refusalOf([&] { send(inviteRequest(acknowledged.back())); }), "ok");
        }
        killDaemon();
        startDaemon();
    }
    connect();
    EXPECT_EQ(invitesListed(), acknowledged.size());
    for (const Uuid& id : acknowledged)
        EXPECT_EQ(receiptState(id), "dispatched") << id.string();
    // A clean end leaves the state in its file alone.
    restartDaemon();
    EXPECT_FALSE(fs::exists(state() / "state.journal"));
    EXPECT_EQ(standin::StandinStateFile(state() / "state.json").loadOrCreate().invitations.size(),
              acknowledged.size());
}

// On a state of a megabyte, a command writes a small part of it, not all of it again.
TEST_F(StandinStorageTest, ACommandOnAGrownStateWritesLittleOfIt) {
    disconnect();
    ASSERT_EQ(daemon_->terminate(), 0);
    const standin::StandinStateFile file(state() / "state.json");
    standin::StandinState grown = file.loadOrCreate();
    grown.receipts["filler"] = {{"pad", std::string(1024 * 1024, 'x')}};
    file.save(grown);
    startDaemon();
    connect();
    ASSERT_EQ(refusalOf([&] { send(inviteRequest(Uuid::random())); }), "ok");

    const std::uint64_t started = bytesWritten();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(refusalOf([&] { send(inviteRequest(Uuid::random())); }), "ok");
    EXPECT_LT(bytesWritten() - started, 4u * 16 * 1024);
    EXPECT_EQ(invitesListed(), 5u);
}

// A temporary a killed write of the state left, which holds the host's private key, goes at the
// next start; names of other writers stay.
TEST_F(StandinStorageTest, TemporariesLeftByAKilledWriteGoAtTheNextStart) {
    connect();
    ASSERT_EQ(refusalOf([&] { send(inviteRequest(Uuid::random())); }), "ok");
    killDaemon();
    const std::string stateText = contents(state() / "state.json");
    const std::vector<std::string> left = {".state.json.0123456789abcdef.tmp",
                                           ".trust-generations.json.00000000ffffffff.tmp",
                                           ".launch.generation.a1b2c3d4e5f60718.tmp"};
    const std::vector<std::string> kept = {".state.json.0123456789ABCDEF.tmp", ".state.json.tmp",
                                           ".notes.txt.0123456789abcdef.tmp", "state.json.tmp"};
    for (const auto& name : left)
        files::writeAtomically(state() / name, asBytes(stateText), 0600);
    for (const auto& name : kept)
        files::writeAtomically(state() / name, asBytes(stateText), 0600);

    startDaemon();
    connect();
    for (const auto& name : left)
        EXPECT_FALSE(fs::exists(state() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(state() / name)) << name;
    EXPECT_EQ(invitesListed(), 1u);
}

} // namespace
} // namespace pelko::test_support
