#pragma once

// A replica for tests: each save answers with the next scripted outcome (a group or an error)
// and is recorded with its frames and host; recoveries are counted and may be scripted to fail;
// tracking, untracking and cursor reads are recorded in order with the saves and recoveries, a
// cursor reads as set (0 otherwise), and the replica asks for recovery while told to.

#include "core-client/replica/core_conversation_replica.h"

#include <deque>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>

namespace pelko::test_support {

class ScriptedReplica final : public CoreConversationReplica {
  public:
    struct Save {
        std::vector<Bytes> frames;
        CoreIdentity host;
    };
    using Outcome = std::variant<CoreReplicaGroup, std::exception_ptr>;

    void answerSave(CoreReplicaGroup group) { saveOutcomes_.emplace_back(std::move(group)); }
    void failSave(std::exception_ptr error) { saveOutcomes_.emplace_back(std::move(error)); }
    void failRecover(std::exception_ptr error) { recoverFailures_.push_back(std::move(error)); }

    void requireRecovery(bool required) { requiresRecovery_ = required; }
    void failUntrack(std::exception_ptr error) { untrackFailures_.push_back(std::move(error)); }
    void setCursor(const CoreSessionTarget& target, std::uint64_t cursor) {
        cursors_[target] = cursor;
    }

    const std::vector<Save>& saves() const { return saves_; }
    int recoveries() const { return recoveries_; }
    // "track", "untrack", "cursor", "save", "recover", in call order.
    const std::vector<std::string>& calls() const { return calls_; }

    async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames, CoreIdentity host) override {
        calls_.emplace_back("save");
        saves_.push_back({std::move(frames), host});
        if (saveOutcomes_.empty())
            throw std::logic_error("the replica has no scripted answer for this save");
        Outcome next = std::move(saveOutcomes_.front());
        saveOutcomes_.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        co_return std::get<CoreReplicaGroup>(std::move(next));
    }

    async::Awaitable<void> recover() override {
        ++recoveries_;
        calls_.emplace_back("recover");
        requiresRecovery_ = false;
        if (!recoverFailures_.empty()) {
            auto error = recoverFailures_.front();
            recoverFailures_.pop_front();
            std::rethrow_exception(error);
        }
        co_return;
    }

    async::Awaitable<void> track(CoreSessionTarget) override {
        calls_.emplace_back("track");
        co_return;
    }
    async::Awaitable<void> untrack(CoreSessionTarget) override {
        calls_.emplace_back("untrack");
        if (!untrackFailures_.empty()) {
            auto error = untrackFailures_.front();
            untrackFailures_.pop_front();
            std::rethrow_exception(error);
        }
        co_return;
    }
    async::Awaitable<bool> requiresRecovery() override { co_return requiresRecovery_; }
    async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) override {
        calls_.emplace_back("cursor");
        auto found = cursors_.find(target);
        co_return found == cursors_.end() ? 0 : found->second;
    }
    // One batch saved as a group of one, from the same script.
    async::Awaitable<Events> apply(Bytes batch, CoreIdentity host) override {
        std::vector<Bytes> frames;
        frames.push_back(std::move(batch));
        CoreReplicaGroup group = co_await save(std::move(frames), host);
        if (group.rejection)
            std::rethrow_exception(group.rejection);
        co_return std::move(group.events);
    }
    async::Awaitable<Events> reconcilePending() override {
        throw std::logic_error("the scripted replica keeps no pending page");
        co_return Events{};
    }

  private:
    std::deque<Outcome> saveOutcomes_;
    std::deque<std::exception_ptr> untrackFailures_;
    std::vector<std::string> calls_;
    std::map<CoreSessionTarget, std::uint64_t> cursors_;
    bool requiresRecovery_ = false;
    std::deque<std::exception_ptr> recoverFailures_;
    std::vector<Save> saves_;
    int recoveries_ = 0;
};

} // namespace pelko::test_support
