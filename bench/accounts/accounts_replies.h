#pragma once

// Accounts replies for the benchmarks: the largest the reader accepts and smaller ones, for a
// given request id, from the host whose identifier is the bytes 0 to 15.

#include <cstddef>
#include <pelko/accounts.h>
#include <string>
#include <string_view>

namespace pelko::bench {

inline constexpr const char* kAccountsHost = "000102030405060708090a0b0c0d0e0f";

inline std::string decimal(std::size_t i) {
    return std::to_string(i);
}

inline std::string accountWindow(std::size_t i, std::size_t text) {
    return R"({"key":")" + std::string(text, 'k') + decimal(i) + R"(","label":")" +
           std::string(text / 2, 'l') +
           R"(","capacity":"available","used_basis_points":1234,"window_seconds":18000,)"
           R"("resets_at":1700000000,"retry_at":1700000001,"observed_at":1699999000,)"
           R"("fresh_until":1699999500,"routes_tasks":true})";
}

inline std::string accountStatus(std::size_t i, std::size_t windows, std::size_t text) {
    std::string out =
        R"({"id":"acct)" + decimal(i) + R"(","executable":"/usr/local/bin/agent",)" +
        R"("snapshot":{"authentication":"signed_in","observed_at":1699999000,)"
        R"("fresh_until":1699999900,"reset_credits":4,"paid_usage_active":false,)"
        R"("health":{"checked_at":1699999000,"code":"rate_limited","operation":"runtime",)"
        R"("provider":"codex","correlation":"00112233445566778899aabbccddeeff",)"
        R"("reason":"slow_down","provider_message":"Try again later"},)"
        R"("identity":{"subject":"user","workspace":"ws","email":"me@example.com",)"
        R"("plan":"pro","workspace_label":"Mine"},"windows":[)";
    for (std::size_t w = 0; w < windows; ++w)
        out += (w == 0 ? "" : ",") + accountWindow(w, text);
    return out + "]}}";
}

// Accounts, pools with every account and their own projects, and a status for each account.
inline std::string accountsReply(std::string_view request, std::size_t accounts, std::size_t pools,
                                 std::size_t windows, std::size_t text, std::size_t path) {
    std::string out = std::string(R"({"id":")") + std::string(request) + R"(","ok":true,"host":")" +
                      kAccountsHost + R"(","account_configuration":{"revision":12,"accounts":[)";
    for (std::size_t i = 0; i < accounts; ++i) {
        out += (i == 0 ? "" : ",") + std::string(R"({"id":"acct)") + decimal(i) +
               R"(","adapter":"codex-native","label":")" + std::string(100, 'L') +
               R"(","enabled":true,"exclusive_credentials":false})";
    }
    out += R"(],"pools":[)";
    for (std::size_t p = 0; p < pools; ++p) {
        out += (p == 0 ? "" : ",") + std::string(R"({"id":"pool)") + decimal(p) +
               R"(","label":"Pool","members":[)";
        for (std::size_t i = 0; i < accounts; ++i)
            out += (i == 0 ? "\"acct" : ",\"acct") + decimal(i) + "\"";
        out += R"(],"allow_unknown_capacity":true,"default_for_host":false,"projects":[)";
        for (std::size_t j = 0; j < 32 && path > 0; ++j) {
            out += (j == 0 ? "\"/" : ",\"/") + std::string(path, 'p') + "/" + decimal(p) + "_" +
                   decimal(j) + "\"";
        }
        out += "]}";
    }
    out += R"(]},"account_statuses":[)";
    for (std::size_t i = 0; i < accounts; ++i)
        out += (i == 0 ? "" : ",") + accountStatus(i, windows, text);
    return out + "]}";
}

// The largest: every count at its limit, and project paths as long as the size limit allows.
inline std::string largestAccountsReply(std::string_view request) {
    std::string best;
    for (std::size_t path = 1; path < 4000; path += 8) {
        std::string candidate = accountsReply(request, 32, 16, 16, 240, path);
        if (candidate.size() > PELKO_ACCOUNTS_REPLY_MAX)
            break;
        best = std::move(candidate);
    }
    return best;
}

} // namespace pelko::bench
