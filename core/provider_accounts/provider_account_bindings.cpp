/*
 * Turns account values into native command bodies and a host's native reply into a snapshot. Each
 * command lends its texts as ranges to buildCommand, which puts the command id first, runs one
 * native builder over the arena and output, checks the outcome and copies out the written prefix.
 * A reply goes through the native reader into a record, the record is converted, and one further
 * member is taken from the body's own JSON. No state outlives a call, but every lent text must
 * stay alive until the native call has returned.
 */
#include "core/provider_accounts/provider_account_bindings.h"

#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_member_scan.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/provider_accounts/accounts_snapshot_record.h"

#include <array>
#include <memory>
#include <pelko/accounts.h>
#include <sodium.h>
#include <span>
#include <string>

namespace pelko {
namespace {

// A borrowed pointer with the signed length the native calls take. It owns nothing, and its
// default of null and 0 fills the slots a command does not use.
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
        // sodium_memzero is not optimised away, as a plain fill of memory about to be freed could
        // be. The arena is cleared too, because the builder works in both buffers.
        sodium_memzero(buffers->arena.data(), buffers->arena.size());
        sodium_memzero(buffers->output.data(), buffers->output.size());
    }
};

// The one routine behind every command: the command id text and up to two more ranges go to
// `builder` with the arena and output; the written prefix is the body.
template <class Builder>
Bytes buildCommand(const Uuid& commandID, std::span<const Range> inputs,
                   CoreProviderAccountBindings::CommandBuffers& buffers, Builder&& builder) {
    // Kept in a named local because the first range only borrows it; a temporary would be gone
    // before the builder runs.
    const std::string idText = commandID.string();
    std::array<Range, 3> ranges{rangeOf(idText)};
    // Slot 0 is the id, so inputs land one place later and at most two fit. With one input, r[1]
    // is filled and r[2] stays null with length 0.
    for (std::size_t i = 0; i < inputs.size() && i + 1 < ranges.size(); ++i)
        ranges[i + 1] = inputs[i];
    ptrdiff_t length = 0;
    // A refusal throws here, before the length is looked at or anything is copied.
    NoiseError::check(builder(ranges, buffers.arena.data(),
                              static_cast<ptrdiff_t>(buffers.arena.size()), buffers.output.data(),
                              static_cast<ptrdiff_t>(buffers.output.size()), &length));
    // The length is bounded before it becomes an iterator offset. With the default output of 65536
    // bytes, 0 and 65536 pass, while -1 and 65537 are malformed.
    if (length < 0 || static_cast<std::size_t>(length) > buffers.output.size())
        throw NoiseError(NoiseErrorCase::malformed);
    // The body is a copy, so it stays whole when the buffers are wiped or freed.
    return Bytes(buffers.output.begin(), buffers.output.begin() + length);
}

constexpr std::string_view kQueuedFailoverKey = "auto_failover_queued";

// The reply's own top-level "auto_failover_queued" as it stands. The native reader has just
// accepted the body whole as strict JSON, so only its structure is followed to the member,
// without building or checking the document again.
std::optional<boost::json::value> queuedFailoverMember(ByteView body) {
    return json::acceptedTopLevelMember(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
        kQueuedFailoverKey);
}

// Absent or null gives no value; anything but a boolean is the coder's error.
std::optional<bool> queuedFailover(const std::optional<boost::json::value>& value) {
    if (!value || value->is_null())
        return std::nullopt;
    return json::readBool(*value, kQueuedFailoverKey);
}

} // namespace

std::optional<CoreProviderAccountBindings::Action>
CoreProviderAccountBindings::actionFromNumber(std::uint32_t number) {
    // The bound is the highest case, so a case added after deviceLogin must replace it here. As it
    // stands, 4 gives deviceLogin and 5 gives no action.
    if (number > static_cast<std::uint32_t>(Action::deviceLogin))
        return std::nullopt;
    return static_cast<Action>(number);
}

Bytes CoreProviderAccountBindings::configureCommand(
    const CoreProviderAccountConfiguration& configuration, const Uuid& commandID) {
    // The text must outlive the builder call, since the range below points into it.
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
    // The number travels in the lambda's capture because the ranges carry only texts; disconnect,
    // for example, is passed as 2.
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
    // These become r[1] and r[2]. Both are plain byte ranges, so swapping them would still
    // compile.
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
    // The other overload clears these buffers before it returns, so they are already zero when
    // they are freed here.
    return codeCommand(data, accountID, loginAttempt, commandID, buffers);
}

Bytes CoreProviderAccountBindings::codeCommand(std::string_view data, std::string_view accountID,
                                               const std::optional<std::string_view>& loginAttempt,
                                               const Uuid& commandID, CommandBuffers& buffers) {
    // Declared before the build so that a throw clears the buffers as well. The returned body is
    // constructed before this destructor runs, so the wipe does not touch it.
    const BufferWipe wipe{&buffers};
    // The account goes first, the reverse of the parameter order, because the native call takes it
    // as r[1] and the data as r[2].
    const std::array<Range, 2> inputs{rangeOf(accountID), rangeOf(data)};
    const Range attempt = loginAttempt ? rangeOf(*loginAttempt) : Range{};
    // Presence is kept apart from the range, since an empty attempt and a missing one both have
    // length 0. An empty text still picks the attempt builder, and only no value picks the plain
    // one. The attempt is captured because the id, account and data already fill the three slots.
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
    // Checked first, because the copy below reads exactly 16 bytes.
    if (envelopeCorrelation.size() != 16)
        throw CoreSyncError(CoreSyncErrorCase::invalidTarget);

    const std::string idText = requestID.string();
    pelko_accounts_reply_context context{};
    // At most 16 bytes are taken. A shorter host id leaves the rest of the field zero, as the
    // context starts zeroed: 10 bytes are followed by 6 zeros.
    std::copy_n(hostID.begin(), std::min<std::size_t>(hostID.size(), 16), context.host);
    std::copy_n(requestID.octets().begin(), 16, context.request_id);
    std::copy_n(envelopeCorrelation.begin(), 16, context.correlation);
    // The context holds the request id twice, as octets and as text. The text is borrowed, so
    // idText must live until the reader returns.
    context.request_id_text = {reinterpret_cast<const std::uint8_t*>(idText.data()),
                               static_cast<ptrdiff_t>(idText.size())};

    // Zero-filled without a constructor's loop over 4 MiB of value-initialised elements twice.
    std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[kReplyAreaSize]());
    pelko_accounts_snapshot record{};
    // Throws on a refusal, so the record and the body's JSON are used only after the reader has
    // accepted them.
    NoiseError::check(pelko_accounts_snapshot_read(
        &context, replyBody.data(), static_cast<ptrdiff_t>(replyBody.size()), area.get(),
        static_cast<ptrdiff_t>(kReplyAreaSize), &record));

    // Found while the reader's pass has left the body in the cache; its type is checked only
    // once the records are converted, so a record's refusal still comes first.
    const std::optional<boost::json::value> queued = queuedFailoverMember(replyBody);
    // The area is kept until the record is converted, as the conversion copies the texts out; only
    // then can its 4 MiB be released.
    CoreProviderAccountsSnapshot snapshot = coreAccountsSnapshotFromRecord(record, now);
    area.reset();

    // The conversion leaves this member without a value, so it is filled from the body. A
    // non-boolean throws here, and the finished snapshot is dropped.
    snapshot.autoFailoverQueued = queuedFailover(queued);
    return snapshot;
}

} // namespace pelko
