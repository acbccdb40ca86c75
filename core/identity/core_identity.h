#pragma once

// The 16-byte identifiers of hosts, sessions and incarnations, and the 48-byte address of one
// agent session that the native core knows as `pelko_target`.

#include "core/base/bytes.h"

#include <array>
#include <boost/json/fwd.hpp>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <pelko/status.h>
#include <string>
#include <string_view>

namespace pelko {

struct CoreIdentity {
    std::array<std::uint8_t, 16> bytes{};

    CoreIdentity() = default;
    explicit CoreIdentity(const std::array<std::uint8_t, 16>& raw) : bytes(raw) {}
    // Exactly 16 bytes; throws CoreSyncError invalidTarget otherwise.
    explicit CoreIdentity(ByteView data);
    // Exactly 32 hexadecimal digits of either case; throws CoreSyncError invalidTarget otherwise.
    static CoreIdentity fromHex(std::string_view hex);
    // The 16 bytes of a fresh random UUID.
    static CoreIdentity random();

    // 32 lowercase hexadecimal digits.
    std::string text() const;
    Bytes data() const { return Bytes(bytes.begin(), bytes.end()); }

    // Standard base64 with padding, like every byte string in the engine's JSON.
    boost::json::value toJSON() const;
    // A byte string of the wrong length throws CoreSyncError invalidTarget; a value that is not a
    // base64 string throws the JSON layer's error at `path`.
    static CoreIdentity fromJSON(const boost::json::value& value, std::string_view path = {});

    friend auto operator<=>(const CoreIdentity&, const CoreIdentity&) = default;
    friend bool operator==(const CoreIdentity&, const CoreIdentity&) = default;
};

struct CoreSessionTarget {
    CoreIdentity host;
    CoreIdentity session;
    CoreIdentity incarnation;

    static constexpr std::size_t kByteCount = 48;

    CoreSessionTarget() = default;
    CoreSessionTarget(CoreIdentity h, CoreIdentity s, CoreIdentity i)
        : host(h), session(s), incarnation(i) {}
    // Exactly 48 bytes, split at 16 and 32; throws CoreSyncError invalidTarget otherwise.
    explicit CoreSessionTarget(ByteView data);
    explicit CoreSessionTarget(const pelko_target& target);

    // host || session || incarnation.
    std::array<std::uint8_t, kByteCount> bytes() const;
    Bytes data() const;
    pelko_target native() const;

    // {"host": ..., "session": ..., "incarnation": ...}, each an identity's JSON form.
    boost::json::value toJSON() const;
    static CoreSessionTarget fromJSON(const boost::json::value& value, std::string_view path = {});

    friend auto operator<=>(const CoreSessionTarget&, const CoreSessionTarget&) = default;
    friend bool operator==(const CoreSessionTarget&, const CoreSessionTarget&) = default;
};

} // namespace pelko

template <> struct std::hash<pelko::CoreIdentity> {
    std::size_t operator()(const pelko::CoreIdentity& id) const noexcept;
};

template <> struct std::hash<pelko::CoreSessionTarget> {
    std::size_t operator()(const pelko::CoreSessionTarget& target) const noexcept;
};
