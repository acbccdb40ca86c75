#pragma once

// A replacement service for tests that answers from fields the test sets, records every call and
// the records it was given, and holds each action while its gate is closed.
//
//   auto service = std::make_shared<test_support::ScriptedReplacementService>();
//   service->saved = test_support::replacementRecords(9);
//   HostReplacementController controller(service);

#include "core/async/one_shot.h"
#include "host-installation/replacement/host_replacement_serving.h"
#include "host-installation/replacement_records/testing/host_replacement_fixtures.h"
#include "host-installation/service_files/host_service_error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko::test_support {

inline HostReplacementRecord
replacementRecordAt(double createdAt,
                    HostReplacementRecord::Phase phase = HostReplacementRecord::Phase::reviewed) {
    HostReplacementRecord r = HostReplacementFixture().record();
    r.id = Uuid::random();
    r.createdAt = json::Date{createdAt};
    r.phase = phase;
    return r;
}

// `count` records, newest first.
inline std::vector<HostReplacementRecord> replacementRecords(std::size_t count) {
    std::vector<HostReplacementRecord> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(replacementRecordAt(1000.0 - static_cast<double>(i)));
    return out;
}

inline const HostServiceError kReplacementRefused =
    HostServiceError::invalid("Check the original replacement before preparing another review.");

// Answers from fields the test sets; a call waits while `gate` is closed.
class ScriptedReplacementService final : public HostReplacementServing {
  public:
    std::vector<HostReplacementRecord> saved;
    std::optional<HostServiceError> recordsFailure, actionFailure;
    std::shared_ptr<async::OneShot<bool>> gate;
    std::vector<std::string> calls;
    std::vector<HostReplacementRecord> given;
    // Saved as the newest record by a prepare that succeeds, when set.
    std::optional<HostReplacementRecord> prepared;

    async::Awaitable<std::vector<HostReplacementRecord>> records() override {
        calls.push_back("records");
        if (recordsFailure)
            throw *recordsFailure;
        co_return saved;
    }
    async::Awaitable<HostReplacementRecord> prepare() override {
        co_await step("prepare", std::nullopt);
        if (!prepared)
            co_return HostReplacementRecord{};
        saved.insert(saved.begin(), *prepared);
        co_return *prepared;
    }
    async::Awaitable<void> dismiss(HostReplacementRecord record) override {
        co_await step("dismiss", record);
    }
    async::Awaitable<HostReplacementRecord> proceed(HostReplacementRecord record) override {
        co_await step("proceed", record);
        co_return record;
    }
    async::Awaitable<HostReplacementRecord> check(HostReplacementRecord record) override {
        co_await step("check", record);
        co_return record;
    }

  private:
    async::Awaitable<void> step(std::string name, std::optional<HostReplacementRecord> record) {
        calls.push_back(name);
        if (record)
            given.push_back(*record);
        if (gate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        if (actionFailure)
            throw *actionFailure;
    }
};

} // namespace pelko::test_support
