// Arbitrary bytes as an invitation JSON text or link: every call answers one of the reader's
// statuses, and an accepted invitation always holds values its checks allow, with every text
// inside the caller's input or scratch. The first byte picks the form (raw, or wrapped in a
// version-1 or version-3 link) and the scratch size; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pelko/invitation.h>
#include <string>
#include <vector>

namespace {

std::string base64url(const std::uint8_t* data, std::size_t size) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t pending = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        pending = pending << 8 | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[pending >> bits & 0x3f];
        }
    }
    if (bits > 0)
        out += alphabet[pending << (6 - bits) & 0x3f];
    return out;
}

bool inside(const pelko_native_bytes& bytes, const std::vector<std::uint8_t>& a,
            const std::vector<std::uint8_t>& b) {
    if (bytes.length == 0)
        return true;
    for (const auto* range : {&a, &b}) {
        if (bytes.data >= range->data() &&
            bytes.data + bytes.length <= range->data() + range->size())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    std::string text;
    switch (mode % 4) {
    case 1:
        text = "pelko://enroll/v1#" + base64url(data + 1, size - 1);
        break;
    case 2:
        text = "pelko://enroll/v3#" + base64url(data + 1, size - 1);
        break;
    default:
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        break;
    }
    const std::vector<std::uint8_t> input(text.begin(), text.end());
    // From starved to the size the invitation record gives.
    const std::size_t full = 4 * input.size() + 65536;
    std::vector<std::uint8_t> scratch(mode >= 0x80 ? full : full * (mode & 0x7f) / 512);
    const int64_t now = 1900000000;
    pelko_invitation out{};
    const pelko_status status =
        pelko_invitation_parse({input.data(), static_cast<ptrdiff_t>(input.size())}, now,
                               scratch.data(), scratch.size(), &out);
    switch (status) {
    case PELKO_OK:
        break;
    case PELKO_OUTPUT_TOO_SMALL:
    case PELKO_MALFORMED:
    case PELKO_EXPIRED:
    case PELKO_UNSUPPORTED_VERSION:
        return 0;
    default:
        std::abort();
    }
    const bool ok =
        (out.version == 1 || out.version == 3) && out.permission <= 1 && out.expires_at > now &&
        out.has_direct <= 1 && out.has_relay <= 1 && out.has_name <= 1 &&
        out.has_trust == (out.version == 3 ? 1u : 0u) && out.reserved == 0 &&
        (out.has_direct == 0 ||
         (out.direct_port >= 1 && out.direct_port <= 65535 && out.direct_address.length >= 1 &&
          out.direct_address.length <= 253)) &&
        (out.has_relay == 0 || out.relay_version == 1 || out.relay_version == 2) &&
        (out.has_relay == 0 || out.version == 1 || out.relay_version == 2) &&
        (out.has_relay == 0 || (out.relay_url.length >= 1 && out.relay_url.length <= 1800)) &&
        (out.has_name == 0 || (out.name.length >= 1 && out.name.length <= 64)) &&
        (out.has_trust == 0 || out.trust_context.length == 160) &&
        inside(out.direct_address, input, scratch) && inside(out.relay_url, input, scratch) &&
        inside(out.name, input, scratch) && inside(out.trust_context, input, scratch);
    if (!ok)
        std::abort();
    return 0;
}
