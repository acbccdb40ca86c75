#pragma once

// Feeds of one session of the scripted fake host, over a real client database, on a virtual
// clock. The host greets with the capabilities a test sets, answers "session.status" with the
// cursor a test sets, and accepts subscriptions; events reach the client either saved directly
// into the database or pushed on the live subscription.

#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/conversation/core_conversation_pool.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/replica/core_replica_actor.h"
#include "core-client/replica/testing/forwarding_replica.h"
#include "core-client/session_actor/core_session.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/database/core_replica_values.h"
#include "core-storage/replica/replica_operations.h"
#include "native/testing/event_batch_builder.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelko::test_support {

inline CoreIdentity digits(char digit) {
    return CoreIdentity::fromHex(std::string(32, digit));
}

// Sessions 'b' and 'e' of the fake host 'a', incarnation 'c'.
inline const CoreSessionTarget kFollowed{digits('a'), digits('b'), digits('c')};
inline const CoreSessionTarget kSecond{digits('a'), digits('e'), digits('c')};

// The client's real replica, whose saves a test can hold (until opened) or fail.
class HeldReplica final : public ForwardingReplica {
  public:
    using ForwardingReplica::ForwardingReplica;

    void hold() { gate_ = std::make_shared<async::OneShot<std::monostate>>(); }
    void open() {
        if (auto gate = std::exchange(gate_, nullptr))
            gate->resume({});
    }
    // Every save from now on fails, those held too.
    void failSaves() { failing_ = true; }

    async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames, CoreIdentity host) override {
        if (failing_)
            throw std::runtime_error("the disk is full");
        if (auto gate = gate_) {
            try {
                co_await gate->wait();
            } catch (...) {
                // A save in flight always ends on its own.
            }
        }
        if (failing_)
            throw std::runtime_error("the disk is full");
        co_return co_await inner().save(std::move(frames), host);
    }

  private:
    std::shared_ptr<async::OneShot<std::monostate>> gate_;
    bool failing_ = false;
};

// What a reader of a stream was handed, and how the stream ended.
struct Received {
    std::vector<CoreConversationUpdate> updates;
    Outcome end;
};

// The outcome's text for the feed's own errors too: a residency or session error's case name.
inline std::string caseOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoreResidencyError& e) {
        return std::string(CoreResidencyError::name(e.errorCase()));
    } catch (const CoreSessionError& e) {
        return e.errorCase() == CoreSessionError::Case::unavailable ? "unavailable" : "session";
    } catch (...) {
        return outcomeOf(std::current_exception());
    }
}

// Release requests the refusing planner below was asked.
inline std::atomic<int> releaseRequests{0};

// The planner, with every release refused and counted.
inline pelko_status refusingReleases(pelko_residency_state* state,
                                     const pelko_residency_request* request,
                                     pelko_residency_result* result) {
    if (request->operation == static_cast<std::uint32_t>(CoreResidency::Operation::release)) {
        ++releaseRequests;
        return PELKO_BAD_ARGUMENT;
    }
    return pelko_residency_step(state, request, result);
}

class FeedFixture : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        client_->useContinuousClock(clientClock_);
        client_->useShowingGather(std::chrono::milliseconds(0));
        replica_ = std::make_shared<HeldReplica>(CoreReplicaActor::make(
            io_.get_executor(), CoreReplicaStorage::overDatabase(database_)));
        client_->useReplicaFactory(
            [this](auto) -> std::shared_ptr<CoreConversationReplica> { return replica_; });
        host_.on("hello", [this](const FakeHost::Request& r) {
            std::lock_guard lock(mutex_);
            return FakeHost::hello(r, capabilities_);
        });
        host_.on("session.status", [this](const FakeHost::Request& r) {
            return FakeHost::status(r, {{"cursor", hostCursor_.load()}});
        });
        host_.on("session.subscribe", [](const FakeHost::Request& r) {
            return FakeHost::subscribed(r, {}, {{"target", FakeHost::targetOf(r)}});
        });
        session_ = std::make_shared<CoreSession>(kFollowed, client_);
    }
    void TearDown() override {
        openDatabase();
        replica_->open();
        session_.reset();
        ClientFixture::TearDown();
    }

    std::shared_ptr<CoreConversationFeed> makeFeed() {
        return CoreConversationFeed::make(io_.get_executor(), session_,
                                          CoreConversationFeed::kControllerInterval, clock_);
    }
    std::shared_ptr<CoreConversationPool>
    makePool(CoreResidency::Step step = pelko_residency_step) {
        return CoreConversationPool::make(io_.get_executor(), CoreResidency::Profile::desktop,
                                          clock_, step);
    }
    void offer(std::vector<std::string> capabilities) {
        std::lock_guard lock(mutex_);
        capabilities_ = std::move(capabilities);
    }

    static storage::CoreSessionEvent terminalEvent(std::uint64_t sequence, const std::string& text,
                                                   const CoreSessionTarget& at = kFollowed) {
        std::array<std::uint8_t, 16> message{};
        message[0] = static_cast<std::uint8_t>(sequence);
        message[15] = 0x5a;
        return {at, sequence, CoreIdentity(message), 1, Bytes(text.begin(), text.end())};
    }
    // Saves terminal events `first` to `last` of `at` and moves its saved cursor from `previous`.
    void save(std::uint64_t first, std::uint64_t last, std::uint64_t previous = 0,
              const CoreSessionTarget& at = kFollowed) {
        storage::CoreReplicaPage page;
        for (std::uint64_t s = first; s <= last; ++s)
            page.events.push_back(terminalEvent(s, std::to_string(s) + ";", at));
        page.cursors.push_back({at, previous, last});
        ASSERT_EQ(run([&] { return storage::replica::persist(*database_, page); }),
                  storage::CoreStorageOutcome::committed);
    }
    std::uint64_t savedCursor() {
        return run([&] { return storage::replica::cursor(*database_, kFollowed); }).value_or(0);
    }

    // One event frame of one terminal event whose data is `text`.
    static Bytes frameOf(std::uint64_t sequence, const std::string& text) {
        BatchEvent event{kFollowed.native(), sequence, 0, 1};
        event.data.assign(text.begin(), text.end());
        return Bytes(eventBatch({event}));
    }
    // One event frame of terminal events, each its sequence followed by `suffix`.
    static Bytes frame(std::vector<std::uint64_t> sequences, const std::string& suffix = ";") {
        std::vector<BatchEvent> events;
        for (auto sequence : sequences) {
            BatchEvent event{kFollowed.native(), sequence, 0, 1};
            const std::string text = std::to_string(sequence) + suffix;
            event.data.assign(text.begin(), text.end());
            events.push_back(event);
        }
        return Bytes(eventBatch(events));
    }
    // Pushes `body` on the live subscription of the latest subscribe request, once the first
    // one has come (a pass that was just started may not have subscribed yet).
    void push(const Bytes& body) {
        ASSERT_TRUE(subscribed(1));
        auto request = host_.lastRequest("session.subscribe");
        ASSERT_TRUE(request);
        ASSERT_TRUE(host_.pushTo(request->connection, FakeHost::eventFrame(*request, body)));
    }
    bool subscribed(std::size_t count) {
        runUntil([&] { return host_.requestCount("session.subscribe") >= count; });
        return host_.requestCount("session.subscribe") >= count;
    }

    // Starts `make()`; its outcome ("ok" or the error's case) lands in the slot, and `name` in
    // `finished` when it ends.
    template <class Make>
    std::shared_ptr<Outcome> launch(Make make, std::string name = {},
                                    asio::cancellation_signal* cancel = nullptr) {
        auto outcome = std::make_shared<Outcome>();
        auto done = [this, outcome, name](std::exception_ptr e, auto&&...) {
            outcome->value = e ? caseOf(e) : "ok";
            finished_.push_back(name);
        };
        if (cancel)
            asio::co_spawn(io_, make(), asio::bind_cancellation_slot(cancel->slot(), done));
        else
            asio::co_spawn(io_, make(), done);
        return outcome;
    }
    std::string failure(const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            return caseOf(std::current_exception());
        }
        return "ok";
    }

    std::shared_ptr<Received> read(std::shared_ptr<CoreConversationFeed::UpdateStream> stream,
                                   asio::cancellation_signal* cancel = nullptr) {
        auto received = std::make_shared<Received>();
        auto loop = [stream, received]() -> async::Awaitable<void> {
            while (auto next = co_await stream->next())
                received->updates.push_back(std::move(*next));
        };
        auto done = [received](std::exception_ptr e) {
            received->end.value = e ? caseOf(e) : "ok";
        };
        if (cancel)
            asio::co_spawn(io_, loop, asio::bind_cancellation_slot(cancel->slot(), done));
        else
            asio::co_spawn(io_, loop, done);
        return received;
    }

    std::shared_ptr<async::VirtualClock> clock_ = std::make_shared<async::VirtualClock>();
    async::VirtualClock clientClock_;
    std::shared_ptr<CoreSession> session_;
    std::shared_ptr<HeldReplica> replica_;
    std::atomic<std::uint64_t> hostCursor_{0};
    std::mutex mutex_;
    std::vector<std::string> capabilities_;
    std::vector<std::string> finished_;
    asio::cancellation_signal cancel_;
};

} // namespace pelko::test_support
