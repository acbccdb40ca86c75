// Decoding the two largest replies a client reads often: a full page of the session list and the
// status of a busy session (with its account part read from the same body). The session list is
// also parsed by Boost.JSON alone, in the same run, and the decoder's speed is printed as a
// fraction of that raw parse (goal: at least 0.5).
#include "bench/support/goal_summary.h"
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/session_status_records.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Builds two JSON replies as text and measures how fast they are decoded. The text depends only on
// the counters passed in, so two benchmarks that ask for the same session list work on identical
// bytes. Each body is made before the timed loop, and the loop then reads it again and again.
// Every benchmark reports bytes per second, and main compares the session list decoder with the
// raw parse; the status reply is timed without a goal.
std::string hex32(unsigned n, char fill) {
    std::string out(32, fill);
    std::string digits = std::to_string(n);
    // The decimal digits overwrite the end, so the length stays 32: hex32(12, 'b') is thirty b's
    // followed by 12. With a letter as fill, 1 and 11 give different texts; a fill of '1' would
    // make them equal.
    out.replace(out.size() - digits.size(), digits.size(), digits);
    return out;
}

// The host is the same for every n and equals the one in the list's header. The session and the
// incarnation share the number and differ in their fill letter.
std::string target(unsigned n) {
    return R"({"host":")" + std::string(32, 'a') + R"(","session":")" + hex32(n, 'b') +
           R"(","incarnation":")" + hex32(n, 'c') + R"("})";
}

// Only the target, project, cursor, order, label and state_seq follow n; entry 5 has cursor 1005
// and order 5. Nothing is escaped here, so text added to it must already be valid inside a JSON
// string.
std::string entry(unsigned n) {
    return R"({"target":)" + target(n) +
           R"(,"provider":"claude","project":"/Users/owner/src/project-)" + std::to_string(n) +
           R"(","state":"running","cursor":)" + std::to_string(1000 + n) + R"(,"order":)" +
           std::to_string(n) + R"(,"created_at":1700000000,"label":"Session )" + std::to_string(n) +
           R"(","agent_state":"thinking","session_state":"working","state_seq":)" +
           std::to_string(n) +
           R"(,"turn_started_at":1700000000123,"account":{"source":"managed","id":"acct-1"},)"
           R"("account_state":{"state":"ready","account":"acct-1"},)"
           R"("step":{"number":3,"kind":"tool","title":"Run tests"},)"
           R"("permission_mode":{"mode":"auto","label":"Auto","risk":"elevated","phase":"applied"},)"
           R"("queued":[{"command":"6F9619FF-8B86-D011-B42D-00C04FC964FF","state":"queued",)"
           R"("text":"then update the docs","truncated":false}],)"
           R"("program_status":[{"id":"p","state":"working","progress":40,"app":"make",)"
           R"("title":"Build","message":"compiling","trusted":true}],)"
           R"("place":{"host":"mac","kind":"local","vm":""},"run":1})";
}

std::string sessionList(unsigned count) {
    std::string out = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","ok":true,"host":")" +
                      std::string(32, 'a') + R"(","sessions":[)";
    for (unsigned i = 0; i < count; ++i) {
        // The comma goes before each entry but the first, as JSON allows none after the last.
        if (i)
            out += ',';
        out += entry(i);
    }
    // The 128 is fixed text and does not follow count; both callers ask for 128 entries.
    return out + R"(],"next_after":128,"overview_revision":9})";
}

// Fills four lists: 32 pending requests, 128 notifications, 32 queued commands and 16 program
// states. The remaining records appear once.
std::string statusReply() {
    std::string out = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","ok":true,"target":)" +
                      target(1) +
                      R"(,"provider":"claude","project":"/Users/owner/src/app","state":"running",)"
                      R"("agent_state":"waiting","session_state":"waiting","state_seq":88,)"
                      R"("settings":{"model":"opus","effort":"high"},"pending_requests":[)";
    for (unsigned i = 0; i < 32; ++i) {
        if (i)
            out += ',';
        // The arguments mix an integer, a fraction, a boolean, a null and a nested object, so a
        // reader of this field meets several kinds of JSON value in each request.
        out += std::string(R"({"id":"toolu_)") + std::to_string(i) +
               R"(","kind":"approval","state":"pending","confirm_label":"Run",)"
               R"("input":{"command":"rm -rf build/out","cwd":"/Users/owner/src/app",)"
               R"("args":[1,2.5,true,null,{"nested":"value"}]}})";
    }
    out += R"(],"notifications":[)";
    for (unsigned i = 0; i < 128; ++i) {
        if (i)
            out += ',';
        // Ids and sequences start at 1, so the 128 notifications are numbered 1 to 128.
        out += std::string(R"({"id":)") + std::to_string(i + 1) + R"(,"sequence":)" +
               std::to_string(i + 1) + R"(,"text":"Build finished"})";
    }
    out += R"(],"queued":[)";
    for (unsigned i = 0; i < 32; ++i) {
        if (i)
            out += ',';
        out += std::string(R"({"command":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                           R"("state":"held","text":"next step","truncated":true})");
    }
    out += R"(],"program_status":[)";
    for (unsigned i = 0; i < 16; ++i) {
        if (i)
            out += ',';
        out += std::string(R"({"id":"p)") + std::to_string(i) +
               R"(","state":"blocked","kind":"permission","app":"git","title":"Push"})";
    }
    out += R"(],"usage":{"session":{"turns":1,"tokens":2,"runtime_seconds":3,)"
           R"("concurrent_children":4},"tree":{"turns":5,"tokens":6,"runtime_seconds":7,)"
           R"("concurrent_children":8,"cost_microusd":9}},)"
           R"("wake":{"state":"armed","attempts":1,"grant":"g","rule":"r","sender":"s"},)"
           R"("account_state":{"state":"limit_reached","account":"a","resets_at":1700000000},)"
           R"("last_failure":{"reason":"rate_limited","retry_at":1700000100}})";
    return out;
}

void BM_DecodeSessionList128(benchmark::State& state) {
    const std::string body = sessionList(128);
    for (auto _ : state) {
        auto reply = pelko::LocalCoreResponse::decode(pelko::asBytes(body));
        benchmark::DoNotOptimize(reply.sessions->size());
    }
    // The loop has ended, so iterations() is the full number of rounds. Multiplied by the body's
    // length it gives the bytes behind the reported rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeSessionList128);

// The floor: Boost.JSON's parse of the same bytes into a value, without reading any record.
void BM_RawParseSessionList128(benchmark::State& state) {
    const std::string body = sessionList(128);
    for (auto _ : state) {
        auto value = boost::json::parse(body);
        benchmark::DoNotOptimize(value.as_object().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RawParseSessionList128);

// Each round reads the body twice, once for the reply and once for the account part, so the time
// is that of both together.
void BM_DecodeLargeStatusReply(benchmark::State& state) {
    const std::string body = statusReply();
    for (auto _ : state) {
        auto bytes = pelko::asBytes(body);
        auto reply = pelko::LocalCoreResponse::decode(bytes);
        auto account = pelko::LocalCoreStatusAccount::fromBody(bytes);
        benchmark::DoNotOptimize(reply.pendingRequests->size());
        benchmark::DoNotOptimize(account.programStatus->size());
    }
    // The body is counted once per round although two readers go over it, so this rate is not
    // comparable with that of a single decode.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeLargeStatusReply);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // Both sides read the same bytes, so half the speed means at most twice the time: a raw parse
    // of 1 ms leaves the decoder 2 ms.
    return pelko::bench::runWithGoals(
        argc, argv, {Goal::atLeast("BM_DecodeSessionList128", "BM_RawParseSessionList128", 0.5)});
}
