// DNS-SD TXT records seen on the local network. The input is signed before it is read: the tag
// of every "t=" string of 32 characters is replaced by this host's tag for the nonce of the
// first "n=" string of 16 lower-case hexadecimal digits, so that the reading past the tag's
// check is reached. The verdict is then the one the record's shape alone decides (one "v=1",
// one such nonce, one such tag, every string inside the record), computed here a second way;
// the unsigned input is verified only when it carried that very tag.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/direct_wire.h>
#include <vector>

namespace {

const uint8_t kHostId[16] = {0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
                             0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f, 0x80};
const uint8_t kHostKey[32] = {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b,
                              0x9c, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6,
                              0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0};

bool isLowerHex(const uint8_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    }
    return true;
}

uint8_t hexValue(uint8_t c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// Each string of the record: its offset and length; false when one runs past the end.
bool strings(const std::vector<uint8_t>& txt, std::vector<std::pair<size_t, size_t>>& out) {
    for (size_t at = 0; at < txt.size();) {
        const size_t n = txt[at];
        if (n > txt.size() - at - 1)
            return false;
        out.emplace_back(at + 1, n);
        at += 1 + n;
    }
    return true;
}

bool verified(const std::vector<uint8_t>& txt) {
    uint8_t flag = 9;
    if (pelko_discovery_txt_verify(txt.data(), static_cast<ptrdiff_t>(txt.size()), kHostId,
                                   kHostKey, &flag) != PELKO_OK ||
        flag > 1) {
        std::abort();
    }
    return flag == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> txt(data, data + size);
    std::vector<std::pair<size_t, size_t>> parts;
    const bool inside = strings(txt, parts);

    // This host's record for the first well-formed nonce gives the tag to sign with.
    const uint8_t* nonceText = nullptr;
    for (const auto& [at, n] : parts) {
        if (n == 18 && txt[at] == 'n' && txt[at + 1] == '=' && isLowerHex(&txt[at + 2], 16)) {
            nonceText = &txt[at + 2];
            break;
        }
    }
    const bool unsignedVerdict = verified(txt);
    if (nonceText == nullptr) {
        if (unsignedVerdict)
            std::abort(); // no nonce, no verified record
        return 0;
    }
    uint8_t nonce[8];
    for (int i = 0; i < 8; ++i)
        nonce[i] =
            static_cast<uint8_t>(hexValue(nonceText[2 * i]) << 4 | hexValue(nonceText[2 * i + 1]));
    uint8_t own[PELKO_DISCOVERY_TXT_LENGTH];
    uint8_t name[PELKO_DISCOVERY_NAME_LENGTH];
    if (pelko_discovery_txt_write(kHostId, kHostKey, nonce, own, name) != PELKO_OK)
        std::abort();
    const uint8_t* tag = nullptr; // the 32 digits after "t=" in this host's own record
    for (size_t at = 0; at + 1 < sizeof own; at += 1 + own[at]) {
        if (own[at] == 34 && own[at + 1] == 't')
            tag = &own[at + 3];
    }
    if (tag == nullptr || !verified(std::vector<uint8_t>(own, own + sizeof own)))
        std::abort();

    bool carriedTag = false;
    for (const auto& [at, n] : parts) {
        if (n == 34 && txt[at] == 't' && txt[at + 1] == '=') {
            carriedTag |= std::memcmp(&txt[at + 2], tag, 32) == 0;
            std::memcpy(&txt[at + 2], tag, 32);
        }
    }
    // The verdict of the shape alone.
    int v = 0, nonces = 0, tags = 0;
    bool shape = inside && size >= 1 && size <= 255;
    for (const auto& [at, n] : parts) {
        if (n < 2 || txt[at + 1] != '=')
            continue;
        const uint8_t* value = &txt[at + 2];
        const size_t length = n - 2;
        if (txt[at] == 'v') {
            shape &= length == 1 && value[0] == '1';
            ++v;
        } else if (txt[at] == 'n') {
            shape &= length == 16 && isLowerHex(value, 16);
            ++nonces;
        } else if (txt[at] == 't') {
            shape &= length == 32 && isLowerHex(value, 32);
            ++tags;
        }
    }
    shape &= v == 1 && nonces == 1 && tags == 1;
    if (verified(txt) != shape)
        std::abort();
    if (unsignedVerdict && !(shape && carriedTag))
        std::abort();
    return 0;
}
