// The stopped-host subcommands run as the installer runs them: the built program, its exit
// status, its standard output alone, and the state folder before and after.

#include "core/base/testing/temp_dir.h"
#include "core/json/json_reader.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-standin/daemon/standin_state.h"
#include "host-standin/daemon/testing/standin_process.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace pelko::standin {
namespace {

using test_support::Finished;
using test_support::StandinProcess;
using test_support::TempDir;

// Adds no overrides, so the program sees the test's own environment. The runner truncates its out
// and err files in `scratch` on each run, so an earlier result lives on only in its Finished,
// which holds copies of the text.
Finished runProgram(const std::vector<std::string>& arguments,
                    const std::filesystem::path& scratch) {
    return test_support::runSubcommandProgram(arguments, scratch);
}

// A file that cannot be opened reads as empty text, so a comparison of before and after means
// something only once the file exists.
std::string contents(const std::filesystem::path& path) {
    return test_support::fileText(path);
}

// `bytes` counts bytes, not characters: 16 asks for 32 digits and 32 for 64. An upper-case digit
// fails.
bool isLowerHex(const std::string& text, std::size_t bytes) {
    return text.size() == 2 * bytes &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The program's captured output goes to a folder of its own, so a run adds no files beside the
// state under test. The fixture does not create state(): it is absent until createHost() or the
// test makes it, which the tests of a missing host rely on.
class StandinSubcommandsTest : public ::testing::Test {
  protected:
    std::filesystem::path state() const { return folder_.path() / "state"; }
    Finished run(std::vector<std::string> arguments) {
        return runProgram(arguments, scratch_.path());
    }
    // Starts and stops a server once, so the folder holds a host's state.
    void createHost() {
        StandinProcess daemon(state(), {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        // The exit status 0 of an ordered end matters to the callers: the inspection after it
        // expects `clean` to be true.
        ASSERT_EQ(daemon.terminate(), 0);
    }

    TempDir folder_{"pelko-standin-sub"};
    TempDir scratch_{"pelko-standin-sub-io"};
};

TEST_F(StandinSubcommandsTest, InspectReportsTheStoppedHostsIdentityAndContents) {
    createHost();
    const Finished inspected = run({"state-data", "inspect", "--state-dir", state().string()});
    // This has to stop the test before the parse: a refusal prints a bare code such as
    // UnsafeStateFile, which is no JSON and would make the parser throw.
    ASSERT_EQ(inspected.status, 0) << inspected.output << inspected.errors;
    EXPECT_EQ(inspected.errors, "");
    const boost::json::object answer = boost::json::parse(inspected.output).as_object();
    EXPECT_EQ(answer.at("version").as_int64(), 1);
    // The program answers with the resolved path, so a temporary folder reached through a symbolic
    // link would not match without canonical().
    EXPECT_EQ(answer.at("state_directory").as_string(),
              std::filesystem::canonical(state()).string());
    EXPECT_TRUE(isLowerHex(std::string(answer.at("host").as_string()), 16));
    EXPECT_TRUE(isLowerHex(std::string(answer.at("public_key").as_string()), 32));
    EXPECT_TRUE(answer.at("clean").as_bool());
    // The erasure service's own reader takes it, with the identity in the form it checks.
    const HostDataInspection decoded = HostDataInspection::fromDaemonJSON(answer);
    EXPECT_TRUE(isLowercaseHex(decoded.host, 16));
    EXPECT_TRUE(isLowercaseHex(decoded.publicKey, 32));
    // The server was started and stopped without a client sending it anything, so every count here
    // has to be zero.
    const auto& counts = answer.at("counts").as_object();
    for (const char* key :
         {"sessions", "receipts", "unresolved_receipts", "paired_devices", "attachments"})
        EXPECT_EQ(counts.at(key).as_int64(), 0) << key;

    // The same identity on every reading, and the state file untouched.
    const std::string before = contents(state() / "state.json");
    // The outputs are compared as whole texts, so an answer that carried anything that varies by
    // run, such as a time, would fail here.
    EXPECT_EQ(run({"state-data", "inspect", "--state-dir", state().string()}).output,
              inspected.output);
    EXPECT_EQ(contents(state() / "state.json"), before);
}

TEST_F(StandinSubcommandsTest, AServerKilledWithoutSigtermLeavesTheHostUnclean) {
    createHost();
    {
        StandinProcess daemon(state(), {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        ::kill(daemon.pid(), SIGKILL);
        // kill() only sends the signal. Without waiting for the end, the inspection could meet a
        // server that still holds the folder and get HostAlreadyRunning instead of an answer.
        daemon.wait();
    }
    const Finished inspected = run({"state-data", "inspect", "--state-dir", state().string()});
    ASSERT_EQ(inspected.status, 0) << inspected.output;
    // An unclean host is no refusal: inspect still exits with 0 and tells it in this field.
    EXPECT_FALSE(boost::json::parse(inspected.output).at("clean").as_bool());
}

TEST_F(StandinSubcommandsTest, RecoverRestoresACleanShutdownForTheInspectedIdentityOnly) {
    createHost();
    {
        StandinProcess daemon(state(), {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        ::kill(daemon.pid(), SIGKILL);
        daemon.wait();
    }
    const std::string d = state().string();
    const auto inspected =
        boost::json::parse(run({"state-data", "inspect", "--state-dir", d}).output).as_object();
    const std::string host(inspected.at("host").as_string());
    const std::string key(inspected.at("public_key").as_string());
    // Both have the length of a real value, 32 and 64 digits, so what is wrong with them is the
    // identity they name and not their form.
    const std::string otherHost(32, '0'), otherKey(64, '0');

    struct Case {
        std::string host, key;
    };
    // One case has the wrong host, one the wrong key, and the last the real host with its first
    // digit replaced by a capital A. Inspect gives lower-case digits, so that one differs even
    // from a host that starts with a: a1... becomes A1... and must not match. It is also answered
    // as another identity, with status 1, and not as a bad argument, with status 2.
    for (const Case& wrong : {Case{otherHost, key}, Case{host, otherKey},
                              Case{std::string(host).replace(0, 1, "A"), key}}) {
        const Finished refused = run({"state-data", "recover", "--state-dir", d, "--confirm-host",
                                      wrong.host, "--public-key", wrong.key});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "StateIdentityChanged\n");
        // The marker of the unclean end must outlast a refusal. The next case and the valid
        // recovery below both need the host still unclean.
        EXPECT_TRUE(std::filesystem::exists(state() / "host.running"));
    }

    // The two identity options come in the opposite order to the refused runs, so their order on
    // the line must not matter.
    const Finished recovered = run(
        {"state-data", "recover", "--state-dir", d, "--public-key", key, "--confirm-host", host});
    ASSERT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_EQ(recovered.errors, "");
    // Compared as parsed values: the order of the members is free, but a further member would fail
    // the comparison.
    EXPECT_EQ(boost::json::parse(recovered.output),
              (boost::json::object{{"recovered", true}, {"host", host}}));
    EXPECT_TRUE(boost::json::parse(run({"state-data", "inspect", "--state-dir", d}).output)
                    .at("clean")
                    .as_bool());
}

TEST_F(StandinSubcommandsTest, EndSessionsAnswersOnAStoppedOrAbsentHost) {
    // With no folder there are no sessions to end, so this is a success with zero, where inspect
    // on the same missing folder refuses. Asking must not create the folder either.
    const Finished absent = run({"end-sessions", "--state-dir", state().string()});
    EXPECT_EQ(absent.status, 0);
    EXPECT_EQ(absent.output, "{\"ended\":0}\n");
    EXPECT_EQ(absent.errors, "");
    EXPECT_FALSE(std::filesystem::exists(state()));

    createHost();
    const Finished stopped = run({"end-sessions", "--state-dir", state().string()});
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.output, "{\"ended\":0}\n");
    EXPECT_EQ(stopped.errors, "");
}

TEST_F(StandinSubcommandsTest, EverySubcommandRefusesWhileAServerHoldsTheFolder) {
    createHost();
    StandinProcess daemon(state(), {"--store-key", "file"});
    ASSERT_TRUE(daemon.waitReady());
    const std::string before = contents(state() / "state.json");
    // The ids and digests have full length, so the lines get past the argument check, which would
    // exit with 2. The recover line names an identity of zeros and is still answered with
    // HostAlreadyRunning, not StateIdentityChanged: the hold on the folder is checked before the
    // identity.
    const std::vector<std::vector<std::string>> lines = {
        {"end-sessions", "--state-dir", state().string()},
        {"state-data", "inspect", "--state-dir", state().string()},
        {"state-data", "recover", "--state-dir", state().string(), "--confirm-host",
         std::string(32, '0'), "--public-key", std::string(64, '0')},
        {"state-data", "review", "--state-dir", state().string(), "--operation-id",
         std::string(32, 'a')},
        {"state-data", "status", "--state-dir", state().string(), "--operation-id",
         std::string(32, 'a')},
        {"state-data", "erase", "--state-dir", state().string(), "--operation-id",
         std::string(32, 'a'), "--confirm-host", std::string(32, '0'), "--confirm-review",
         std::string(64, '0')},
    };
    for (const auto& line : lines) {
        const Finished refused = run(line);
        EXPECT_EQ(refused.status, 1) << line[0];
        EXPECT_EQ(refused.output, "HostAlreadyRunning\n") << line[0];
        EXPECT_EQ(refused.errors, "") << line[0];
    }
    EXPECT_EQ(contents(state() / "state.json"), before);
    // The refused runs must not disturb the server: its socket is still in place and it still ends
    // with status 0.
    EXPECT_TRUE(std::filesystem::exists(state() / "host.sock"));
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(StandinSubcommandsTest, RefusesFoldersItCannotTrust) {
    const Finished missing = run({"state-data", "inspect", "--state-dir", state().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "UnsafeStateDirectory\n");
    EXPECT_FALSE(std::filesystem::exists(state()));

    std::filesystem::create_directory(state());
    // The mode of a new folder depends on the umask, so it is set to 0700 here. The folder then
    // passes its own check, and the refusal is about the state it lacks.
    std::filesystem::permissions(state(), std::filesystem::perms::owner_all);
    const Finished empty = run({"state-data", "inspect", "--state-dir", state().string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.output, "UnrecognizedHostState\n");

    std::ofstream(state() / "state.json") << "not ours";
    // With mode 0600 the permissions give no ground for a refusal, which leaves the text of the
    // file.
    std::filesystem::permissions(state() / "state.json", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
    const Finished foreign = run({"state-data", "inspect", "--state-dir", state().string()});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.output, "UnsafeStateFile\n");
    EXPECT_EQ(contents(state() / "state.json"), "not ours");

    // The folder becomes 0750 while the foreign state.json stays in it. The answer changes from
    // UnsafeStateFile to UnsafeStateDirectory, so the folder is judged before the file.
    std::filesystem::permissions(state(), std::filesystem::perms::owner_all |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec);
    EXPECT_EQ(run({"state-data", "inspect", "--state-dir", state().string()}).output,
              "UnsafeStateDirectory\n");
}

// A state file above the limit it is read with is reported as such, not as a file not ours.
TEST_F(StandinSubcommandsTest, InspectTellsAStateFileTooLargeToRead) {
    createHost();
    const std::filesystem::path file = state() / "state.json";
    // White space after the document keeps it the same state.
    auto padTo = [&](std::size_t size) {
        // `size` must not be below the present size: the subtraction is unsigned and would wrap to
        // a huge count. The stream is a temporary, closed at the end of the statement, so the
        // padding is on disk before the program runs.
        std::ofstream(file, std::ios::app)
            << std::string(size - std::filesystem::file_size(file), ' ');
    };
    // The limit itself is still allowed. The second call finds the file at exactly that size and
    // adds a single space, which is enough to turn status 0 into StateFileTooLarge.
    padTo(StandinStateFile::kLongestFile);
    EXPECT_EQ(run({"state-data", "inspect", "--state-dir", state().string()}).status, 0);
    padTo(StandinStateFile::kLongestFile + 1);
    const Finished larger = run({"state-data", "inspect", "--state-dir", state().string()});
    EXPECT_EQ(larger.status, 1);
    EXPECT_EQ(larger.output, "StateFileTooLarge\n");
    EXPECT_EQ(larger.errors, "");
    EXPECT_EQ(std::filesystem::file_size(file), StandinStateFile::kLongestFile + 1);
}

TEST_F(StandinSubcommandsTest, BadSubcommandLinesChangeNothing) {
    // The folder holds a valid stopped host, so a refusal below comes from the line and not from
    // the state.
    createHost();
    const std::string before = contents(state() / "state.json");
    const std::string d = state().string();
    // Among these are options that are missing, repeated, without a value or not taken by the
    // command, and verbs that do not exist. The two retire lines differ only in the grant
    // revision, one with a sign and one with a leading zero.
    const std::vector<std::vector<std::string>> refused = {
        {"end-sessions"},
        {"end-sessions", "--state-dir"},
        {"end-sessions", "--state-dir", "relative"},
        {"end-sessions", "--state-dir", d, "--store-key", "file"},
        {"state-data", "--state-dir", d},
        {"state-data", "wipe", "--state-dir", d},
        {"state-data", "inspect", "--state-dir", d, "--operation-id"},
        {"state-data", "recover", "--state-dir", d, "--confirm-host", "00"},
        {"state-data", "recover", "--state-dir", d, "--confirm-host", "00", "--confirm-host", "00"},
        {"state-data", "recover", "--state-dir", d, "--confirm-host", "", "--public-key", "00"},
        {"erase-everything", "--state-dir", d},
        // Operation ids are 32 lower-case digits, without the hyphens of their uuid.
        {"state-data", "review", "--state-dir", d, "--operation-id", std::string(31, 'a')},
        {"state-data", "review", "--state-dir", d, "--operation-id", std::string(32, 'A')},
        {"state-data", "status", "--state-dir", d, "--operation-id",
         "0123abcd-0123-4567-89ab-0123456789ab"},
        {"state-data", "erase", "--state-dir", d, "--operation-id", std::string(32, 'a'),
         "--confirm-host", "00"},
        {"trust-generation", "prepare", "--state-dir", d, "--operation-id", std::string(32, 'a'),
         "--host", "00", "--public-key", "00", "--reason", "suspectedCompromise"},
        {"trust-generation", "retire", "--state-dir", d, "--operation-id", std::string(32, 'a'),
         "--retirement-id", std::string(32, 'b'), "--review-digest", "00", "--grant-revision",
         "-1"},
        {"trust-generation", "retire", "--state-dir", d, "--operation-id", std::string(32, 'a'),
         "--retirement-id", std::string(32, 'b'), "--review-digest", "00", "--grant-revision",
         "07"},
        {"trust-generation", "status", "--state-dir", d},
        {"trust-generation", "rotate", "--state-dir", d, "--operation-id", std::string(32, 'a')},
    };
    for (const auto& line : refused) {
        // The brackets make an empty argument visible in a failure message, as [].
        std::string shown;
        for (const auto& a : line)
            shown += "[" + a + "]";
        const Finished bad = run(line);
        // Status 2 sets a bad line apart from a refusal by the host, which is 1. A bad line also
        // explains itself on standard error, which the refusals checked above leave empty.
        EXPECT_EQ(bad.status, 2) << shown;
        EXPECT_EQ(bad.output, "InvalidArguments\n") << shown;
        EXPECT_NE(bad.errors.find("pelko-host: "), std::string::npos) << shown;
    }
    EXPECT_EQ(contents(state() / "state.json"), before);
}

} // namespace
} // namespace pelko::standin

namespace pelko::standin {
namespace {

// Every code the erasure service words can be produced on demand, for any verb, with nothing
// done; a padded or late answer keeps its JSON.
TEST(StandinSubcommandHooks, AChosenRefusalPaddingOrDelayReachesTheRunner) {
    TempDir folder("pelko-standin-hooks");
    const std::filesystem::path control = folder.path() / "control";
    // The folder must exist before the first table is written, as opening a file for writing does
    // not create its parent.
    std::filesystem::create_directory(control);
    const std::string d = (folder.path() / "state").string();
    {
        StandinProcess daemon(d, {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        ASSERT_EQ(daemon.terminate(), 0);
    }
    auto run = [&](const std::string& table, const std::vector<std::string>& line) {
        // Opening truncates, so a table replaces the one before it. The temporary stream is closed
        // at the end of this statement, so the program started next reads a complete table.
        std::ofstream(control / "subcommands.json") << table;
        return test_support::runSubcommandProgram(line, folder.path(),
                                                  {"PELKO_STANDIN_CONTROL=" + control.string()});
    };
    const std::string op(32, 'a');
    // Each pair is the command's key in the table, its words joined by a space, and the argument
    // list to run. The checks further down pick entries by index, 0 for inspect and 3 for
    // end-sessions, so the order has to stay. The erase line confirms made-up values of the right
    // length, as the chosen refusal comes before they are compared with the host.
    const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
        {"state-data inspect", {"state-data", "inspect", "--state-dir", d}},
        {"state-data review", {"state-data", "review", "--state-dir", d, "--operation-id", op}},
        {"state-data erase",
         {"state-data", "erase", "--state-dir", d, "--operation-id", op, "--confirm-host", op,
          "--confirm-review", op + op}},
        {"end-sessions", {"end-sessions", "--state-dir", d}},
    };
    const std::string before = contents(std::filesystem::path(d) / "state.json");
    // Twelve codes on four lines make 48 runs. A code is tried even on a command that would have
    // no reason of its own to give it.
    for (const char* code :
         {"HostProcessLeaseChanged", "HostRecoveryRequired", "StateReviewExpired",
          "StateDirectoryChanged", "StateIdentityChanged", "UnrecognizedHostState",
          "UnsafeStateFile", "UnsafeStateDirectory", "StateReviewMissing", "HostAgentsNotDrained",
          "HostAlreadyRunning", "StateErasureBusy"}) {
        for (const auto& [key, line] : lines) {
            const Finished refused = run("{\"" + key + "\": {\"refuse\": \"" + code + "\"}}", line);
            EXPECT_EQ(refused.status, 1) << key << " " << code;
            EXPECT_EQ(refused.output, std::string(code) + "\n") << key << " " << code;
            EXPECT_EQ(refused.errors, "") << key << " " << code;
        }
    }
    // The review and erase runs were among those refused, and they must have left no records
    // behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d) / "erasure-records"));
    EXPECT_EQ(contents(std::filesystem::path(d) / "state.json"), before);
    // One-shot: the entry is gone once used, so the next run answers.
    EXPECT_EQ(run("{\"end-sessions\": {\"refuse\": \"X\"}}", lines[3].second).output, "X\n");
    // Calls the runner directly because run() would write a new table. The control folder is still
    // passed, so the answer shows that the used entry is gone and not merely that nobody looked
    // for it.
    EXPECT_EQ(test_support::runSubcommandProgram(lines[3].second, folder.path(),
                                                 {"PELKO_STANDIN_CONTROL=" + control.string()})
                  .output,
              "{\"ended\":0}\n");

    const Finished padded = run(R"({"state-data inspect": {"pad_to": 16385}})", lines[0].second);
    EXPECT_EQ(padded.status, 0);
    // The size asked for is that of the whole output, not of the padding alone. The parser accepts
    // only white space after the document, so the padding must not break the JSON.
    EXPECT_EQ(padded.output.size(), 16385u);
    EXPECT_EQ(boost::json::parse(padded.output).at("version").as_int64(), 1);

    // A steady clock is unaffected by changes to the system time. Only the lower bound is checked,
    // since starting the program adds a time of its own to the 300 ms.
    const auto started = std::chrono::steady_clock::now();
    const Finished late = run(R"({"end-sessions": {"delay_ms": 300}})", lines[3].second);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(late.output, "{\"ended\":0}\n");
}

} // namespace
} // namespace pelko::standin
