// Decoding a host's accounts reply into the snapshot beside the native reader alone on the same
// bytes and a same-sized area: what the conversion into records (and the read of the queued
// failover) adds to the reader, on the largest legal reply and a three-account one.
#include "bench/accounts/accounts_replies.h"
#include "bench/support/goal_summary.h"
#include "core/provider_accounts/provider_account_bindings.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <pelko/accounts.h>
#include <string>
#include <vector>

namespace {

using pelko::CoreProviderAccountBindings;

const pelko::Uuid kRequest = *pelko::Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");

const std::string& replyOf(std::int64_t which) {
    static const std::string largest = pelko::bench::largestAccountsReply(kRequest.string());
    static const std::string three = pelko::bench::accountsReply(kRequest.string(), 3, 1, 2, 8, 8);
    return which == 0 ? largest : three;
}

pelko::Bytes hostID() {
    pelko::Bytes out;
    for (std::uint8_t i = 0; i < 16; ++i)
        out.push_back(i);
    return out;
}

void Decode(benchmark::State& state) {
    const std::string& body = replyOf(state.range(0));
    const pelko::Bytes host = hostID();
    const pelko::Bytes correlation(kRequest.octets().begin(), kRequest.octets().end());
    for (auto _ : state) {
        auto snapshot = CoreProviderAccountBindings::decodeSnapshot(host, kRequest, correlation,
                                                                    pelko::asBytes(body));
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// The reader as the decode calls it: a fresh zero-filled area of the same size each time.
void ReaderAlone(benchmark::State& state) {
    const std::string& body = replyOf(state.range(0));
    const std::string idText = kRequest.string();
    pelko_accounts_reply_context context{};
    for (std::uint8_t i = 0; i < 16; ++i) {
        context.host[i] = i;
        context.request_id[i] = kRequest.octets()[i];
        context.correlation[i] = kRequest.octets()[i];
    }
    context.request_id_text = {reinterpret_cast<const uint8_t*>(idText.data()),
                               static_cast<ptrdiff_t>(idText.size())};
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> area(
            new std::uint8_t[CoreProviderAccountBindings::kReplyAreaSize]());
        pelko_accounts_snapshot snapshot{};
        const pelko_status s = pelko_accounts_snapshot_read(
            &context, reinterpret_cast<const uint8_t*>(body.data()),
            static_cast<ptrdiff_t>(body.size()), area.get(),
            static_cast<ptrdiff_t>(CoreProviderAccountBindings::kReplyAreaSize), &snapshot);
        if (s != PELKO_OK) {
            state.SkipWithError("the reply was refused");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// 0 the largest reply, 1 the three-account one.
BENCHMARK(Decode)->Arg(0)->Arg(1);
BENCHMARK(ReaderAlone)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    // The decode at least 0.7 of the speed of the reader alone on the same reply.
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::atLeast("Decode/0", "ReaderAlone/0", 0.7),
                                       Goal::atLeast("Decode/1", "ReaderAlone/1", 0.7)});
}
