// The accounts reply reader beside the JSON parse alone on the same bytes: the largest reply the
// reader accepts and a plain three-account one. The reader parses too, so its speed over the
// parse's tells what reading, checking and laying out the records add.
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
const char kHost[] = "000102030405060708090a0b0c0d0e0f";

std::string number(std::size_t i) {
    return std::to_string(i);
}

std::string window(std::size_t i, std::size_t text) {
    return R"({"key":")" + std::string(text, 'k') + number(i) + R"(","label":")" +
           std::string(text / 2, 'l') +
           R"(","capacity":"available","used_basis_points":1234,"window_seconds":18000,)"
           R"("resets_at":1700000000,"retry_at":1700000001,"observed_at":1699999000,)"
           R"("fresh_until":1699999500,"routes_tasks":true})";
}

std::string status(std::size_t i, std::size_t windows, std::size_t text) {
    std::string out =
        R"({"id":"acct)" + number(i) + R"(","executable":"/usr/local/bin/agent",)" +
        R"("snapshot":{"authentication":"signed_in","observed_at":1699999000,)"
        R"("fresh_until":1699999900,"reset_credits":4,"paid_usage_active":false,)"
        R"("health":{"checked_at":1699999000,"code":"rate_limited","operation":"runtime",)"
        R"("provider":"codex","correlation":"00112233445566778899aabbccddeeff",)"
        R"("reason":"slow_down","provider_message":"Try again later"},)"
        R"("identity":{"subject":"user","workspace":"ws","email":"me@example.com",)"
        R"("plan":"pro","workspace_label":"Mine"},"windows":[)";
    for (std::size_t w = 0; w < windows; ++w)
        out += (w == 0 ? "" : ",") + window(w, text);
    return out + "]}}";
}

// Accounts, pools with every account and their own projects, and a status for each account.
std::string reply(std::size_t accounts, std::size_t pools, std::size_t windows, std::size_t text,
                  std::size_t path) {
    std::string out = std::string(R"({"id":")") + kRequest + R"(","ok":true,"host":")" + kHost +
                      R"(","account_configuration":{"revision":12,"accounts":[)";
    for (std::size_t i = 0; i < accounts; ++i) {
        out += (i == 0 ? "" : ",") + std::string(R"({"id":"acct)") + number(i) +
               R"(","adapter":"codex-native","label":")" + std::string(100, 'L') +
               R"(","enabled":true,"exclusive_credentials":false})";
    }
    out += R"(],"pools":[)";
    for (std::size_t p = 0; p < pools; ++p) {
        out += (p == 0 ? "" : ",") + std::string(R"({"id":"pool)") + number(p) +
               R"(","label":"Pool","members":[)";
        for (std::size_t i = 0; i < accounts; ++i)
            out += (i == 0 ? "\"acct" : ",\"acct") + number(i) + "\"";
        out += R"(],"allow_unknown_capacity":true,"default_for_host":false,"projects":[)";
        for (std::size_t j = 0; j < 32 && path > 0; ++j) {
            out += (j == 0 ? "\"/" : ",\"/") + std::string(path, 'p') + "/" + number(p) + "_" +
                   number(j) + "\"";
        }
        out += "]}";
    }
    out += R"(]},"account_statuses":[)";
    for (std::size_t i = 0; i < accounts; ++i)
        out += (i == 0 ? "" : ",") + status(i, windows, text);
    return out + "]}";
}

// The largest: every count at its limit, and project paths as long as the size limit allows.
std::string largestReply() {
    std::string best;
    for (std::size_t path = 1; path < 4000; path += 8) {
        std::string candidate = reply(32, 16, 16, 240, path);
        if (candidate.size() > PELKO_ACCOUNTS_REPLY_MAX)
            break;
        best = std::move(candidate);
    }
    return best;
}

const std::string& replyOf(std::int64_t which) {
    static const std::string largest = largestReply();
    static const std::string three = reply(3, 1, 2, 8, 8);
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

// The console table, then the reader's speed as a share of the parse's on the same reply (1.00
// would be a reader that costs nothing beyond its parse; the goal is at least 0.50).
class ShareReporter : public benchmark::ConsoleReporter {
  public:
    ShareReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Mean& mean = times_[run.benchmark_name()];
            mean.sum += run.GetAdjustedRealTime();
            mean.count += 1;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* arg : {"0", "1"}) {
            const auto read = times_.find(std::string("Read/") + arg);
            const auto parse = times_.find(std::string("ParseAlone/") + arg);
            if (read == times_.end() || parse == times_.end())
                continue;
            char line[128];
            std::snprintf(line, sizeof line,
                          "%s reply (%zu bytes): read at %.2f of the parse alone\n",
                          arg[0] == '0' ? "largest" : "three-account", replyOf(arg[0] - '0').size(),
                          parse->second.value() / read->second.value());
            GetOutputStream() << line;
        }
    }

  private:
    struct Mean {
        double sum = 0;
        int count = 0;
        double value() const { return sum / count; }
    };
    std::map<std::string, Mean> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
