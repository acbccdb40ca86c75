#pragma once

// An installed, stopped original host for replacement service tests: the erasure service tests'
// installation and scripted runner (its `state-data inspect` answered clean), a replacement
// service on a virtual clock, the exact fresh-host command lines and answers, the scripted
// systemd of the replacement's own unit, and a scripted host on the replacement's socket.

#include "core-client/local_client/testing/fake_host.h"
#include "core/async/clock.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/erasure/testing/erasure_service_fixture.h"
#include "host-installation/replacement/host_replacement_service.h"

#include <chrono>
#include <future>
#include <thread>

namespace pelko::test_support {

class ReplacementServiceFixture : public ErasureServiceFixture {
  protected:
    static constexpr std::string_view kDefaultRelay = "https://default-relay.example";
    // The fresh host's identity: the scripted host's, and a key of its own.
    static std::string freshHost() { return FakeHost::hostIdentity(); }
    static std::string freshPublicKey() { return std::string(64, 'e'); }

    void SetUp() override {
        ErasureServiceFixture::SetUp();
        runner_->answer(inspectLine(), ok(inspectAnswer()));
    }

    std::shared_ptr<HostReplacementService> replacementService() {
        return HostReplacementService::make(
            config(), runner_, engine_.executor(), engine_.blockingExecutor(),
            {.defaultRelay = std::string(kDefaultRelay), .clock = &clock_});
    }
    HostReplacementJournal replacementJournal() const {
        return HostReplacementJournal(installDirectory() / HostReplacementJournal::kFolderName);
    }
    HostReplacementRecord saved(const HostReplacementRecord& record) const {
        return replacementJournal().get(record.id);
    }

    // The fresh-host command lines, written out in full.
    std::vector<std::string> freshLine(const HostReplacementRecord& r, const std::string& verb,
                                       const std::string& storeKey = "os") const {
        std::vector<std::string> line{config().executableURL().string(),
                                      "fresh-host",
                                      verb,
                                      "--state-dir",
                                      r.replacementState,
                                      "--operation-id",
                                      operationIdText(r.id)};
        if (verb == "prepare")
            line.insert(line.end(), {"--store-key", storeKey, "--original-host", std::string(kHost),
                                     "--original-public-key", std::string(kPublicKey)});
        return line;
    }
    boost::json::object freshAnswer(const HostReplacementRecord& r, bool complete) const {
        boost::json::object answer{{"version", 1},
                                   {"operation_id", operationIdText(r.id)},
                                   {"state_directory", r.replacementState},
                                   {"original_host", kHost},
                                   {"original_public_key", kPublicKey},
                                   {"phase", complete ? "complete" : "preparing"}};
        if (complete) {
            answer["directory_device"] = 2049;
            answer["directory_inode"] = 262145;
            answer["host"] = freshHost();
            answer["public_key"] = freshPublicKey();
        }
        return answer;
    }
    std::vector<std::vector<std::string>> freshCalls() const {
        std::vector<std::vector<std::string>> found;
        for (auto& call : runner_->calls())
            if (call.size() > 1 && call[1] == "fresh-host")
                found.push_back(call);
        return found;
    }

    // The replacement's own unit as the scripted systemd sees it.
    static std::vector<std::string> replacementShow(const HostReplacementRecord& r) {
        return {"/usr/bin/systemctl", "--user", "show",
                "--property=LoadState,FragmentPath,ActiveState", r.replacementName + ".service"};
    }
    std::string replacementDefinition(const HostReplacementRecord& r) const {
        return (configurationDirectory() / (r.replacementName + ".service")).string();
    }
    // The replacement's unit unknown to systemd until enabled; the starts succeed. (The snapshot
    // a start returns is not used, so "not found" may stand for every look.)
    void replacementSystemd(const HostReplacementRecord& r) {
        runner_->answer({"/usr/bin/systemctl", "--user", "daemon-reload"}, {0, ""});
        runner_->answer(
            {"/usr/bin/systemctl", "--user", "enable", "--now", replacementDefinition(r)}, {0, ""});
        runner_->answer(replacementShow(r), notFound());
    }
    std::vector<std::string> enableLine(const HostReplacementRecord& r) const {
        return {"/usr/bin/systemctl", "--user", "enable", "--now", replacementDefinition(r)};
    }
    // The replacement's install and state folders, as the daemon and the install make them.
    static void replacementFolders(const HostReplacementRecord& r) {
        for (const fs::path folder : {r.replacementInstallation, r.replacementState}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0700));
        }
    }
    // The scripted host answering on the replacement's socket (a link to its listener).
    void hostAnswers(const HostReplacementRecord& r, std::string publicKey = freshPublicKey()) {
        host_.on("host.identity", [publicKey](const FakeHost::Request& request) {
            return FakeHost::ok(request, {{"host", freshHost()}, {"host_public_key", publicKey}});
        });
        replacementFolders(r);
        fs::create_symlink(host_.path(), fs::path(r.replacementState) / "host.sock");
    }

    // Awaits `operation` while moving the virtual clock on past each pause of the verification;
    // `beforePause(n)` runs before the n-th pause ends. Returns the number of pauses.
    template <class T>
    int awaitPaced(async::Awaitable<T> operation, const std::function<void(int)>& beforePause,
                   std::optional<T>& result) {
        auto future = boost::asio::co_spawn(engine_.executor(), std::move(operation),
                                            boost::asio::use_future);
        int pauses = 0;
        using namespace std::chrono_literals;
        while (future.wait_for(1ms) != std::future_status::ready) {
            if (clock_.sleeperCount() == 0)
                continue;
            beforePause(++pauses);
            clock_.advance(HostReplacementService::kVerifyPause);
        }
        result = future.get();
        return pauses;
    }

    // A record prepared through the service.
    HostReplacementRecord prepared(const std::shared_ptr<HostReplacementService>& service) {
        return await(service->prepare());
    }
    // `record` moved forward in the journal to `phase`, a complete fresh identity added on the
    // way, without running any step.
    HostReplacementRecord moveTo(HostReplacementRecord record, HostReplacementRecord::Phase phase) {
        using Phase = HostReplacementRecord::Phase;
        auto journal = replacementJournal();
        auto move = [&](Phase next) {
            auto moved = record;
            moved.phase = next;
            if (next == Phase::installing)
                moved.creation =
                    HostFreshCreation::fromDaemonJSON(freshAnswer(record, /*complete=*/true));
            journal.update(moved, record);
            record = moved;
        };
        if (phase == Phase::dismissed) {
            move(Phase::dismissed);
            return record;
        }
        for (Phase next : {Phase::creating, Phase::installing, Phase::starting, Phase::ready})
            if (next > record.phase && next <= phase)
                move(next);
        return record;
    }
    HostReplacementRecord advancedTo(const std::shared_ptr<HostReplacementService>& service,
                                     HostReplacementRecord::Phase phase) {
        return moveTo(prepared(service), phase);
    }

    async::VirtualClock clock_;
    FakeHost host_;
};

} // namespace pelko::test_support
