/*
 * Reads whom a host serves from text, trying the word "host" before decoding the rest as a key.
 */
#include "core-client/devices/device_inventory.h"

#include "core/bytes/byte_helpers.h"

namespace pelko {

std::optional<CoreDeviceUsingNow> CoreDeviceUsingNow::fromText(std::string_view text) {
    if (text == "host")
        return host();
    auto key = coreDataFromHex(text);
    if (!key || key->size() != 32)
        return std::nullopt;
    return device(std::move(*key));
}

} // namespace pelko
