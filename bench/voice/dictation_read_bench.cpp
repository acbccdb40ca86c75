// Reading a stream of partial-transcript documents through CoreDictationProtocol::read, beside
// Boost.JSON parsing the same documents with the same member checks. Both give every document a
// fresh, zero-filled working area of 2 MiB and parse into it, as the engine's read does, so the
// comparison is of the readers; "ArenaOnly" is that working area alone, and its goal line
// reports the area's share of a read.
#include "bench/support/goal_summary.h"
#include "core/voice/dictation_protocol.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using P = pelko::CoreDictationProtocol;

const std::string kOperation = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2d";
constexpr std::size_t kArenaBytes = 2'097'152;
constexpr std::size_t kStream = 16;

P::Context listeningRecord() {
    P::Context record("account-1", kOperation, "session-7", 60'000);
    record.flags = P::kListening;
    return record;
}

// Documents of about `size` bytes whose transcript grows by a word each revision.
std::vector<std::string> stream(std::size_t size) {
    std::vector<std::string> documents;
    std::string text;
    for (std::size_t i = 0; i < kStream; ++i) {
        text.assign(size - 120 - kStream + i, 'w');
        for (std::size_t at = 7; at < text.size(); at += 8)
            text[at] = ' ';
        boost::json::object doc{{"type", "dictation.partial"},
                                {"operationId", kOperation},
                                {"revision", i + 1},
                                {"text", text}};
        documents.push_back(boost::json::serialize(doc));
    }
    return documents;
}

const std::vector<std::string>& documents(std::int64_t size) {
    static const std::vector<std::string> small = stream(2'048);
    static const std::vector<std::string> large = stream(65'536);
    return size == 2'048 ? small : large;
}

void BM_DictationRead(benchmark::State& state) {
    const auto& docs = documents(state.range(0));
    const P::Context record = listeningRecord();
    for (auto _ : state) {
        for (const std::string& doc : docs) {
            const P::Reading reading = P::read(doc, P::kLive, record);
            benchmark::DoNotOptimize(reading.text.data());
        }
    }
}

bool noRepeatedKeys(const boost::json::object& object) {
    for (auto a = object.begin(); a != object.end(); ++a)
        for (auto b = a + 1; b != object.end(); ++b)
            if (a->key() == b->key())
                return false;
    return true;
}

// The same essential work: a parse into a fresh zeroed area, no repeated keys, the type, the
// operation, an integer revision in range and a bounded text, copied out.
std::string boostRead(const std::string& doc) {
    const auto arena = std::make_unique<unsigned char[]>(kArenaBytes);
    boost::json::monotonic_resource resource(arena.get(), kArenaBytes);
    boost::json::parse_options options;
    options.max_depth = 32;
    const boost::json::value value = boost::json::parse(doc, &resource, options);
    const auto* object = value.if_object();
    if (object == nullptr || !noRepeatedKeys(*object))
        throw std::runtime_error("not a document");
    const auto* type = object->if_contains("type");
    const auto* operation = object->if_contains("operationId");
    const auto* revision = object->if_contains("revision");
    const auto* text = object->if_contains("text");
    if (type == nullptr || !type->is_string() || type->get_string() != "dictation.partial" ||
        operation == nullptr || !operation->is_string() || operation->get_string() != kOperation ||
        revision == nullptr || !revision->is_int64() || revision->get_int64() < 1 ||
        revision->get_int64() > 1'000'000 || text == nullptr || !text->is_string() ||
        text->get_string().size() > 65'536)
        throw std::runtime_error("not a partial transcript");
    return std::string(text->get_string());
}

void BM_BoostRead(benchmark::State& state) {
    const auto& docs = documents(state.range(0));
    for (auto _ : state) {
        for (const std::string& doc : docs) {
            const std::string text = boostRead(doc);
            benchmark::DoNotOptimize(text.data());
        }
    }
}

void BM_ArenaOnly(benchmark::State& state) {
    const auto& docs = documents(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const auto arena = std::make_unique<unsigned char[]>(kArenaBytes);
            benchmark::DoNotOptimize(arena.get());
        }
    }
}

BENCHMARK(BM_DictationRead)->Arg(2'048)->Arg(65'536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostRead)->Arg(2'048)->Arg(65'536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArenaOnly)->Arg(2'048)->Arg(65'536)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const char* size : {"2048", "65536"}) {
        goals.push_back(Goal::within(std::string("BM_DictationRead/") + size,
                                     std::string("BM_BoostRead/") + size, 1.3));
        goals.push_back(Goal::report(std::string("BM_ArenaOnly/") + size,
                                     std::string("BM_DictationRead/") + size));
    }
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}
