// Envelopes cut into sealed chunks and chunks joined back into envelopes: the one form both ends
// of a channel use, the device's remote client and the host's responder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pelko/noise.h>
#include <pelko/remote_host.h>

namespace pelko::native {

// Forgets a partly or wholly received envelope, wiping its bytes.
void assembly_reset(pelko_remote_assembly& assembly);

// Takes one opened chunk. A chunk that breaks the rules is answered with its status; the caller
// ends the channel. `complete` and `envelope_length` tell when the envelope is whole.
pelko_status assembly_take(pelko_remote_assembly& assembly, const std::uint8_t* chunk,
                           std::size_t length, bool& complete, std::size_t& envelope_length);

// Checks `envelope` and seals its chunk `index` into `out`; the ranges are the caller's to check.
pelko_status chunk_seal(pelko_noise_transport& transport, const std::uint8_t* envelope,
                        std::size_t envelope_length, std::uint16_t index, std::uint8_t* out,
                        std::size_t capacity, std::size_t& written);

} // namespace pelko::native
