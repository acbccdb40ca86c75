#include "core-client/addressing/host_keys.h"

#include "core-client/addressing/connection_error.h"

namespace pelko::addressing {

bool readsFlat(const json::ObjectReader& r) {
    auto version = r.optionalInteger<std::int64_t>("version");
    if (!version || *version == 1) {
        if (r.contains("generation"))
            throwInvalidProfile();
        return true;
    }
    if (*version != 2)
        throwInvalidProfile();
    for (auto key : kHostKeys) {
        if (r.contains(key))
            throwInvalidProfile();
    }
    return false;
}

} // namespace pelko::addressing
