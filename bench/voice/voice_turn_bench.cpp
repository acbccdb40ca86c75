// Delivering a tool result of 10 KiB, 100 KiB and 1 MiB to a voice turn (through CoreVoiceTurn,
// with its zero-filled scratch that doubles while the core asks), beside a baseline in the same
// run doing the same essential work with Boost.JSON: parse the result, sort object keys at every
// level, and serialize compactly into the same tool-result message of at most 48,000 bytes.
// Goals: within 1.3 times the baseline at each size, and the cost per byte flat within 1.3
// times from 10 KiB to 1 MiB. The scratch doublings of a delivery are reported as a counter.
#include "bench/support/goal_summary.h"
#include "core/voice_agent/voice_turn.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using pelko::CoreVoiceTurn;

// A read's result of about `size` bytes: agents with their members written out of order.
const std::string& resultOf(std::size_t size) {
    static std::map<std::size_t, std::string> made;
    std::string& text = made[size];
    if (!text.empty())
        return text;
    text = R"({"state":"ok","computer":"laptop","agents":[)";
    for (int i = 0; text.size() + 200 < size; ++i) {
        text += (i ? "," : "") + std::string(R"({"status":"idle","name":"S)") + std::to_string(i) +
                R"(","id":)" + std::to_string(1000 + i) +
                R"(,"last":"ran the tests and found two failures in the parser",)"
                R"("tags":["voice","turn",3.5],"busy":false,"folder":null})";
    }
    text += R"(],"count":1})";
    return text;
}

// A turn with a request open and one read accepted; a new one every 60 deliveries, before the
// store's 64 results are reached.
struct Delivery {
    boost::asio::io_context io;
    std::shared_ptr<CoreVoiceTurn> turn;
    std::uint64_t revision = 0;
    int delivered = 0;

    void ready() {
        if (!turn || delivered == 60) {
            turn.reset();
            io.restart();
            io.run();
            turn = CoreVoiceTurn::make(io.get_executor());
            turn->announce("item", 1, true);
            revision = turn->begin("item", 1).revision;
            delivered = 0;
        }
        // Each delivery is a pass of the request; a new inference starts them again.
        turn->infer(revision);
        const std::string id = "call-" + std::to_string(delivered);
        if (turn->receive(
                {true,
                 CoreVoiceTurn::InferenceState::completed,
                 {{id, "read_agent", "{\"agent\":\"S" + std::to_string(delivered) + "\"}"}}},
                revision, {}) != CoreVoiceTurn::Effect::invoke)
            std::abort();
    }
    ~Delivery() {
        turn.reset();
        io.restart();
        io.run();
    }
};

void BM_DeliverResult(benchmark::State& state) {
    const std::string& result = resultOf(static_cast<std::size_t>(state.range(0)));
    Delivery d;
    double doublings = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.ready();
        state.ResumeTiming();
        const CoreVoiceTurn::Outcome out = d.turn->deliver(result, d.revision, false);
        benchmark::DoNotOptimize(out.effect);
        ++d.delivered;
        doublings += static_cast<double>(d.turn->scratchSizes().size() - 1);
        ++runs;
    }
    state.counters["doublings"] = runs != 0 ? doublings / static_cast<double>(runs) : 0;
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

boost::json::value sorted(const boost::json::value& value) {
    if (const auto* object = value.if_object()) {
        std::vector<std::pair<std::string_view, const boost::json::value*>> members;
        members.reserve(object->size());
        for (const auto& m : *object)
            members.emplace_back(m.key(), &m.value());
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        boost::json::object out;
        out.reserve(members.size());
        for (const auto& [key, member] : members)
            out.emplace(key, sorted(*member));
        return out;
    }
    if (const auto* array = value.if_array()) {
        boost::json::array out;
        out.reserve(array->size());
        for (const auto& element : *array)
            out.push_back(sorted(element));
        return out;
    }
    return value;
}

void BM_BoostResult(benchmark::State& state) {
    const std::string& result = resultOf(static_cast<std::size_t>(state.range(0)));
    std::vector<char> area(48000);
    for (auto _ : state) {
        boost::json::parse_options options;
        options.max_depth = 128;
        boost::json::object message;
        message["call_id"] = "call-0";
        message["name"] = "read_agent";
        message["result"] = sorted(boost::json::parse(result, {}, options));
        boost::json::serializer serializer;
        serializer.reset(&message);
        const std::string_view written = serializer.read(area.data(), area.size());
        benchmark::DoNotOptimize(serializer.done() ? written.size() : 0);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_DeliverResult)->Arg(10240)->Arg(102400)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostResult)->Arg(10240)->Arg(102400)->Arg(1048576)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_DeliverResult/10240", "BM_BoostResult/10240", 1.3),
         Goal::within("BM_DeliverResult/102400", "BM_BoostResult/102400", 1.3),
         Goal::within("BM_DeliverResult/1048576", "BM_BoostResult/1048576", 1.3),
         Goal::flatPerItem("BM_DeliverResult/10240", "BM_DeliverResult/1048576", 1.3),
         Goal::perItem("BM_BoostResult/10240", "BM_BoostResult/1048576"),
         Goal::counterAtMost("BM_DeliverResult/1048576", "doublings", 1)});
}
