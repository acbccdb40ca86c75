// The record rules every dictation entry checks before it acts, shared by the step and the
// document reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/dictation.h>

namespace pelko::native::dictation {

constexpr std::uint32_t kSampleRate = 24'000;
constexpr std::uint32_t kChannels = 1;
constexpr std::uint32_t kFrameBytes = 9'600;
constexpr std::uint32_t kMaxDurationMs = 60'000;
constexpr std::uint32_t kMaxMessageBytes = 262'144;
constexpr std::uint32_t kMaxTextBytes = 65'536;
constexpr std::uint32_t kArenaBytes = 2'097'152;
constexpr std::size_t kMaxMergedBytes = 1'048'576;
constexpr std::uint64_t kMaxSequence = 1'000'000;
constexpr std::uint64_t kBytesPerMs = 48;
constexpr std::uint32_t kFlagsMask = 31;

// Null record, a text with a null pointer and a length (or a negative length), or a text that
// overlaps the record itself.
bool context_arguments_ok(const pelko_dictation_context* context);

// The bounds of every field; the record's arguments were checked first.
bool context_valid(const pelko_dictation_context& context);

inline std::size_t size_of(const pelko_native_bytes& bytes) {
    return static_cast<std::size_t>(bytes.length);
}

} // namespace pelko::native::dictation
