/*
 * Turns the native accounts record into a snapshot that owns its data: accounts with their
 * statuses, pools, adapters, launch choices and any login in progress. Small converters fix how
 * raw values read: bad text becomes empty, a null list becomes an empty one, and a flag is true
 * only when it is 1. An enum word out of range throws instead, and the whole snapshot is dropped.
 * The login prompt comes last because it needs the login account and attempt read just before it.
 */
#include "core/provider_accounts/accounts_snapshot_record.h"

#include "core/base/utf8.h"
#include "core/errors/sync_error.h"

#include <boost/url/parse.hpp>
#include <string>
#include <vector>

namespace pelko {
namespace {

// Copies the bytes out of the record. The length is signed, so it is tested before the cast; a
// negative one would turn into a huge size. Text that is not UTF-8 gives an empty string, so
// callers cannot tell it from missing text.
std::string textOf(pelko_native_bytes bytes) {
    if (bytes.length <= 0 || bytes.data == nullptr)
        return {};
    std::string_view text(reinterpret_cast<const char*>(bytes.data),
                          static_cast<std::size_t>(bytes.length));
    return isValidUTF8(text) ? std::string(text) : std::string();
}

// Missing, empty and invalid text all come back as no value.
std::optional<std::string> optionalTextOf(pelko_native_bytes bytes) {
    std::string text = textOf(bytes);
    if (text.empty())
        return std::nullopt;
    return text;
}

// A view into the record, without a copy or a UTF-8 check. It is valid only as long as the
// record's bytes are, and urlOf does the check when it is given the view.
std::string_view viewOf(pelko_native_bytes bytes) {
    if (bytes.length <= 0 || bytes.data == nullptr)
        return {};
    return {reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.length)};
}

// The parser wants a full URI with a scheme, so "docs/usage" gives no value. Its result only
// points into the text; building a url from it makes a copy that can outlive the record.
std::optional<boost::urls::url> urlOf(std::string_view text) {
    if (text.empty() || !isValidUTF8(text))
        return std::nullopt;
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed)
        return std::nullopt;
    return boost::urls::url(*parsed);
}

// The usage pages come from the adapters' table, so the accounts of one adapter share a text:
// each distinct text is parsed once and its URL copied to the others.
class UsagePages {
  public:
    // Only the latest text is remembered, so the saving depends on equal pages being neighbours:
    // pages A, A, B, A are parsed three times. A text that fails to parse is remembered too, as no
    // URL.
    std::optional<boost::urls::url> urlOf(pelko_native_bytes bytes) {
        const std::string_view text = viewOf(bytes);
        if (!parsed_ || text != text_) {
            text_ = text;
            url_ = pelko::urlOf(text);
            parsed_ = true;
        }
        return url_;
    }

  private:
    bool parsed_ = false;
    // Points into the record, so this object must not outlive it.
    std::string_view text_;
    std::optional<boost::urls::url> url_;
};

// Strictly 1: a word of 2 reads as false.
bool flag(std::uint32_t word) {
    return word == 1;
}

json::Date dateOf(std::int64_t unixSeconds) {
    return json::Date::fromUnixSeconds(static_cast<double>(unixSeconds));
}

// Zero and negative times stand for "not known" here, so 0 gives no value and 1 is the earliest
// date.
std::optional<json::Date> positiveDateOf(std::int64_t unixSeconds) {
    if (unixSeconds < 1)
        return std::nullopt;
    return dateOf(unixSeconds);
}

// The element type is taken from what the converter returns; the entry named in decltype is never
// read, so a null pointer does no harm there. A null list gives an empty vector whatever its count
// says.
template <class Entry, class Convert>
auto convertAll(const Entry* entries, std::uint64_t count, Convert&& convert) {
    std::vector<decltype(convert(*entries))> out;
    if (!entries)
        return out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        out.push_back(convert(entries[i]));
    return out;
}

std::vector<std::string> textsOf(const pelko_native_bytes* items, std::uint64_t count) {
    return convertAll(items, count, [](const pelko_native_bytes& item) { return textOf(item); });
}

// Fills a window made in place in its list, so that no window is built and then moved.
void fillWindow(CoreProviderQuotaWindow& window, const pelko_account_window_entry& entry) {
    window.id = textOf(entry.key);
    window.label = textOf(entry.label);
    if (flag(entry.has_used_basis_points))
        window.usedBasisPoints = entry.used_basis_points;
    if (flag(entry.has_window_seconds))
        window.windowSeconds = entry.window_seconds;
    // The reset time has its own presence flag, so 0 is a real time here, unlike in
    // positiveDateOf. The observed and fresh times below have no flag and are converted as they
    // are.
    if (flag(entry.has_resets_at))
        window.resetsAt = dateOf(entry.resets_at);
    // The cast relies on windowsOf having checked the range first; call this function only with a
    // checked entry.
    window.capacity = static_cast<CoreProviderQuotaWindow::Capacity>(entry.capacity);
    window.observedAt = dateOf(entry.observed_at);
    window.freshUntil = dateOf(entry.fresh_until);
}

std::vector<CoreProviderQuotaWindow> windowsOf(const pelko_account_window_entry* entries,
                                               std::uint64_t count) {
    std::vector<CoreProviderQuotaWindow> out;
    if (!entries)
        return out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto& entry = entries[i];
        // Checked before the window is added, because casting an unknown word would give a value
        // with no named case. One bad window refuses the whole snapshot, not just itself.
        if (entry.capacity >
            static_cast<std::uint32_t>(CoreProviderQuotaWindow::Capacity::exhausted))
            throw CoreSyncError(CoreSyncErrorCase::invalidTarget);
        fillWindow(out.emplace_back(), entry);
    }
    return out;
}

// Fills a status that already sits in the snapshot's list. If it throws halfway, the partly filled
// status goes away with the caller's local snapshot.
void fillStatus(CoreProviderAccountStatus& status, const pelko_accounts_account_entry& entry,
                const pelko_accounts_account_extra& extra, UsagePages& pages) {
    status.windows = windowsOf(entry.windows, entry.window_count);
    if (entry.authentication >
        static_cast<std::uint32_t>(CoreProviderAccountStatus::Authentication::reconnectRequired))
        throw CoreSyncError(CoreSyncErrorCase::invalidTarget);
    status.authentication =
        static_cast<CoreProviderAccountStatus::Authentication>(entry.authentication);
    status.id = textOf(entry.id);
    status.subject = textOf(entry.subject);
    status.workspace = textOf(entry.workspace);
    status.email = textOf(entry.email);
    status.plan = textOf(entry.plan);
    status.observedAt = positiveDateOf(entry.observed_at);
    status.freshUntil = positiveDateOf(entry.fresh_until);
    if (flag(entry.has_reset_credits))
        status.resetCredits = entry.reset_credits;
    status.usageManagementURL = pages.urlOf(entry.usage_page);
    // Two words give three states: no value when the first flag is off, otherwise true or false
    // from the second. A known "off" therefore stays different from "unknown".
    if (flag(entry.has_paid_usage_active))
        status.paidUsageActive = flag(entry.paid_usage_active);
    status.executablePath = optionalTextOf(extra.executable);
    // A check time below 1 means there is no health to report, and the codes beside it are
    // ignored.
    if (entry.checked_at >= 1) {
        CoreProviderAccountHealth health;
        health.code = entry.health_code;
        health.operation = entry.operation;
        health.recovery = entry.recovery;
        health.checkedAt = dateOf(entry.checked_at);
        health.correlation = textOf(entry.correlation);
        health.reason = optionalTextOf(extra.reason);
        health.providerMessage = optionalTextOf(extra.provider_message);
        status.health = std::move(health);
    }
}

} // namespace

// The given time is used only for the expiry of the login prompt; the other dates come from the
// record.
CoreProviderAccountsSnapshot coreAccountsSnapshotFromRecord(const pelko_accounts_snapshot& record,
                                                            json::Date now) {
    CoreProviderAccountsSnapshot snapshot;
    auto& configuration = snapshot.configuration;
    configuration.revision = record.revision;
    // Accounts and extras are parallel arrays under one count, so entry i of one belongs to entry
    // i of the other. If either is null, both account lists stay empty while the rest of the
    // snapshot is still filled.
    if (record.accounts && record.extras) {
        UsagePages pages;
        configuration.accounts.reserve(static_cast<std::size_t>(record.account_count));
        snapshot.statuses.reserve(static_cast<std::size_t>(record.account_count));
        for (std::uint64_t i = 0; i < record.account_count; ++i) {
            const auto& entry = record.accounts[i];
            configuration.accounts.push_back({textOf(entry.id), textOf(entry.adapter),
                                              textOf(entry.label), flag(entry.enabled),
                                              flag(entry.exclusive_credentials)});
            // One status is added for each configured account in the same pass, so both lists
            // share their indexes.
            fillStatus(snapshot.statuses.emplace_back(), entry, record.extras[i], pages);
        }
    }
    configuration.pools =
        convertAll(record.pools, record.pool_count, [](const pelko_accounts_pool_entry& pool) {
            return CoreProviderAccountPool{textOf(pool.id),
                                           textOf(pool.label),
                                           textsOf(pool.members, pool.member_count),
                                           flag(pool.allow_unknown_capacity),
                                           flag(pool.default_for_host),
                                           textsOf(pool.projects, pool.project_count)};
        });
    snapshot.adapters =
        convertAll(record.adapters, record.adapter_count, [](const pelko_account_adapter& adapter) {
            return CoreProviderAccountAdapter{textOf(adapter.id),  textOf(adapter.provider),
                                              adapter.revision,    flag(adapter.identity),
                                              flag(adapter.usage), flag(adapter.continuation)};
        });
    snapshot.launchChoices = convertAll(record.launch_choices, record.launch_choice_count,
                                        [](const pelko_accounts_launch_choice& choice) {
                                            return CoreAccountLaunchChoice{
                                                textOf(choice.id), textOf(choice.label),
                                                textOf(choice.provider), flag(choice.is_pool)};
                                        });
    snapshot.loginAccount = optionalTextOf(record.login_account);
    snapshot.loginAttempt = optionalTextOf(record.login_attempt);
    // A prompt needs both an account and a URL that parses. If either is missing the prompt stays
    // unset, but the login account and attempt are still reported.
    if (snapshot.loginAccount) {
        if (auto url = urlOf(viewOf(record.prompt_url))) {
            CoreAccountLoginPrompt prompt;
            prompt.account = *snapshot.loginAccount;
            prompt.url = std::move(*url);
            prompt.userCode = optionalTextOf(record.user_code);
            prompt.expectsCode = flag(record.expects_code);
            // The record gives the time left, not a date, so it is added to the caller's time.
            // Dividing by 1000.0 keeps fractions: 1500 ms expires 1.5 seconds after it.
            prompt.expiresAt = {now.secondsSinceReference +
                                static_cast<double>(record.expires_in_ms) / 1000.0};
            prompt.secretInput = flag(record.secret_input);
            prompt.attemptID = snapshot.loginAttempt;
            snapshot.loginPrompt = std::move(prompt);
        }
    }
    return snapshot;
}

} // namespace pelko
