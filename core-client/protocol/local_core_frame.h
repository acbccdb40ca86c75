#pragma once

#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelko {

// One host-protocol message as every framed connection carries it: a kind, the 16 bytes that
// tie a reply to its request, and an opaque body. The byte form is the native frame header
// followed by the body; the native coder alone lays out and checks the header.
struct LocalCoreFrame {
    static constexpr std::size_t kHeaderLength = 32;
    static constexpr std::size_t kMaxBodyLength = 2'101'248;
    static constexpr std::size_t kMaxLength = kHeaderLength + kMaxBodyLength;

    enum Kind : std::uint32_t { request = 1, response = 2 };

    std::uint32_t kind = 0;
    std::array<std::uint8_t, 16> correlation{};
    Bytes body;

    // A request frame: kind 1, the request id's 16 bytes as correlation.
    static LocalCoreFrame forRequest(const Uuid& id, Bytes body);

    // Header and body in one buffer; `invalidEnvelope` for a kind outside 1 to 8 or a body
    // above the limit.
    Bytes encoded() const;
    // Exactly one complete frame, nothing more; `invalidEnvelope` otherwise.
    static LocalCoreFrame fromBytes(ByteView bytes);
    // The total length of the frame whose first 32 bytes these are; only those are read.
    static std::size_t frameLength(ByteView header);
    // A frame read as its 32 header bytes and then, into a buffer of its own, exactly the body
    // the header announces: the body is taken over, not copied. `invalidEnvelope` for a header
    // that does not check or a body of another length.
    static LocalCoreFrame fromParts(ByteView header, Bytes body);
    // Writes the 32 header bytes of a frame whose body of `bodyLength` bytes follows them in
    // the same buffer; `invalidEnvelope` for a kind outside 1 to 8 or a body above the limit.
    static void encodeHeader(std::uint32_t kind, const std::array<std::uint8_t, 16>& correlation,
                             std::size_t bodyLength, std::uint8_t* out);

    bool correlates(const Uuid& id) const { return correlation == id.octets(); }

    friend bool operator==(const LocalCoreFrame&, const LocalCoreFrame&) = default;
};

} // namespace pelko
