// Listing a host's 300 sessions when none changed: the client's round trip, decoding, host check
// and batch comparison (which writes nothing), beside its ceiling measured in the same run: a
// raw round trip of the same request and reply bytes on a socket pair, a Boost.JSON parse of the
// reply, and a plain SQLite read of the same 300 saved records. Goal: the listing at least 0.5 of
// the ceiling's speed. The decode and record steps show where the listing's own time goes.
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core/async/testing/run_coroutine.h"

#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using pelko::test_support::FakeHost;
using pelko::test_support::runCoroutine;
namespace asio = boost::asio;

constexpr std::size_t kSessions = 300;

// The reply body of a listing of 300 sessions, with "$ID" for the request id.
std::string listingBody() {
    FakeHost::Request placeholder;
    placeholder.id = "$ID";
    auto action = FakeHost::sessionList(placeholder, kSessions);
    return std::string(action.reply->body.begin(), action.reply->body.end());
}

struct ListingRig {
    FakeHost host;
    pelko::test_support::TempDir folder{"pelko-bench-listing"};
    asio::io_context io;
    asio::thread_pool pool{2};
    std::shared_ptr<pelko::storage::CoreConversationDatabase> database;
    std::shared_ptr<pelko::LocalCoreClient> client;

    ListingRig() {
        const std::string body = listingBody();
        host.on("session.list",
                [body](const FakeHost::Request& r) { return FakeHost::verbatim(r, body); });
        database = runCoroutine(io, [&] {
            return pelko::storage::CoreConversationDatabase::open(pool.get_executor(),
                                                                  folder.path() / "c.sqlite");
        });
        client = pelko::LocalCoreClient::forSocketPath(io.get_executor(), host.path(), database);
        // The first listing saves the sessions; every later one finds them unchanged.
        runCoroutine(io,
                     [&] { return pelko::local_client::saved_sessions::listSessions(*client); });
    }
    ~ListingRig() {
        runCoroutine(io, [&] { return client->disconnect(); });
    }
};

void BM_ListSessionsUnchanged(benchmark::State& state) {
    ListingRig rig;
    for (auto _ : state) {
        auto sessions = runCoroutine(
            rig.io, [&] { return pelko::local_client::saved_sessions::listSessions(*rig.client); });
        benchmark::DoNotOptimize(sessions.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSessions));
}

void writeAll(int fd, const pelko::Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0)
            std::abort();
        done += static_cast<std::size_t>(w);
    }
}
bool readAll(int fd, pelko::Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Ceiling {
    pelko::test_support::TempDir folder{"pelko-bench-ceiling"};
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;

    Ceiling() {
        const std::string path = (folder.path() / "plain.sqlite").string();
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            std::abort();
        sqlite3_exec(db, "CREATE TABLE saved_sessions(target BLOB PRIMARY KEY, record BLOB)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const auto reply = boost::json::parse(listingBody());
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO saved_sessions VALUES(?,?)", -1, &insert, nullptr);
        for (const auto& entry : reply.at("sessions").as_array()) {
            const auto session = pelko::LocalCoreSession::fromJSON(entry, {}).savedRecord();
            const auto target = pelko::LocalCoreSession::fromJSON(entry, {}).target.data();
            sqlite3_bind_blob(insert, 1, target.data(), static_cast<int>(target.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, session.data(), static_cast<int>(session.size()),
                              SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT record FROM saved_sessions ORDER BY rowid", -1, &select,
                           nullptr);
    }
    ~Ceiling() {
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    std::size_t readAllRows() {
        std::size_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, 0));
        sqlite3_reset(select);
        return bytes;
    }
};

void BM_ListingCeiling(benchmark::State& state) {
    Ceiling ceiling;
    const std::string body = listingBody();
    pelko::LocalCoreRequest request("session.list", pelko::Uuid::random());
    const pelko::Bytes out = pelko::LocalCoreFrame{1, {}, request.encodedBody()}.encoded();
    const pelko::Bytes back =
        pelko::LocalCoreFrame{2, {}, pelko::Bytes(body.begin(), body.end())}.encoded();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::abort();
    std::thread peer([&] {
        pelko::Bytes incoming(out.size());
        while (readAll(fds[1], incoming))
            writeAll(fds[1], back);
    });
    pelko::Bytes reply(back.size());
    for (auto _ : state) {
        writeAll(fds[0], out);
        if (!readAll(fds[0], reply))
            std::abort();
        const std::string_view text(reinterpret_cast<const char*>(reply.data()) +
                                        pelko::LocalCoreFrame::kHeaderLength,
                                    reply.size() - pelko::LocalCoreFrame::kHeaderLength);
        auto parsed = boost::json::parse(text);
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(ceiling.readAllRows());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSessions));
}

// The client's own steps, one at a time: the reply decoded and the records encoded.
void BM_ListingDecode(benchmark::State& state) {
    std::string body = listingBody();
    body.replace(body.find("$ID"), 3, pelko::Uuid::random().string());
    const pelko::Bytes bytes(body.begin(), body.end());
    for (auto _ : state) {
        auto response = pelko::LocalCoreResponse::decode(bytes);
        benchmark::DoNotOptimize(response.sessions->data());
    }
}

void BM_ListingRecords(benchmark::State& state) {
    std::string body = listingBody();
    body.replace(body.find("$ID"), 3, pelko::Uuid::random().string());
    auto sessions = *pelko::LocalCoreResponse::decode(pelko::asBytes(body)).sessions;
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& session : sessions)
            total += session.savedRecord().size();
        benchmark::DoNotOptimize(total);
    }
}

// The save of an unchanged listing alone: its records made and compared in the database's turn.
void BM_ListingSaveUnchanged(benchmark::State& state) {
    ListingRig rig;
    std::string body = listingBody();
    body.replace(body.find("$ID"), 3, pelko::Uuid::random().string());
    auto sessions = *pelko::LocalCoreResponse::decode(pelko::asBytes(body)).sessions;
    for (auto _ : state)
        runCoroutine(rig.io, [&] {
            return pelko::local_client::saved_sessions::saveListing(*rig.client, sessions);
        });
}

} // namespace

BENCHMARK(BM_ListingDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListingRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListingSaveUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListSessionsUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListingCeiling)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
