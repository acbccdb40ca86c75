// Reading a full history page and handing out fleet work, each beside a baseline doing the same
// essential work by hand: the reader should keep at least 0.8 of its baseline's rate, and reserve
// plus finish stay within 1.3 times a plain scan of the work entries.
#include "bench/support/goal_summary.h"
#include "native/testing/event_batch_builder.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <pelko/fleet.h>
#include <pelko/json_input.h>
#include <pelko/replica.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The history position the request is made from. The sample page holds events 1001 to 1016, so
// both page builders write 1016 as the cursor it ends at.
constexpr std::uint64_t kCursor = 1000;
// jsonPage() writes this id into its reply and readPage() passes the same one to the reader, so
// the two must stay equal. The binary page carries no id.
const std::string kId = "sync-1";

// Three different fill bytes keep host, session and incarnation apart, so a mix-up of the fields
// would not compare equal.
pelko_target pageTarget() {
    pelko_target t{};
    std::memset(t.host, 1, 16);
    std::memset(t.session, 2, 16);
    std::memset(t.incarnation, 3, 16);
    return t;
}

// 16 events filling exactly 16,384 batch bytes.
Bytes fullBatch() {
    std::vector<pelko::test_support::BatchEvent> events;
    constexpr std::uint32_t kEvents = 16;
    // Each event costs 80 bytes besides its body, and the batch 4 more: 16,384 - 4 - 16 * 80
    // leaves 15,100 bytes for bodies.
    const std::uint32_t bodies = PELKO_REPLICA_MAX_BATCH - 4 - kEvents * 80;
    for (std::uint32_t i = 0; i < kEvents; ++i) {
        // 15,100 does not divide by 16, so the last event takes the remainder: fifteen bodies of
        // 943 bytes and one of 955.
        const std::uint32_t body =
            i + 1 < kEvents ? bodies / kEvents : bodies - (kEvents - 1) * (bodies / kEvents);
        events.push_back({pageTarget(), kCursor + 1 + i, body});
    }
    return pelko::test_support::eventBatch(events);
}

// Lays out a binary reply: 6 bytes of magic and version, the 48-byte target, the cursor asked from
// and the cursor reached at 8 bytes each, then the batch. The batch therefore starts at byte 70,
// an offset BM_BaselinePageBinary relies on.
Bytes binaryPage(const Bytes& batch) {
    const pelko_target target = pageTarget();
    Bytes out = {'P', 'L', 'K', 'F', 1, 0};
    const auto* t = reinterpret_cast<const std::uint8_t*>(&target);
    out.insert(out.end(), t, t + sizeof target);
    pelko::test_support::putBigEndian(out, kCursor, 8);
    pelko::test_support::putBigEndian(out, kCursor + 16, 8);
    out.insert(out.end(), batch.begin(), batch.end());
    return out;
}

// Takes exactly 16 bytes. They give 32 digits, and sodium_bin2hex also writes a closing NUL, hence
// 33.
std::string hex(const std::uint8_t* bytes) {
    char out[33];
    sodium_bin2hex(out, sizeof out, bytes, 16);
    return out;
}

std::string base64(const Bytes& bytes) {
    // The encoded length counts the closing NUL: a batch of 16,384 bytes gives 21,848 characters
    // plus one. The pop_back() below drops that NUL, which would otherwise end up inside the JSON
    // text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Carries the same batch, target and end cursor as binaryPage(), so both formats deliver the same
// events. The strings go in unescaped, which holds because the id, the hex digits and the base64
// alphabet need no JSON escaping.
Bytes jsonPage(const Bytes& batch) {
    const pelko_target t = pageTarget();
    const std::string text = R"({"id":")" + kId + R"(","ok":true,"target":{"host":")" +
                             hex(t.host) + R"(","session":")" + hex(t.session) +
                             R"(","incarnation":")" + hex(t.incarnation) + R"("},"cursor":)" +
                             std::to_string(kCursor + 16) +
                             R"(,"has_more":false,"batch_base64":")" + base64(batch) + "\"}";
    return Bytes(text.begin(), text.end());
}

// Working memory made once per benchmark, outside the timed loop, so allocation is not measured.
// The 32 event slots leave room for the 16 events of a batch.
struct Buffers {
    Bytes scratch = Bytes(PELKO_FLEET_SCRATCH);
    Bytes output = Bytes(PELKO_REPLICA_MAX_BATCH);
    pelko_event events[32];
};

// Shared by both formats: the reader gets the same arguments and only the reply differs. The id,
// target and cursor passed here are the ones the pages were built with.
void readPage(benchmark::State& state, const Bytes& reply) {
    Buffers b;
    const pelko_target target = pageTarget();
    for (auto _ : state) {
        pelko_fleet_page page{};
        const auto status = pelko_fleet_page_read(
            reply.data(), reply.size(), reinterpret_cast<const std::uint8_t*>(kId.data()),
            kId.size(), &target, kCursor, b.scratch.data(), b.scratch.size(), b.output.data(),
            b.output.size(), &page);
        if (status != PELKO_OK)
            state.SkipWithError("page refused");
        benchmark::DoNotOptimize(page);
    }
    // Counts the whole reply, not just the batch, as the baselines do. A JSON reply is longer than
    // a binary one for the same events, so rates compare only within one format.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}

void BM_FleetPageBinary(benchmark::State& state) {
    readPage(state, binaryPage(fullBatch()));
}
BENCHMARK(BM_FleetPageBinary);

void BM_FleetPageJson(benchmark::State& state) {
    readPage(state, jsonPage(fullBatch()));
}
BENCHMARK(BM_FleetPageJson);

// The header checks, the batch decode and its copy, with nothing else.
void BM_BaselinePageBinary(benchmark::State& state) {
    const Bytes reply = binaryPage(fullBatch());
    const pelko_target target = pageTarget();
    Buffers b;
    for (auto _ : state) {
        // The target is compared in place after the 6 bytes of magic and version. The result goes
        // to DoNotOptimize below, without which the compiler could drop these comparisons.
        const bool header = std::memcmp(reply.data(), "PLKF", 4) == 0 && reply[4] == 1 &&
                            reply[5] == 0 &&
                            std::memcmp(reply.data() + 6, &target, sizeof target) == 0;
        std::uint32_t count = 0;
        const auto status =
            pelko_stream_decode(reply.data() + 70, reply.size() - 70, b.events, 32, &count);
        std::memcpy(b.output.data(), reply.data() + 70, reply.size() - 70);
        benchmark::DoNotOptimize(header);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_BaselinePageBinary);

// A parse with the native JSON reader, libsodium's base64 decode of the batch and its decode.
void BM_BaselinePageJson(benchmark::State& state) {
    const Bytes reply = jsonPage(fullBatch());
    Buffers b;
    // The member name is passed with its length, 12, in pelko_json_string_member() below; the two
    // must change together.
    const auto* name = reinterpret_cast<const std::uint8_t*>("batch_base64");
    for (auto _ : state) {
        const pelko_json_value* root = nullptr;
        pelko_json_parse(b.scratch.data(), b.scratch.size(), reply.data(),
                         static_cast<std::ptrdiff_t>(reply.size()), &root);
        const std::uint8_t* text = nullptr;
        std::ptrdiff_t length = 0;
        pelko_json_string_member(root, name, 12, &text, &length);
        std::size_t decoded = 0;
        // Output has room for exactly one largest batch. The variant must be the one base64()
        // encoded with, padding included, and no characters are set to be ignored.
        sodium_base642bin(b.output.data(), b.output.size(), reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(length), nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        std::uint32_t count = 0;
        const auto status = pelko_stream_decode(b.output.data(), decoded, b.events, 32, &count);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_BaselinePageJson);

// Hosts repeat every 128 indexes while the session holds the index itself: works 0 and 128 share
// host 0 but remain two distinct targets. That gives each host 32 of the 4,096 works.
pelko_target workTarget(std::uint32_t index) {
    pelko_target t{};
    const std::uint32_t host = index % PELKO_FLEET_HOSTS;
    std::memcpy(t.host, &host, sizeof host);
    std::memcpy(t.session, &index, sizeof index);
    return t;
}

// A full schedule: 4,096 works over 128 hosts; each iteration reserves one and advances it by one
// cursor, so it goes back to the queue and the schedule stays full.
void BM_FleetReserveFinish(benchmark::State& state) {
    // Words of 64 bits give the block 8-byte alignment. The memory comes uninitialised, so
    // pelko_fleet_init() has to run before the first offer.
    std::unique_ptr<std::uint64_t[]> memory(new std::uint64_t[PELKO_FLEET_SIZE / 8]);
    void* block = memory.get();
    pelko_fleet_init(block, PELKO_FLEET_SIZE, 1);
    for (std::uint32_t i = 0; i < PELKO_FLEET_WORKS; ++i) {
        const auto target = workTarget(i);
        // Each work is offered from 0 up to 2^30, and one finish moves it on by a single cursor,
        // so a work would need about a billion turns to run dry.
        pelko_fleet_offer(block, &target, 0, 1u << 30);
    }
    for (auto _ : state) {
        pelko_fleet_work work{};
        std::uint32_t found = 0;
        pelko_fleet_reserve(block, &work, &found);
        // Without a reservation there is no ticket to finish. The break is needed because
        // SkipWithError does not by itself leave a range-for over the state.
        if (found == 0) {
            state.SkipWithError("nothing reserved");
            break;
        }
        // The ticket's lifetime and serial name the reservation being closed. Each iteration
        // finishes what it reserved, so no reservation is left open when the next one starts.
        pelko_fleet_finish(block, work.ticket.lifetime, work.ticket.serial, work.after + 1, 1);
        benchmark::DoNotOptimize(work);
    }
}
BENCHMARK(BM_FleetReserveFinish);

// The same essential work by hand: scan 4,096 entries of 96 bytes from the host's resume point
// for its next free work, and mark it.
struct PlainEntry {
    std::uint64_t after;
    std::uint64_t through;
    std::uint64_t serial;
    std::uint64_t queued_at;
    pelko_target target;
    std::uint16_t slot;
    std::uint8_t flags[14];
};
static_assert(sizeof(PlainEntry) == 96);

void BM_BaselineScanMark(benchmark::State& state) {
    std::vector<PlainEntry> entries(PELKO_FLEET_WORKS);
    for (std::uint32_t i = 0; i < PELKO_FLEET_WORKS; ++i) {
        entries[i] = {};
        entries[i].target = workTarget(i);
        entries[i].slot = static_cast<std::uint16_t>(i % PELKO_FLEET_HOSTS);
        entries[i].flags[0] = 1;
    }
    // Each host has its own resume point, the entry after the one it took last. Host 5 first finds
    // entry 5, then starts at 6 and finds 133, so once under way a turn looks at 128 entries.
    std::uint32_t next[PELKO_FLEET_HOSTS] = {};
    std::uint32_t turn = 0;
    std::uint64_t serial = 0;
    for (auto _ : state) {
        const std::uint32_t slot = turn;
        for (std::uint32_t j = 0; j < PELKO_FLEET_WORKS; ++j) {
            PlainEntry& e = entries[(next[slot] + j) % PELKO_FLEET_WORKS];
            if (e.flags[0] != 0 && e.slot == slot && e.serial == 0) {
                // Counting up before the store means a taken entry never gets serial 0, the value
                // that marks a free one.
                e.serial = ++serial;
                next[slot] = (next[slot] + j + 1) % PELKO_FLEET_WORKS;
                e.serial = 0; // finished at once
                e.after += 1;
                break;
            }
        }
        // Moves to the next host every iteration, so the hosts take equal turns.
        turn = (turn + 1) % PELKO_FLEET_HOSTS;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineScanMark);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // Goals find their benchmarks by registered name, so a renamed function needs its string
    // changed here too.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::atLeast("BM_FleetPageBinary", "BM_BaselinePageBinary", 0.8),
         Goal::atLeast("BM_FleetPageJson", "BM_BaselinePageJson", 0.8),
         Goal::within("BM_FleetReserveFinish", "BM_BaselineScanMark", 1.3)});
}
