// Arbitrary bytes as a trust generation review record and as the inputs of the two checks:
// every entry answers one of its own statuses, and what a check accepts agrees with the parsed
// record. The first bytes fill a status input and an adoption input; the rest is the record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/trust_context.h>
#include <vector>

namespace {

bool oneOf(pelko_status status, std::initializer_list<pelko_status> allowed) {
    for (pelko_status s : allowed) {
        if (status == s)
            return true;
    }
    return false;
}

bool sameGeneration(const pelko_key_generation& a, const pelko_key_generation& b) {
    return a.kind == b.kind && a.serial == b.serial && std::memcmp(a.id, b.id, 16) == 0 &&
           std::memcmp(a.public_key, b.public_key, 32) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelko_trust_status status_input{};
    pelko_trust_adoption adoption_input{};
    if (size >= sizeof status_input + sizeof adoption_input + 1 && data[0] == 0xff) {
        std::memcpy(&status_input, data + 1, sizeof status_input);
        std::memcpy(&adoption_input, data + 1 + sizeof status_input, sizeof adoption_input);
        data += 1 + sizeof status_input + sizeof adoption_input;
        size -= 1 + sizeof status_input + sizeof adoption_input;
    }
    // A copy of exactly the record's bytes, so a read past its end is caught.
    const std::vector<std::uint8_t> record(data, data + size);
    const auto length = static_cast<ptrdiff_t>(size);

    pelko_trust_context parsed{};
    const pelko_status parse_status = pelko_trust_context_parse(record.data(), length, &parsed);
    if (!oneOf(parse_status, {PELKO_OK, PELKO_MALFORMED, PELKO_UNSUPPORTED_VERSION}))
        std::abort();

    uint32_t retiring = 7;
    const pelko_status status =
        pelko_trust_context_check_status(record.data(), length, &status_input, &retiring);
    if (!oneOf(status, {PELKO_OK, PELKO_BAD_ARGUMENT, PELKO_MALFORMED, PELKO_CHANGED,
                        PELKO_UNSUPPORTED_VERSION})) {
        std::abort();
    }
    if (status == PELKO_OK &&
        (parse_status != PELKO_OK || std::memcmp(status_input.host, parsed.host, 16) != 0 ||
         !sameGeneration(status_input.authenticated, parsed.candidate) ||
         std::memcmp(status_input.digest, parsed.digest, 32) != 0 ||
         retiring != (status_input.stage >= 2 ? 1u : 0u))) {
        std::abort();
    }
    const pelko_status adoption =
        pelko_trust_context_check_adoption(record.data(), length, &adoption_input);
    if (!oneOf(adoption, {PELKO_OK, PELKO_BAD_ARGUMENT, PELKO_MALFORMED, PELKO_CHANGED,
                          PELKO_UNAVAILABLE, PELKO_UNSUPPORTED_VERSION})) {
        std::abort();
    }
    if (adoption == PELKO_OK &&
        (parse_status != PELKO_OK || !sameGeneration(adoption_input.trusted, parsed.previous))) {
        std::abort();
    }
    if (parse_status != PELKO_OK)
        return 0;

    // A parsed record is proven by its own candidate and adopted from its own previous key.
    pelko_trust_status own_status{};
    std::memcpy(own_status.host, parsed.host, 16);
    own_status.authenticated = parsed.candidate;
    std::memcpy(own_status.digest, parsed.digest, 32);
    own_status.stage = 2;
    own_status.grant_revision = 1;
    if (pelko_trust_context_check_status(record.data(), length, &own_status, &retiring) !=
            PELKO_OK ||
        retiring != 1) {
        std::abort();
    }
    pelko_trust_adoption own_adoption{};
    std::memcpy(own_adoption.host, parsed.host, 16);
    own_adoption.trusted = parsed.previous;
    std::memcpy(own_adoption.digest, parsed.digest, 32);
    own_adoption.evidence = 2;
    own_adoption.confirmed = 1;
    if (pelko_trust_context_check_adoption(record.data(), length, &own_adoption) != PELKO_OK)
        std::abort();
    return 0;
}
