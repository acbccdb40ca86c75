#pragma once

// A best path on a virtual clock whose dials are scripted: each address (and the relay) answers
// after a delay on the clock with a connection, fails with a given error, or hangs until it is
// cancelled. Every connection a dial opens is counted, and so is every close, so a test can
// check that nothing is left open that nobody holds.

#include "core-client/addressing/connection_error.h"
#include "core-client/best_path/core_best_path.h"
#include "core-client/best_path/core_path_connection.h"
#include "core-client/protocol/local_core_request.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/temp_dir.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelko::test_support {

// Opens and closes of the scripted connections.
struct ConnectionLedger {
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
};

class ScriptedConnection final : public CoreFrameConnection {
  public:
    explicit ScriptedConnection(std::shared_ptr<ConnectionLedger> ledger)
        : ledger_(std::move(ledger)) {
        ++ledger_->opened;
    }

    // The next receive() calls fail with these errors, in order.
    void failReceives(std::vector<std::exception_ptr> errors) {
        std::lock_guard guard(lock_);
        failures_.insert(failures_.end(), errors.begin(), errors.end());
    }
    bool isClosed() const { return closed_.load(); }

    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest&, const Uuid&) override {
        co_return LocalCoreFrame{};
    }
    async::Awaitable<void> send(LocalCoreFrame) override { co_return; }
    async::Awaitable<LocalCoreFrame> receive() override {
        std::exception_ptr failure;
        {
            std::lock_guard guard(lock_);
            if (!failures_.empty()) {
                failure = failures_.front();
                failures_.pop_front();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return LocalCoreFrame{};
    }
    void shutdown() noexcept override { markClosed(); }
    async::Awaitable<void> close() override {
        markClosed();
        co_return;
    }
    std::optional<CoreReachedProcess> reached() const override {
        return CoreReachedProcess{4242, 1};
    }

  private:
    void markClosed() {
        if (!closed_.exchange(true))
            ++ledger_->closed;
    }

    std::shared_ptr<ConnectionLedger> ledger_;
    std::mutex lock_;
    std::deque<std::exception_ptr> failures_;
    std::atomic<bool> closed_{false};
};

// How one address (or the relay, named "relay") answers a dial.
struct DialScript {
    std::uint64_t after = 0;  // milliseconds on the clock
    std::exception_ptr error; // a failure; a connection without one
    bool hangs = false;       // waits until cancelled
    bool stubborn = false;    // finishes as scripted even when cancelled
};

// A candidate provider that answers through a closure the test keeps.
class FunctionCandidates final : public CoreCandidateProvider {
  public:
    using Answer = std::function<async::Awaitable<std::vector<CoreDirectCandidate>>()>;
    explicit FunctionCandidates(Answer answer) : answer_(std::move(answer)) {}
    async::Awaitable<std::vector<CoreDirectCandidate>> candidates(const CoreIdentity&,
                                                                  ByteView) override {
        return answer_();
    }

  private:
    Answer answer_;
};

inline std::exception_ptr connectionError(CoreConnectionError::Case which) {
    return std::make_exception_ptr(CoreConnectionError(which));
}

// Whether the error is CoreConnectionError of that case.
inline std::function<bool(const std::exception_ptr&)>
connectionCase(CoreConnectionError::Case which) {
    return [which](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const CoreConnectionError& e) {
            return e.errorCase() == which;
        } catch (...) {
            // Any other error is not the case asked about.
            return false;
        }
    };
}

class BestPathFixture {
  public:
    static constexpr std::uint16_t kPort = 7000;

    BestPathFixture() = default;
    ~BestPathFixture() {
        // Tasks that still sleep end with the clock's cancellation of them.
        settle();
    }

    // A best path of host `host` with these candidates (the first one saved when `saved`),
    // the relay when `relay`, and the memory when given.
    std::shared_ptr<CoreBestPath> makePath(std::vector<std::string> addresses, bool saved,
                                           bool relay,
                                           std::shared_ptr<CorePathMemory> memory = nullptr,
                                           std::shared_ptr<CoreCandidateProvider> provider = {}) {
        std::optional<CoreNetworkEndpoint> savedEndpoint;
        std::vector<CoreDirectCandidate> discovered;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            CoreNetworkEndpoint endpoint(addresses[i], kPort);
            if (i == 0 && saved)
                savedEndpoint = endpoint;
            else
                discovered.push_back(candidate(addresses[i]));
        }
        provider_ =
            provider ? provider : std::make_shared<CoreFixedCandidates>(std::move(discovered));
        CoreBestPath::Dials dials;
        dials.direct = [this](CoreNetworkEndpoint endpoint) {
            return dial(this, endpoint.address());
        };
        if (relay)
            dials.relay = [this]() { return dial(this, "relay"); };
        return CoreBestPath::make(
            io.get_executor(),
            CoreBestPath::Parts{host, Bytes(32, 0x42), savedEndpoint,
                                std::make_shared<CoreCandidateSource>(provider_), std::move(dials),
                                CoreBestPath::Clock::over(clock, [] { return 7u; }),
                                std::move(memory)});
    }

    template <class Make> auto run(Make make) { return test_support::runCoroutine(io, make); }

    // The planner's view of one address.
    CorePathChoice::Candidate planned(const std::shared_ptr<CoreBestPath>& path,
                                      const std::string& address) {
        for (const auto& candidate : run([&] { return path->counters(); }).choice.candidates())
            if (candidate.key == key(address))
                return candidate;
        ADD_FAILURE() << "no planner candidate for " << address;
        return {};
    }

    // A path memory in a file of its own, at the clock's calendar time.
    std::shared_ptr<CorePathMemory> makeMemory() {
        return std::make_shared<CorePathMemory>(
            CorePathMemory::fileURL(folder.path() / std::to_string(++memories_)), clock.wallNow());
    }
    // Closes a handed-out connection and lets every late dial arrive (and be closed).
    void closeAndSettle(const std::shared_ptr<CorePathConnection>& connection) {
        if (connection)
            run([&] { return connection->close(); });
        for (int i = 0; i < 3'000; ++i)
            settle(std::chrono::milliseconds(1));
    }

    CoreDirectCandidate candidate(const std::string& address) const {
        return CoreDirectCandidate{host,
                                   CoreNetworkEndpoint(address, kPort),
                                   "en0",
                                   CoreCandidateEndpoint::Interface::ethernet,
                                   CoreCandidateEndpoint::Source::discovered,
                                   clock.wallNow()};
    }
    static std::uint64_t key(const std::string& address) {
        return CorePathChoice::key(address, kPort);
    }

    void script(const std::string& name, DialScript script) {
        std::lock_guard guard(lock_);
        scripts_[name] = std::move(script);
    }
    // When each name was dialled, in milliseconds since mark().
    std::map<std::string, std::vector<std::uint64_t>> dialled() const {
        std::lock_guard guard(lock_);
        return dialled_;
    }
    void mark() { mark_ = nowMilliseconds(); }
    std::uint64_t nowMilliseconds() const { return coreUptimeMilliseconds(clock); }

    // Starts `make()` as a task and moves the clock 1 ms at a time until it is done.
    template <class T, class Make> async::TaskHandle<T> start(Make make) {
        return async::spawnTask(io.get_executor(), async::emptyContext(), std::move(make));
    }
    template <class T> void finish(const async::TaskHandle<T>& task, int limit = 20'000) {
        for (int i = 0; i < limit && !task.isDone(); ++i) {
            settle();
            if (task.isDone())
                break;
            clock.advance(std::chrono::milliseconds(1));
        }
        settle();
        ASSERT_TRUE(task.isDone());
    }
    template <class T> T outcome(const async::TaskHandle<T>& task) {
        return test_support::runCoroutine(io, [&] { return task.result(); });
    }
    // Runs what is ready, and moves the clock by `by` first.
    void settle(std::chrono::milliseconds by = std::chrono::milliseconds(0)) {
        if (by.count() > 0)
            clock.advance(by);
        io.restart();
        io.poll();
    }

    TempDir folder{"pelko-best-path"};
    boost::asio::io_context io;
    async::VirtualClock clock;
    const CoreIdentity host{Bytes(16, 0x21)};
    std::shared_ptr<ConnectionLedger> ledger = std::make_shared<ConnectionLedger>();
    std::vector<std::shared_ptr<ScriptedConnection>> made;

  private:
    static async::Awaitable<std::shared_ptr<CoreFrameConnection>> dial(BestPathFixture* self,
                                                                       std::string name) {
        DialScript script;
        {
            std::lock_guard guard(self->lock_);
            self->dialled_[name].push_back(self->nowMilliseconds() - self->mark_);
            auto found = self->scripts_.find(name);
            if (found != self->scripts_.end())
                script = found->second;
        }
        if (script.stubborn)
            co_await async::asio::this_coro::reset_cancellation_state(
                [](async::asio::cancellation_type) {
                    return async::asio::cancellation_type::none;
                });
        if (script.hangs)
            co_await self->clock.sleep(std::chrono::hours(10));
        co_await self->clock.sleep(std::chrono::milliseconds(script.after));
        if (script.error)
            std::rethrow_exception(script.error);
        auto connection = std::make_shared<ScriptedConnection>(self->ledger);
        std::lock_guard guard(self->lock_);
        self->made.push_back(connection);
        co_return connection;
    }

    mutable std::mutex lock_;
    std::map<std::string, DialScript> scripts_;
    std::map<std::string, std::vector<std::uint64_t>> dialled_;
    std::uint64_t mark_ = 0;
    int memories_ = 0;
    std::shared_ptr<CoreCandidateProvider> provider_;
};

} // namespace pelko::test_support
