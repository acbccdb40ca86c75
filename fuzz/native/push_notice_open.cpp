// Arbitrary bytes as a push notice record, opened under a fixed key for a fixed host and
// receiver at a clock taken from the first bytes: every status is one the entry names, a failure
// leaves the output untouched, and an opened notice seals back into the same record.
#include <cstdlib>
#include <cstring>
#include <pelko/push.h>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t now = 0;
    if (size >= 8) {
        std::memcpy(&now, data, 8);
        data += 8;
        size -= 8;
    }
    uint8_t key[32], host[16], receiver[16];
    std::memset(key, 0x5a, sizeof key);
    std::memset(host, 0x11, sizeof host);
    // The receiver of the record itself, so that records reach the tag check.
    std::memset(receiver, 0x44, sizeof receiver);
    if (size >= 24)
        std::memcpy(receiver, data + 8, 16);
    const std::vector<uint8_t> record(data, data + size);
    pelko_push_notice notice;
    std::memset(&notice, 0xa5, sizeof notice);
    pelko_push_notice untouched;
    std::memcpy(&untouched, &notice, sizeof notice);
    const pelko_status s =
        pelko_push_notice_open(key, host, receiver, now, record.data(), record.size(), &notice);
    require(s == PELKO_OK || s == PELKO_MALFORMED || s == PELKO_WRONG_TARGET ||
            s == PELKO_AUTHENTICATION_FAILED || s == PELKO_EXPIRED);
    if (s != PELKO_OK) {
        require(std::memcmp(&notice, &untouched, sizeof notice) == 0);
        return 0;
    }
    require(notice.category <= 4 && notice.kind >= 1 && notice.kind <= 4);
    uint8_t out[1024];
    size_t length = 0;
    const uint8_t* nonce = record.data() + 24;
    require(pelko_push_notice_seal(key, receiver, nonce, &notice, out, sizeof out, &length) ==
            PELKO_OK);
    require(length == record.size());
    // Only an upgraded notice seals differently, its upgrade flag being the one bit a sealer
    // never writes: opened again it is the plain notice of the same item.
    if (std::memcmp(out, record.data(), length) != 0) {
        require(notice.outcome == 0);
        pelko_push_notice again;
        require(pelko_push_notice_open(key, host, receiver, 0, out, length, &again) == PELKO_OK);
        require(std::memcmp(again.dedup_id, notice.dedup_id, 32) != 0);
    }
    return 0;
}
