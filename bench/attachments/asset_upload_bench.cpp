// Uploads of 1, 16 and 64 MiB staged attachments through the local client to the fake host that
// keeps attachments, beside a baseline in the same run doing the same work without the
// operations: for each step (begin, one chunk per MiB, finish) the same requests, written with
// the client's request coding and Base64 coder, the same replies read with its reply decoding,
// the same exchanges over a connection to the same host (the hello that confirms the
// connection, the step, the status request; counted from the host's log of one upload and
// checked against the baseline's own), and the same commits on a client database file: the
// reservation, the record saved with it and the settled record durably, the receipt relaxed.
// Both report MB/s, the syncs, log frames and threads' waits per upload and the time per
// chunk; the difference of the last is the operations' overhead per chunk. Goal: at least 0.8
// of the baseline's speed.
#include "bench/attachments/asset_host_rig.h"
#include "bench/support/goal_summary.h"
#include "core-client/attachments/asset_host_status.h"
#include "core/json/json_values.h"

#include <sodium.h>

namespace {

using namespace pelko;
using pelko::bench::AssetHostRig;
using pelko::bench::kMiB;
using V = storage::CoreSQLiteValue;
namespace assets = local_client::assets;

// What one upload of `kMiB` bytes (three steps) exchanged and stored, from the client's own run.
struct UploadShape {
    std::size_t hellosPerStep = 0;
    std::size_t statusesPerStep = 0;
    std::map<std::string, std::size_t> exchanges; // of the upload, by operation
    Bytes commandRow;                             // the stored row of its last command
    Bytes recordRow;                              // the stored record once ready
};

Bytes firstRow(storage::CoreConversationDatabase& d, const char* sql) {
    auto statement = d.database().prepare(sql, {});
    if (!d.database().step(statement))
        std::abort();
    return d.database().columnBytes(statement, 0);
}

const UploadShape& uploadShape() {
    static const UploadShape shape = [] {
        AssetHostRig rig;
        const auto record = rig.stage(kMiB);
        auto before = rig.requestCounts();
        rig.call([&] { return assets::uploadAsset(rig.client(), record); });
        UploadShape made;
        for (const auto& [op, count] : rig.requestCounts())
            if (count > before[op])
                made.exchanges[op] = count - before[op];
        made.hellosPerStep = made.exchanges["hello"] / 3;
        made.statusesPerStep = made.exchanges["asset.status"] / 3;
        if (made.hellosPerStep * 3 != made.exchanges["hello"] ||
            made.statusesPerStep * 3 != made.exchanges["asset.status"])
            std::abort(); // not the same exchanges in every step
        rig.onDatabase([&](storage::CoreConversationDatabase& d) {
            made.commandRow =
                firstRow(d, "SELECT record FROM client_commands ORDER BY rowid DESC LIMIT 1");
            made.recordRow = firstRow(d, "SELECT record FROM client_assets");
        });
        return made;
    }();
    return shape;
}

// The steps of an upload of `size` bytes: begin, a chunk per MiB, finish.
std::size_t stepsOf(std::size_t size) {
    return size / kMiB + 2;
}

void BM_Upload(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    AssetHostRig rig;
    rig.host().keepRequests(false);
    std::size_t progressCalls = 0;
    const assets::AssetProgress progress = [&](const CoreAssetRecord&) -> async::Awaitable<void> {
        ++progressCalls;
        co_return;
    };
    pelko::bench::TimedWork timed;
    for (auto _ : state) {
        state.PauseTiming();
        const CoreAssetRecord record = rig.stage(size);
        rig.checkpoint();
        timed.resume();
        state.ResumeTiming();
        const auto ready =
            rig.call([&] { return assets::uploadAsset(rig.client(), record, progress); });
        state.PauseTiming();
        timed.pause();
        if (!ready.transfer || ready.transfer->phase != CoreAssetTransfer::Phase::ready)
            state.SkipWithError("the upload did not end ready");
        // The staged content is not kept for the next upload.
        rig.forgetContent(record.target, record.assetID);
        state.ResumeTiming();
    }
    if (progressCalls != static_cast<std::size_t>(state.iterations()) * (size / kMiB))
        state.SkipWithError("not one progress call per chunk");
    timed.report(state, size / kMiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The plain side of one step's commits and exchanges.
struct PlainUpload {
    pelko::bench::BareHostConnection& host;
    pelko::bench::PlainSQLite& plain;
    const UploadShape& shape;
    const CoreAssetDescriptor& descriptor;

    LocalCoreRequest request(const std::string& op, const Uuid& id) const {
        LocalCoreRequest r(op, id);
        r.target = LocalCoreTarget(descriptor.target());
        r.assetID = descriptor.assetID().text();
        return r;
    }
    Bytes key(const Uuid& id) const { return Bytes(id.octets().begin(), id.octets().end()); }
    // The record read back, compared and written in one durable transaction.
    void saveRecord() {
        plain.run("BEGIN IMMEDIATE");
        sqlite3_reset(plain.step(
            "SELECT record FROM client_assets WHERE target=? AND id=?",
            {V::bytes(descriptor.target().data()), V::bytes(descriptor.assetID().data())}));
        plain.step("INSERT OR REPLACE INTO client_assets(target,id,record) VALUES(?,?,?)",
                   {V::bytes(descriptor.target().data()), V::bytes(descriptor.assetID().data()),
                    V::bytes(shape.recordRow)});
        plain.commitDurably();
    }
    // One step: the hello, the reservation and the record saved with it, the step's request and
    // its receipt, the status request, the settled record.
    void step(const std::string& op, std::uint64_t offset, ByteView chunk,
              benchmark::State& state) {
        for (std::size_t i = 0; i < shape.hellosPerStep; ++i)
            host.exchange(LocalCoreRequest("hello", Uuid::random()));
        const Uuid id = Uuid::random();
        plain.run("BEGIN IMMEDIATE");
        plain.step("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
                   {V::bytes(key(id)), V::bytes(descriptor.target().host.data()),
                    V::bytes(shape.commandRow)});
        plain.commitDurably();
        saveRecord();

        LocalCoreRequest r = request(op, id);
        r.commandID = id.string();
        if (op == "asset.begin")
            r.asset = descriptor;
        if (op == "asset.chunk") {
            r.offset = offset;
            r.data = json::base64Encode(chunk);
        }
        const LocalCoreResponse receipt = host.exchange(r);
        if (receipt.state != "dispatched" || receipt.commandID != id.string())
            state.SkipWithError("a step was not dispatched");
        pelko::bench::beginRelaxed(plain);
        plain.step("UPDATE client_commands SET record=? WHERE id=?",
                   {V::bytes(shape.commandRow), V::bytes(key(id))});
        pelko::bench::commitRelaxed(plain);

        for (std::size_t i = 0; i < shape.statusesPerStep; ++i) {
            const auto status =
                asset_replies::hostStatus(host.exchange(request("asset.status", Uuid::random())),
                                          descriptor.assetID(), descriptor.target());
            if (status.descriptor != descriptor)
                state.SkipWithError("the host holds another attachment");
        }
        saveRecord();
    }
};

void BM_PlainUpload(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const UploadShape& shape = uploadShape();
    AssetHostRig rig;
    rig.host().keepRequests(false);
    auto plain = pelko::bench::plainClientDatabase(rig, "plain.sqlite");
    pelko::bench::BareHostConnection host(rig.host().path());
    const Bytes content = AssetHostRig::content(size);
    pelko::bench::TimedWork timed;
    for (auto _ : state) {
        state.PauseTiming();
        const auto descriptor =
            CoreAssetDescriptor::hashing(content, AssetHostRig::sessionTarget(),
                                         CoreIdentity::random(), "plan.txt", "text/plain");
        PlainUpload upload{host, *plain, shape, descriptor};
        timed.resume();
        state.ResumeTiming();
        upload.step("asset.begin", 0, {}, state);
        for (std::size_t offset = 0; offset < size; offset += kMiB)
            upload.step("asset.chunk", offset, ByteView(content).subspan(offset, kMiB), state);
        upload.step("asset.finish", 0, {}, state);
        state.PauseTiming();
        timed.pause();
        plain->run("PRAGMA wal_checkpoint(TRUNCATE)");
        state.ResumeTiming();
    }
    // The baseline made the exchanges the client made, step for step.
    const auto iterations = static_cast<std::size_t>(state.iterations());
    for (const auto& [op, count] : shape.exchanges) {
        const std::size_t expected = op == "asset.chunk"    ? size / kMiB
                                     : op == "hello"        ? shape.hellosPerStep * stepsOf(size)
                                     : op == "asset.status" ? shape.statusesPerStep * stepsOf(size)
                                                            : count;
        const auto made = host.exchanges().find(op);
        if (made == host.exchanges().end() || made->second != expected * iterations)
            state.SkipWithError(("not the client's exchanges of " + op).c_str());
    }
    timed.report(state, size / kMiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_Upload)->Apply(pelko::bench::transferSizes);
BENCHMARK(BM_PlainUpload)->Apply(pelko::bench::transferSizes);

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    pelko::bench::countSQLiteWork();
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    pelko::bench::addSpeedGoals(goals, "BM_Upload", "BM_PlainUpload", 0.8);
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}
