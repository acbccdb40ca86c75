// Arbitrary bytes as a push notice record: its receiver is read only from a well-formed header,
// exactly as the header holds it, and a missing output is always refused.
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
    const std::vector<uint8_t> record(data, data + size);
    uint8_t receiver[16];
    std::memset(receiver, 0xa5, sizeof receiver);
    const pelko_status s = pelko_push_notice_receiver(record.data(), record.size(), receiver);
    const bool wellFormed = size >= PELKO_PUSH_RECORD_MIN && size <= PELKO_PUSH_RECORD_MAX &&
                            std::memcmp(data, "PLKP\x01\x00\x00\x00", 8) == 0;
    require(s == PELKO_OK || s == PELKO_MALFORMED);
    if (s == PELKO_OK) {
        require(wellFormed);
        require(std::memcmp(receiver, data + 8, 16) == 0);
    } else {
        uint8_t untouched[16];
        std::memset(untouched, 0xa5, sizeof untouched);
        require(std::memcmp(receiver, untouched, 16) == 0);
    }
    require(pelko_push_notice_receiver(record.data(), record.size(), nullptr) ==
            PELKO_BAD_ARGUMENT);
    return 0;
}
