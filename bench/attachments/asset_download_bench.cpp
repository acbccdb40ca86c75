// Downloads of 1, 16 and 64 MiB attachments through the local client from the fake host that
// keeps attachments, into the verified cache and into a file, beside baselines in the same run
// doing the same work without the operations: the status request, then per MiB the same
// "asset.read" request and reply over a connection to the same host, the same reply decoding
// and Base64 decoding of "data_base64", the same incremental SHA-256, and the same writes with
// the same syncs: into the cache the store's statements in the same durable transactions (the
// content row, a part each, the verified file), into a file a private partial file written,
// synced, renamed over the destination and its folder synced. Each reports MB/s, its syncs and
// log frames, and its peak memory above what the program held when it started: the C++ heap
// (the fake host's buffers, the same for both sides, included) and SQLite's own.
// Goals: at least 0.8 of the baseline's speed on both paths.
#include "bench/attachments/asset_host_rig.h"
#include "bench/attachments/plain_asset_cache.h"
#include "bench/support/goal_summary.h"
#include "core-client/attachments/asset_host_status.h"
#include "core/json/json_values.h"

#include <atomic>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <sodium.h>
#include <sys/stat.h>

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void counted(void* p) {
    if (!p)
        throw std::bad_alloc();
    const auto now = liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size);
    counted(p);
    return p;
}
void* operator new[](std::size_t size) {
    void* p = std::malloc(size);
    counted(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p)
        liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace pelko;
using pelko::bench::AssetHostRig;
using pelko::bench::kMiB;
namespace assets = local_client::assets;

constexpr std::size_t kLargest = 64 * kMiB;

const Bytes& content() {
    static const Bytes bytes = AssetHostRig::content(kLargest);
    return bytes;
}
ByteView contentOf(std::size_t size) {
    return ByteView(content()).subspan(0, size);
}

// The peak of the heap and of SQLite's memory above where they stood when it began.
class PeakMemory {
  public:
    PeakMemory() {
        heapStart_ = liveBytes.load();
        peakBytes = heapStart_;
        sqlite3_int64 current = 0;
        sqlite3_int64 high = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &high, 1);
        sqliteStart_ = current;
    }
    void report(benchmark::State& state) const {
        sqlite3_int64 current = 0;
        sqlite3_int64 high = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &high, 0);
        state.counters["peak_heap_MiB"] =
            static_cast<double>(peakBytes.load() - heapStart_) / static_cast<double>(kMiB);
        state.counters["peak_sqlite_MiB"] =
            static_cast<double>(high - sqliteStart_) / static_cast<double>(kMiB);
    }

  private:
    std::int64_t heapStart_ = 0;
    sqlite3_int64 sqliteStart_ = 0;
};

// The host's answer to "asset.read": the chunk at the offset asked for, from texts made once
// per MiB, so the host's side costs the same for the client and the baseline.
void serveReads(AssetHostRig& rig) {
    static const std::vector<std::string> chunks = [] {
        std::vector<std::string> texts;
        for (std::size_t offset = 0; offset < kLargest; offset += kMiB)
            texts.push_back(json::base64Encode(ByteView(content()).subspan(offset, kMiB)));
        return texts;
    }();
    rig.host().on("asset.read", [&rig](const test_support::FakeHost::Request& r) {
        const auto offset = r.body.at("offset").to_number<std::uint64_t>();
        const auto id = CoreIdentity::fromHex(std::string(r.body.at("asset_id").as_string()));
        return test_support::FakeHost::ok(r, {{"target", r.body.at("target")},
                                              {"asset", rig.heldDescriptor(id)},
                                              {"state", "ready"},
                                              {"offset", offset},
                                              {"data_base64", chunks.at(offset / kMiB)}});
    });
}

CoreAssetDescriptor freshDescriptor(std::size_t size) {
    return CoreAssetDescriptor::hashing(contentOf(size), AssetHostRig::sessionTarget(),
                                        CoreIdentity::random(), "capture.mov", "video/quicktime");
}

struct DownloadRig {
    AssetHostRig rig;
    PeakMemory memory;
    pelko::bench::TimedWork timed;
    DownloadRig() {
        rig.host().keepRequests(false);
        serveReads(rig);
    }
    void report(benchmark::State& state, std::size_t size) {
        timed.report(state, size / kMiB);
        memory.report(state);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    }
};

void BM_DownloadToCache(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    DownloadRig d;
    for (auto _ : state) {
        state.PauseTiming();
        const auto descriptor = freshDescriptor(size);
        d.rig.holdReady(descriptor);
        d.timed.resume();
        state.ResumeTiming();
        const Bytes bytes =
            d.rig.call([&] { return assets::assetData(d.rig.client(), descriptor); });
        state.PauseTiming();
        d.timed.pause();
        if (bytes.size() != size)
            state.SkipWithError("the download is short");
        d.rig.forgetContent(descriptor.target(), descriptor.assetID());
        state.ResumeTiming();
    }
    d.report(state, size);
}

void BM_DownloadToFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    DownloadRig d;
    const auto descriptor = freshDescriptor(size);
    d.rig.holdReady(descriptor);
    const auto destination = d.rig.folder() / "download.mov";
    for (auto _ : state) {
        d.timed.resume();
        d.rig.call([&] { return assets::writeAsset(d.rig.client(), descriptor, destination); });
        d.timed.pause();
    }
    if (std::filesystem::file_size(destination) != size)
        state.SkipWithError("the file is short");
    d.report(state, size);
}

// The baselines' side of the host: the status, then each MiB read, its reply checked, decoded
// and hashed in order.
struct PlainReads {
    pelko::bench::BareHostConnection host;
    const CoreAssetDescriptor& descriptor;
    benchmark::State& state;
    crypto_hash_sha256_state sha{};

    LocalCoreRequest request(const std::string& op) const {
        LocalCoreRequest r(op, Uuid::random());
        r.target = LocalCoreTarget(descriptor.target());
        r.assetID = descriptor.assetID().text();
        return r;
    }
    void requireReady() {
        const auto status = asset_replies::hostStatus(host.exchange(request("asset.status")),
                                                      descriptor.assetID(), descriptor.target());
        if (status.descriptor != descriptor || status.phase != CoreAssetHostStatus::Phase::ready)
            state.SkipWithError("the host does not hold the attachment");
        crypto_hash_sha256_init(&sha);
    }
    Bytes read(std::uint64_t offset) {
        const std::uint64_t length = std::min<std::uint64_t>(kMiB, descriptor.size() - offset);
        LocalCoreRequest r = request("asset.read");
        r.offset = offset;
        r.length = length;
        Bytes bytes = asset_replies::chunkData(host.exchange(r), descriptor, offset, length);
        crypto_hash_sha256_update(&sha, bytes.data(), bytes.size());
        return bytes;
    }
    void finish() {
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256_final(&sha, digest.data());
        if (!std::equal(digest.begin(), digest.end(), descriptor.sha256().begin()))
            state.SkipWithError("the bytes do not hash to the descriptor");
    }
};

void BM_PlainDownloadToCache(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    DownloadRig d;
    auto plain = pelko::bench::plainClientDatabase(d.rig, "plain.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        const auto descriptor = freshDescriptor(size);
        d.rig.holdReady(descriptor);
        PlainReads reads{pelko::bench::BareHostConnection(d.rig.host().path()), descriptor, state};
        pelko::bench::PlainAssetCache cache(*plain, descriptor, state);
        d.timed.resume();
        state.ResumeTiming();
        plain->run("BEGIN");
        if (cache.check())
            state.SkipWithError("the file is cached already");
        plain->run("COMMIT");
        reads.requireReady();
        cache.begin();
        Bytes joined;
        for (std::uint64_t offset = 0; offset < size; offset += kMiB) {
            const Bytes chunk = reads.read(offset);
            cache.append(offset, chunk);
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        reads.finish();
        cache.complete(joined);
        state.PauseTiming();
        d.timed.pause();
        cache.remove();
        plain->run("PRAGMA wal_checkpoint(TRUNCATE)");
        state.ResumeTiming();
    }
    d.report(state, size);
}

void BM_PlainDownloadToFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    DownloadRig d;
    const auto descriptor = freshDescriptor(size);
    d.rig.holdReady(descriptor);
    const std::string folder = d.rig.folder().string();
    PlainReads reads{pelko::bench::BareHostConnection(d.rig.host().path()), descriptor, state};
    for (auto _ : state) {
        d.timed.resume();
        reads.requireReady();
        const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string partial = ".download.mov." + Uuid::random().string() + ".pelko-partial";
        const int fd = ::openat(directory, partial.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (directory < 0 || fd < 0)
            std::abort();
        for (std::uint64_t offset = 0; offset < size; offset += kMiB) {
            const Bytes chunk = reads.read(offset);
            for (std::size_t done = 0; done < chunk.size();) {
                const ssize_t w = ::write(fd, chunk.data() + done, chunk.size() - done);
                if (w <= 0)
                    std::abort();
                done += static_cast<std::size_t>(w);
            }
        }
        reads.finish();
        if (::fsync(fd) != 0 || ::close(fd) != 0 ||
            ::renameat(directory, partial.c_str(), directory, "download.mov") != 0 ||
            ::fsync(directory) != 0 || ::close(directory) != 0)
            std::abort();
        d.timed.pause();
    }
    if (std::filesystem::file_size(d.rig.folder() / "download.mov") != size)
        state.SkipWithError("the file is short");
    d.report(state, size);
}

BENCHMARK(BM_DownloadToCache)->Apply(pelko::bench::transferSizes);
BENCHMARK(BM_PlainDownloadToCache)->Apply(pelko::bench::transferSizes);
BENCHMARK(BM_DownloadToFile)->Apply(pelko::bench::transferSizes);
BENCHMARK(BM_PlainDownloadToFile)->Apply(pelko::bench::transferSizes);

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    pelko::bench::countSQLiteWork();
    content();
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    pelko::bench::addSpeedGoals(goals, "BM_DownloadToCache", "BM_PlainDownloadToCache", 0.8);
    pelko::bench::addSpeedGoals(goals, "BM_DownloadToFile", "BM_PlainDownloadToFile", 0.8);
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}
