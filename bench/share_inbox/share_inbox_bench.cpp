// Handing eight files of 4 MiB from a sender to the client and staging them as an import
// candidate: the share inbox publishes the envelope, loads its files checked against their
// digests, and the client database actor stages the candidate (its files hashed again, then one
// durable transaction). Beside it, in the same run, a baseline does the same essential work by
// hand: the same files written with `files::writeAtomically` and their folder synced, read back
// and hashed with SHA-256, then the same candidate row, file rows and Draft History row written
// in one durable SQLite transaction with the client database's pragmas on a copy of the same
// file; it checks the digests it read back. Removing the envelope and dropping the staged rows
// are outside the timed region on both sides. The goal: within 1.3 times the baseline.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_import_candidates.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/share_inbox/core_share_inbox.h"
#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/json/json_writer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace {

using namespace pelko;
using namespace pelko::storage;
namespace fs = std::filesystem;
using V = CoreSQLiteValue;

constexpr std::size_t kFiles = 8;
constexpr std::size_t kFileBytes = 4 * 1024 * 1024;

CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

const CoreShareDestination& destination() {
    static const CoreShareDestination d{CoreSessionTarget(identity(1), identity(2), identity(3)),
                                        "codex",
                                        "/work/site",
                                        "studio",
                                        "running",
                                        json::Date{790'000'000}};
    return d;
}

const std::vector<CoreShareFile>& files() {
    static const std::vector<CoreShareFile> made = [] {
        std::vector<CoreShareFile> list;
        for (std::size_t i = 0; i < kFiles; ++i)
            list.push_back({"part" + std::to_string(i) + ".bin", "application/octet-stream",
                            coreRandomBytes(kFileBytes)});
        return list;
    }();
    return made;
}

template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

struct Prepared {
    fs::path folder;
    fs::path actorFile;
    fs::path plainFile;
};

Prepared& prepared() {
    static Prepared p = [] {
        char pattern[] = "/tmp/pelko-bench-share-XXXXXX";
        Prepared made{mkdtemp(pattern), {}, {}};
        made.actorFile = made.folder / "actor.sqlite";
        made.plainFile = made.folder / "plain.sqlite";
        {
            boost::asio::thread_pool pool(1);
            auto db =
                await(pool, CoreConversationDatabase::open(pool.get_executor(), made.actorFile));
            db.reset();
            pool.join();
        }
        bench::copyForPlainLoop(made.actorFile, made.plainFile);
        const fs::path container = made.folder / "container";
        fs::create_directories(container / "CoreShared");
        CoreShareCatalog catalog{1, {destination()}};
        files::writeAtomically(container / "CoreShared/sessions.json",
                               json::writeBytes(catalog.toJSON()));
        return made;
    }();
    return p;
}

CoreDraftImportCandidate candidateOf(const CoreShareEnvelope& envelope) {
    CoreDraftImportCandidate c;
    c.nameSpace = CoreDraftImportCandidate::Namespace::share;
    c.id = envelope.id;
    c.target = envelope.destination.target;
    c.text = envelope.text;
    c.sourceLabel = envelope.destination.label();
    c.attachments = envelope.attachments;
    c.createdAt = envelope.createdAt;
    return c;
}

void BM_ShareAndStage(benchmark::State& state) {
    files(); // the fixtures are made outside the timed region
    const auto inbox = CoreShareInbox::appGroup(prepared().folder / "container");
    boost::asio::thread_pool pool(1);
    auto db =
        await(pool, CoreConversationDatabase::open(pool.get_executor(), prepared().actorFile));
    for (auto _ : state) {
        const auto envelope = inbox.submit(destination(), "shared files", files());
        const auto data = inbox.attachmentData(envelope);
        const auto candidate = candidateOf(envelope);
        await(pool, db->run([&](CoreConversationDatabase& d) {
            pelko::storage::drafts::stageImportCandidate(d, candidate, data);
        }));
        state.PauseTiming();
        inbox.remove(envelope);
        await(pool, db->run([&](CoreConversationDatabase& d) {
            pelko::storage::drafts::dismissImportCandidate(d, candidate);
        }));
        state.ResumeTiming();
    }
    db.reset();
    pool.join();
}

void BM_PlainFilesAndRows(benchmark::State& state) {
    files();
    bench::PlainSQLite plain(prepared().plainFile);
    const fs::path folder = prepared().folder / "plain-files";
    const Bytes session = keys::session(destination().target);
    std::vector<Bytes> digests;
    for (const auto& file : files())
        digests.push_back(CoreDigest::sha256(file.data));
    for (auto _ : state) {
        fs::create_directory(folder);
        for (const auto& file : files())
            files::writeAtomically(folder / file.name, file.data);
        files::syncDirectory(folder);
        std::vector<Bytes> read;
        for (std::size_t i = 0; i < kFiles; ++i) {
            read.push_back(files::readChecked(folder / files()[i].name));
            if (CoreDigest::sha256(read.back()) != digests[i])
                state.SkipWithError("a file read back is not the one written");
        }
        // The record the actor writes, made the same way.
        CoreShareEnvelope envelope;
        envelope.id = Uuid::random();
        envelope.destination = destination();
        envelope.text = "shared files";
        for (std::size_t i = 0; i < kFiles; ++i)
            envelope.attachments.push_back(
                CoreAssetDescriptor(destination().target, CoreIdentity::random(), digests[i],
                                    kFileBytes, files()[i].name, files()[i].mime));
        const auto candidate = candidateOf(envelope);
        const std::string id = candidate.id.string();
        plain.run("BEGIN IMMEDIATE");
        plain.step("SELECT record FROM draft_import_candidates WHERE namespace=? AND id=?",
                   {V::text("share"), V::text(id)});
        if (plain.hasRow())
            state.SkipWithError("a fresh candidate is stored");
        plain.step("INSERT INTO draft_import_candidates(namespace,id,target,record) "
                   "VALUES(?,?,?,?) ON CONFLICT(namespace,id) DO UPDATE SET record=excluded.record",
                   {V::text("share"), V::text(id), V::bytes(candidate.target.data()),
                    V::bytes(candidate.encode())});
        for (std::size_t i = 0; i < kFiles; ++i)
            plain.step("INSERT INTO draft_import_files(namespace,id,asset,data) VALUES(?,?,?,?)",
                       {V::text("share"), V::text(id),
                        V::bytes(candidate.attachments[i].assetID().data()), V::bytes(read[i])});
        plain.step(
            "INSERT OR IGNORE INTO draft_versions(target,revision,text) VALUES(?,?,?)",
            {V::bytes(session), V::bytes(candidate.stagedRevision()), V::text(candidate.text)});
        plain.commitDurably();
        state.PauseTiming();
        fs::remove_all(folder);
        plain.run("DELETE FROM draft_import_files");
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ShareAndStage)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFilesAndRows)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    const int result = pelko::bench::runWithGoals(
        argc, argv, {Goal::within("BM_ShareAndStage", "BM_PlainFilesAndRows", 1.3)});
    fs::remove_all(prepared().folder);
    return result;
}
