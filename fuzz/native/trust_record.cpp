// Arbitrary bytes as a trust generation review record: refused or parsed, never a crash, and a
// parsed record always passes the adoption check's shape tests for its own previous generation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/trust_context.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelko_trust_context parsed{};
    const pelko_status status =
        pelko_trust_context_parse(data, static_cast<ptrdiff_t>(size), &parsed);
    if (status != PELKO_OK) {
        if (status != PELKO_MALFORMED && status != PELKO_UNSUPPORTED_VERSION)
            std::abort();
        return 0;
    }
    pelko_trust_adoption adoption{};
    std::memcpy(adoption.host, parsed.host, 16);
    adoption.trusted = parsed.previous;
    std::memcpy(adoption.digest, parsed.digest, 32);
    adoption.evidence = 2;
    adoption.confirmed = 1;
    if (pelko_trust_context_check_adoption(data, static_cast<ptrdiff_t>(size), &adoption) !=
        PELKO_OK) {
        std::abort();
    }
    return 0;
}
