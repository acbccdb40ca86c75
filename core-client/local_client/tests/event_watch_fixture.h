#pragma once

// A client of the fake host whose replica is the real one over the client database, seen through
// a wrapper that logs the calls and can hold saves at a gate; the continuous clock is virtual,
// so the showing mode's gather waits until the test advances it. Streams of the watch are
// drained by a consumer that keeps every element it was handed and how the stream ended.

#include "core-client/local_client/local_core_session_events.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/replica/core_replica_actor.h"
#include "core-client/replica/testing/forwarding_replica.h"
#include "core-client/replica/testing/scripted_replica.h"
#include "core-storage/replica/replica_operations.h"
#include "native/testing/event_batch_builder.h"

#include <deque>
#include <string>
#include <vector>

namespace pelko::test_support {

inline CoreIdentity hexIdentity(char digit) {
    return CoreIdentity::fromHex(std::string(32, digit));
}

// Session 'b' (and 'e') of the fake host 'a', incarnation 'c'.
inline const CoreSessionTarget kWatched{hexIdentity('a'), hexIdentity('b'), hexIdentity('c')};
inline const CoreSessionTarget kOther{hexIdentity('a'), hexIdentity('e'), hexIdentity('c')};

// The real replica, its calls logged in order ("save 3" for a save of three frames), its saves
// held while the gate is closed.
class GatedReplica final : public ForwardingReplica {
  public:
    using ForwardingReplica::ForwardingReplica;

    void close() { gate_ = std::make_shared<async::OneShot<std::monostate>>(); }
    void open() {
        if (auto gate = std::exchange(gate_, nullptr))
            gate->resume({});
    }
    const std::vector<std::string>& log() const { return log_; }
    int savesStarted() const { return started_; }
    int savesEnded() const { return ended_; }

    async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames, CoreIdentity host) override {
        ++started_;
        log_.push_back("save " + std::to_string(frames.size()));
        if (auto gate = gate_) {
            try {
                co_await gate->wait();
            } catch (...) {
                // A cancelled wait still saves: a save in flight always ends on its own.
            }
        }
        struct Ended {
            int& count;
            ~Ended() { ++count; }
        } ended{ended_};
        co_return co_await inner().save(std::move(frames), host);
    }
    async::Awaitable<void> recover() override {
        log_.push_back("recover");
        return inner().recover();
    }
    async::Awaitable<void> track(CoreSessionTarget target) override {
        log_.push_back("track");
        return inner().track(target);
    }
    async::Awaitable<void> untrack(CoreSessionTarget target) override {
        log_.push_back("untrack");
        return inner().untrack(target);
    }

  private:
    std::shared_ptr<async::OneShot<std::monostate>> gate_;
    std::vector<std::string> log_;
    int started_ = 0;
    int ended_ = 0;
};

// What a consumer was handed: every element in order, and the stream's end ("ok" without an
// error) once it ended.
template <class Element> struct Consumed {
    std::vector<Element> elements;
    Outcome end;
};

class EventWatchFixture : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        auto real =
            CoreReplicaActor::make(io_.get_executor(), CoreReplicaStorage::overDatabase(database_));
        replica_ = std::make_shared<GatedReplica>(real);
        client_->useReplicaFactory([this](auto) -> std::shared_ptr<CoreConversationReplica> {
            if (scripted_)
                return scripted_;
            return replica_;
        });
        client_->useContinuousClock(clock_);
    }

    // One frame of single-byte bodies: `sequences` of `target`, each event's data `data` when
    // given.
    static Bytes batch(std::vector<std::uint64_t> sequences,
                       const CoreSessionTarget& target = kWatched, std::string data = {}) {
        std::vector<BatchEvent> events;
        for (auto sequence : sequences) {
            BatchEvent event{target.native(), sequence, 1};
            event.data.assign(data.begin(), data.end());
            events.push_back(event);
        }
        return Bytes(eventBatch(events));
    }
    static std::vector<std::uint64_t> sequences(const LocalCoreClient::SessionEvents& events) {
        std::vector<std::uint64_t> out;
        for (const auto& event : events)
            out.push_back(event.sequence);
        return out;
    }

    // Accepts every subscription with its target, then pushes `frames(request, count)` (the
    // count of subscribe requests so far, from 1).
    using Frames = std::function<std::vector<LocalCoreFrame>(const FakeHost::Request&, int)>;
    void acceptSubscriptions(Frames frames = {}) {
        host_.on("session.subscribe", [this, frames](const FakeHost::Request& r) {
            const int count = ++subscribes_;
            return FakeHost::subscribed(r,
                                        frames ? frames(r, count) : std::vector<LocalCoreFrame>{},
                                        {{"target", FakeHost::targetOf(r)}});
        });
    }
    static std::uint64_t afterOf(const FakeHost::Request& r) {
        auto* after = r.body.if_contains("after");
        return after && after->is_number() ? after->to_number<std::uint64_t>() : 0;
    }

    template <class Element>
    std::shared_ptr<Consumed<Element>> consume(std::shared_ptr<async::AsyncStream<Element>> stream,
                                               asio::cancellation_signal* cancel = nullptr) {
        auto consumed = std::make_shared<Consumed<Element>>();
        auto loop = [stream, consumed]() -> async::Awaitable<void> {
            while (auto next = co_await stream->next())
                consumed->elements.push_back(std::move(*next));
        };
        auto done = [consumed](std::exception_ptr e) { consumed->end.value = outcomeOf(e); };
        if (cancel)
            asio::co_spawn(io_, loop, asio::bind_cancellation_slot(cancel->slot(), done));
        else
            asio::co_spawn(io_, loop, done);
        return consumed;
    }
    std::shared_ptr<Consumed<LocalCoreClient::SessionEvents>>
    watch(const CoreSessionTarget& target, bool announce, bool showing,
          asio::cancellation_signal* cancel = nullptr) {
        auto stream = run([&] {
            return local_client::session_events::watchSessionEvents(*client_, target, announce,
                                                                    showing);
        });
        return consume(stream, cancel);
    }

    LocalCoreClient::WatchState watchState() {
        return run([&] { return client_->watchState(); });
    }
    local_client::BufferedEvents buffered(const CoreSessionTarget& target) {
        return run([&] { return local_client::session_events::bufferedEvents(*client_, target); });
    }
    std::optional<std::uint64_t> savedCursor(const CoreSessionTarget& target) {
        return run([&] { return storage::replica::cursor(*database_, target); });
    }
    // Runs the client until `count` subscribe requests arrived; false when they did not.
    bool subscribed(std::size_t count) {
        runUntil([&] { return host_.requestCount("session.subscribe") >= count; });
        return host_.requestCount("session.subscribe") >= count;
    }
    // The first subscription connection the host saw.
    std::size_t subscriptionConnection(std::size_t nth = 1) {
        auto requests = host_.requestsOf("session.subscribe");
        return requests.size() >= nth ? requests[nth - 1].connection : 0;
    }

    std::shared_ptr<GatedReplica> replica_;
    std::shared_ptr<ScriptedReplica> scripted_;
    async::VirtualClock clock_;
    std::atomic<int> subscribes_{0};
    // A consumer's cancellation; its slot is released only after the test's body.
    asio::cancellation_signal cancel_;
};

} // namespace pelko::test_support
