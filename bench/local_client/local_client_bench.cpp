// Round trips of the local host client against the fake host, with replies of 200 bytes and of
// 2 MiB, beside an echo that does the same essential work: the request body (one object with
// one string member of the payload's size) serialised with Boost.JSON, sent in a real frame to a
// peer that sends it back, and the reply parsed with Boost.JSON. Goal: the 2 MiB round trip
// within 1.0x of that echo. A raw write-then-read of frames of the same sizes, the socket's
// exchange alone and the privacy lease alone (which every request takes) are reported beside.
//
// Reserved commands against the fake host on a real database file, beside their ceiling: two
// durable SQLite commits of changed rows with the same settings (the reservation and the
// receipt), each checked to have synced, plus raw round trips of the two frames a reserved
// command exchanges (the confirming hello and the request). Goals: at least 0.7 of the
// ceiling's rate, at most 14 log frames written per command (counted by a VFS that passes every
// call through), no more thread crossings than the ceiling and at most twice its system calls.
// Both count per command their threads' waits ("waits": voluntary context switches of every
// thread of the program, the hand-offs between the client, the database's pool, the host and
// the disk), the time spent inside syncs (the disk's share of the time) and their system calls
// ("calls": every call of every thread, counted by tracing a run of their own in a child
// process, as `strace -f -c` does).
#include "bench/support/goal_summary.h"
#include "bench/support/sqlite_counting_vfs.h"
#include "bench/support/system_calls.h"
#include "bench/support/thread_waits.h"
#include "bench/support/whole_frames.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/testing/run_coroutine.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using pelko::bench::sendAll;
using pelko::test_support::FakeHost;
using pelko::test_support::runCoroutine;
namespace asio = boost::asio;

// The JSON around the payload, so that request and reply frames stay below the frame limit.
constexpr std::size_t kOverhead = 160;

std::size_t payloadOf(std::int64_t size) {
    return static_cast<std::size_t>(size) > kOverhead ? static_cast<std::size_t>(size) - kOverhead
                                                      : static_cast<std::size_t>(size);
}

struct ClientRig {
    FakeHost host;
    pelko::test_support::TempDir folder{"pelko-bench"};
    asio::io_context io;
    asio::thread_pool pool{2};
    std::shared_ptr<pelko::storage::CoreConversationDatabase> database;
    std::shared_ptr<pelko::LocalCoreClient> client;

    explicit ClientRig(std::size_t replyPayload) {
        // The send ledger keeps its counts in the user's defaults: here in the rig's own folder,
        // on the same disk, so the counts cost what they cost and touch no real configuration.
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        // The reply FakeHost::ok would write, prepared once: the host's side of the exchange
        // is not what is measured.
        const std::string reply = pelko::json::write(
            boost::json::object{
                {"text", std::string(replyPayload, 'r')}, {"id", "$ID"}, {"ok", true}},
            pelko::json::WriteOptions::compact().withoutEscapingSlashes());
        host.on("bench.echo", FakeHost::prepared(reply));
        database = runCoroutine(io, [&] {
            return pelko::storage::CoreConversationDatabase::open(pool.get_executor(),
                                                                  folder.path() / "c.sqlite");
        });
        client = pelko::LocalCoreClient::forSocketPath(io.get_executor(), host.path(), database);
        runCoroutine(io, [&] { return client->connect(); });
    }
    ~ClientRig() {
        runCoroutine(io, [&] { return client->disconnect(); });
    }
};

void BM_ClientRoundTrip(benchmark::State& state) {
    const std::size_t payload = payloadOf(state.range(0));
    ClientRig rig(payload);
    rig.host.keepRequests(false);
    rig.host.parseBodies(false);
    const std::string data(payload, 'q');
    for (auto _ : state) {
        // The caller's making of its request is not the client's work (the raw echo's bytes
        // are made once, too): its copy of the payload is left out of the time.
        state.PauseTiming();
        pelko::LocalCoreRequest request("bench.echo", pelko::Uuid::random());
        request.data = data;
        state.ResumeTiming();
        auto reply =
            runCoroutine(rig.io, [&] { return rig.client->sendRequest(std::move(request)); });
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

// A thread that reads each whole frame of `size` bytes, as the host does, then sends it back.
void echo(int fd, std::size_t size) {
    pelko::Bytes buffer(size);
    for (;;) {
        for (std::size_t done = 0; done < size;) {
            ssize_t n = ::read(fd, buffer.data() + done, size - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
        for (std::size_t done = 0; done < size;) {
            ssize_t w = ::send(fd, buffer.data() + done, size - done, MSG_NOSIGNAL);
            if (w <= 0)
                return;
            done += static_cast<std::size_t>(w);
        }
    }
}

// The peer's side ends with the socket, so a short read on ours is a fault of the benchmark.
void readAll(int fd, pelko::Bytes& bytes) {
    if (!pelko::bench::readAll(fd, bytes))
        std::abort();
}

void BM_RawEcho(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::abort();
    pelko::LocalCoreFrame frame{1, {}, pelko::Bytes(static_cast<std::size_t>(state.range(0)), 'q')};
    pelko::Bytes bytes = frame.encoded();
    std::thread peer(echo, fds[1], bytes.size());
    pelko::Bytes back(bytes.size());
    for (auto _ : state) {
        sendAll(fds[0], bytes);
        readAll(fds[0], back);
        benchmark::DoNotOptimize(back.data());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

// The floor of a JSON request and reply: what the client must do at the least with a request of
// one string member and a reply of the same size. The object is made once, as the client's
// caller makes its request outside the client's time.
void BM_JSONEcho(benchmark::State& state) {
    const std::size_t payload = payloadOf(state.range(0));
    const boost::json::value request = boost::json::object{{"data", std::string(payload, 'q')}};
    const pelko::Uuid id = pelko::Uuid::random();
    const std::size_t frameLength =
        pelko::LocalCoreFrame::kHeaderLength + boost::json::serialize(request).size();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::abort();
    std::thread peer(echo, fds[1], frameLength);
    pelko::Bytes back(frameLength);
    boost::json::value reply;
    for (auto _ : state) {
        const std::string body = boost::json::serialize(request);
        sendAll(fds[0],
                pelko::LocalCoreFrame::forRequest(id, pelko::Bytes(body.begin(), body.end()))
                    .encoded());
        readAll(fds[0], back);
        reply = boost::json::parse(std::string_view(
            reinterpret_cast<const char*>(back.data()) + pelko::LocalCoreFrame::kHeaderLength,
            back.size() - pelko::LocalCoreFrame::kHeaderLength));
        benchmark::DoNotOptimize(reply);
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    // The baseline did its work only if the parsed reply is the request.
    if (reply != request)
        state.SkipWithError("the echoed reply is not the request");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

// The socket's exchange alone (request encoding, write, the frame's two reads) against a peer
// that sends each request frame straight back: what the client adds to the raw echo before any
// reply is decoded.
void BM_SocketExchange(benchmark::State& state) {
    const std::size_t payload = payloadOf(state.range(0));
    pelko::LocalCoreRequest request("bench.echo", pelko::Uuid::random());
    request.data = std::string(payload, 'q');
    const std::size_t frameLength =
        pelko::LocalCoreFrame::forRequest(pelko::Uuid::random(), request.encodedBody())
            .encoded()
            .size();
    pelko::test_support::TempDir folder("pelko-bench");
    const std::string path = (folder.path() / "echo.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0)
        std::abort();
    std::thread peer([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        echo(fd, frameLength);
        ::close(fd);
    });
    asio::io_context io;
    auto socket = runCoroutine(io, [&] { return pelko::LocalCoreSocket::open(path); });
    const pelko::Uuid id = pelko::Uuid::parse(request.id).value();
    for (auto _ : state) {
        auto frame = runCoroutine(io, [&] { return socket->request(request, id); });
        benchmark::DoNotOptimize(frame.body.data());
    }
    runCoroutine(io, [&] { return socket->close(); });
    peer.join();
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

void BM_LeaseAlone(benchmark::State& state) {
    ClientRig rig(16);
    for (auto _ : state) {
        auto lease = runCoroutine(rig.io, [&] { return rig.database->admitPrivacyLease(); });
        benchmark::DoNotOptimize(lease.get());
    }
}

// A command the fake host takes without a session target: its receipt names it dispatched.
pelko::LocalCoreRequest reservedRequest() {
    pelko::LocalCoreRequest request("device.approve", pelko::Uuid::random());
    request.device = std::string(64, '4');
    return request;
}

void answerReservedCommands(FakeHost& host) {
    host.on("device.approve", [](const FakeHost::Request& r) {
        return FakeHost::ok(r,
                            {{"state", "dispatched"}, {"command_id", r.id}, {"bytes_written", 0}});
    });
}

// What the disk and the threads were asked for since a start: syncs, log frames and waits.
struct WorkCount {
    pelko::bench::SQLiteCounts::Snapshot disk = pelko::bench::countSQLiteWork().snapshot();
    long switches = pelko::bench::voluntarySwitches();
};

// Sets the syncs, log frames and waits per iteration since `before` as the benchmark's counters.
void countWork(benchmark::State& state, const WorkCount& before) {
    const auto done = pelko::bench::countSQLiteWork().snapshot() - before.disk;
    const double iterations =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["syncs"] = static_cast<double>(done.syncs) / iterations;
    state.counters["wal_frames"] = static_cast<double>(done.walFrames) / iterations;
    state.counters["sync_us"] = static_cast<double>(done.syncNanoseconds) / 1000.0 / iterations;
    state.counters["waits"] =
        static_cast<double>(pelko::bench::voluntarySwitches() - before.switches) / iterations;
}

// Commands traced for their system calls, after the first ones (which prepare statements and
// bind the host): enough that the log's checkpoints, one every eighty commands or so, come in
// at their share.
constexpr int kTracedCommands = 160;
constexpr int kUntracedFirst = 5;

// The system calls per iteration of a rig's `once`, traced in a child process that makes the rig
// itself. Traced once per benchmark (the calls do not change with the machine's load); a count
// that could not be made fails the benchmark, and so its goals.
void countCalls(benchmark::State& state, std::optional<double>& traced, const auto& makeRig) {
    if (!traced) {
        const auto calls = pelko::bench::tracedSystemCalls([&](auto mark) {
            auto rig = makeRig();
            for (int i = 0; i < kUntracedFirst; ++i)
                rig->once();
            mark();
            for (int i = 0; i < kTracedCommands; ++i)
                rig->once();
            mark();
        });
        if (!calls) {
            state.SkipWithError("the system calls could not be traced");
            return;
        }
        traced = static_cast<double>(*calls) / kTracedCommands;
    }
    state.counters["calls"] = *traced;
}

// The client with the fake host answering reserved commands.
struct ReservedRig {
    ClientRig rig{16};
    ReservedRig() {
        // The fake host's log of what it received is the test's bookkeeping, not the host's
        // work, and would grow with every iteration.
        rig.host.keepRequests(false);
        answerReservedCommands(rig.host);
    }
    pelko::LocalCoreClient::Receipt once() {
        return runCoroutine(rig.io,
                            [&] { return rig.client->sendReservedCommand(reservedRequest(), 0); });
    }
};

void BM_ReservedCommand(benchmark::State& state) {
    // Counted first, while the program has no other thread to leave out of the child.
    static std::optional<double> calls;
    countCalls(state, calls, [] { return std::make_unique<ReservedRig>(); });
    ReservedRig reserved;
    const WorkCount before;
    for (auto _ : state) {
        auto receipt = reserved.once();
        benchmark::DoNotOptimize(receipt.command.id);
    }
    countWork(state, before);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The stored rows of one reserved command (as reserved and as settled by its receipt) and the
// two frames it exchanged, for the ceiling.
struct ReservedShape {
    pelko::Bytes reserved;
    pelko::Bytes record;
    std::size_t helloFrame = 0;
    std::size_t requestFrame = 0;
};

ReservedShape reservedShape() {
    ReservedShape shape;
    {
        ClientRig rig(16);
        answerReservedCommands(rig.host);
        runCoroutine(rig.io, [&] { return rig.client->sendReservedCommand(reservedRequest(), 0); });
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        const std::string file = (rig.folder.path() / "c.sqlite").string();
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "SELECT record FROM client_commands", -1, &statement, nullptr) !=
                SQLITE_OK ||
            sqlite3_step(statement) != SQLITE_ROW)
            std::abort();
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
        shape.record.assign(bytes, bytes + sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    // The reserved row is the settled one before its receipt: uncertain, nothing written.
    boost::json::value reserved = boost::json::parse(
        std::string_view(reinterpret_cast<const char*>(shape.record.data()), shape.record.size()));
    boost::json::object& lifecycle = reserved.as_object().at("lifecycle").as_object();
    lifecycle["state"] = static_cast<std::uint32_t>(pelko::CoreCommand::State::uncertain);
    lifecycle["written"] = 0;
    const std::string text = boost::json::serialize(reserved);
    shape.reserved.assign(text.begin(), text.end());
    if (shape.reserved == shape.record)
        std::abort();
    const pelko::Uuid id = pelko::Uuid::random();
    shape.helloFrame =
        pelko::LocalCoreFrame::forRequest(id, pelko::LocalCoreRequest("hello", id).encodedBody())
            .encoded()
            .size();
    shape.requestFrame =
        pelko::LocalCoreFrame::forRequest(id, reservedRequest().encodedBody()).encoded().size();
    return shape;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

// One write-then-read of `bytes` through the echo peer on `fd`.
void roundTrip(int fd, pelko::Bytes& bytes) {
    sendAll(fd, bytes);
    readAll(fd, bytes);
}

// The ceiling's work on a plain connection and two echo peers.
class ReservedCeiling {
  public:
    explicit ReservedCeiling(const ReservedShape& shape)
        : shape_(shape), helloBytes_(shape.helloFrame, 'h'), requestBytes_(shape.requestFrame, 'r'),
          host_(16, 0xaa) {
        const std::string file = (folder_.path() / "plain.sqlite").string();
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
            std::abort();
        // The settings the client database opens with.
        exec(db_, "PRAGMA journal_mode=WAL");
        exec(db_, "PRAGMA synchronous=FULL");
        exec(db_, "PRAGMA fullfsync=ON");
        exec(db_, "CREATE TABLE client_commands(id BLOB PRIMARY KEY,host BLOB NOT NULL,record "
                  "BLOB NOT NULL)");
        if (sqlite3_prepare_v2(db_, "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)", -1,
                               &insert_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "UPDATE client_commands SET record=? WHERE id=?", -1, &update_,
                               nullptr) != SQLITE_OK)
            std::abort();
        // Two echo peers, one per frame size, since the echo reads whole frames of one size.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, hello_) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, request_) != 0)
            std::abort();
        helloPeer_ = std::thread(echo, hello_[1], shape.helloFrame);
        requestPeer_ = std::thread(echo, request_[1], shape.requestFrame);
    }
    ~ReservedCeiling() {
        for (int fd : {hello_[0], request_[0]})
            ::shutdown(fd, SHUT_RDWR);
        helloPeer_.join();
        requestPeer_.join();
        for (int fd : {hello_[0], hello_[1], request_[0], request_[1]})
            ::close(fd);
        sqlite3_finalize(insert_);
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    ReservedCeiling(const ReservedCeiling&) = delete;
    ReservedCeiling& operator=(const ReservedCeiling&) = delete;

    void once() {
        const pelko::Uuid id = pelko::Uuid::random();
        auto started = counts_.snapshot();
        exec(db_, "BEGIN IMMEDIATE");
        sqlite3_bind_blob(insert_, 1, id.octets().data(), 16, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 2, host_.data(), 16, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 3, shape_.reserved.data(),
                          static_cast<int>(shape_.reserved.size()), SQLITE_STATIC);
        if (sqlite3_step(insert_) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(insert_);
        commitSynced(started);
        roundTrip(hello_[0], helloBytes_);
        roundTrip(request_[0], requestBytes_);
        started = counts_.snapshot();
        exec(db_, "BEGIN IMMEDIATE");
        sqlite3_bind_blob(update_, 1, shape_.record.data(), static_cast<int>(shape_.record.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(update_, 2, id.octets().data(), 16, SQLITE_STATIC);
        if (sqlite3_step(update_) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(update_);
        commitSynced(started);
    }

    bool synced() const { return synced_; }

  private:
    // Each commit must reach the disk: a commit that syncs nothing (an update to the same bytes
    // becomes one) would make the ceiling cheaper than the work it stands for.
    void commitSynced(const pelko::bench::SQLiteCounts::Snapshot& before) {
        exec(db_, "COMMIT");
        synced_ = (counts_.snapshot() - before).syncs >= 1 && synced_;
    }

    const ReservedShape& shape_;
    pelko::test_support::TempDir folder_{"pelko-bench"};
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    int hello_[2] = {-1, -1};
    int request_[2] = {-1, -1};
    std::thread helloPeer_;
    std::thread requestPeer_;
    pelko::Bytes helloBytes_;
    pelko::Bytes requestBytes_;
    const pelko::Bytes host_;
    pelko::bench::SQLiteCounts& counts_ = pelko::bench::countSQLiteWork();
    bool synced_ = true;
};

void BM_ReservedCommandCeiling(benchmark::State& state) {
    const ReservedShape shape = reservedShape();
    // Counted while the program has no other thread, as the command's are.
    static std::optional<double> calls;
    countCalls(state, calls, [&] { return std::make_unique<ReservedCeiling>(shape); });
    ReservedCeiling ceiling(shape);
    const WorkCount before;
    for (auto _ : state)
        ceiling.once();
    countWork(state, before);
    if (!ceiling.synced())
        state.SkipWithError("a commit of the ceiling synced nothing");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The ceiling's own counters on the quiet machine: its waits per command (two round trips and
// two synced commits) and its system calls.
constexpr double kCeilingWaits = 12;
constexpr double kCeilingCalls = 29;

constexpr std::int64_t kSmall = 200;
constexpr std::int64_t kLarge = 2 * 1024 * 1024;

BENCHMARK(BM_ClientRoundTrip)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_JSONEcho)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_RawEcho)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_SocketExchange)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_LeaseAlone)->UseRealTime();
BENCHMARK(BM_ReservedCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReservedCommandCeiling)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Every connection of the program, the client database's included, is counted from here.
    pelko::bench::countSQLiteWork();
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_ClientRoundTrip/2097152", "BM_JSONEcho/2097152", 1.0),
         Goal::report("BM_ClientRoundTrip/2097152", "BM_RawEcho/2097152"),
         Goal::atLeast("BM_ReservedCommand", "BM_ReservedCommandCeiling", 0.7),
         Goal::counterAtMost("BM_ReservedCommand", "wal_frames", 14),
         // The ceiling's waits and twice its system calls, as its own counters show them.
         Goal::counterAtMost("BM_ReservedCommand", "waits", kCeilingWaits),
         Goal::counterAtMost("BM_ReservedCommand", "calls", 2 * kCeilingCalls)});
}
