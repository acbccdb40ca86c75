// The providers the setup application manages, one row of their accounts, the usage window a
// row puts forward and the default account names.
#include "core/platform/pelko_copy.h"
#include "host-installation/accounts/host_account_provider.h"
#include "host-installation/accounts/host_account_row.h"
#include "host-installation/accounts/host_accounts_controller.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace pelko {
namespace {

using Authentication = CoreProviderAccountStatus::Authentication;

// Pins the identifiers of both providers: raw value, title, adapter and pool id. The other tests
// here spell the adapters and pool ids out as literals, so a change to one breaks them as well.
TEST(HostAccountProvider, RawValuesTitlesAndNames) {
    const auto all = HostAccountProvider::allCases();
    // An assert, not an expect, because the next lines index both elements.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], HostAccountProvider::claude);
    EXPECT_EQ(all[1], HostAccountProvider::codex);

    struct Row {
        HostAccountProvider provider;
        const char* raw;
        const char* title;
        const char* adapter;
        const char* pool;
    };
    for (const Row& row :
         {Row{HostAccountProvider::claude, "claude", "Claude Code", "claude-native", "claude-all"},
          Row{HostAccountProvider::codex, "codex", "Codex", "codex-native", "codex-all"}}) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(row.provider.rawValue(), row.raw);
        EXPECT_EQ(row.provider.id(), row.raw);
        EXPECT_EQ(row.provider.title(), row.title);
        EXPECT_EQ(row.provider.nativeAdapter(), row.adapter);
        EXPECT_EQ(row.provider.wholeProviderPoolID(), row.pool);
        EXPECT_EQ(HostAccountProvider::fromRawValue(row.raw), row.provider);
    }
    // Only the exact raw value is accepted. Another case, a surrounding space, an empty text and
    // the adapter's name all give no provider.
    for (const char* text : {"Codex", "Claude", " claude", "codex ", "", "claude-native"}) {
        EXPECT_EQ(HostAccountProvider::fromRawValue(text), std::nullopt) << text;
    }

    // Needs the hash and the equality to tell the two providers apart; if they compared equal, the
    // set would hold one.
    std::unordered_set<HostAccountProvider> seen(all.begin(), all.end());
    EXPECT_EQ(seen.size(), 2u);
}

// Leaves out everything but the id and the use, which may be absent to stand for a window with no
// reported use.
CoreProviderQuotaWindow window(std::string id, std::optional<std::uint32_t> used) {
    CoreProviderQuotaWindow w;
    w.id = std::move(id);
    w.usedBasisPoints = used;
    return w;
}

TEST(HostAccountRow, BusiestWindow) {
    constexpr std::optional<std::uint32_t> none;
    // The uses become windows in this order, and pick is the index expected to win, or nothing
    // when there is no window.
    struct Row {
        const char* name;
        std::vector<std::optional<std::uint32_t>> uses;
        std::optional<std::size_t> pick;
    };
    // A missing use ranks as 0 and a later window wins only with a strictly larger use: {none, 0}
    // keeps index 0, while {none, 1} moves to index 1. The value 4,000,000,000 is above
    // 2,147,483,647, so a comparison in signed 32 bits would see it as negative and pick the wrong
    // window.
    const std::vector<Row> rows = {
        {"equal uses keep the earlier", {5000, none, 5000}, 0},
        {"none then 0 keeps the first", {none, 0}, 0},
        {"none then 1 takes the second", {none, 1}, 1},
        {"no use anywhere keeps the first", {none, none}, 0},
        {"the largest wins", {100, 9000, 8999}, 1},
        {"above 32 bits of signed range", {2'000'000'000u, 4'000'000'000u}, 1},
        {"no windows", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostAccountRow r;
        r.status = CoreProviderAccountStatus{};
        // The ids are w0, w1 and so on, which lets the check below turn the picked index back into
        // an id.
        for (std::size_t i = 0; i < row.uses.size(); ++i)
            r.status->windows.push_back(window("w" + std::to_string(i), row.uses[i]));
        const auto busiest = r.busiestWindow();
        // Stops the test before the dereference below if a window was expected and none came.
        ASSERT_EQ(busiest.has_value(), row.pick.has_value());
        if (row.pick) {
            EXPECT_EQ(busiest->id, "w" + std::to_string(*row.pick));
        }
    }
    EXPECT_FALSE(HostAccountRow{}.busiestWindow()) << "a row without status";
}

TEST(HostAccountRow, OnlyASignedInStatusIsSignedIn) {
    HostAccountRow row;
    row.account = {"claude-1", "claude-native", "Personal", true, false};
    EXPECT_EQ(row.id(), "claude-1");
    EXPECT_FALSE(row.isSignedIn()) << "no status";
    for (auto [authentication, signedIn] : {std::pair{Authentication::signedIn, true},
                                            {Authentication::disconnected, false},
                                            {Authentication::identityChanged, false},
                                            {Authentication::unavailable, false},
                                            {Authentication::reconnectRequired, false}}) {
        // A fresh status for each case, so nothing but the authentication differs between them.
        row.status = CoreProviderAccountStatus{};
        row.status->authentication = authentication;
        EXPECT_EQ(row.isSignedIn(), signedIn) << static_cast<int>(authentication);
    }
}

// Number 1 has a name of its own and the others are numbered. 1000 appears without a thousands
// separator, and a negative number is neither clamped nor refused.
TEST(HostAccountsController, DefaultLabels) {
    EXPECT_EQ(HostAccountsController::label(1), "Personal");
    EXPECT_EQ(HostAccountsController::label(2), PelkoCopy::account_21be10("2"));
    EXPECT_EQ(HostAccountsController::label(2), "Account 2");
    EXPECT_EQ(HostAccountsController::label(1000), "Account 1000");
    EXPECT_EQ(HostAccountsController::label(-3), "Account -3");
}

} // namespace
} // namespace pelko
