// Any document, of the kind its first byte names, read against one fixed dictation record. A
// refusal is one of the reader's statuses and writes nothing; a reading's texts lie inside the
// message or the working area and are at most a transcript long; the record never changes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/dictation.h>
#include <vector>

namespace {

// Builds the same dictation record for each input, reads the rest of the input against it as one
// document, and aborts when the outcome breaks a rule. The record's texts are views of the
// constants here, so they stay valid across the call. After the read, the record is compared with
// its earlier copy first, then the path splits: a refusal must leave the result's fill pattern
// whole, and a reading must keep its texts and numbers within bounds.
const char kAccount[] = "account-1";
const char kOperation[] = "0b7e1a2c-3d4f-4a5b-8c6d-7e8f9a0b1c2d";
const char kTarget[] = "session-7";
const char kPrevious[] = "hello";

pelko_native_bytes view(const char* text, std::size_t length) {
    return {reinterpret_cast<const uint8_t*>(text), static_cast<ptrdiff_t>(length)};
}

bool inside(const pelko_native_bytes& text, const uint8_t* base, std::size_t length) {
    // An empty text passes whatever its pointer is, since no byte of it will be read.
    if (text.length == 0)
        return true;
    // The addresses are compared as integers because the text may belong to a different buffer
    // than base, and ordering pointers into unrelated arrays has no dependable result.
    const auto at = reinterpret_cast<std::uintptr_t>(text.data);
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    return at >= start && at + static_cast<std::size_t>(text.length) <= start + length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static std::vector<uint8_t> arena(2'097'152);
    pelko_dictation_context record{};
    record.account = view(kAccount, sizeof kAccount - 1);
    record.operation = view(kOperation, sizeof kOperation - 1);
    record.target = view(kTarget, sizeof kTarget - 1);
    record.duration = 60'000;
    record.previous_text = view(kPrevious, sizeof kPrevious - 1);
    record.flags = PELKO_DICTATION_LISTENING | PELKO_DICTATION_FINISHING;
    record.sequence = 3;
    record.final_sequence = 3;
    record.revision = 2;
    record.audio_bytes = 28'800;
    record.deadline = 11'500;
    record.now = 10'000;
    const pelko_dictation_context before = record;

    // Gives 0 to 3; a first byte of 7 gives 3, a kind that must never be read successfully.
    const uint32_t kind = data[0] % 4;
    // A copy of its own, so that a read past the document's end leaves the allocation, where a
    // sanitizer can see it.
    const std::vector<uint8_t> message(data + 1, data + size);
    pelko_dictation_reading reading;
    // The fill makes writes visible: after a refusal, any byte that is no longer 0xA5 aborts.
    std::memset(&reading, 0xA5, sizeof reading);
    const pelko_status status =
        pelko_dictation_read(kind, &record, message.data(), static_cast<ptrdiff_t>(message.size()),
                             arena.data(), static_cast<ptrdiff_t>(arena.size()), &reading);
    if (std::memcmp(&record, &before, sizeof record) != 0)
        std::abort();
    if (status != PELKO_OK) {
        if (status != PELKO_OUTPUT_TOO_SMALL && status != PELKO_REFUSED_STATE &&
            status != PELKO_MALFORMED && status != PELKO_UNAVAILABLE)
            std::abort();
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&reading);
        for (std::size_t i = 0; i < sizeof reading; ++i) {
            if (bytes[i] != 0xA5)
                std::abort();
        }
        return 0;
    }
    if (kind == 3 || reading.kind > PELKO_DICTATION_READING_ERROR || reading.text.length > 65'536 ||
        !(inside(reading.text, message.data(), message.size()) ||
          inside(reading.text, arena.data(), arena.size())) ||
        !(inside(reading.web_socket_url, message.data(), message.size()) ||
          inside(reading.web_socket_url, arena.data(), arena.size())))
        std::abort();
    if (kind == PELKO_DICTATION_DOCUMENT_AVAILABILITY &&
        (reading.kind != PELKO_DICTATION_READING_AVAILABILITY || reading.milliseconds == 0 ||
         reading.milliseconds > 60'000))
        std::abort();
    // A final reading must carry the final_sequence set in the record above, which is 3.
    if (reading.kind == PELKO_DICTATION_READING_FINAL && reading.final_sequence != 3)
        std::abort();
    return 0;
}
