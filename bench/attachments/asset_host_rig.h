#pragma once

// What the attachment transfer benchmarks share: the client of the fake host that keeps
// attachments (the local client tests' fixture, set up around a benchmark instead of a test),
// a bare connection to the same host for the baselines, which writes each request in a frame
// with the client's own request coding and reads each reply with its reply decoding, and the
// durable and relaxed commits of a plain SQLite connection with the client database's pragmas.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "bench/support/sqlite_counting_vfs.h"
#include "bench/support/thread_waits.h"
#include "bench/support/whole_frames.h"
#include "core-client/local_client/testing/asset_host_fixture.h"
#include "core-client/protocol/local_core_frame.h"
#include "core-client/protocol/local_core_response.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelko::bench {

inline constexpr std::size_t kMiB = 1'048'576;
inline constexpr std::int64_t kTransferSizes[] = {1 * kMiB, 16 * kMiB, 64 * kMiB};

// Each size, timed in milliseconds of real time.
inline void transferSizes(benchmark::internal::Benchmark* b) {
    for (auto size : kTransferSizes)
        b->Arg(size);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// A goal per size: `figure` at least `share` of `baseline`'s speed.
inline void addSpeedGoals(std::vector<Goal>& goals, const std::string& figure,
                          const std::string& baseline, double share) {
    for (auto size : kTransferSizes) {
        const std::string arg = "/" + std::to_string(size);
        goals.push_back(Goal::atLeast(figure + arg, baseline + arg, share));
    }
}

// The fixture's client, host and database, alive for one benchmark.
class AssetHostRig : public test_support::AssetHostFixture {
  public:
    AssetHostRig() { SetUp(); }
    ~AssetHostRig() override { TearDown(); }
    void TestBody() override {}

    template <class Make> auto call(Make make) { return run(make); }
    LocalCoreClient& client() { return *client_; }
    storage::CoreConversationDatabase& database() { return *database_; }
    boost::asio::any_io_executor poolExecutor() { return pool_.get_executor(); }
    // Runs `body` on the client database's actor and waits for it.
    template <class Body> auto onDatabase(Body body) {
        return run([&] { return database_->run(body); });
    }
    // Folds the client database's log into its file, so work left out of the time (a staged
    // file, a removed one) is not checkpointed inside the next timed commit. The log's reset
    // moves the connection's data version, so a read certifies the files durable again here
    // rather than in the next timed read.
    void checkpoint() {
        onDatabase([](storage::CoreConversationDatabase& d) {
            auto statement = d.database().prepare("PRAGMA wal_checkpoint(TRUNCATE)", {});
            while (d.database().step(statement)) {
            }
            storage::assets::assetRecord(d, CoreIdentity(), sessionTarget());
        });
    }
    test_support::FakeHost& host() { return host_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    static CoreSessionTarget sessionTarget() { return target(); }
    static Bytes content(std::size_t size) { return bytesOf(size); }
    CoreAssetRecord stage(std::size_t size) { return staged(size); }
    // The host holds `descriptor`'s attachment whole.
    void holdReady(const CoreAssetDescriptor& descriptor) {
        hold(descriptor.assetID(),
             Held{descriptor.toJSON(), descriptor.size(), descriptor.size(), "ready"});
    }

    boost::json::value heldDescriptor(const CoreIdentity& assetID) {
        return held(assetID).descriptor;
    }

    // The cached content of an attachment removed and the log folded in, between iterations.
    void forgetContent(const CoreSessionTarget& target, const CoreIdentity& assetID) {
        using V = storage::CoreSQLiteValue;
        onDatabase([&](storage::CoreConversationDatabase& d) {
            d.writeTransaction([&] {
                auto statement =
                    d.database().prepare("DELETE FROM client_asset_content WHERE target=? AND id=?",
                                         {V::bytes(target.data()), V::bytes(assetID.data())});
                d.database().stepToDone(statement);
            });
        });
        checkpoint();
    }

    // The requests of each operation the host received since the log was last cleared.
    std::map<std::string, std::size_t> requestCounts() const {
        std::map<std::string, std::size_t> counts;
        for (const auto& r : host_.requests())
            ++counts[r.op];
        return counts;
    }
};

// One connection to the fake host, exchanging one request and its reply at a time.
class BareHostConnection {
  public:
    explicit BareHostConnection(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof address.sun_path)
            std::abort();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            std::abort();
    }
    ~BareHostConnection() { ::close(fd_); }
    BareHostConnection(const BareHostConnection&) = delete;
    BareHostConnection& operator=(const BareHostConnection&) = delete;

    // The request's body as the client encodes it, in a request frame; the reply's frame read
    // as its header and then its body, and decoded as the client decodes replies.
    LocalCoreResponse exchange(const LocalCoreRequest& request) {
        const Uuid id = *Uuid::parse(request.id);
        sendAll(fd_, LocalCoreFrame::forRequest(id, request.encodedBody()).encoded());
        Bytes header(LocalCoreFrame::kHeaderLength);
        if (!readAll(fd_, header))
            std::abort();
        Bytes body(LocalCoreFrame::frameLength(header) - LocalCoreFrame::kHeaderLength);
        if (!readAll(fd_, body))
            std::abort();
        const LocalCoreFrame frame = LocalCoreFrame::fromParts(header, std::move(body));
        if (!frame.correlates(id))
            std::abort();
        ++exchanges_[request.operation];
        return LocalCoreResponse::decode(frame.body);
    }
    const std::map<std::string, std::size_t>& exchanges() const { return exchanges_; }

  private:
    int fd_;
    std::map<std::string, std::size_t> exchanges_;
};

// A plain connection to a client database file of its own, made by the client database so its
// tables are the same.
inline std::unique_ptr<PlainSQLite> plainClientDatabase(AssetHostRig& rig, const char* name) {
    const std::filesystem::path file = rig.folder() / name;
    auto opened =
        rig.call([&] { return storage::CoreConversationDatabase::open(rig.poolExecutor(), file); });
    opened.reset();
    return std::make_unique<PlainSQLite>(file.string());
}

// A transaction with the relaxed synchronisation the client saves receipts with.
inline void beginRelaxed(PlainSQLite& plain) {
    plain.run("PRAGMA synchronous=NORMAL");
    plain.run("BEGIN IMMEDIATE");
}
inline void commitRelaxed(PlainSQLite& plain) {
    plain.run("COMMIT");
    plain.run("PRAGMA synchronous=FULL");
}

// The syncs and log frames of every SQLite connection in the program and the real time spent
// while a benchmark's clock runs, reported per iteration and per `unit` (a chunk) of it.
class TimedWork {
  public:
    void resume() {
        mark_ = countSQLiteWork().snapshot();
        waitsMark_ = voluntarySwitches();
        started_ = std::chrono::steady_clock::now();
    }
    void pause() {
        elapsed_ += std::chrono::steady_clock::now() - started_;
        waits_ += voluntarySwitches() - waitsMark_;
        const auto step = countSQLiteWork().snapshot() - mark_;
        done_.syncs += step.syncs;
        done_.walFrames += step.walFrames;
    }
    void report(benchmark::State& state, std::size_t unitsPerIteration) const {
        const double iterations =
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["syncs"] = static_cast<double>(done_.syncs) / iterations;
        state.counters["wal_frames"] = static_cast<double>(done_.walFrames) / iterations;
        state.counters["waits"] = static_cast<double>(waits_) / iterations;
        state.counters["ms_per_chunk"] =
            std::chrono::duration<double, std::milli>(elapsed_).count() / iterations /
            static_cast<double>(std::max<std::size_t>(unitsPerIteration, 1));
    }

  private:
    SQLiteCounts::Snapshot done_;
    SQLiteCounts::Snapshot mark_;
    long waits_ = 0;
    long waitsMark_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration elapsed_{};
};

} // namespace pelko::bench
