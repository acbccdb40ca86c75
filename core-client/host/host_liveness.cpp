/*
 * Parses a liveness record from bytes and turns a JSON error, whether from the syntax or from a
 * missing key, into an empty result.
 */
#include "core-client/host/host_liveness.h"

#include "core/json/json_reader.h"

namespace pelko {

std::optional<CoreHostLiveness> CoreHostLiveness::fromData(ByteView data) {
    try {
        const auto value = json::parse(data);
        json::ObjectReader r(value);
        return CoreHostLiveness{r.integer<std::uint64_t>("alive"),
                                r.integer<std::uint32_t>("every_ms")};
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
}

} // namespace pelko
