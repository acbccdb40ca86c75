#pragma once

// A replica for tests and benchmarks that hands every call to another one, so that a test
// replica overrides only the calls it watches or holds.

#include "core-client/replica/core_conversation_replica.h"

#include <memory>
#include <utility>

namespace pelko::test_support {

class ForwardingReplica : public CoreConversationReplica {
  public:
    explicit ForwardingReplica(std::shared_ptr<CoreConversationReplica> inner)
        : inner_(std::move(inner)) {}

    async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames, CoreIdentity host) override {
        return inner_->save(std::move(frames), host);
    }
    async::Awaitable<Events> apply(Bytes batch, CoreIdentity host) override {
        return inner_->apply(std::move(batch), host);
    }
    async::Awaitable<Events> reconcilePending() override { return inner_->reconcilePending(); }
    async::Awaitable<void> recover() override { return inner_->recover(); }
    async::Awaitable<void> track(CoreSessionTarget target) override {
        return inner_->track(target);
    }
    async::Awaitable<void> untrack(CoreSessionTarget target) override {
        return inner_->untrack(target);
    }
    async::Awaitable<bool> requiresRecovery() override { return inner_->requiresRecovery(); }
    async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) override {
        return inner_->cursor(target);
    }

  protected:
    CoreConversationReplica& inner() { return *inner_; }

  private:
    std::shared_ptr<CoreConversationReplica> inner_;
};

} // namespace pelko::test_support
