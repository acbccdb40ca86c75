// Envelope checks and the PLKD records that open a channel, shared by the remote client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/status.h>

namespace pelko::native {

inline constexpr std::size_t kEnvelopeHeader = 32;
inline constexpr std::size_t kEnvelopeMaxBody = 2101248;
inline constexpr std::size_t kEnvelopeMaxLength = kEnvelopeMaxBody + kEnvelopeHeader;
inline constexpr std::size_t kChunkSlice = 131072;
inline constexpr std::size_t kChunkHeader = 21;
inline constexpr std::size_t kChunkMax = kChunkHeader + kChunkSlice;

inline constexpr std::size_t kDirectRecordLength = 32;
inline constexpr std::size_t kDirectGenerationLength = 56;
inline constexpr std::size_t kPlainPayloadLength = 48;
inline constexpr std::size_t kPinnedPayloadLength = 104;

// Checks the 32 header bytes of a frame: PELKO_OK, PELKO_MALFORMED (bad header) or
// PELKO_OVER_LIMIT (body too long).
pelko_status envelope_header_check(const std::uint8_t* header, std::uint32_t& body_length);

// Header checks and the exact-length check of decode on a complete envelope: PELKO_BAD_ARGUMENT,
// PELKO_OUTPUT_TOO_SMALL, PELKO_MALFORMED, PELKO_OVER_LIMIT, checked in that order.
pelko_status envelope_check(const std::uint8_t* envelope, std::size_t length);

inline std::size_t chunk_count_of(std::size_t total) {
    return (total + kChunkSlice - 1) / kChunkSlice;
}

// PLKD version 1: 32 bytes. PELKO_BAD_ARGUMENT for a zero session id or an invitation id that does
// not match the invitation kind.
pelko_status direct_record_build(std::uint8_t invitation_kind, const std::uint8_t invitation_id[16],
                                 const std::uint8_t session_id[8], std::uint8_t out[32]);

// Checks a version 1 record and joins it with the host identifier into the 48-byte payload.
pelko_status direct_record_read(const std::uint8_t record[32], const std::uint8_t host_id[16],
                                std::uint8_t payload[48]);

// PLKD version 2: 56 bytes, with the pinned key generation.
pelko_status direct_generation_build(std::uint8_t invitation_kind,
                                     const std::uint8_t invitation_id[16],
                                     const std::uint8_t session_id[8],
                                     const std::uint8_t generation_id[16], std::uint32_t serial,
                                     std::uint8_t out[56]);

// Checks a version 2 record and joins it with the host identifier and key into 104 bytes.
pelko_status direct_generation_read(const std::uint8_t record[56], const std::uint8_t host_id[16],
                                    const std::uint8_t host_key[32], std::uint8_t payload[104]);

} // namespace pelko::native
