/*
 * Stands in for the erasure service so that its callers can be tested without a daemon, a journal
 * or an installation. Each operation passes through one private step that logs the call, waits at
 * the gate and then throws the configured failure, so a test can hold a call halfway or make it
 * fail. Arguments worth checking are stored before that step and results are produced after it.
 * The free functions build matching intents, records and inspections.
 */
#pragma once

// A scripted erasure service for the erasure controller's and the erasure box's tests: answers
// from fields the test sets, every call recorded, a call waiting while `gate` is closed, and the
// small records those tests list.

#include "core/async/one_shot.h"
#include "host-installation/erasure/host_data_erasure_serving.h"
#include "host-installation/service_files/host_service_error.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelko::test_support {

using async::Awaitable;
using Phase = HostDataErasureRecord::Phase;

// Each text field is filled with its own digit, so a mix-up between two of them shows in a
// comparison. Equal id and phase give equal records.
inline HostDataErasureRecord recordFor(const Uuid& id, Phase phase) {
    HostDataErasureRecord r;
    r.version = 1;
    r.phase = phase;
    r.fingerprint = std::string(64, 'f');
    r.review.operationId = operationIdText(id);
    r.review.host = std::string(32, '1');
    r.review.publicKey = std::string(64, '2');
    r.review.stateDirectory = "/home/ana/.local/state/pelko";
    r.review.launchGeneration = std::string(32, '3');
    r.review.files = 3;
    r.review.manifestDigest = std::string(64, '4');
    return r;
}

// Draws a new random id at each call, so two intents made with the same arguments are still
// different operations. Pass `std::nullopt` for an intent without a record.
inline HostDataErasureIntent
intentAt(double createdAt, std::optional<Phase> phase = Phase::reviewed, bool attempted = false) {
    HostDataErasureIntent intent(Uuid::random(), "/home/ana/.local/state/pelko",
                                 json::Date{createdAt});
    if (phase)
        intent.record = recordFor(intent.id, *phase);
    intent.attempted = attempted;
    return intent;
}

inline HostDataInspection inspectionOf(bool clean, std::uint64_t sessions = 0) {
    HostDataInspection i;
    i.version = 1;
    i.stateDirectory = "/home/ana/.local/state/pelko";
    i.host = std::string(32, '1');
    i.publicKey = std::string(64, '2');
    i.clean = clean;
    i.counts.sessions = sessions;
    return i;
}

inline const HostServiceError kErasureRefused = HostServiceError::invalid("Refused by the test.");

// Answers from fields the test sets; a call waits while `gate` is closed.
class ScriptedErasureService final : public HostDataErasureServing {
  public:
    // Handed out by `intents` in this order, unsorted; a review that succeeds appends to it.
    std::vector<HostDataErasureIntent> saved;
    // A failure stays in force for every later call of its operation until the test resets it.
    std::optional<HostServiceError> intentsFailure, inspectFailure, reviewFailure, statusFailure,
        confirmFailure, recoverFailure;
    HostDataInspection inspection = inspectionOf(true);
    std::shared_ptr<async::OneShot<bool>> gate;
    std::vector<std::string> calls;
    std::vector<Uuid> reviewed;
    std::vector<std::pair<HostDataErasureIntent, bool>> confirmed;

    Awaitable<std::vector<HostDataErasureIntent>> intents() override {
        co_await step("intents", intentsFailure);
        co_return saved;
    }
    Awaitable<HostDataInspection> inspect() override {
        co_await step("inspect", inspectFailure);
        co_return inspection;
    }
    // The id is kept even if the review fails, but `saved` grows only after the step has passed.
    Awaitable<HostDataErasureIntent> review(Uuid id) override {
        reviewed.push_back(id);
        co_await step("review", reviewFailure);
        saved.push_back(HostDataErasureIntent(id, "/s", json::Date{1e9}));
        co_return saved.back();
    }
    Awaitable<HostDataErasureIntent> status(Uuid) override {
        co_await step("status", statusFailure);
        co_return HostDataErasureIntent{};
    }
    // Records the request before waiting or failing. `saved` is left alone, so a later read of the
    // list still shows the old phase.
    Awaitable<HostDataErasureIntent> confirm(Uuid id, HostDataErasureRecord record,
                                             bool resume) override {
        HostDataErasureIntent asked(id, "", json::Date{});
        asked.record = std::move(record);
        confirmed.emplace_back(asked, resume);
        co_await step("confirm", confirmFailure);
        co_return asked;
    }
    Awaitable<void> recover(HostDataInspection) override {
        co_await step("recover", recoverFailure);
    }

  private:
    // The name is logged first, so a held or failing call still counts as made. `failure` refers
    // to the member and is read after the wait, so a test can set it while the call is held.
    Awaitable<void> step(std::string name, const std::optional<HostServiceError>& failure) {
        calls.push_back(name);
        if (gate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        if (failure)
            throw *failure;
    }
};

} // namespace pelko::test_support
