// Reading the voice model's tool calls: a send of 16 KiB and an answer with 32 answers, beside a
// baseline in the same run doing the same essential work with Boost.JSON: parse the object,
// refuse unknown and repeated keys, copy the strings out and, for the answer, write the answers
// again compactly, and count secrets in the text a proposal would carry with the one redaction
// pass. Goal: within 1.5 times the baseline.
#include "bench/support/goal_summary.h"
#include "core/voice/voice_tools.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <cstdlib>
#include <pelko/redaction.h>
#include <set>
#include <string>

namespace {

const std::string& sendCall() {
    static const std::string text =
        R"({"agent":"S0a1b2c3d","text":")" + std::string(16000, 'w') + R"(","computer":null})";
    return text;
}

const std::string& answerCall() {
    static const std::string text = [] {
        std::string out = R"({"agent":"the one on the laptop","computer":null,"answers":[)";
        for (int i = 0; i < 32; ++i) {
            out += (i ? "," : "") + std::string(R"({"question":"q)") + std::to_string(i) +
                   R"(","text":"Replace","selections":["Keep","Replace"]})";
        }
        return out + "]}";
    }();
    return text;
}

const std::string& callOf(std::int64_t which) {
    return which == 0 ? sendCall() : answerCall();
}

void read(benchmark::State& state) {
    const std::string& arguments = callOf(state.range(0));
    const char* name = state.range(0) == 0 ? "send" : "answer";
    for (auto _ : state) {
        auto call = pelko::coreVoiceInvocation(name, pelko::asBytes(arguments));
        benchmark::DoNotOptimize(call.text.data());
    }
}

// The same keys checked, strings copied and answers written again, with Boost.JSON.
void baseline(benchmark::State& state) {
    const std::string& arguments = callOf(state.range(0));
    const std::set<std::string> known =
        state.range(0) == 0 ? std::set<std::string>{"agent", "text", "computer"}
                            : std::set<std::string>{"agent", "computer", "decision", "answers"};
    for (auto _ : state) {
        boost::json::parse_options options;
        options.allow_invalid_utf8 = false;
        const boost::json::object object = boost::json::parse(arguments, {}, options).as_object();
        std::set<std::string> seen;
        std::string copied;
        std::string carried;
        for (const auto& member : object) {
            if (!known.count(member.key()) || !seen.insert(member.key()).second)
                std::abort();
            if (member.value().is_string())
                copied.append(member.value().get_string());
            if (member.key() == "text")
                carried = member.value().get_string();
        }
        if (const auto* answers = object.if_contains("answers")) {
            boost::json::array rewritten;
            for (const auto& answer : answers->as_array()) {
                const auto& a = answer.as_object();
                rewritten.push_back(boost::json::object{{"question", a.at("question")},
                                                        {"text", ""},
                                                        {"selections", a.at("selections")}});
            }
            carried = boost::json::serialize(rewritten);
            copied += carried;
        }
        pelko_redact_writer counter{nullptr, 0, 0, 0, 1};
        std::uint32_t secrets = 0;
        pelko_redact(reinterpret_cast<const std::uint8_t*>(carried.data()),
                     static_cast<std::ptrdiff_t>(carried.size()), &counter, &secrets);
        benchmark::DoNotOptimize(secrets);
        if (copied.empty())
            state.SkipWithError("the baseline copied nothing");
        benchmark::DoNotOptimize(copied.data());
    }
}

void BM_ReadToolCall(benchmark::State& state) {
    read(state);
}
void BM_BoostToolCall(benchmark::State& state) {
    baseline(state);
}
BENCHMARK(BM_ReadToolCall)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostToolCall)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_ReadToolCall/0", "BM_BoostToolCall/0", 1.5),
         Goal::within("BM_ReadToolCall/1", "BM_BoostToolCall/1", 1.5)});
}
