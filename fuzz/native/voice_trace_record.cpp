// Arbitrary records into a voice trace block and arbitrary texts through its redaction: a refused
// record uses no sequence number, an accepted one reads back as stored with the core's sequence
// and no span, and a redaction that does not fit never reports a length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/voice_trace.h>
#include <vector>

namespace {

// Holds the trace memory for the whole process, since its one instance is static: records from
// earlier inputs stay in it, so each check compares with the state just before the call.
struct Block {
    Block() : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(8, PELKO_VOICE_TRACE_SIZE))) {
        const std::uint8_t id[16] = {1};
        if (bytes == nullptr ||
            pelko_voice_trace_init(bytes, PELKO_VOICE_TRACE_SIZE, id, 1, 1) != PELKO_OK) {
            std::abort();
        }
    }
    ~Block() { std::free(bytes); }
    std::uint8_t* bytes;
};

std::uint64_t sequenceOf(const void* block) {
    pelko_voice_trace_summary s{};
    if (pelko_voice_trace_summarize(block, &s) != PELKO_OK)
        std::abort();
    return s.sequence;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Block block;
    pelko_voice_trace_record in{};
    // An input shorter than a record leaves the remaining fields zero and gives the redaction
    // below an empty text.
    const std::size_t head = size < sizeof in ? size : sizeof in;
    std::memcpy(&in, data, head);
    const std::uint64_t before = sequenceOf(block.bytes);
    pelko_voice_trace_record out{};
    const pelko_status status = pelko_voice_trace_append(block.bytes, &in, &out);
    if (status != PELKO_OK) {
        if (status != PELKO_BAD_ARGUMENT || sequenceOf(block.bytes) != before)
            std::abort();
    } else {
        pelko_voice_trace_summary s{};
        pelko_voice_trace_summarize(block.bytes, &s);
        pelko_voice_trace_record last{};
        // The input can put any value in these fields, yet the accepted record must carry the next
        // sequence and no span or duration, and must be the newest one, at index s.records - 1.
        if (out.sequence != before + 1 || out.has_span != 0 || out.duration_us != 0 ||
            pelko_voice_trace_read(block.bytes, s.records - 1, &last) != PELKO_OK ||
            std::memcmp(&last, &out, sizeof out) != 0) {
            std::abort();
        }
    }

    const std::uint8_t* text = data + head;
    const std::size_t length = size - head;
    std::vector<std::uint8_t> room(length + 4096);
    // All ones marks a length that was never written; left in place, it also fails the bound check
    // below.
    std::uint64_t written = ~std::uint64_t{0};
    if (pelko_voice_trace_redact(text, length, room.data(), room.size(), &written) != PELKO_OK ||
        written > room.size()) {
        std::abort();
    }
    std::vector<std::uint8_t> tight(length / 2);
    std::uint64_t tightWritten = ~std::uint64_t{0};
    const pelko_status fit =
        pelko_voice_trace_redact(text, length, tight.data(), tight.size(), &tightWritten);
    // With half the room, the length stays unwritten exactly when the output is too small. A
    // 10-byte text gets 5 bytes: if its redaction takes 4, it must match the roomy result.
    if ((fit == PELKO_OUTPUT_TOO_SMALL) != (tightWritten == ~std::uint64_t{0}) ||
        (fit == PELKO_OK &&
         (tightWritten != written || std::memcmp(tight.data(), room.data(), written) != 0))) {
        std::abort();
    }
    return 0;
}
