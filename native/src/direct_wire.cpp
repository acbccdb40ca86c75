// The direct carrier's record length and the local-network advertisement of a host.
#include "common.h"
#include "noise_primitives.h"

#include <pelko/direct_wire.h>

namespace {

using namespace pelko::native;

constexpr char kDiscoveryLabel[] = "pelko-discovery-v1";
// 18 label characters, a zero byte, 16 of host id and 8 of nonce make 43. The label's own
// terminator is subtracted and the separator counted explicitly.
constexpr std::size_t kTagMessage = sizeof kDiscoveryLabel - 1 + 1 + 16 + 8;
static_assert(kTagMessage == 43);

// Keys an HMAC with the host key over label, zero, host id and nonce, and keeps the first 16 of
// its 32 bytes. Writer and verifier both call this, so a change to the message layout alters both
// at once.
void discovery_tag(const std::uint8_t host_id[16], const std::uint8_t key[32],
                   const std::uint8_t nonce[8], std::uint8_t tag[16]) {
    std::uint8_t message[kTagMessage];
    std::size_t n = sizeof kDiscoveryLabel - 1;
    std::memcpy(message, kDiscoveryLabel, n);
    message[n++] = 0;
    std::memcpy(message + n, host_id, 16);
    std::memcpy(message + n + 16, nonce, 8);
    std::uint8_t mac[32];
    hmac_sha256(key, 32, message, sizeof message, mac);
    std::memcpy(tag, mac, 16);
    pelko::native::wipe(mac, sizeof mac);
}

// Walks the length-prefixed strings of a TXT record. `v`, `n` and `t` must each occur exactly
// once, in whatever order, before the tag is recomputed.
bool verify(const std::uint8_t* txt, std::size_t length, const std::uint8_t host_id[16],
            const std::uint8_t key[32]) {
    if (length < 1 || length > 255)
        return false;
    bool seen_v = false, seen_n = false, seen_t = false;
    std::uint8_t nonce[8];
    std::uint8_t tag[16];
    std::size_t at = 0;
    while (at < length) {
        std::size_t n = txt[at];
        // `at` is below `length` here, so the subtraction cannot wrap. With 4 bytes left, a string
        // length of 3 just fits.
        if (n > length - at - 1)
            return false;
        const std::uint8_t* s = txt + at + 1;
        at += 1 + n;
        // Strings without a one-letter key are skipped, as are unknown letters further down, so
        // extra entries do not invalidate a record.
        if (n < 2 || s[1] != '=')
            continue;
        const std::uint8_t* value = s + 2;
        std::size_t value_length = n - 2;
        if (s[0] == 'v') {
            if (seen_v || value_length != 1 || value[0] != '1')
                return false;
            seen_v = true;
        } else if (s[0] == 'n') {
            if (seen_n || value_length != 16 || !readLowerHex(value, 8, nonce))
                return false;
            seen_n = true;
        } else if (s[0] == 't') {
            if (seen_t || value_length != 32 || !readLowerHex(value, 16, tag))
                return false;
            seen_t = true;
        }
    }
    // `nonce` and `tag` are filled only by their own strings, so this test must precede their use.
    if (!seen_v || !seen_n || !seen_t)
        return false;
    std::uint8_t expected[16];
    discovery_tag(host_id, key, nonce, expected);
    return pelko::native::equal_ct(expected, tag, 16);
}

} // namespace

using namespace pelko::native;

// Both bounds are inclusive, and on an error `*out_length` is not written.
extern "C" pelko_status pelko_direct_record_length(const uint8_t prefix[4], uint32_t* out_length) {
    if (prefix == nullptr || out_length == nullptr)
        return PELKO_BAD_ARGUMENT;
    std::uint32_t value = loadBe32(prefix);
    if (value < PELKO_DIRECT_RECORD_MIN || value > PELKO_DIRECT_RECORD_MAX)
        return PELKO_MALFORMED;
    *out_length = value;
    return PELKO_OK;
}

// A record that fails verification still returns PELKO_OK with 0 in `*out_verified`; the status
// speaks only of the arguments.
extern "C" pelko_status pelko_discovery_txt_verify(const uint8_t* txt, ptrdiff_t txt_length,
                                                   const uint8_t host_id[16],
                                                   const uint8_t host_key[32],
                                                   uint8_t* out_verified) {
    if (host_id == nullptr || host_key == nullptr || out_verified == nullptr ||
        !range_ok(txt, txt_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    *out_verified = verify(txt, usize(txt_length), host_id, host_key) ? 1 : 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_discovery_txt_write(const uint8_t host_id[16],
                                                  const uint8_t host_key[32],
                                                  const uint8_t nonce[8], uint8_t txt[58],
                                                  uint8_t name[18]) {
    if (host_id == nullptr || host_key == nullptr || nonce == nullptr || txt == nullptr ||
        name == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    const void* inputs[] = {host_id, host_key, nonce};
    const std::size_t sizes[] = {16, 32, 8};
    // The nonce is read again for `name` after `txt` has been filled, so an output lying over it
    // would corrupt the result.
    for (int i = 0; i < 3; ++i) {
        if (overlaps(inputs[i], sizes[i], txt, PELKO_DISCOVERY_TXT_LENGTH) ||
            overlaps(inputs[i], sizes[i], name, PELKO_DISCOVERY_NAME_LENGTH)) {
            return PELKO_BAD_ARGUMENT;
        }
    }
    if (overlaps(txt, PELKO_DISCOVERY_TXT_LENGTH, name, PELKO_DISCOVERY_NAME_LENGTH)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint8_t tag[16];
    discovery_tag(host_id, host_key, nonce, tag);
    // Three strings, each after its length byte: 1 + 3, 1 + 18 and 1 + 34 bytes, 58 in all. The
    // `n` and `t` values are lower-case hex, as verify demands.
    std::uint8_t* p = txt;
    *p++ = 3;
    std::memcpy(p, "v=1", 3);
    p += 3;
    *p++ = 18;
    std::memcpy(p, "n=", 2);
    writeLowerHex(nonce, 8, p + 2);
    p += 18;
    *p++ = 34;
    std::memcpy(p, "t=", 2);
    writeLowerHex(tag, 16, p + 2);
    // The name carries the same nonce as the `n` string: 2 + 16 = 18 bytes, with no terminator.
    std::memcpy(name, "p-", 2);
    writeLowerHex(nonce, 8, name + 2);
    return PELKO_OK;
}
