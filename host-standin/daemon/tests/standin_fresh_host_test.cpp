// A fresh host beside a stopped original, created through the built program as the replacement
// service runs it, and then served by a server started on its own folder.

#include "core-client/local_client/local_core_devices.h"
#include "core/base/uuid.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelko::standin {
namespace {

using test_support::Finished;
using test_support::StandinProcess;
namespace fs = std::filesystem;

// Drives the fresh-host prepare and status subcommands beside a host whose daemon has been
// stopped, and checks the identity they create and the states they refuse. SetUp ends the
// fixture's daemon and keeps an inspection of the original as the baseline. The tests then run the
// built program once per step, so whatever passes between steps lies in the state folders and in
// the hook table under the control folder. One operation id per test names the fresh folder and
// ties repeated commands to the same creation.
class StandinFreshHostTest : public test_support::StandinClientFixture {
  protected:
    void SetUp() override {
        StandinClientFixture::SetUp();
        disconnect();
        ASSERT_EQ(daemon_->terminate(), 0);
        daemon_.reset();
        // Read only after the daemon has exited, so a later difference from this baseline comes
        // from the fresh-host commands and not from the daemon's own shutdown.
        original_ = inspectOriginal();
    }

    std::string op() const { return operationIdText(operation_); }
    // Only the parent is made canonical, because canonical() throws for a path that does not exist
    // and the fresh folder is missing until prepare runs. The program's state_directory is
    // compared with this text, so symbolic links in the temporary path must be resolved here.
    fs::path fresh() const { return fs::canonical(folder_.path()) / ("r-" + op()); }
    // The program with "@" standing for `directory`.
    Finished program(std::vector<std::string> arguments, const fs::path& directory) {
        // Only an argument that is exactly "@" is replaced. The list is taken by value, so the
        // caller's arguments keep their "@".
        for (auto& a : arguments)
            if (a == "@")
                a = directory.string();
        return test_support::runSubcommandProgram(arguments, scratch_.path(),
                                                  {"PELKO_STANDIN_CONTROL=" + control().string()});
    }
    Finished program(const std::vector<std::string>& arguments) {
        return program(arguments, fresh());
    }
    HostDataInspection inspectOriginal() {
        const Finished inspected = program({"state-data", "inspect", "--state-dir", "@"}, state());
        EXPECT_EQ(inspected.status, 0) << inspected.output;
        return HostDataInspection::fromDaemonJSON(boost::json::parse(inspected.output));
    }
    // Host and key are parameters so that a test can claim a different original for the same
    // operation and folder.
    Finished prepare(const std::string& host, const std::string& key) {
        return program({"fresh-host", "prepare", "--state-dir", "@", "--operation-id", op(),
                        "--store-key", "file", "--original-host", host, "--original-public-key",
                        key});
    }
    Finished prepare() { return prepare(original_.host, original_.publicKey); }
    Finished status() {
        return program({"fresh-host", "status", "--state-dir", "@", "--operation-id", op()});
    }
    // These checks do not stop the test, but output that is not a JSON object makes parse or
    // as_object throw, which fails it as well.
    boost::json::object answerOf(const Finished& done) {
        EXPECT_EQ(done.status, 0) << done.output << done.errors;
        EXPECT_EQ(done.errors, "");
        return boost::json::parse(done.output).as_object();
    }
    void setHook(const std::string& table) {
        // The stream is a temporary, so the file is flushed and closed before the next program
        // starts. Each call replaces the whole earlier table.
        std::ofstream(control() / "subcommands.json") << table;
    }

    Uuid operation_ = Uuid::random();
    HostDataInspection original_;
    test_support::TempDir scratch_{"pelko-standin-fresh-io"};
};

TEST_F(StandinFreshHostTest, APreparedFreshHostIsServedWithExactlyItsNewIdentity) {
    const boost::json::object created = answerOf(prepare());
    EXPECT_EQ(created.at("version").as_int64(), 1);
    EXPECT_EQ(created.at("operation_id").as_string(), op());
    EXPECT_EQ(created.at("state_directory").as_string(), fresh().string());
    EXPECT_EQ(created.at("original_host").as_string(), original_.host);
    EXPECT_EQ(created.at("original_public_key").as_string(), original_.publicKey);
    EXPECT_EQ(created.at("phase").as_string(), "complete");
    const std::string host(created.at("host").as_string());
    const std::string key(created.at("public_key").as_string());
    EXPECT_TRUE(isLowercaseHex(host, 16));
    EXPECT_TRUE(isLowercaseHex(key, 32));
    EXPECT_NE(host, original_.host);
    EXPECT_NE(key, original_.publicKey);
    struct stat folder {};
    ASSERT_EQ(::stat(fresh().c_str(), &folder), 0);
    // The mask drops the file type bits, leaving the permissions: 0700 lets the owner alone into
    // the folder that holds the new host.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(created.at("directory_device").to_number<std::uint64_t>(), folder.st_dev);
    EXPECT_EQ(created.at("directory_inode").to_number<std::uint64_t>(), folder.st_ino);
    // A repeated prepare and a status answer the same creation.
    EXPECT_EQ(answerOf(prepare()), created);
    EXPECT_EQ(answerOf(status()), created);

    // A server on the fresh folder serves that identity.
    StandinProcess server(fresh(), {"--store-key", "file"});
    // The client connects to the socket in the fresh folder, so the server has to be ready first.
    ASSERT_TRUE(server.waitReady()) << server.standardError();
    auto client = LocalCoreClient::forSocketPath(io_.get_executor(),
                                                 (fresh() / "host.sock").string(), database_);
    const CoreHostIdentity identity =
        run([&] { return local_client::devices::hostIdentity(*client); });
    EXPECT_EQ(identity.hostID.text(), host);
    EXPECT_EQ(coreHexString(identity.publicKey), key);
    run([&] { return client->disconnect(); });
    EXPECT_EQ(server.terminate(), 0);
    // The original is left as it was.
    EXPECT_EQ(inspectOriginal(), original_);
}

TEST_F(StandinFreshHostTest, AHeldCreationStaysPreparingWithoutAnIdentity) {
    // Status runs twice under this one table and must be held both times; its entry carries
    // "keep", while the entry for prepare, which runs once, does not.
    setHook(R"({"fresh-host prepare": {"hold": true},
                "fresh-host status": {"hold": true, "keep": true}})");
    const boost::json::object preparing = answerOf(prepare());
    EXPECT_EQ(preparing.at("phase").as_string(), "preparing");
    // The members must be absent altogether, as contains() would also find one that is null.
    for (const char* key : {"host", "public_key", "directory_device", "directory_inode"})
        EXPECT_FALSE(preparing.contains(key)) << key;
    EXPECT_FALSE(fs::exists(fresh() / "state.json"));
    EXPECT_EQ(answerOf(status()), preparing);
    EXPECT_EQ(answerOf(status()), preparing);

    // Without the hook the next status completes it.
    fs::remove(control() / "subcommands.json");
    // Prepare is not run again: status itself carries the held creation to its end.
    const boost::json::object done = answerOf(status());
    EXPECT_EQ(done.at("phase").as_string(), "complete");
    EXPECT_TRUE(done.contains("host"));
}

TEST_F(StandinFreshHostTest, RefusesAnotherOriginalAnOccupiedFolderOrABadName) {
    answerOf(prepare());
    // Same operation, folder and key, with only the host changed. The creation above is complete,
    // so the refusal concerns the changed original.
    const Finished changed = prepare(std::string(32, '0'), original_.publicKey);
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.output, "StateIdentityChanged\n");

    // A folder of the operation's name that already holds another host is not taken over.
    const fs::path occupied = fs::canonical(folder_.path()) / ("r-" + std::string(32, 'e'));
    fs::create_directory(occupied);
    // This is the mode a created folder has, so the refusal below comes from what the folder holds
    // and not from its permissions.
    fs::permissions(occupied, fs::perms::owner_all);
    fs::copy_file(state() / "state.json", occupied / "state.json");
    const Finished taken = program({"fresh-host", "prepare", "--state-dir", "@", "--operation-id",
                                    std::string(32, 'e'), "--store-key", "os", "--original-host",
                                    original_.host, "--original-public-key", original_.publicKey},
                                   occupied);
    EXPECT_EQ(taken.output, "UnrecognizedHostState\n");

    // The folder must be named after the operation, and status needs a prepared one.
    const Finished misnamed = program(
        {"fresh-host", "status", "--state-dir", "@", "--operation-id", std::string(32, 'f')});
    EXPECT_EQ(misnamed.status, 2);
    EXPECT_EQ(misnamed.output, "InvalidArguments\n");
    const Finished unprepared = program(
        {"fresh-host", "status", "--state-dir", "@", "--operation-id", std::string(32, 'f')},
        fs::canonical(folder_.path()) / ("r-" + std::string(32, 'f')));
    EXPECT_EQ(unprepared.status, 1);
    EXPECT_EQ(unprepared.output, "UnsafeStateDirectory\n");
}

} // namespace
} // namespace pelko::standin
