/*
 * Moves an attachment's transfer from step to step by converting it to the native record, letting
 * the native library work out the next state, and converting that back. A transfer starts from a
 * descriptor, reserving records a command as pending, and acknowledged, resumed or resumingUnsent
 * then settles it from a receipt, a host status or both. The steps are const and return a new
 * value, so the caller must keep the result, and after a refusal the old value is unchanged. Each
 * step validates the current value first, because JSON reading checks only the form of the fields.
 */
#include "core/attachments/asset_transfer.h"

#include "core/attachments/asset_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <algorithm>

namespace pelko {
namespace {

constexpr Uuid::Octets kNoCommand{};

// Only the digest and size of the host's descriptor are passed on, so a difference in name or
// media type can show up only through the digest.
pelko_asset_host_status nativeStatus(const CoreAssetHostStatus& status) {
    pelko_asset_host_status out{};
    const auto digest = status.descriptor.digest();
    std::copy(digest.begin(), digest.end(), out.descriptor_digest);
    out.size = status.descriptor.size();
    out.offset = status.offset;
    out.phase = static_cast<std::uint32_t>(status.phase);
    return out;
}

// The native receipt has no place for the command's operation or target. Callers must compare what
// matters to them before converting, as acknowledged and resumingUnsent do.
pelko_asset_receipt nativeReceipt(const CorePendingCommand& command) {
    pelko_asset_receipt out{};
    std::copy(command.id.octets().begin(), command.id.octets().end(), out.command_id);
    out.state = static_cast<std::uint32_t>(command.lifecycle.state);
    out.written = command.lifecycle.written;
    out.total = command.lifecycle.total;
    return out;
}

// False when nothing is pending. With chunk pending, a command whose operation is "asset.chunk"
// matches and "asset.finish" does not. Command ids are not compared here; the receipt carries the
// id to the native call.
bool belongsToPending(const CoreAssetTransfer& t, const CorePendingCommand& command) {
    return t.pending && command.operation == wireName(*t.pending);
}

// Marked noreturn because fromJSON dereferences the phase right after the branch that calls this.
[[noreturn]] void invalidValue(const json::ObjectReader& r, std::string_view key) {
    throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf(key), "unknown raw value");
}

} // namespace

CoreAssetTransfer::CoreAssetTransfer(const CoreAssetDescriptor& descriptor) {
    const pelko_asset_descriptor d = descriptor.native();
    pelko_asset_transfer out{};
    CoreAssetError::check(pelko_asset_transfer_start(&d, &out));
    *this = fromNative(out);
}

pelko_asset_transfer CoreAssetTransfer::native() const {
    // The all-zero id is how the native record says "no command", so a value that holds it as
    // its command id is refused rather than read as one with nothing pending.
    if (descriptorDigest.size() != 32 ||
        (pendingCommandID && pendingCommandID->octets() == kNoCommand))
        throw CoreAssetError(CoreAssetErrorCase::invalidProgress);
    pelko_asset_transfer out{};
    // Copies the whole digest into a fixed array, which is why the length of 32 was checked above.
    std::copy(descriptorDigest.begin(), descriptorDigest.end(), out.descriptor_digest);
    out.size = size;
    out.offset = offset;
    out.expected_offset = expectedOffset;
    out.phase = static_cast<std::uint32_t>(phase);
    // Raw operation values are not negative, so -1 can mean that nothing is pending; fromNative
    // reads it back that way.
    out.pending = pending ? static_cast<std::int32_t>(*pending) : -1;
    // Operation and id are converted independently: an operation without an id goes out with zero
    // bytes, and an id without an operation goes out beside -1. Such pairs are left for the native
    // check to judge.
    const Uuid::Octets& id = pendingCommandID ? pendingCommandID->octets() : kNoCommand;
    std::copy(id.begin(), id.end(), out.pending_command_id);
    return out;
}

CoreAssetTransfer CoreAssetTransfer::fromNative(const pelko_asset_transfer& record) {
    // The phase is range-checked before the cast, so a number beyond the known phases throws
    // invalidProgress and does not become an enum value without a name.
    const auto phase = phaseFromRaw(record.phase);
    if (!phase)
        throw CoreAssetError(CoreAssetErrorCase::invalidProgress);
    CoreAssetTransfer t;
    t.descriptorDigest.assign(std::begin(record.descriptor_digest),
                              std::end(record.descriptor_digest));
    t.size = record.size;
    t.offset = record.offset;
    t.expectedOffset = record.expected_offset;
    t.phase = *phase;
    if (record.pending >= 0)
        t.pending = assetOperationFromRaw(static_cast<std::uint64_t>(record.pending));
    // The id bytes are read only beside a pending operation. Otherwise the zeros that stand for no
    // command would turn into a command id, which native() refuses on the next step.
    if (t.pending) {
        Uuid::Octets id{};
        std::copy(std::begin(record.pending_command_id), std::end(record.pending_command_id),
                  id.begin());
        t.pendingCommandID = Uuid(id);
    }
    return t;
}

// Two stages: the conversion refuses a digest of the wrong length or an all-zero command id, then
// the native check judges how the fields fit together.
void CoreAssetTransfer::validate() const {
    const pelko_asset_transfer t = native();
    CoreAssetError::check(pelko_asset_check_context(&t));
}

// The amount is handed over without a check of its own; whether it suits the step and the current
// offset is for the native call to decide.
CoreAssetTransfer CoreAssetTransfer::reserving(CoreAssetOperation step, std::uint64_t amount,
                                               const Uuid& commandID) const {
    validate();
    const pelko_asset_transfer t = native();
    pelko_asset_transfer out{};
    CoreAssetError::check(pelko_asset_transfer_prepare(&t, static_cast<std::uint32_t>(step), amount,
                                                       commandID.octets().data(), &out));
    return fromNative(out);
}

CoreAssetTransfer CoreAssetTransfer::acknowledged(const CoreAssetHostStatus& status,
                                                  const CorePendingCommand& receipt) const {
    // Tests what the native receipt cannot express: the command must name a target, that target
    // must be the one in the host's status, and its operation must be the pending one. The missing
    // target is tested first because the next comparison dereferences it.
    if (!receipt.target || *receipt.target != status.descriptor.target() ||
        !belongsToPending(*this, receipt))
        throw CoreAssetError(CoreAssetErrorCase::wrongTarget);
    validate();
    const pelko_asset_transfer t = native();
    const pelko_asset_host_status host = nativeStatus(status);
    const pelko_asset_receipt r = nativeReceipt(receipt);
    pelko_asset_transfer out{};
    CoreAssetError::check(
        pelko_asset_transfer_apply(&t, &host, &r, PELKO_ASSET_APPLY_RECEIPT, &out));
    return fromNative(out);
}

// Works from the host's report alone, so the native call gets a null receipt together with the
// flag that selects this mode.
CoreAssetTransfer CoreAssetTransfer::resumed(const CoreAssetHostStatus& status) const {
    validate();
    const pelko_asset_transfer t = native();
    const pelko_asset_host_status host = nativeStatus(status);
    pelko_asset_transfer out{};
    CoreAssetError::check(
        pelko_asset_transfer_apply(&t, &host, nullptr, PELKO_ASSET_APPLY_STATUS, &out));
    return fromNative(out);
}

// Takes no host status, so there is no target to compare the receipt with. A receipt for another
// operation, or a transfer with nothing pending, is therefore invalidProgress and not wrongTarget.
CoreAssetTransfer CoreAssetTransfer::resumingUnsent(const CorePendingCommand& receipt) const {
    if (!belongsToPending(*this, receipt))
        throw CoreAssetError(CoreAssetErrorCase::invalidProgress);
    validate();
    const pelko_asset_transfer t = native();
    const pelko_asset_receipt r = nativeReceipt(receipt);
    pelko_asset_transfer out{};
    CoreAssetError::check(pelko_asset_transfer_apply_failure(&t, &r, &out));
    return fromNative(out);
}

// Phase and pending operation are stored as their raw numbers, so changing the values of those
// constants would change the meaning of records already saved.
boost::json::object CoreAssetTransfer::toJSON() const {
    boost::json::object o{{"descriptorDigest", json::fromBytes(descriptorDigest)},
                          {"size", size},
                          {"offset", offset},
                          {"expectedOffset", expectedOffset},
                          {"phase", static_cast<std::uint32_t>(phase)}};
    if (pending)
        o["pending"] = static_cast<std::uint32_t>(*pending);
    // Never written as a command id: it stands for none.
    if (pendingCommandID && pendingCommandID->octets() != kNoCommand)
        o["pendingCommandID"] = json::fromUuid(*pendingCommandID);
    return o;
}

CoreAssetTransfer CoreAssetTransfer::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    const json::ObjectReader r(value, path);
    CoreAssetTransfer t;
    t.descriptorDigest = r.bytes("descriptorDigest");
    t.size = r.integer<std::uint64_t>("size");
    t.offset = r.integer<std::uint64_t>("offset");
    t.expectedOffset = r.integer<std::uint64_t>("expectedOffset");
    const auto phase = phaseFromRaw(r.integer<std::uint32_t>("phase"));
    if (!phase)
        invalidValue(r, "phase");
    t.phase = *phase;
    // An absent key means nothing is pending, while a number beyond the known operations is an
    // error. Letting it pass as empty would silently drop a command that may still be open.
    if (const auto raw = r.optionalInteger<std::uint32_t>("pending")) {
        t.pending = assetOperationFromRaw(*raw);
        if (!t.pending)
            invalidValue(r, "pending");
    }
    // Read whether or not an operation is pending; a mismatched pair is kept as it is until
    // validate or the next step.
    t.pendingCommandID = r.optionalUuid("pendingCommandID");
    return t;
}

} // namespace pelko
