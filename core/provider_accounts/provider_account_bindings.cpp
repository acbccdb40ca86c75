#include "core/provider_accounts/provider_account_bindings.h"

#include "core/base/utf8.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_member_scan.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <array>
#include <boost/url/parse.hpp>
#include <memory>
#include <pelko/accounts.h>
#include <sodium.h>
#include <span>
#include <string>

namespace pelko {
namespace {

struct Range {
    const std::uint8_t* data = nullptr;
    ptrdiff_t length = 0;
};

Range rangeOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<ptrdiff_t>(text.size())};
}

// Clears the buffers however the call ends.
struct BufferWipe {
    CoreProviderAccountBindings::CommandBuffers* buffers = nullptr;
    ~BufferWipe() {
        if (!buffers)
            return;
        sodium_memzero(buffers->arena.data(), buffers->arena.size());
        sodium_memzero(buffers->output.data(), buffers->output.size());
    }
};

// The one routine behind every command: the command id text and up to two more ranges go to
// `builder` with the arena and output; the written prefix is the body.
template <class Builder>
Bytes buildCommand(const Uuid& commandID, std::span<const Range> inputs,
                   CoreProviderAccountBindings::CommandBuffers& buffers, Builder&& builder) {
    const std::string idText = commandID.string();
    std::array<Range, 3> ranges{rangeOf(idText)};
    for (std::size_t i = 0; i < inputs.size() && i + 1 < ranges.size(); ++i)
        ranges[i + 1] = inputs[i];
    ptrdiff_t length = 0;
    NoiseError::check(builder(ranges, buffers.arena.data(),
                              static_cast<ptrdiff_t>(buffers.arena.size()), buffers.output.data(),
                              static_cast<ptrdiff_t>(buffers.output.size()), &length));
    if (length < 0 || static_cast<std::size_t>(length) > buffers.output.size())
        throw NoiseError(NoiseErrorCase::malformed);
    return Bytes(buffers.output.begin(), buffers.output.begin() + length);
}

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

// The reply's own top-level "auto_failover_queued": absent or null gives no value.
std::optional<bool> queuedFailover(ByteView body) {
    // Found in one pass without building the document, which the native reader has just read.
    constexpr std::string_view kKey = "auto_failover_queued";
    const auto value = json::topLevelMember(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), kKey);
    if (!value || value->is_null())
        return std::nullopt;
    return json::readBool(*value, kKey);
}

} // namespace

std::optional<CoreProviderAccountBindings::Action>
CoreProviderAccountBindings::actionFromNumber(std::uint32_t number) {
    if (number > static_cast<std::uint32_t>(Action::deviceLogin))
        return std::nullopt;
    return static_cast<Action>(number);
}

Bytes CoreProviderAccountBindings::configureCommand(
    const CoreProviderAccountConfiguration& configuration, const Uuid& commandID) {
    const std::string document = json::write(configuration.toJSON());
    CommandBuffers buffers;
    const std::array<Range, 1> inputs{rangeOf(document)};
    return buildCommand(
        commandID, inputs, buffers,
        [](const auto& r, auto* arena, auto arenaLength, auto* out, auto capacity, auto* length) {
            return pelko_accounts_configure_command(r[0].data, r[0].length, r[1].data, r[1].length,
                                                    arena, arenaLength, out, capacity, length);
        });
}

Bytes CoreProviderAccountBindings::actionCommand(Action action, std::string_view accountID,
                                                 const Uuid& commandID) {
    CommandBuffers buffers;
    const std::array<Range, 1> inputs{rangeOf(accountID)};
    const auto number = static_cast<std::uint32_t>(action);
    return buildCommand(commandID, inputs, buffers,
                        [number](const auto& r, auto* arena, auto arenaLength, auto* out,
                                 auto capacity, auto* length) {
                            return pelko_accounts_action_command(
                                r[0].data, r[0].length, number, r[1].data, r[1].length, arena,
                                arenaLength, out, capacity, length);
                        });
}

Bytes CoreProviderAccountBindings::cancelLoginCommand(std::string_view accountID,
                                                      std::string_view loginAttempt,
                                                      const Uuid& commandID) {
    CommandBuffers buffers;
    const std::array<Range, 2> inputs{rangeOf(accountID), rangeOf(loginAttempt)};
    return buildCommand(
        commandID, inputs, buffers,
        [](const auto& r, auto* arena, auto arenaLength, auto* out, auto capacity, auto* length) {
            return pelko_accounts_cancel_command(r[0].data, r[0].length, r[1].data, r[1].length,
                                                 r[2].data, r[2].length, arena, arenaLength, out,
                                                 capacity, length);
        });
}

Bytes CoreProviderAccountBindings::codeCommand(std::string_view data, std::string_view accountID,
                                               const std::optional<std::string_view>& loginAttempt,
                                               const Uuid& commandID) {
    CommandBuffers buffers;
    return codeCommand(data, accountID, loginAttempt, commandID, buffers);
}

Bytes CoreProviderAccountBindings::codeCommand(std::string_view data, std::string_view accountID,
                                               const std::optional<std::string_view>& loginAttempt,
                                               const Uuid& commandID, CommandBuffers& buffers) {
    const BufferWipe wipe{&buffers};
    const std::array<Range, 2> inputs{rangeOf(accountID), rangeOf(data)};
    const Range attempt = loginAttempt ? rangeOf(*loginAttempt) : Range{};
    const bool withAttempt = loginAttempt.has_value();
    return buildCommand(commandID, inputs, buffers,
                        [attempt, withAttempt](const auto& r, auto* arena, auto arenaLength,
                                               auto* out, auto capacity, auto* length) {
                            if (!withAttempt)
                                return pelko_accounts_code_command(
                                    r[0].data, r[0].length, r[1].data, r[1].length, r[2].data,
                                    r[2].length, arena, arenaLength, out, capacity, length);
                            return pelko_accounts_code_attempt_command(
                                r[0].data, r[0].length, r[1].data, r[1].length, r[2].data,
                                r[2].length, attempt.data, attempt.length, arena, arenaLength, out,
                                capacity, length);
                        });
}

CoreProviderAccountsSnapshot
CoreProviderAccountBindings::decodeSnapshot(ByteView hostID, const Uuid& requestID,
                                            ByteView envelopeCorrelation, ByteView replyBody) {
    return decodeSnapshot(hostID, requestID, envelopeCorrelation, replyBody, json::Date::now());
}

CoreProviderAccountsSnapshot
CoreProviderAccountBindings::decodeSnapshot(ByteView hostID, const Uuid& requestID,
                                            ByteView envelopeCorrelation, ByteView replyBody,
                                            json::Date now) {
    if (envelopeCorrelation.size() != 16)
        throw CoreSyncError(CoreSyncErrorCase::invalidTarget);

    const std::string idText = requestID.string();
    pelko_accounts_reply_context context{};
    std::copy_n(hostID.begin(), std::min<std::size_t>(hostID.size(), 16), context.host);
    std::copy_n(requestID.octets().begin(), 16, context.request_id);
    std::copy_n(envelopeCorrelation.begin(), 16, context.correlation);
    context.request_id_text = {reinterpret_cast<const std::uint8_t*>(idText.data()),
                               static_cast<ptrdiff_t>(idText.size())};

    // Zero-filled without a constructor's loop over 4 MiB of value-initialised elements twice.
    std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[kReplyAreaSize]());
    pelko_accounts_snapshot record{};
    NoiseError::check(pelko_accounts_snapshot_read(
        &context, replyBody.data(), static_cast<ptrdiff_t>(replyBody.size()), area.get(),
        static_cast<ptrdiff_t>(kReplyAreaSize), &record));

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
    area.reset();

    snapshot.autoFailoverQueued = queuedFailover(replyBody);
    return snapshot;
}

} // namespace pelko
