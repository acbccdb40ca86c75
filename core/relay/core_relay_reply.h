#pragma once

// The texts of a relay reply the hub judges before it believes the reply: the mailbox sequence
// of a receive ("Pelko-Rseq") and the relay's connection id for the host
// ("Pelko-Host-Connection").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreRelayReply {
    CoreRelayReply() = delete;

    // The sequence of a receive reply that brought frames: decimal digits only (no sign, no
    // spaces), fitting 64 bits and above `cursor`; nothing otherwise.
    static std::optional<std::uint64_t> sequenceAbove(const std::optional<std::string>& text,
                                                      std::uint64_t cursor);
    // Exactly 32 characters of 0-9 and a-f.
    static bool isHostConnection(const std::optional<std::string>& text);
    static constexpr std::size_t kHostConnectionLength = 32;
};

} // namespace pelko
