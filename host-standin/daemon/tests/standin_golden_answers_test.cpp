// The golden answers other tests script their runners with: each meets the rules its readers
// apply, and the program's live answers keep their shape. PELKO_WRITE_GOLDEN=1 writes the live
// answers as the new golden files.

#include "core/base/testing/temp_dir.h"
#include "core/base/uuid.h"
#include "core/bytes/byte_helpers.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-standin/daemon/standin_state.h"
#include "host-standin/daemon/testing/standin_golden_answers.h"
#include "host-standin/daemon/testing/standin_process.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sodium.h>

namespace pelko::standin {
namespace {

using test_support::Finished;
using test_support::StandinGolden;
using test_support::standinGoldenAnswer;
using test_support::StandinProcess;
namespace fs = std::filesystem;

// Checks the stored answers from two sides. The first test feeds them to the readers and
// validators that consume such answers, carrying the host and the trust status from one answer to
// the next so that the set must agree with itself. The second takes one real host through the same
// commands and compares the form of each answer, or rewrites the files when asked. These names are
// both the stems of the golden files and the keys under which liveAnswers stores its results, so a
// new verb needs an entry here, a step there and a file.
const std::vector<std::string> kVerbs = {"end-sessions",
                                         "state-data-inspect",
                                         "state-data-recover",
                                         "state-data-review",
                                         "state-data-status",
                                         "state-data-erase",
                                         "trust-generation-prepare",
                                         "trust-generation-status",
                                         "trust-generation-publish",
                                         "trust-generation-retirement-review",
                                         "trust-generation-retire",
                                         "trust-generation-abandon",
                                         "fresh-host-prepare",
                                         "fresh-host-status"};

boost::json::value golden(const std::string& name) {
    return boost::json::parse(standinGoldenAnswer(name));
}

Uuid uuidOf(std::string_view digits) {
    // The golden ids are plain digits, while Uuid::parse is given the dashed form. Each position
    // counts the dashes already put in, so the order must ascend: 8, then 8+1+4 = 13, then 18 and
    // 23, which splits 32 digits into 8-4-4-4-12.
    std::string text(digits);
    for (std::size_t at : {8u, 13u, 18u, 23u})
        text.insert(at, "-");
    return Uuid::parse(text).value();
}

// The keys at every level and the kind of every value, so two answers compare by their form.
std::string shapeOf(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::object: {
        // The map sorts the members by key, so two answers that differ only in member order have
        // the same form.
        std::map<std::string, std::string> members;
        for (const auto& [key, value] : v.as_object())
            members[std::string(key)] = shapeOf(value);
        // For example, {"ended": 0} becomes "{ended:number,}".
        std::string out = "{";
        for (const auto& [key, shape] : members)
            out += key + ":" + shape + ",";
        return out + "}";
    }
    case boost::json::kind::array:
        // The first element speaks for the whole array. An empty array gives "[]", which does not
        // match a filled one, so the live run has to produce entries wherever the golden answer
        // has them.
        return "[" + (v.as_array().empty() ? std::string() : shapeOf(v.as_array().front())) + "]";
    case boost::json::kind::string:
        return "text";
    case boost::json::kind::bool_:
        return "bool";
    case boost::json::kind::null:
        return "null";
    // Signed, unsigned and floating values fall together here, because the parser picks the kind
    // by size and an inode or a revision may land in either integer kind.
    default:
        return "number";
    }
}

// Builds the saved review that trust answers are validated against. Its status is left unset, as
// before the first prepare; the caller stores each accepted status in it. The reason matches the
// one that liveAnswers passes to prepare.
HostTrustIntent trustReview(std::string_view operation) {
    HostTrustIntent review;
    review.id = uuidOf(operation);
    review.retirementID = uuidOf(StandinGolden::trustRetirement);
    review.inspection = HostDataInspection::fromDaemonJSON(golden("state-data-inspect"));
    review.reason = HostTrustReason::proactive;
    return review;
}

TEST(StandinGoldenAnswers, EachMeetsTheRulesOfItsReader) {
    EXPECT_EQ(golden("end-sessions"), (boost::json::object{{"ended", 0}}));

    // Read first because the recovery, erasure and fresh-host answers below must all name this
    // same host.
    const auto inspection = HostDataInspection::fromDaemonJSON(golden("state-data-inspect"));
    EXPECT_EQ(inspection.version, 1);
    EXPECT_EQ(inspection.stateDirectory, StandinGolden::stateDirectory);
    EXPECT_TRUE(isLowercaseHex(inspection.host, 16));
    EXPECT_TRUE(isLowercaseHex(inspection.publicKey, 32));
    EXPECT_TRUE(inspection.clean);
    EXPECT_EQ(golden("state-data-recover"),
              (boost::json::object{{"recovered", true}, {"host", inspection.host}}));

    const Uuid erasure = uuidOf(StandinGolden::erasureOperation);
    using Phase = HostDataErasureRecord::Phase;
    std::optional<HostDataErasureRecord> reviewed;
    // Review, status and erase show one erasure at three moments, so the phase moves on while the
    // review inside the record must stay the same.
    for (const auto& [name, phase] : {std::pair{"state-data-review", Phase::reviewed},
                                      std::pair{"state-data-status", Phase::erasing},
                                      std::pair{"state-data-erase", Phase::complete}}) {
        const auto record = HostDataErasureRecord::optionalFromDaemonJSON(golden(name));
        ASSERT_TRUE(record.has_value()) << name;
        EXPECT_NO_THROW(validate(*record, erasure, StandinGolden::stateDirectory)) << name;
        EXPECT_EQ(record->phase, phase) << name;
        EXPECT_EQ(record->review.host, inspection.host) << name;
        if (reviewed) {
            EXPECT_EQ(record->review, reviewed->review) << name;
        }
        // Each record is compared with the one before it; the first has nothing to be compared
        // with.
        reviewed = record;
    }

    // The rotation: every status checked against the saved review as the service checks it.
    HostTrustIntent review = trustReview(StandinGolden::trustOperation);
    // The order matters: prepare is validated against a review without a status, then status
    // against the one from prepare, and publish against the one from status.
    for (const char* name :
         {"trust-generation-prepare", "trust-generation-status", "trust-generation-publish"}) {
        const auto status = HostTrustStatus::fromDaemonJSON(golden(name));
        EXPECT_NO_THROW(status.validate(review)) << name;
        // The abandoned operation was prepared first and used ordinal 1, as checked further down,
        // so this rotation has 2.
        EXPECT_EQ(status.record.ordinal, 2) << name;
        review.status = status;
    }
    EXPECT_EQ(review.status->recovery, "available");
    // After the loop the review holds the publish status. Its context is decoded and the digest
    // worked out again from those bytes, so a golden file edited in only one of the two members
    // fails.
    const Bytes record = coreBase64URLDecode(*review.status->context).value();
    const CoreTrustContext context = CoreTrustContext::fromCanonical(record);
    EXPECT_EQ(coreHexString(context.digest), review.status->contextDigest);
    const auto retirement =
        HostTrustRetirementReview::fromDaemonJSON(golden("trust-generation-retirement-review"));
    EXPECT_NO_THROW(retirement.validate(review));
    // Must stop the test when the grants are missing, since the next line dereferences them.
    ASSERT_TRUE(retirement.grants.has_value());
    EXPECT_EQ(retirement.grants->size(), retirement.devices);
    const auto retired = HostTrustStatus::fromDaemonJSON(golden("trust-generation-retire"));
    EXPECT_NO_THROW(retired.validate(review));
    EXPECT_EQ(retired.recovery, "retired");
    EXPECT_FALSE(retired.active);
    const auto abandoned = HostTrustStatus::fromDaemonJSON(golden("trust-generation-abandon"));
    // Another operation, so it gets its own review with its own id and no earlier status.
    EXPECT_NO_THROW(abandoned.validate(trustReview(StandinGolden::abandonedOperation)));
    EXPECT_EQ(abandoned.record.phase, "abandoned");
    EXPECT_EQ(abandoned.record.ordinal, 1);

    const boost::json::object fresh = golden("fresh-host-prepare").as_object();
    EXPECT_EQ(fresh.at("phase").as_string(), "complete");
    EXPECT_EQ(fresh.at("state_directory").as_string(),
              std::string(StandinGolden::stateParent) + "/r-" +
                  std::string(StandinGolden::freshOperation));
    EXPECT_EQ(fresh.at("original_host").as_string(), inspection.host);
    EXPECT_TRUE(isLowercaseHex(std::string(fresh.at("host").as_string()), 16));
    EXPECT_TRUE(isLowercaseHex(std::string(fresh.at("public_key").as_string()), 32));
    EXPECT_NE(fresh.at("host").as_string(), inspection.host);
    EXPECT_TRUE(fresh.contains("directory_device") && fresh.contains("directory_inode"));
    // A second operation stopped midway, so that readers also have an answer that carries no
    // identity yet.
    const boost::json::object held = golden("fresh-host-status").as_object();
    EXPECT_EQ(held.at("phase").as_string(), "preparing");
    EXPECT_EQ(held.at("operation_id").as_string(), StandinGolden::heldFreshOperation);
    EXPECT_FALSE(held.contains("host"));
}

// One host taken through every verb with the golden ids; the answers by verb.
std::map<std::string, std::string> liveAnswers(const fs::path& parent, const fs::path& scratch) {
    const fs::path state = parent / "host", control = parent / "control";
    fs::create_directory(control);
    std::map<std::string, std::string> answers;
    // Runs one command and returns its parsed answer. With a name, the command must succeed and
    // its text is kept for comparison; an empty name marks a step that only prepares the next one,
    // whose exit status is not checked.
    auto program = [&](const std::string& name, std::vector<std::string> line) {
        const Finished done = test_support::runSubcommandProgram(
            line, scratch, {"PELKO_STANDIN_CONTROL=" + control.string()});
        if (!name.empty()) {
            EXPECT_EQ(done.status, 0) << name << ": " << done.output;
            answers[name] = done.output;
        }
        // Empty text is not valid JSON and would make parse throw, so it is read as null.
        return boost::json::parse(done.output.empty() ? "null" : done.output);
    };
    auto hook = [&](const std::string& table) {
        std::ofstream(control / "subcommands.json") << table;
    };
    const std::string d = state.string();
    {
        // SIGKILL gives the daemon no chance to shut down in order, which leaves the state that
        // recover is meant for. The wait and the end of the block make sure the process is gone
        // before the state file is edited.
        StandinProcess daemon(state, {"--store-key", "file"});
        EXPECT_TRUE(daemon.waitReady());
        ::kill(daemon.pid(), SIGKILL);
        daemon.wait();
    }
    {
        // Enters an approved device straight into the state file, so that the later review and
        // retirement have a grant to deal with. The device must carry the host's own id. The block
        // ends before any subcommand opens the same folder.
        StandinStateFile file(state / "state.json");
        StandinState s = file.loadOrCreate();
        CoreDeviceWire device;
        device.host = coreHexString(s.host.data(), s.host.size());
        device.device = std::string(64, 'a');
        device.state = CoreDeviceStatus::State::approved;
        device.permission = device.ceiling = CoreDevicePermission::control;
        device.name = "Ana's phone";
        device.enrollmentCommandID = "2f1e0c3a-9b5d-4e27-8a61-3c0d5b7e9f12";
        s.devices.push_back(device);
        file.save(s);
    }
    program("end-sessions", {"end-sessions", "--state-dir", d});
    // Not kept as an answer, because the golden inspection is the clean one taken after recovery.
    // It is needed here for the host and key that recover asks to have confirmed.
    const auto unclean = program("", {"state-data", "inspect", "--state-dir", d}).as_object();
    const std::string host(unclean.at("host").as_string());
    const std::string key(unclean.at("public_key").as_string());
    program("state-data-recover", {"state-data", "recover", "--state-dir", d, "--confirm-host",
                                   host, "--public-key", key});
    program("state-data-inspect", {"state-data", "inspect", "--state-dir", d});

    const std::string abandoned(StandinGolden::abandonedOperation);
    const std::string trust(StandinGolden::trustOperation);
    auto trustLine = [&](const std::string& verb, const std::string& operation,
                         std::vector<std::string> own) {
        std::vector<std::string> line{"trust-generation", verb,     "--state-dir", d,
                                      "--operation-id",   operation};
        line.insert(line.end(), own.begin(), own.end());
        return line;
    };
    const std::vector<std::string> identity = {"--host", host,       "--public-key",
                                               key,      "--reason", "proactive"};
    // Holds the first prepare, so that there is an unfinished operation to abandon. The table
    // stays in place, but its entry has no "keep", and the second prepare must answer in full with
    // a context_digest.
    hook(R"({"trust-generation prepare": {"hold": true}})");
    program("", trustLine("prepare", abandoned, identity));
    program("trust-generation-abandon", trustLine("abandon", abandoned, {}));
    // Publish must be given the digest of exactly what was prepared, so this answer is held on to.
    const auto prepared =
        program("trust-generation-prepare", trustLine("prepare", trust, identity));
    program("trust-generation-status", trustLine("status", trust, {}));
    program("trust-generation-publish",
            trustLine("publish", trust,
                      {"--review-digest", std::string(prepared.at("context_digest").as_string())}));
    const auto inventory =
        program("trust-generation-retirement-review", trustLine("retirement-review", trust, {}));
    // Retire repeats the digest and grant revision of the review just read. This --review-digest
    // is the inventory_digest, while the one for publish was the context_digest. The revision goes
    // through to_number because a small value is parsed as signed and as_uint64 would throw.
    program("trust-generation-retire",
            trustLine("retire", trust,
                      {"--retirement-id", std::string(StandinGolden::trustRetirement),
                       "--review-digest", std::string(inventory.at("inventory_digest").as_string()),
                       "--grant-revision",
                       std::to_string(inventory.at("grant_revision").to_number<std::uint64_t>())}));

    auto freshLine = [&](const std::string& verb, std::string_view operation) {
        std::vector<std::string> line{
            "fresh-host",     verb,
            "--state-dir",    (parent / ("r-" + std::string(operation))).string(),
            "--operation-id", std::string(operation)};
        // Only prepare names the key store and the original; status finds the creation by folder
        // and operation id.
        if (verb == "prepare")
            line.insert(line.end(), {"--store-key", "file", "--original-host", host,
                                     "--original-public-key", key});
        return line;
    };
    program("fresh-host-prepare", freshLine("prepare", StandinGolden::freshOperation));
    // Set only after the finished creation above, which must not be held. Status is held too,
    // since otherwise it would complete the creation and answer "complete" instead of "preparing".
    hook(R"({"fresh-host prepare": {"hold": true}, "fresh-host status": {"hold": true}})");
    program("", freshLine("prepare", StandinGolden::heldFreshOperation));
    program("fresh-host-status", freshLine("status", StandinGolden::heldFreshOperation));

    // Erasure comes last because the steps before it need the host's data.
    const std::string erasure(StandinGolden::erasureOperation);
    const auto reviewed = program(
        "state-data-review", {"state-data", "review", "--state-dir", d, "--operation-id", erasure});
    const std::vector<std::string> erase = {
        "state-data",       "erase",
        "--state-dir",      d,
        "--operation-id",   erasure,
        "--confirm-host",   host,
        "--confirm-review", std::string(reviewed.at("fingerprint").as_string())};
    // Stops the first erase partway, so that status can report the erasing phase. The same command
    // is then run again and finishes, which gives the complete answer.
    hook(R"({"state-data erase": {"stop_after": 1}})");
    program("", erase);
    program("state-data-status",
            {"state-data", "status", "--state-dir", d, "--operation-id", erasure});
    program("state-data-erase", erase);
    return answers;
}

TEST(StandinGoldenAnswers, TheProgramAnswersInTheirForm) {
    test_support::TempDir folder("pelko-standin-golden");
    test_support::TempDir scratch("pelko-standin-golden-io");
    // The program's answers may hold resolved paths, so the text to be replaced must be resolved
    // as well.
    const fs::path parent = fs::canonical(folder.path());
    std::map<std::string, std::string> answers = liveAnswers(parent, scratch.path());
    ASSERT_EQ(answers.size(), kVerbs.size());
    // Puts the fixed parent in place of the temporary one, so that written files do not change
    // from run to run. The comparison of forms ignores text values and does not depend on it. The
    // fixed parent must not contain the temporary path, or the loop would not end.
    for (auto& [name, text] : answers)
        for (std::size_t at; (at = text.find(parent.string())) != std::string::npos;)
            text.replace(at, parent.string().size(), StandinGolden::stateParent);

    // The variable only has to be set; even an empty value writes the files. The skip leaves the
    // test, so the answers are not compared with files just made from them.
    if (std::getenv("PELKO_WRITE_GOLDEN") != nullptr) {
        for (const auto& [name, text] : answers)
            std::ofstream(test_support::standinGoldenFolder() / (name + ".json")) << text;
        GTEST_SKIP() << "golden answers written";
    }
    for (const std::string& name : kVerbs) {
        const std::string expected = standinGoldenAnswer(name);
        EXPECT_EQ(shapeOf(boost::json::parse(answers.at(name))),
                  shapeOf(boost::json::parse(expected)))
            << name;
        // Parsing ignores a closing line break, so it is checked on the raw text.
        EXPECT_TRUE(answers.at(name).ends_with("\n")) << name;
    }
}

} // namespace
} // namespace pelko::standin
