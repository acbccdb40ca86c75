#include "common.h"

#include <pelko/digest.h>
#include <sodium.h>

extern "C" pelko_status pelko_digest_sha256(const uint8_t* input, ptrdiff_t length,
                                            uint8_t* output) {
    using namespace pelko::native;
    if (output == nullptr || !range_ok(input, length) || !range_ok(output, std::size_t{32})) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto size = usize(length);
    if (overlaps(input, size, output, 32))
        return PELKO_BAD_ARGUMENT;
    if (size > PELKO_DIGEST_MAX_INPUT)
        return PELKO_OVER_LIMIT;
    crypto_hash_sha256(output, size == 0 ? reinterpret_cast<const uint8_t*>("") : input, size);
    return PELKO_OK;
}
