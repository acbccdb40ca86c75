// Any script of voice turn events, with arbitrary responses and results: every status is one
// the turn gives, every effect one of its fourteen, the readings stay within their bounds, and
// every stored message is a compact JSON object that reads back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/json_canonical.h>
#include <pelko/voice_turn.h>
#include <string>
#include <vector>

namespace {

// Turns the input into script values without ever running past its end: byte() gives 0 once the
// input is used up, and text() takes twice its length byte, cut to what is left. A length byte of
// 5 with 4 bytes remaining yields 4.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint8_t byte() { return at != end ? *at++ : 0; }
    std::string text() {
        const std::size_t wanted = byte() * 2u;
        const std::size_t n = std::min<std::size_t>(wanted, static_cast<std::size_t>(end - at));
        std::string out(reinterpret_cast<const char*>(at), n);
        at += n;
        return out;
    }
};

const char* const kNames[] = {"list_sessions", "read_agent", "history", "send",    "start",
                              "stop",          "answer",     "cancel",  "weather", ""};
const char* const kResults[] = {"{\"state\":\"ambiguous\",\"say\":\"Which one?\"}", "[]",
                                "{\"b\":1,\"a\":{\"d\":2,\"c\":3}}", "not json"};

// Borrows the string's memory, so the string must stay alive, unmoved and unchanged until the
// engine call that uses the view has returned.
pelko_native_bytes bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::ptrdiff_t>(s.size())};
}

// The parser's memory grows with the message, so a long one is not refused merely for lack of
// room.
void checkMessage(pelko_native_bytes message) {
    std::vector<std::uint8_t> memory(64 * static_cast<std::size_t>(message.length) + 4096);
    pelko_json_allocator allocator{memory.data(), memory.size(), 0};
    pelko_json_canonical read{};
    pelko_json_read_canonical(&read, &allocator, message.data,
                              static_cast<std::size_t>(message.length));
    if (read.code != 0 || message.data[0] != '{')
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Eight-byte elements keep the block aligned, and the extra one covers a size that is not a
    // multiple of 8. Each input starts a fresh turn.
    std::vector<std::uint64_t> block(PELKO_VOICE_TURN_SIZE / 8 + 1);
    if (pelko_voice_turn_init(block.data(), PELKO_VOICE_TURN_SIZE) != PELKO_OK)
        std::abort();
    Reader in{data, data + size};
    std::vector<std::uint8_t> scratch;
    for (int step = 0; step < 64 && in.at != in.end; ++step) {
        pelko_voice_turn_snapshot before{};
        pelko_voice_turn_read(block.data(), &before);
        pelko_voice_turn_event e{};
        e.kind = in.byte() % 15;
        e.flags = in.byte();
        e.state = in.byte() % 5;
        const std::uint8_t pick = in.byte();
        // Most picks use the current revision so that events get past a revision check; a multiple
        // of 4 is used as the revision itself, so 8 gives revision 8 and 9 the current one.
        e.revision = (pick & 3) == 0 ? pick : before.revision;
        e.at_ms = in.byte();
        // The end may fall up to 8 before the start: a start of 10 and a byte of 3 give 5.
        e.end_ms = e.at_ms + in.byte() - 8;
        // With bits 4 and 5 both set, bits 2 and 3 choose a fixed result and no text is read: 0x34
        // picks "[]".
        std::string text = (pick & 0x30) == 0x30 ? kResults[(pick >> 2) & 3] : in.text();
        // One letter from a to d makes repeated texts likely across steps.
        if ((e.kind == PELKO_VOICE_TURN_BEGIN || e.kind == PELKO_VOICE_TURN_ANNOUNCE) && (pick & 8))
            text = std::string(1, static_cast<char>('a' + pick % 4));
        e.text = bytes(text);
        const std::uint32_t count = in.byte() % 8;
        std::vector<std::string> texts;
        // Without this reserve, growing the vector would move the strings, and views already
        // stored in calls could dangle, as short strings keep their characters inside the object.
        texts.reserve(3 * count);
        std::vector<pelko_voice_turn_call> calls(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // One byte picks the id, name and arguments: 137 gives id "2", name "cancel" and, as
            // its top bit is set, the fixed arguments. With five ids, six or more calls must
            // repeat one.
            const std::uint8_t c = in.byte();
            texts.push_back(std::string(1, static_cast<char>('0' + c % 5)));
            texts.push_back(kNames[c / 5 % 10]);
            texts.push_back((c & 0x80) != 0 ? "{\"agent\":\"S1\"}" : in.text());
            calls[i] = {bytes(texts[3 * i]), bytes(texts[3 * i + 1]), bytes(texts[3 * i + 2])};
        }
        e.call_count = count;
        e.calls = calls.data();
        scratch.assign((in.byte() & 1) != 0 ? 49152 : 65536 + 8 * text.size(), 0);
        pelko_voice_turn_outcome out{};
        const pelko_status status =
            pelko_voice_turn_apply(block.data(), &e, scratch.data(), scratch.size(), &out);
        if (status != PELKO_OK && status != PELKO_BAD_ARGUMENT &&
            status != PELKO_OUTPUT_TOO_SMALL && status != PELKO_OVER_LIMIT &&
            status != PELKO_MALFORMED)
            std::abort();
        // A refused event must not ask the caller for any effect.
        if (out.effect > PELKO_VOICE_EFFECT_CONCLUDE || (status != PELKO_OK && out.effect != 0))
            std::abort();
        pelko_voice_turn_snapshot after{};
        if (pelko_voice_turn_read(block.data(), &after) != PELKO_OK || after.fragment_count > 64 ||
            after.seen_count > 128 || after.revision < before.revision ||
            after.person_text.length > 12000 || after.assistant_text.length > 12000)
            std::abort();
        pelko_voice_turn_batch batch{};
        pelko_voice_turn_batch_read(block.data(), &batch);
        // An event here can carry 7 calls, one more than a batch may accept.
        if (batch.accepted > 6 || batch.delivered > batch.accepted)
            std::abort();
        std::uint32_t results = 0;
        pelko_voice_turn_result_count(block.data(), &results);
        if (results > 64)
            std::abort();
        std::size_t used = 0;
        for (std::uint32_t i = 0; i < results; ++i) {
            pelko_voice_turn_result r{};
            if (pelko_voice_turn_result_at(block.data(), i, &r) != PELKO_OK)
                std::abort();
            if (r.present != 0)
                checkMessage(r.message);
            // Counted even for a result that is not present, so the total covers each message
            // length reported.
            used += static_cast<std::size_t>(r.message.length);
        }
        if (used > PELKO_VOICE_TURN_MESSAGE_AREA)
            std::abort();
    }
    return 0;
}
