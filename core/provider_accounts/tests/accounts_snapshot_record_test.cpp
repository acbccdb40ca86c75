// The conversion rules on hand-made reader records, including values no accepted reply carries.
#include "core/errors/sync_error.h"
#include "core/provider_accounts/accounts_snapshot_record.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace pelko {
namespace {

// Borrows the text without copying it, so the text must outlive every use of the record it is put
// in.
pelko_native_bytes bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<ptrdiff_t>(text.size())};
}

// A small round number that keeps expiry sums readable: 90000 ms later is 1090.
const json::Date kAccountsSnapshotRecordNow{1000};

// The smallest useful record, one account with one window. The constructor stores the addresses of
// the struct's own members, so a copied Record would still point into the one it was copied from;
// build each in place.
struct Record {
    pelko_accounts_account_entry account{};
    pelko_accounts_account_extra extra{};
    pelko_account_window_entry window{};
    pelko_accounts_snapshot snapshot{};

    Record() {
        account.id = bytes("cx");
        account.windows = &window;
        account.window_count = 1;
        window.key = bytes("5h");
        snapshot.accounts = &account;
        // Runs parallel to the accounts: one count covers both arrays, so each account needs its
        // extra entry.
        snapshot.extras = &extra;
        snapshot.account_count = 1;
    }
    CoreProviderAccountsSnapshot convert() const {
        return coreAccountsSnapshotFromRecord(snapshot, kAccountsSnapshotRecordNow);
    }
};

// Checks both sides of each limit: authentication 4 and capacity 2 are the last accepted numbers,
// and one more is refused.
TEST(AccountsSnapshotRecord, NumbersOutOfRangeAreInvalidTargets) {
    struct Case {
        const char* name;
        std::uint32_t authentication;
        std::uint32_t capacity;
        bool refused;
    } cases[] = {
        {"authentication 4, capacity 2", 4, 2, false},
        {"authentication 5", 5, 0, true},
        {"capacity 3", 0, 3, true},
    };
    for (const auto& c : cases) {
        Record r;
        r.account.authentication = c.authentication;
        r.window.capacity = c.capacity;
        try {
            const auto snapshot = r.convert();
            // Runs only when the conversion returned, as the catch block runs only when it threw,
            // so either outcome is held against the table.
            EXPECT_FALSE(c.refused) << c.name;
            // Only the accepted case gets this far, and its authentication is 4.
            EXPECT_EQ(snapshot.statuses[0].authentication,
                      CoreProviderAccountStatus::Authentication::reconnectRequired);
        } catch (const CoreSyncError& e) {
            EXPECT_TRUE(c.refused) << c.name;
            EXPECT_EQ(e.errorCase(), CoreSyncErrorCase::invalidTarget) << c.name;
        }
    }
}

TEST(AccountsSnapshotRecord, TextsFlagsAndPresence) {
    Record r;
    const std::string notUTF8 = "\xff\xfe";
    // The bytes ff and fe never occur in UTF-8; such a label turns into an empty text and the
    // conversion goes on.
    r.account.label = bytes(notUTF8);
    r.account.enabled = 2; // only 1 is true
    r.account.exclusive_credentials = 1;
    // A presence flag follows the same rule as enabled: 2 does not count as set, so the 9 below is
    // dropped.
    r.account.has_reset_credits = 2;
    r.account.reset_credits = 9;
    r.account.has_paid_usage_active = 1;
    // Present, because its flag is 1, but 2 is not true, so the result is a reported false and not
    // an empty value.
    r.account.paid_usage_active = 2;
    // The bracket opens an IPv6 host and is never closed, so the page does not parse and gives no
    // link.
    r.account.usage_page = bytes("http://[bad");
    r.window.has_used_basis_points = 1;
    r.window.used_basis_points = 0;
    r.window.has_resets_at = 0;
    // With its flag at 0 this value must not leak into the result.
    r.window.resets_at = 77;
    const auto snapshot = r.convert();
    const auto& account = snapshot.configuration.accounts.at(0);
    EXPECT_EQ(account.label, "");
    EXPECT_FALSE(account.enabled);
    EXPECT_TRUE(account.exclusiveCredentials);
    const auto& status = snapshot.statuses.at(0);
    EXPECT_EQ(status.resetCredits, std::nullopt);
    EXPECT_EQ(status.paidUsageActive, false);
    EXPECT_EQ(status.usageManagementURL, std::nullopt);
    EXPECT_EQ(status.windows.at(0).usedBasisPoints, 0u);
    EXPECT_EQ(status.windows.at(0).resetsAt, std::nullopt);
    // The record left this at zero, which reads as not reported and not as false.
    EXPECT_EQ(snapshot.autoFailoverQueued, std::nullopt);
}

// A prompt needs both a login account and an absolute URL. A text such as "codex/device" has no
// scheme, so it gives none.
TEST(AccountsSnapshotRecord, Prompt) {
    struct Case {
        const char* name;
        std::string_view account;
        std::string_view url;
        bool prompted;
    } cases[] = {
        {"account and URL", "cx", "https://auth.openai.com/codex/device", true},
        {"empty URL", "cx", "", false},
        {"URL that does not parse", "cx", "https://[bad", false},
        {"relative reference", "cx", "codex/device", false},
        {"no login account", "", "https://auth.openai.com/codex/device", false},
    };
    for (const auto& c : cases) {
        Record r;
        r.snapshot.login_account = bytes(c.account);
        r.snapshot.prompt_url = bytes(c.url);
        r.snapshot.expires_in_ms = 90000;
        r.snapshot.secret_input = 0;
        const auto snapshot = r.convert();
        EXPECT_EQ(snapshot.loginPrompt.has_value(), c.prompted) << c.name;
        // The login account depends on its own text alone and survives a URL that is unusable.
        EXPECT_EQ(snapshot.loginAccount.has_value(), !c.account.empty()) << c.name;
        if (snapshot.loginPrompt) {
            // The record's clock of 1000 plus 90000 ms, that is 90 seconds.
            EXPECT_EQ(snapshot.loginPrompt->expiresAt.secondsSinceReference, 1090.0);
            EXPECT_EQ(snapshot.loginPrompt->secretInput, false);
        }
    }
}

// Index 6 returns to the text of 0 and 1 after another page, two bad ones and an empty one, so a
// link carried over from a neighbouring account would show up here.
TEST(AccountsSnapshotRecord, EachAccountGetsTheURLOfItsOwnUsagePage) {
    // Accounts of one adapter share a page, so runs of the same text, a change back to an
    // earlier one, pages that do not parse and an empty page are mixed.
    const std::string_view pages[] = {"https://a.example/usage",
                                      "https://a.example/usage",
                                      "https://b.example/x",
                                      "http://[bad",
                                      "http://[bad",
                                      "",
                                      "https://a.example/usage",
                                      "https://b.example/x"};
    constexpr std::size_t n = std::size(pages);
    // Everything but the page stays zero: these accounts have empty ids and no windows, and the
    // conversion accepts that.
    pelko_accounts_account_entry accounts[n]{};
    pelko_accounts_account_extra extras[n]{};
    for (std::size_t i = 0; i < n; ++i)
        accounts[i].usage_page = bytes(pages[i]);
    pelko_accounts_snapshot record{};
    record.accounts = accounts;
    record.extras = extras;
    record.account_count = n;
    const auto snapshot = coreAccountsSnapshotFromRecord(record, kAccountsSnapshotRecordNow);
    ASSERT_EQ(snapshot.statuses.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        // The expected outcome comes from Boost's own parser, which requires a scheme, so the
        // table needs no separate column for it.
        const auto parsed = boost::urls::parse_uri(pages[i]);
        const auto& url = snapshot.statuses[i].usageManagementURL;
        if (pages[i].empty() || !parsed) {
            EXPECT_EQ(url, std::nullopt) << i;
            continue;
        }
        ASSERT_TRUE(url) << i;
        // Compares the text itself, so the link must keep the page exactly as it was given.
        EXPECT_EQ(url->buffer(), pages[i]) << i;
    }
}

// The addresses are null while the counts are 3 and 2, so the conversion has to look at the
// address before it trusts the count.
TEST(AccountsSnapshotRecord, MissingArraysGiveEmptyLists) {
    pelko_accounts_snapshot record{};
    record.account_count = 3; // a count without an address is read as nothing
    record.pool_count = 2;
    const auto snapshot = coreAccountsSnapshotFromRecord(record, kAccountsSnapshotRecordNow);
    EXPECT_TRUE(snapshot.configuration.accounts.empty());
    EXPECT_TRUE(snapshot.statuses.empty());
    EXPECT_TRUE(snapshot.configuration.pools.empty());
}

} // namespace
} // namespace pelko
