// A review of a pending request with 32 questions and a decision check answering all of them,
// over status replies of 16 KiB, 256 KiB and 1 MiB, beside a baseline in the same run doing the
// same essential work with Boost.JSON: parse the reply, find the entry, re-encode it compactly
// and digest it with SHA-256, twice, as both calls read the request. Goals: within 1.3 times the
// baseline, and a flat cost per byte across the sizes.
#include "bench/support/goal_summary.h"
#include "core/bytes/byte_helpers.h"
#include "core/voice/request_review.h"
#include "core/voice/voice_question.h"
#include "native/testing/status_reply_builder.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace {

using pelko::test_support::JsonMembers;
using pelko::test_support::quotedText;
using pelko::test_support::StatusReplyBuilder;

constexpr std::size_t kSizes[] = {16 * 1024, 256 * 1024, 1024 * 1024 - 64};

std::string questions32() {
    std::string out = R"({"pelkoQuestionMode":"tool","questions":[)";
    for (int i = 0; i < 32; ++i) {
        const std::string n = std::to_string(i);
        out += (i ? "," : "") + std::string(R"({"id":"q)") + n +
               R"(","question":"Which setting should step )" + n +
               R"( of the migration keep?","header":"Step )" + n +
               R"(","isOther":false,"isSecret":false,"options":[{"label":"Keep",)"
               R"("description":"Leave the current value"},{"label":"Replace",)"
               R"("description":"Use the value from the new schema"}]})";
    }
    return out + "]}";
}

// Earlier, handled requests fill the reply to its size, as a long session's reply is.
struct Fixture {
    std::string reply;
    std::string command;

    explicit Fixture(std::size_t size) {
        StatusReplyBuilder b = StatusReplyBuilder::question(PELKO_AGENT_CODEX);
        b.request().set("input", questions32());
        JsonMembers handled = b.entries[0];
        handled.set("result", quotedText("test result: ok. 214 passed; 0 failed; 3 ignored; "
                                         "finished in 12.84s " +
                                         std::string(900, '.')));
        // Each earlier entry adds its text and a comma; the ids grow by at most 6 digits.
        const std::size_t each = handled.json().size() + 1 + 6;
        const std::size_t start = b.json().size();
        std::vector<JsonMembers> earlier;
        for (std::size_t i = 0; start + (earlier.size() + 1) * each < size; ++i) {
            earlier.push_back(handled);
            earlier.back().set("id", quotedText("toolu_done_" + std::to_string(i)));
        }
        earlier.insert(earlier.end(), b.entries.begin(), b.entries.end());
        b.entries = std::move(earlier);
        b.reviewed = b.entries.size() - 1;
        reply = b.json();
        reply.resize(size, ' ');
        std::string answers = "[";
        for (int i = 0; i < 32; ++i)
            answers += (i ? "," : "") + std::string(R"({"question":"q)") + std::to_string(i) +
                       R"(","selections":["Replace"]})";
        command = pelko::test_support::decisionCommand("session.answer")
                      .set("answers", answers + "]")
                      .json();
    }
};

const Fixture& fixture(std::size_t index) {
    static const Fixture fixtures[] = {Fixture(kSizes[0]), Fixture(kSizes[1]), Fixture(kSizes[2])};
    return fixtures[index];
}

const pelko::CoreSessionTarget& target() {
    static const pelko::CoreSessionTarget t(StatusReplyBuilder::target());
    return t;
}

void review(const Fixture& f) {
    auto questions = pelko::CoreVoiceQuestion::pending(
        "codex", target(), StatusReplyBuilder::kRequestID, pelko::asBytes(f.reply));
    if (questions.size() != 32)
        std::abort();
    benchmark::DoNotOptimize(questions.data());
}

void check(const Fixture& f) {
    pelko::CoreRequestReview::checkDecision(pelko::asBytes(f.command), "codex", target(),
                                            StatusReplyBuilder::kRequestID,
                                            pelko::asBytes(f.reply));
}

// One read of the request: parse the reply, find the entry, re-encode it compactly and digest it.
pelko::Bytes readEntry(const Fixture& f) {
    const boost::json::value reply = boost::json::parse(f.reply);
    const boost::json::value* entry = nullptr;
    for (const auto& candidate : reply.at("pending_requests").as_array()) {
        if (candidate.at("id").as_string() == StatusReplyBuilder::kRequestID)
            entry = &candidate;
    }
    if (entry == nullptr)
        std::abort();
    const std::string encoded = boost::json::serialize(*entry);
    return pelko::CoreDigest::sha256(pelko::asBytes(encoded));
}

// The review and the decision check each read the request twice: the preparation reads and
// digests it, and the step after it (the questions, or the decision) reads the same reply again
// and compares the digests, since the review record keeps nothing of the reply. The baseline
// makes the same two reads and the same comparison.
void baseline(const Fixture& f) {
    const pelko::Bytes prepared = readEntry(f);
    const pelko::Bytes reread = readEntry(f);
    if (prepared.size() != 32 || prepared != reread)
        std::abort();
    benchmark::DoNotOptimize(reread.data());
}

template <void (*Body)(const Fixture&)> void run(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        Body(f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.reply.size()));
}

void BM_Review(benchmark::State& state) {
    run<review>(state);
}
void BM_DecisionCheck(benchmark::State& state) {
    run<check>(state);
}
void BM_BoostBaseline(benchmark::State& state) {
    run<baseline>(state);
}
BENCHMARK(BM_Review)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecisionCheck)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostBaseline)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// All three alternately in one loop, so that a busy machine slows them alike: "review_x" and
// "check_x" are their times over the baseline's (goal at most 1.3), the "ns_per_byte" counters
// the cost per byte of the reply (goal: flat within 1.3 across the sizes).
void BM_AgainstBaseline(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    std::chrono::nanoseconds reviewTime{0}, checkTime{0}, baseTime{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        review(f);
        const auto t1 = std::chrono::steady_clock::now();
        check(f);
        const auto t2 = std::chrono::steady_clock::now();
        baseline(f);
        const auto t3 = std::chrono::steady_clock::now();
        reviewTime += t1 - t0;
        checkTime += t2 - t1;
        baseTime += t3 - t2;
    }
    const double base = static_cast<double>(baseTime.count());
    const double bytes = static_cast<double>(state.iterations()) * f.reply.size();
    state.counters["review_x"] = static_cast<double>(reviewTime.count()) / base;
    state.counters["check_x"] = static_cast<double>(checkTime.count()) / base;
    state.counters["review_ns_per_byte"] = static_cast<double>(reviewTime.count()) / bytes;
    state.counters["check_ns_per_byte"] = static_cast<double>(checkTime.count()) / bytes;
    state.counters["baseline_ns_per_byte"] = base / bytes;
}
BENCHMARK(BM_AgainstBaseline)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const char* size : {"0", "1", "2"}) {
        const std::string baseline = std::string("BM_BoostBaseline/") + size;
        goals.push_back(Goal::within(std::string("BM_Review/") + size, baseline, 1.3));
        goals.push_back(Goal::within(std::string("BM_DecisionCheck/") + size, baseline, 1.3));
    }
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}
