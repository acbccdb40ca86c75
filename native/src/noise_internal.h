// The channel's internal operations. They report outcomes (the internal error numbers of the
// shared translation table) and trust their caller for pointers and ranges: the public entries
// and the remote client check those first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/noise.h>

namespace pelko::native {

// Internal outcomes of the channel family; `channel_status` turns them into statuses.
enum ChannelOutcome : std::uint32_t {
    kOutcomeOk = 0,
    kOutcomeMalformed = 1,
    kOutcomeTooSmall = 2,
    kOutcomeOverLimit = 3,
    kOutcomeReplay = 12,
    kOutcomeNotData = 13,
    kOutcomeWrongStage = 14,
    kOutcomeClosed = 15,
    kOutcomeAuthentication = 16,
    kOutcomeZeroSecret = 17,
    kOutcomeExhausted = 18,
    kOutcomeOtherSession = 19,
};

pelko_status channel_status(std::uint32_t outcome);

// "PELKO-HEADER-FNV1A64:" and 16 lower-case hexadecimal digits, kept in constant data.
extern const char kInterfaceFingerprint[38];

namespace noise {

inline constexpr std::size_t kMessage1Overhead = 96;
inline constexpr std::size_t kMessage2Overhead = 48;
inline constexpr std::size_t kMaxMessage = 65535;
inline constexpr std::size_t kMaxPayload = 262107;
inline constexpr std::size_t kMaxPadded = 262111;
inline constexpr std::size_t kFrameOverhead = 33;
inline constexpr std::uint64_t kCounterLimit = ~std::uint64_t{0} - 1; // 2^64 - 2

// Size of the frame a payload of `length` bytes seals into (0 when it is too long).
std::size_t sealed_length(std::size_t length);

std::uint32_t init(const pelko_noise_config& config, pelko_noise_init_result& out);
std::uint32_t write_message(pelko_noise_handshake& state, const std::uint8_t* payload,
                            std::size_t payload_length, std::uint8_t* out, std::size_t capacity,
                            std::size_t& out_length);
std::uint32_t read_message(pelko_noise_handshake& state, const std::uint8_t* message,
                           std::size_t message_length, std::uint8_t* out, std::size_t capacity,
                           std::size_t& out_length);
std::uint32_t split(pelko_noise_handshake& state, const std::uint8_t session_id[8],
                    const std::uint8_t binding[16], pelko_noise_transport& transport);
std::uint32_t seal(pelko_noise_transport& transport, const std::uint8_t* payload,
                   std::size_t payload_length, std::uint8_t* out, std::size_t capacity,
                   std::size_t& out_length);
std::uint32_t open(pelko_noise_transport& transport, const std::uint8_t* frame,
                   std::size_t frame_length, std::uint8_t* out, std::size_t capacity,
                   std::size_t& payload_length);
void close(pelko_noise_transport& transport);
void wipe_handshake(pelko_noise_handshake& state);

} // namespace noise
} // namespace pelko::native
