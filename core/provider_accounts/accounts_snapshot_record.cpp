#include "core/provider_accounts/accounts_snapshot_record.h"

#include "core/base/utf8.h"
#include "core/errors/sync_error.h"

#include <boost/url/parse.hpp>
#include <string>
#include <vector>

namespace pelko {
namespace {

std::string textOf(pelko_native_bytes bytes) {
    if (bytes.length <= 0 || bytes.data == nullptr)
        return {};
    std::string_view text(reinterpret_cast<const char*>(bytes.data),
                          static_cast<std::size_t>(bytes.length));
    return isValidUTF8(text) ? std::string(text) : std::string();
}

std::optional<std::string> optionalTextOf(pelko_native_bytes bytes) {
    std::string text = textOf(bytes);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<boost::urls::url> urlOf(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed)
        return std::nullopt;
    return boost::urls::url(*parsed);
}

bool flag(std::uint32_t word) {
    return word == 1;
}

json::Date dateOf(std::int64_t unixSeconds) {
    return json::Date::fromUnixSeconds(static_cast<double>(unixSeconds));
}

std::optional<json::Date> positiveDateOf(std::int64_t unixSeconds) {
    if (unixSeconds < 1)
        return std::nullopt;
    return dateOf(unixSeconds);
}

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

CoreProviderQuotaWindow windowOf(const pelko_account_window_entry& entry) {
    if (entry.capacity > static_cast<std::uint32_t>(CoreProviderQuotaWindow::Capacity::exhausted))
        throw CoreSyncError(CoreSyncErrorCase::invalidTarget);
    CoreProviderQuotaWindow window;
    window.id = textOf(entry.key);
    window.label = textOf(entry.label);
    if (flag(entry.has_used_basis_points))
        window.usedBasisPoints = entry.used_basis_points;
    if (flag(entry.has_window_seconds))
        window.windowSeconds = entry.window_seconds;
    if (flag(entry.has_resets_at))
        window.resetsAt = dateOf(entry.resets_at);
    window.capacity = static_cast<CoreProviderQuotaWindow::Capacity>(entry.capacity);
    window.observedAt = dateOf(entry.observed_at);
    window.freshUntil = dateOf(entry.fresh_until);
    return window;
}

CoreProviderAccountStatus statusOf(const pelko_accounts_account_entry& entry,
                                   const pelko_accounts_account_extra& extra) {
    CoreProviderAccountStatus status;
    status.windows = convertAll(entry.windows, entry.window_count, windowOf);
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
    status.usageManagementURL = urlOf(textOf(entry.usage_page));
    if (flag(entry.has_paid_usage_active))
        status.paidUsageActive = flag(entry.paid_usage_active);
    status.executablePath = optionalTextOf(extra.executable);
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
    return status;
}

} // namespace

CoreProviderAccountsSnapshot coreAccountsSnapshotFromRecord(const pelko_accounts_snapshot& record,
                                                            json::Date now) {
    CoreProviderAccountsSnapshot snapshot;
    auto& configuration = snapshot.configuration;
    configuration.revision = record.revision;
    if (record.accounts && record.extras) {
        configuration.accounts.reserve(static_cast<std::size_t>(record.account_count));
        snapshot.statuses.reserve(static_cast<std::size_t>(record.account_count));
        for (std::uint64_t i = 0; i < record.account_count; ++i) {
            const auto& entry = record.accounts[i];
            configuration.accounts.push_back({textOf(entry.id), textOf(entry.adapter),
                                              textOf(entry.label), flag(entry.enabled),
                                              flag(entry.exclusive_credentials)});
            snapshot.statuses.push_back(statusOf(entry, record.extras[i]));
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
    if (snapshot.loginAccount) {
        if (auto url = urlOf(textOf(record.prompt_url))) {
            CoreAccountLoginPrompt prompt;
            prompt.account = *snapshot.loginAccount;
            prompt.url = std::move(*url);
            prompt.userCode = optionalTextOf(record.user_code);
            prompt.expectsCode = flag(record.expects_code);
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
