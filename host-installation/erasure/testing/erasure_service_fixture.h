/*
 * Pairs the two halves of a scripted talk with the daemon: the command lines the erasure service
 * is expected to send, and the JSON answers to register for them. SetUp installs the host through
 * the manager over `runner_`; a test then scripts answers on that same runner, makes a service
 * over it and compares the lines it saw. Lines and answers draw on one set of identity constants
 * and on one spelling of the state folder, so a change to either side has to be matched on the
 * other. The record builder is a free function, usable without the fixture.
 */
#pragma once

// An installed, stopped host for erasure service tests: the manager's private installation
// (Linux, systemd scripted as "not loaded"), a scripted runner for the daemon's `state-data`
// commands, and the daemon's answers in its own form (snake_case keys, one compact JSON document
// and a line break, as the stand-in daemon prints them).

#include "core/json/json_writer.h"
#include "host-installation/erasure/host_data_erasure_service.h"
#include "host-installation/service_manager/testing/manager_fixture.h"

#include <boost/json/object.hpp>

namespace pelko::test_support {

// The daemon's record of operation `id` in its own form, with the fixture's identity.
inline constexpr std::string_view kDaemonHost = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kDaemonPublicKey =
    "89abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567";
inline constexpr std::string_view kDaemonFingerprint =
    "f00df00df00df00df00df00df00df00df00df00df00df00df00df00df00df00d";

inline boost::json::object daemonCounts() {
    return {{"sessions", 0},
            {"receipts", 3},
            {"unresolved_receipts", 0},
            {"paired_devices", 1},
            {"attachments", 0}};
}

// Only the id, the phase and the folder vary. Moving one operation from "reviewed" to "complete"
// therefore keeps its fingerprint, its host and its counts, and an erase line built for the first
// record still fits the second.
inline boost::json::object daemonRecord(const Uuid& id, std::string_view phase,
                                        std::string_view stateDirectory) {
    const boost::json::object review{{"operation_id", operationIdText(id)},
                                     {"host", kDaemonHost},
                                     {"public_key", kDaemonPublicKey},
                                     {"state_directory", stateDirectory},
                                     {"directory_device", 2049},
                                     {"directory_inode", 131073},
                                     {"launch_generation", "00112233445566778899aabbccddeeff"},
                                     {"counts", daemonCounts()},
                                     {"files", 4},
                                     {"bytes", 8192},
                                     {"manifest_digest", std::string(64, 'c')},
                                     {"retained_workspaces", nullptr}};
    return {
        {"version", 1}, {"phase", phase}, {"fingerprint", kDaemonFingerprint}, {"review", review}};
}

class ErasureServiceFixture : public ManagerFixture {
  protected:
    static constexpr std::string_view kHost = kDaemonHost;
    static constexpr std::string_view kPublicKey = kDaemonPublicKey;
    static constexpr std::string_view kFingerprint = kDaemonFingerprint;

    // The runner needs its answer for the systemd query before the install runs. The recorded
    // calls are cleared last, so that a test sees only what it caused itself. `installedState` is
    // virtual and SetUp runs after construction, so a derived fixture's override takes effect
    // here.
    void SetUp() override {
        runner_->answer(systemdShow(), notFound());
        auto installing = request(false);
        installing.stateDirectory = installedState();
        await(manager(config(), runner_)->install(installing));
        runner_->clearCalls();
    }
    // The state folder the host is installed with.
    virtual fs::path installedState() const { return stateDirectory(); }

    HostServiceConfiguration config() const { return configuration(HostServicePlatform::linux); }
    std::shared_ptr<HostDataErasureService>
    service(async::Clock& clock = async::SystemClock::shared()) {
        return HostDataErasureService::make(config(), runner_, engine_.executor(),
                                            engine_.blockingExecutor(), clock);
    }
    // Opened on the installation's own journal folder at each call, so a test can reach the
    // journal without going through a service.
    HostDataErasureJournal journal() const {
        return HostDataErasureJournal(installDirectory() / HostDataErasureJournal::kFolderName);
    }

    // The state folder as the daemon and the service name it: its parent resolved.
    std::string stateText() const {
        // Only the parent is resolved because `fs::canonical` throws for a missing path, and the
        // state folder itself may be absent. If /tmp/a links to /data, /tmp/a/state becomes
        // /data/state; a state folder that is itself a link keeps its own name.
        return (fs::canonical(stateDirectory().parent_path()) / stateDirectory().filename())
            .string();
    }

    // The host seen by the service manager.
    void hostRuns(bool running) {
        // Scripts the same query line as SetUp. No process is started or stopped.
        runner_->answer(systemdShow(),
                        running ? shown(config().definitionURL(), "active") : notFound());
    }
    void updateStaged() const { writeText(installDirectory() / "update.json", "{}"); }

    // Puts the executable at index 0, `state-data` at 1 and the verb at 2; `daemonCalls` relies on
    // index 1.
    std::vector<std::string> daemon(std::vector<std::string> arguments) const {
        std::vector<std::string> line{config().executableURL().string(), "state-data"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }
    // Uses the folder as configured, while the other lines use the resolved `stateText`. The two
    // differ when a parent folder is a link, so they can't be swapped.
    std::vector<std::string> inspectLine() const {
        return daemon({"inspect", "--state-dir", stateDirectory().string()});
    }
    std::vector<std::string> reviewLine(const Uuid& id) const {
        return daemon(
            {"review", "--state-dir", stateText(), "--operation-id", operationIdText(id)});
    }
    std::vector<std::string> statusLine(const Uuid& id) const {
        return daemon(
            {"status", "--state-dir", stateText(), "--operation-id", operationIdText(id)});
    }
    // Confirms with the fingerprint that `daemonRecord` puts in each record, so the line fits the
    // records made by `recordAnswer`.
    std::vector<std::string> eraseLine(const Uuid& id) const {
        return daemon({"erase", "--state-dir", stateText(), "--operation-id", operationIdText(id),
                       "--confirm-host", std::string(kHost), "--confirm-review",
                       std::string(kFingerprint)});
    }
    // Carries the host's identity and no operation id, as a recovery belongs to no reviewed
    // operation.
    std::vector<std::string> recoverLine() const {
        return daemon({"recover", "--state-dir", stateText(), "--confirm-host", std::string(kHost),
                       "--public-key", std::string(kPublicKey)});
    }
    // Only the daemon's commands the runner saw, in order.
    std::vector<std::vector<std::string>> daemonCalls() const {
        // The size is checked before index 1 is read, since a recorded line may be shorter.
        std::vector<std::vector<std::string>> found;
        for (auto& call : runner_->calls())
            if (call.size() > 1 && call[1] == "state-data")
                found.push_back(call);
        return found;
    }

    static HostServiceCommandResult ok(const boost::json::value& answer) {
        return {0, json::write(answer) + "\n"};
    }
    // The counts stay the same when `clean` is false; the flag is all that changes.
    boost::json::object inspectAnswer(bool clean = true) const {
        return {{"version", 1},   {"state_directory", stateText()},
                {"host", kHost},  {"public_key", kPublicKey},
                {"clean", clean}, {"counts", counts()}};
    }
    static boost::json::object counts() { return daemonCounts(); }
    boost::json::object recordAnswer(const Uuid& id, std::string_view phase) const {
        return daemonRecord(id, phase, stateText());
    }
    // Goes through the parser for daemon JSON, so an expected record is built from the same text
    // as the scripted answer.
    HostDataErasureRecord record(const Uuid& id, std::string_view phase) const {
        return HostDataErasureRecord::fromDaemonJSON(recordAnswer(id, phase));
    }

    // An intent reviewed by the daemon, as `review` leaves it.
    HostDataErasureIntent reviewed(std::shared_ptr<HostDataErasureService> erasure) {
        // The id is drawn first because the answer is registered for the exact line that contains
        // it, and that must happen before the review is asked for.
        const Uuid id = Uuid::random();
        runner_->answer(reviewLine(id), ok(recordAnswer(id, "reviewed")));
        return await(erasure->review(id));
    }

    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
};

} // namespace pelko::test_support
