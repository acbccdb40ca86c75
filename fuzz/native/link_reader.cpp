// The link reader over arbitrary text. A refused text must leave the record untouched; an
// accepted one must be a valid record that writes within the longest link and reads back as the
// same record from what was written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/link.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> text(data, data + size);
    pelko_conversation_link record;
    std::memset(&record, 0xA5, sizeof(record));
    const pelko_status status =
        pelko_link_read(text.data(), static_cast<ptrdiff_t>(text.size()), &record);
    if (status != PELKO_OK) {
        if (status != PELKO_MALFORMED || record.kind != 0xA5A5A5A5u)
            std::abort();
        return 0;
    }
    if (size == 0 || size > PELKO_LINK_TEXT_MAX)
        std::abort();
    uint8_t written[PELKO_LINK_TEXT_MAX];
    ptrdiff_t length = 0;
    if (pelko_link_write(&record, written, sizeof(written), &length) != PELKO_OK || length > 892)
        std::abort();
    pelko_conversation_link again;
    if (pelko_link_read(written, length, &again) != PELKO_OK ||
        std::memcmp(&again, &record, sizeof(record)) != 0)
        std::abort();
    // A record the reader made is accepted at its own anchor when it is a conversation.
    if (record.kind == PELKO_LINK_CONVERSATION) {
        pelko_target target;
        std::memcpy(target.host, record.host, 16);
        std::memcpy(target.session, record.session, 16);
        std::memcpy(target.incarnation, record.incarnation, 16);
        if (pelko_link_accepts(&record, &target, record.item, record.item_length,
                               record.sequence) != PELKO_OK)
            std::abort();
    }
    return 0;
}
