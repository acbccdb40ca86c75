#pragma once

// A scripted trust service for the trust controller's and the host-key panel's tests: answers
// from fields the test sets, every call recorded, a call waiting while `gate` is closed, and
// saved reviews of the shared rotation fixture.

#include "core/async/one_shot.h"
#include "host-installation/key_trust/host_trust_serving.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/service_files/host_service_error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelko::test_support {

using async::Awaitable;

inline HostTrustIntent reviewAt(double createdAt) {
    HostTrustIntent r = test_support::HostTrustFixture().review();
    r.id = Uuid::random();
    r.retirementID = Uuid::random();
    r.createdAt = json::Date{createdAt};
    return r;
}

// `count` reviews, newest first.
inline std::vector<HostTrustIntent> reviews(std::size_t count) {
    std::vector<HostTrustIntent> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(reviewAt(1000.0 - static_cast<double>(i)));
    return out;
}

inline const HostServiceError kTrustRefused = HostServiceError::unavailable(
    "The key operation was not confirmed. Check this saved operation before explicitly "
    "continuing.");

// Answers from fields the test sets; a call waits while `gate` is closed.
class ScriptedTrustService final : public HostTrustServing {
  public:
    std::vector<HostTrustIntent> saved;
    std::optional<HostServiceError> recordsFailure, actionFailure;
    std::shared_ptr<async::OneShot<bool>> gate;
    std::vector<std::string> calls;
    std::vector<std::pair<HostTrustIntent, HostTrustAction>> performed;
    // What a failed or finished action leaves in the journal.
    std::function<void()> afterAction;

    Awaitable<std::vector<HostTrustIntent>> records() override {
        calls.push_back("records");
        if (recordsFailure)
            throw *recordsFailure;
        co_return saved;
    }
    Awaitable<HostTrustIntent> prepare(HostTrustReason reason) override {
        co_await step(reason == HostTrustReason::proactive ? "prepare proactive"
                                                           : "prepare suspected");
        co_return HostTrustIntent{};
    }
    Awaitable<HostTrustIntent> status(HostTrustIntent) override {
        co_await step("status");
        co_return HostTrustIntent{};
    }
    Awaitable<HostTrustIntent> retirementReview(HostTrustIntent) override {
        co_await step("retirement-review");
        co_return HostTrustIntent{};
    }
    Awaitable<HostTrustIntent> perform(HostTrustIntent review, HostTrustAction action) override {
        performed.emplace_back(review, action);
        co_await step("perform " + std::string(rawValue(action)));
        co_return review;
    }
    Awaitable<void> dismiss(HostTrustIntent) override { co_await step("dismiss"); }

  private:
    Awaitable<void> step(std::string name) {
        calls.push_back(name);
        if (gate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        if (afterAction)
            afterAction();
        if (actionFailure)
            throw *actionFailure;
    }
};

} // namespace pelko::test_support
