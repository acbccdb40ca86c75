/*
 * Has the native reader check one reply against the id, target and position of its request, and
 * builds a page only if the reader accepts it.
 */
#include "core-client/fleet/core_fleet_page.h"

#include "core/errors/noise_error.h"

#include <pelko/fleet.h>
#include <pelko/replica.h>
#include <string>

namespace pelko {

CoreFleetPage CoreFleetPage::read(ByteView response, const Uuid& id,
                                  const CoreSessionTarget& target, std::uint64_t after) {
    const std::string idText = id.string();
    const pelko_target native = target.native();
    Bytes scratch(PELKO_FLEET_SCRATCH);
    Bytes output(PELKO_REPLICA_MAX_BATCH);
    pelko_fleet_page result{};
    NoiseError::check(pelko_fleet_page_read(response.data(), response.size(),
                                            reinterpret_cast<const std::uint8_t*>(idText.data()),
                                            idText.size(), &native, after, scratch.data(),
                                            scratch.size(), output.data(), output.size(), &result));
    // Cut from the full buffer to the length reported, because callers compare the size with
    // fullPage and take an empty batch to mean nothing to save.
    output.resize(static_cast<std::size_t>(result.length));
    return CoreFleetPage{std::move(output), result.cursor, result.pruned != 0, result.retired != 0};
}

} // namespace pelko
