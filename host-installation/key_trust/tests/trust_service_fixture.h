#pragma once

// An installed, stopped host for trust service tests: the erasure service tests' installation
// and scripted runner, the stopped-host inspection the trust service prepares from, the exact
// command lines of the daemon's `trust-generation` verbs, and its readouts for one rotation.

#include "host-installation/erasure/testing/erasure_service_fixture.h"
#include "host-installation/key_trust/host_trust_service.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"

namespace pelko::test_support {

class TrustServiceFixture : public ErasureServiceFixture {
  protected:
    void SetUp() override {
        ErasureServiceFixture::SetUp();
        trust_.stateDirectory = stateText();
    }

    std::shared_ptr<HostTrustService>
    trustService(async::Clock& clock = async::SystemClock::shared()) {
        return HostTrustService::make(config(), runner_, engine_.executor(),
                                      engine_.blockingExecutor(), clock);
    }
    HostTrustJournal trustJournal() const {
        return HostTrustJournal(installDirectory() / HostTrustJournal::kFolderName);
    }
    HostTrustIntent saved(const HostTrustIntent& review) const {
        auto journal = trustJournal();
        return journal.get(review.id);
    }

    // `state-data inspect` of the host whose key the rotation replaces.
    boost::json::object trustInspection() const {
        return {{"version", 1},          {"state_directory", stateText()},
                {"host", trust_.host()}, {"public_key", trust_.publicKey()},
                {"clean", true},         {"counts", counts()}};
    }

    // A review prepared through the service; the fixture's readouts then belong to it.
    HostTrustIntent prepared(const std::shared_ptr<HostTrustService>& service) {
        runner_->answer(inspectLine(), ok(trustInspection()));
        HostTrustIntent review = await(service->prepare(HostTrustReason::proactive));
        trust_.reviewId = review.id;
        return review;
    }

    std::vector<std::string> trustLine(const std::string& verb, const HostTrustIntent& review,
                                       std::vector<std::string> extra = {}) const {
        std::vector<std::string> line{config().executableURL().string(),
                                      "trust-generation",
                                      verb,
                                      "--state-dir",
                                      stateText(),
                                      "--operation-id",
                                      operationIdText(review.id)};
        line.insert(line.end(), extra.begin(), extra.end());
        return line;
    }
    std::vector<std::string> prepareLine(const HostTrustIntent& review) const {
        return trustLine(
            "prepare", review,
            {"--host", trust_.host(), "--public-key", trust_.publicKey(), "--reason", "proactive"});
    }
    std::vector<std::string> publishLine(const HostTrustIntent& review) const {
        return trustLine("publish", review, {"--review-digest", trust_.contextDigest()});
    }
    std::vector<std::string> retireLine(const HostTrustIntent& review) const {
        return trustLine("retire", review,
                         {"--retirement-id", operationIdText(review.retirementID),
                          "--review-digest", test_support::HostTrustFixture::hex(32, 0xAB),
                          "--grant-revision", "7"});
    }
    // Only the daemon's trust commands the runner saw, in order.
    std::vector<std::vector<std::string>> trustCalls() const {
        std::vector<std::vector<std::string>> found;
        for (auto& call : runner_->calls())
            if (call.size() > 1 && call[1] == "trust-generation")
                found.push_back(call);
        return found;
    }

    test_support::HostTrustFixture trust_;
};

} // namespace pelko::test_support
