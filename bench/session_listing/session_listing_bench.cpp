// Listing a host's 300 sessions when none changed: the client's round trip, decoding, host check
// and batch comparison (which writes nothing), beside its ceiling measured in the same run: a
// raw round trip of the same request and reply bytes on a socket pair, a Boost.JSON parse of the
// reply, the 300 records made from it (each entry written with sorted keys) and compared with
// 300 saved rows read in one query from a WAL database with the client database's settings.
// Goal: the listing at least 0.5 of the ceiling's speed. The decode and record steps show where
// the listing's own time goes. The listing and its ceiling also run with 100 and 1,000 sessions:
// the listing's cost per session should stay flat (within 1.3 times) from 100 to 1,000.
#include "bench/support/goal_summary.h"
#include "bench/support/whole_frames.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/testing/run_coroutine.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using pelko::bench::readAll;
using pelko::bench::sendAll;
using pelko::test_support::FakeHost;
using pelko::test_support::runCoroutine;
namespace asio = boost::asio;

constexpr std::size_t kSessions = 300;

// The reply body of a listing of `sessions` sessions, with "$ID" for the request id.
std::string listingBody(std::size_t sessions = kSessions) {
    FakeHost::Request placeholder;
    placeholder.id = "$ID";
    auto action = FakeHost::sessionList(placeholder, sessions);
    return std::string(action.reply->body.begin(), action.reply->body.end());
}

struct ListingRig {
    FakeHost host;
    pelko::test_support::TempDir folder{"pelko-bench-listing"};
    asio::io_context io;
    asio::thread_pool pool{2};
    std::shared_ptr<pelko::storage::CoreConversationDatabase> database;
    std::shared_ptr<pelko::LocalCoreClient> client;

    explicit ListingRig(std::size_t sessions = kSessions) {
        // The reply is prepared once and requests are neither kept nor parsed, as the ceiling's
        // peer sends bytes made beforehand: the host's side is not what is measured.
        host.on("session.list", FakeHost::prepared(listingBody(sessions)));
        host.keepRequests(false);
        host.parseBodies(false);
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
    const auto count = static_cast<std::size_t>(state.range(0));
    ListingRig rig(count);
    for (auto _ : state) {
        auto sessions = runCoroutine(
            rig.io, [&] { return pelko::local_client::saved_sessions::listSessions(*rig.client); });
        if (sessions.size() != count)
            state.SkipWithError("the listing did not give every session");
        benchmark::DoNotOptimize(sessions.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetComplexityN(state.range(0));
}

// A listing entry's record as the ceiling makes it: the entry written with sorted keys.
pelko::Bytes ceilingRecord(const boost::json::value& entry) {
    return pelko::json::writeBytes(entry, pelko::json::WriteOptions::sorted());
}

void execOrStop(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

struct Ceiling {
    pelko::test_support::TempDir folder{"pelko-bench-ceiling"};
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;

    explicit Ceiling(std::size_t sessions) {
        const std::string path = (folder.path() / "plain.sqlite").string();
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            std::abort();
        // The settings the client database opens with.
        execOrStop(db, "PRAGMA journal_mode=WAL");
        execOrStop(db, "PRAGMA synchronous=FULL");
        execOrStop(db, "PRAGMA fullfsync=ON");
        execOrStop(db, "PRAGMA checkpoint_fullfsync=ON");
        execOrStop(db, "CREATE TABLE saved_sessions(target BLOB PRIMARY KEY,record BLOB NOT NULL)");
        execOrStop(db, "BEGIN IMMEDIATE");
        const auto reply = boost::json::parse(listingBody(sessions));
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO saved_sessions VALUES(?,?)", -1, &insert,
                               nullptr) != SQLITE_OK)
            std::abort();
        for (const auto& entry : reply.at("sessions").as_array()) {
            const auto record = ceilingRecord(entry);
            const auto target = pelko::LocalCoreSession::fromJSON(entry, {}).target.data();
            sqlite3_bind_blob(insert, 1, target.data(), static_cast<int>(target.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, record.data(), static_cast<int>(record.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        execOrStop(db, "COMMIT");
        if (sqlite3_prepare_v2(db, "SELECT record FROM saved_sessions ORDER BY rowid", -1, &select,
                               nullptr) != SQLITE_OK)
            std::abort();
    }
    ~Ceiling() {
        sqlite3_finalize(select);
        sqlite3_close(db);
    }

    // Makes the record of each listed entry and compares it with the saved row in the same
    // place; returns how many were made and found equal.
    std::size_t compare(const boost::json::array& entries) {
        std::size_t equal = 0;
        for (const auto& entry : entries) {
            const pelko::Bytes record = ceilingRecord(entry);
            if (sqlite3_step(select) != SQLITE_ROW)
                break;
            const auto* saved = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 0));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 0));
            if (size == record.size() && std::equal(record.begin(), record.end(), saved))
                ++equal;
        }
        sqlite3_reset(select);
        return equal;
    }
};

void BM_ListingCeiling(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Ceiling ceiling(count);
    const std::string body = listingBody(count);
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
            sendAll(fds[1], back);
    });
    pelko::Bytes reply(back.size());
    std::size_t compared = count;
    for (auto _ : state) {
        sendAll(fds[0], out);
        if (!readAll(fds[0], reply))
            std::abort();
        const std::string_view text(reinterpret_cast<const char*>(reply.data()) +
                                        pelko::LocalCoreFrame::kHeaderLength,
                                    reply.size() - pelko::LocalCoreFrame::kHeaderLength);
        const auto parsed = boost::json::parse(text);
        compared = std::min(compared, ceiling.compare(parsed.at("sessions").as_array()));
    }
    ::shutdown(fds[0], SHUT_RDWR);
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    // The ceiling did its work only if every iteration made and matched every record.
    if (compared != count)
        state.SkipWithError("the ceiling did not make and match every record");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetComplexityN(state.range(0));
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
BENCHMARK(BM_ListSessionsUnchanged)
    ->Arg(100)
    ->Arg(kSessions)
    ->Arg(1'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListingCeiling)->Arg(100)->Arg(kSessions)->Arg(1'000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::atLeast("BM_ListSessionsUnchanged/300", "BM_ListingCeiling/300", 0.5),
         Goal::flatPerItem("BM_ListSessionsUnchanged/100", "BM_ListSessionsUnchanged/1000", 1.3),
         Goal::perItem("BM_ListingCeiling/100", "BM_ListingCeiling/1000")});
}
