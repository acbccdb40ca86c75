/*
 * Converts a 16-byte identity, and a target made of three of them, between raw bytes, JSON and,
 * where defined, hex text or the C struct. Every form leads to the same stored bytes, and a wrong
 * length or a bad hex digit throws invalidTarget. A target is laid out as host, session and
 * incarnation at offsets 0, 16 and 32; the constructor from bytes and bytes() must agree on this,
 * and the hash builds on it.
 */
#include "core/identity/core_identity.h"

#include "core/base/hex.h"
#include "core/base/uuid.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/sync_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstring>
#include <string_view>

namespace pelko {
namespace {

// The count is passed along, so zero bytes do not cut the data short. std::hash promises equal
// results only within one run of a program, so the value must not be stored or sent.
std::size_t hashBytes(const std::uint8_t* data, std::size_t count) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(data), count));
}

[[noreturn]] void invalidTarget() {
    throw CoreSyncError(CoreSyncErrorCase::invalidTarget);
}

} // namespace

// The length is checked before the copy, because the array is fixed in size and longer data would
// run past its end.
CoreIdentity::CoreIdentity(ByteView data) {
    if (data.size() != bytes.size())
        invalidTarget();
    std::copy(data.begin(), data.end(), bytes.begin());
}

CoreIdentity CoreIdentity::random() {
    return CoreIdentity(Uuid::random().octets());
}

CoreIdentity CoreIdentity::fromHex(std::string_view hex) {
    if (hex.size() != 32)
        invalidTarget();
    CoreIdentity id;
    for (std::size_t i = 0; i < 16; ++i) {
        // Two digits make a byte, the high half first: "3f" gives 3 and 15, and 3 << 4 | 15 is 63.
        // A negative value marks a character that is no hex digit and must be caught before the
        // shift.
        const int high = hexDigitValue(hex[2 * i]);
        const int low = hexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            invalidTarget();
        id.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return id;
}

std::string CoreIdentity::text() const {
    return coreHexString(bytes.data(), bytes.size());
}

boost::json::value CoreIdentity::toJSON() const {
    return json::fromBytes(bytes);
}

// The constructor checks the length, so an array of bytes of the wrong size ends in invalidTarget.
CoreIdentity CoreIdentity::fromJSON(const boost::json::value& value, std::string_view path) {
    return CoreIdentity(json::readBytes(value, path));
}

CoreSessionTarget::CoreSessionTarget(ByteView data) {
    // Checked first, so that the three subspans below stay within the data.
    if (data.size() != kByteCount)
        invalidTarget();
    host = CoreIdentity(data.subspan(0, 16));
    session = CoreIdentity(data.subspan(16, 16));
    incarnation = CoreIdentity(data.subspan(32, 16));
}

CoreSessionTarget::CoreSessionTarget(const pelko_target& target) {
    std::memcpy(host.bytes.data(), target.host, 16);
    std::memcpy(session.bytes.data(), target.session, 16);
    std::memcpy(incarnation.bytes.data(), target.incarnation, 16);
}

std::array<std::uint8_t, CoreSessionTarget::kByteCount> CoreSessionTarget::bytes() const {
    std::array<std::uint8_t, kByteCount> out{};
    std::copy(host.bytes.begin(), host.bytes.end(), out.begin());
    std::copy(session.bytes.begin(), session.bytes.end(), out.begin() + 16);
    std::copy(incarnation.bytes.begin(), incarnation.bytes.end(), out.begin() + 32);
    return out;
}

Bytes CoreSessionTarget::data() const {
    const auto raw = bytes();
    return Bytes(raw.begin(), raw.end());
}

pelko_target CoreSessionTarget::native() const {
    // The struct starts uninitialised; the three copies of 16 bytes fill it completely only if it
    // has no padding or further fields, which this size check ensures.
    static_assert(sizeof(pelko_target) == kByteCount);
    pelko_target target;
    std::memcpy(target.host, host.bytes.data(), 16);
    std::memcpy(target.session, session.bytes.data(), 16);
    std::memcpy(target.incarnation, incarnation.bytes.data(), 16);
    return target;
}

boost::json::value CoreSessionTarget::toJSON() const {
    boost::json::object object;
    object["host"] = host.toJSON();
    object["session"] = session.toJSON();
    object["incarnation"] = incarnation.toJSON();
    return object;
}

CoreSessionTarget CoreSessionTarget::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    // Each identity is read with the path of its own member, so that an error can point to the
    // part that is wrong. The arguments follow the order host, session, incarnation.
    return CoreSessionTarget(
        CoreIdentity::fromJSON(reader.value("host"), reader.pathOf("host")),
        CoreIdentity::fromJSON(reader.value("session"), reader.pathOf("session")),
        CoreIdentity::fromJSON(reader.value("incarnation"), reader.pathOf("incarnation")));
}

} // namespace pelko

std::size_t
std::hash<pelko::CoreIdentity>::operator()(const pelko::CoreIdentity& id) const noexcept {
    return pelko::hashBytes(id.bytes.data(), id.bytes.size());
}

// Hashes the joined bytes, so position counts: swapping host and session gives different input.
std::size_t std::hash<pelko::CoreSessionTarget>::operator()(
    const pelko::CoreSessionTarget& target) const noexcept {
    const auto raw = target.bytes();
    return pelko::hashBytes(raw.data(), raw.size());
}
