// The accounts reply reader beside the JSON parse alone on the same bytes: the largest reply the
// reader accepts and a plain three-account one. The reader parses too, so its speed over the
// parse's tells what reading, checking and laying out the records add.
#include "bench/accounts/accounts_replies.h"
#include "bench/support/goal_summary.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <ostream>
#include <pelko/accounts.h>
#include <pelko/json_input.h>
#include <string>
#include <vector>

namespace {

const char kRequest[] = "Req-1";

using pelko::bench::accountsReply;
using pelko::bench::largestAccountsReply;

const std::string& replyOf(std::int64_t which) {
    static const std::string largest = largestAccountsReply(kRequest);
    static const std::string three = accountsReply(kRequest, 3, 1, 2, 8, 8);
    return which == 0 ? largest : three;
}

void Read(benchmark::State& state) {
    const std::string& body = replyOf(state.range(0));
    std::vector<uint8_t> area(4194304);
    pelko_accounts_reply_context context{};
    for (uint8_t i = 0; i < 16; ++i)
        context.host[i] = i;
    context.request_id_text = {reinterpret_cast<const uint8_t*>(kRequest), 5};
    for (auto _ : state) {
        pelko_accounts_snapshot snapshot{};
        const pelko_status s =
            pelko_accounts_snapshot_read(&context, reinterpret_cast<const uint8_t*>(body.data()),
                                         static_cast<ptrdiff_t>(body.size()), area.data(),
                                         static_cast<ptrdiff_t>(area.size()), &snapshot);
        if (s != PELKO_OK) {
            state.SkipWithError("the reply was refused");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void ParseAlone(benchmark::State& state) {
    const std::string& body = replyOf(state.range(0));
    std::vector<uint8_t> area(4194304);
    for (auto _ : state) {
        const pelko_json_value* root = nullptr;
        const uint32_t error = pelko_json_parse(area.data(), area.size(),
                                                reinterpret_cast<const uint8_t*>(body.data()),
                                                static_cast<ptrdiff_t>(body.size()), &root);
        if (error != 0) {
            state.SkipWithError("the parse failed");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// 0 the largest reply, 1 the three-account one.
BENCHMARK(Read)->Arg(0)->Arg(1);
BENCHMARK(ParseAlone)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    // The reader at least half the speed of the parse alone on the same reply.
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::atLeast("Read/0", "ParseAlone/0", 0.5),
                                       Goal::atLeast("Read/1", "ParseAlone/1", 0.5)});
}
