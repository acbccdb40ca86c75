/*
 * Wraps tool results into messages, keeps those messages in a bounded store, and derives the keys
 * by which a repeated read is recognised. A result is parsed as canonical JSON into the caller's
 * scratch and its message is written into the scratch left over, so both last only as long as that
 * buffer. The store packs message texts into one area and drops the oldest to make room, while
 * their entries stay. Read keys hash the tool name and its arguments, and the store is searched
 * for them among entries that still have text. A result's "say" text is handed out only when its
 * state is in the error table and marked as spoken.
 */
#include "json_canonical_internal.h"
#include "voice_turn_internal.h"

#include <cstring>
#include <pelko/json_canonical.h>
#include <pelko/voice_tools.h>

namespace pelko::native {
namespace {

constexpr char kNotAlone[] =
    "{\"state\":\"refused\",\"error\":\"proposal_not_alone\",\"notice\":\"Not run: a proposal or "
    "action must be alone in its response. The reads of that response ran; propose it again now, "
    "alone.\"}";
constexpr char kAlreadyRead[] =
    "{\"state\":\"already_read\",\"notice\":\"Not run: the same read with the same arguments is "
    "already in tool_results for this request. Use those results now: answer the person, or "
    "propose the action they asked for.\"}";
// The counts leave out the terminator, as do the lengths returned by the notice functions at the
// end. An edit to either text must update its number here.
static_assert(sizeof kNotAlone - 1 == 181);
static_assert(sizeof kAlreadyRead - 1 == 207);

struct ErrorState {
    const char* name;
    bool spoken;
};

// A state's position is the code that pelko_voice_tool_error_code returns, so inserting or
// reordering rows renumbers the rows after them. The flag decides whether voice_say_of may pass on
// the result's text.
constexpr ErrorState kErrorStates[] = {
    {"ambiguous", true},
    {"unknown_agent", false},
    {"unknown_computer", true},
    {"wrong_computer", true},
    {"folder_on_another_computer", true},
    {"already_queued", false},
    {"queued_task_not_found", false},
    {"proposal_waiting", false},
    {"already_delivered", false},
    {"computer_unreachable", true},
    {"invalid_arguments", false},
    {"unknown_folder", false},
    {"secret", true},
    {"nothing_waiting", true},
    {"session_ended", true},
    {"relay_without_findings", false},
    {"each_addressed", false},
    {"needs_named_confirmation", true},
};

// Wyhash, final form, with its published default secret.
constexpr std::uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                      0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};

// Replaces a with the low half and b with the high half of their 128-bit product.
void mum(std::uint64_t& a, std::uint64_t& b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    a = static_cast<std::uint64_t>(r);
    b = static_cast<std::uint64_t>(r >> 64);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    mum(a, b);
    return a ^ b;
}

// Assembles the bytes in little-endian order by hand, so the hash is the same on every host and p
// needs no alignment.
std::uint64_t read8(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

std::uint64_t read4(const std::uint8_t* p) {
    // Each byte is widened before its shift; as an int, the top byte shifted by 24 could reach the
    // sign bit.
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
           std::uint64_t{p[3]} << 24;
}

// Wyhash over a byte stream of a length known only at the end. A 48-byte block is absorbed
// once a byte follows it (the published form leaves a last block of exactly 48 bytes to the
// 16-byte steps), and the last 16 bytes of the last absorbed block are kept for the final read,
// which may reach back into them.
class StreamHash {
  public:
    // The zeros stand where the published form takes its seed.
    StreamHash() { seed_ = 0 ^ mix(0 ^ kSecret[0], kSecret[1]); }

    void add(std::uint8_t byte) {
        if (pending_ == 48) {
            // The two extra lanes start from the seed at the first full block. Streams of 48 bytes
            // or fewer never use them.
            if (!blocks_) {
                see1_ = seed_;
                see2_ = seed_;
                blocks_ = true;
            }
            const std::uint8_t* p = buffer_ + 16;
            seed_ = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed_);
            see1_ = mix(read8(p + 16) ^ kSecret[2], read8(p + 24) ^ see1_);
            see2_ = mix(read8(p + 32) ^ kSecret[3], read8(p + 40) ^ see2_);
            // Data starts at offset 16, so offset 48 is byte 32 of the block: its last 16 bytes
            // move in front of the next one.
            std::memcpy(buffer_, buffer_ + 48, 16);
            pending_ = 0;
        }
        buffer_[16 + pending_++] = byte;
        ++length_;
    }

    std::uint64_t finish() {
        std::uint64_t seed = seed_;
        std::uint64_t a = 0, b = 0;
        const std::uint8_t* p = buffer_ + 16;
        std::size_t i = pending_;
        if (length_ <= 16) {
            const std::size_t len = length_;
            // The two reads in each line may overlap, and together they cover every byte. With len
            // 12 the step is 4: a takes bytes 0 to 7, b takes bytes 8 to 11 and 4 to 7. With len 5
            // the step is 0 and each word is read twice.
            if (len >= 4) {
                a = read4(p) << 32 | read4(p + ((len >> 3) << 2));
                b = read4(p + len - 4) << 32 | read4(p + len - 4 - ((len >> 3) << 2));
            } else if (len > 0) {
                // One to three bytes: first, middle and last, which may be the same byte. b stays
                // zero.
                a = std::uint64_t{p[0]} << 16 | std::uint64_t{p[len >> 1]} << 8 | p[len - 1];
            }
        } else {
            if (blocks_)
                seed ^= see1_ ^ see2_;
            // Stops with 1 to 16 bytes left, which the final read covers.
            while (i > 16) {
                seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
                i -= 16;
                p += 16;
            }
            // Reads the last 16 bytes of the stream, even when fewer are pending. After 50 bytes,
            // 2 are pending and the other 14 come from the bytes kept in front.
            a = read8(p + i - 16);
            b = read8(p + i - 8);
        }
        a ^= kSecret[1];
        b ^= seed;
        mum(a, b);
        return mix(a ^ kSecret[0] ^ length_, b ^ kSecret[1]);
    }

  private:
    // 16 bytes kept from the last absorbed block, then up to 48 pending ones.
    std::uint8_t buffer_[64] = {};
    std::size_t pending_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t seed_ = 0, see1_ = 0, see2_ = 0;
    bool blocks_ = false;
};

bool view_ok(pelko_native_bytes v) {
    return range_ok(v.data, v.length);
}

} // namespace

// Parses the result, then writes an object with call_id, name and result behind the parsed value
// in scratch. PELKO_OK says only that the result was read and there was room to try: if writing
// fails, message stays empty, so callers must look at its length. value may be null when the
// parsed tree isn't wanted.
pelko_status voice_write_result(pelko_native_bytes call_id, pelko_native_bytes name,
                                const std::uint8_t* result, std::size_t result_length,
                                std::uint8_t* scratch, std::size_t scratch_length,
                                pelko_native_bytes* message, const pelko_json_value** value) {
    *message = {nullptr, 0};
    pelko_json_allocator allocator{scratch, scratch_length, 0};
    pelko_json_canonical read{};
    pelko_json_read_canonical(&read, &allocator, result, result_length);
    // Kept apart from malformed input, because a larger scratch can cure this one.
    if (read.code == PELKO_JSON_CANONICAL_NO_MEMORY)
        return PELKO_OUTPUT_TOO_SMALL;
    if (read.code != PELKO_JSON_CANONICAL_OK)
        return PELKO_BAD_ARGUMENT;
    // The whole message area must be free, however short this message will be.
    if (scratch_length - allocator.used < PELKO_VOICE_TURN_MESSAGE_AREA)
        return PELKO_OUTPUT_TOO_SMALL;
    JsonWriter writer(scratch + allocator.used, PELKO_VOICE_TURN_MESSAGE_AREA);
    writer.beginObject();
    writer.key("call_id");
    writer.string(call_id.data, usize(call_id.length));
    writer.key("name");
    writer.string(name.data, usize(name.length));
    writer.key("result");
    if (!writer.failed() && pelko_projection_validate_item(writer, read.value) == 0 &&
        pelko_json_leave(writer) == 0) {
        *message = {writer.data(), static_cast<std::ptrdiff_t>(writer.length())};
    }
    if (value != nullptr)
        *value = read.value;
    return PELKO_OK;
}

// Resetting the counters is enough: the loops over entries stop at count, and new text is written
// from used.
void voice_store_clear(VoiceResultStore& store) {
    store.count = 0;
    store.used = 0;
}

// Appends one entry, and drops older texts when the area is full. Entries are never removed here,
// so those without text still count toward the limit until voice_store_clear.
pelko_status voice_store_result(VoiceResultStore& store, const std::uint8_t* call_id,
                                std::size_t call_id_length, const std::uint8_t* name,
                                std::size_t name_length, pelko_native_bytes message,
                                std::uint32_t response, std::uint64_t key) {
    if (store.count >= PELKO_VOICE_TURN_RESULTS)
        return PELKO_OVER_LIMIT;
    // A message stored without its text empties the area on the next store.
    if (store.count != 0 && store.entries[store.count - 1].present == 0) {
        // The area restarts at offset 0, so the old offsets would point at bytes that new text
        // overwrites.
        for (std::uint64_t i = 0; i < store.count; ++i)
            store.entries[i].present = 0;
        store.used = 0;
    }
    const std::size_t n = message.length > 0 ? usize(message.length) : 0;
    // A message longer than the whole area is recorded without text, and the call still succeeds.
    // Since kept is then 0, it pushes out no older text itself.
    const bool fits = n <= PELKO_VOICE_TURN_MESSAGE_AREA;
    const std::size_t kept = fits ? n : 0;
    // Drops texts oldest first until the new one fits. If the area held 100 bytes, with texts of
    // 40, 30 and 20 in it, a new text of 35 would drop the first: used falls from 90 to 50, the
    // offsets 40 and 70 become 0 and 30, and the new text starts at 50.
    for (std::uint64_t i = 0; i < store.count && store.used + kept > PELKO_VOICE_TURN_MESSAGE_AREA;
         ++i) {
        VoiceResultEntry& oldest = store.entries[i];
        if (oldest.present == 0)
            continue;
        const std::uint64_t drop = oldest.length;
        // Texts lie packed in entry order, so the oldest one present starts at offset 0. The
        // ranges can overlap, hence memmove.
        std::memmove(store.text, store.text + drop, store.used - drop);
        store.used -= drop;
        oldest.present = 0;
        for (std::uint64_t k = i + 1; k < store.count; ++k) {
            if (store.entries[k].present != 0)
                store.entries[k].offset -= drop;
        }
    }
    VoiceResultEntry& entry = store.entries[store.count];
    std::memcpy(entry.call_id, call_id, call_id_length);
    entry.call_id_length = call_id_length;
    std::memcpy(entry.name, name, name_length);
    entry.name_length = name_length;
    entry.offset = store.used;
    entry.length = kept;
    entry.key = key;
    entry.response = response;
    entry.present = kept != 0 ? 1 : 0;
    if (kept != 0)
        std::memcpy(store.text + store.used, message.data, kept);
    store.used += kept;
    ++store.count;
    return PELKO_OK;
}

bool voice_store_has_key(const VoiceResultStore& store, std::uint64_t key) {
    // Zero is what pelko_voice_turn_read_key returns for a call that has no key, so two such calls
    // never count as the same read.
    if (key == 0)
        return false;
    for (std::uint64_t i = 0; i < store.count; ++i) {
        // An entry whose text was dropped doesn't count, since its result is no longer there to be
        // used.
        if (store.entries[i].present != 0 && store.entries[i].key == key)
            return true;
    }
    return false;
}

// Returns the "say" text of an object whose "state" is a spoken error, and an empty view
// otherwise. The view belongs to the parsed value, so it must not outlive the buffers behind that
// value.
pelko_native_bytes voice_say_of(const pelko_json_value* value) {
    if (pelko_json_kind(value) != PELKO_JSON_OBJECT)
        return {nullptr, 0};
    const pelko_json_value* state = json_member(value, "state");
    const pelko_json_value* say = json_member(value, "say");
    if (pelko_json_kind(state) != PELKO_JSON_STRING || pelko_json_kind(say) != PELKO_JSON_STRING)
        return {nullptr, 0};
    if (say->length < 1 || say->length > PELKO_VOICE_TURN_SAY_MAX)
        return {nullptr, 0};
    std::uint32_t spoken = 0;
    if (pelko_voice_tool_error_code({state->text, static_cast<std::ptrdiff_t>(state->length)},
                                    &spoken) < 0 ||
        spoken == 0) {
        return {nullptr, 0};
    }
    return {say->text, static_cast<std::ptrdiff_t>(say->length)};
}

} // namespace pelko::native

using namespace pelko::native;

// Equal keys mean the same read with the same arguments, up to hash collisions. Whitespace outside
// strings is skipped, so {"a": 1} and {"a":1} agree. Member order isn't normalised: {"a":1,"b":2}
// and {"b":2,"a":1} get different keys.
extern "C" uint64_t pelko_voice_turn_read_key(pelko_native_bytes name,
                                              pelko_native_bytes arguments) {
    if (!view_ok(name) || !view_ok(arguments) || arguments.length == 0)
        return 0;
    const std::uint32_t tool =
        pelko_voice_tool_code({name.data, static_cast<std::size_t>(name.length)});
    // Tools with a code above this one get no key, so they are never taken for a repeated read.
    if (tool > PELKO_VOICE_TOOL_HISTORY)
        return 0;
    StreamHash hash;
    for (std::ptrdiff_t i = 0; i < name.length; ++i)
        hash.add(name.data[i]);
    // Separates the name from the arguments, so that moving bytes from one to the other changes
    // the input.
    hash.add(0);
    bool in_string = false;
    bool escaped = false;
    for (std::ptrdiff_t i = 0; i < arguments.length; ++i) {
        const std::uint8_t c = arguments.data[i];
        if (!in_string) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                continue;
            if (c == '"')
                in_string = true;
        } else if (escaped) {
            // The character after a backslash is taken as it is, so an escaped quote doesn't end
            // the string and the spaces after it still count.
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            in_string = false;
        }
        hash.add(c);
    }
    // Setting the lowest bit keeps a real key from being 0, at the cost of one bit of the hash.
    return hash.finish() | 1u;
}

extern "C" pelko_status pelko_voice_turn_write_result(pelko_native_bytes call_id,
                                                      pelko_native_bytes name,
                                                      pelko_native_bytes result, uint8_t* scratch,
                                                      size_t scratch_length,
                                                      pelko_native_bytes* message) {
    // Parsing writes to scratch before call_id and name are copied into the message, so no input
    // may share bytes with it. The message view itself must lie outside it too.
    if (message == nullptr || !view_ok(call_id) || !view_ok(name) || !view_ok(result) ||
        !range_ok(scratch, scratch_length) ||
        overlaps(result.data, usize(result.length), scratch, scratch_length) ||
        overlaps(call_id.data, usize(call_id.length), scratch, scratch_length) ||
        overlaps(name.data, usize(name.length), scratch, scratch_length) ||
        overlaps(message, sizeof *message, scratch, scratch_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    return voice_write_result(call_id, name, result.data, usize(result.length), scratch,
                              scratch_length, message, nullptr);
}

// Returns 1 only when there is text to speak. say is emptied before the other checks, so it is
// valid to read after any failure except a null say. Keep result and scratch unchanged while the
// text is in use.
extern "C" uint32_t pelko_voice_turn_say(pelko_native_bytes result, uint8_t* scratch,
                                         size_t scratch_length, pelko_native_bytes* say) {
    if (say == nullptr)
        return 0;
    *say = {nullptr, 0};
    if (!view_ok(result) || !range_ok(scratch, scratch_length) ||
        overlaps(result.data, usize(result.length), scratch, scratch_length)) {
        return 0;
    }
    pelko_json_allocator allocator{scratch, scratch_length, 0};
    pelko_json_canonical read{};
    pelko_json_read_canonical(&read, &allocator, result.data, usize(result.length));
    if (read.code != PELKO_JSON_CANONICAL_OK)
        return 0;
    *say = voice_say_of(read.value);
    return say->length != 0 ? 1 : 0;
}

extern "C" int32_t pelko_voice_tool_error_code(pelko_native_bytes state, uint32_t* spoken) {
    if (spoken != nullptr)
        *spoken = 0;
    // The shortest name in the table, "secret", has 6 characters and the longest,
    // "folder_on_another_computer", has 26. A new name outside that range needs these bounds
    // changed, or it is never found.
    if (!view_ok(state) || state.length < 6 || state.length > 26)
        return -1;
    for (std::size_t code = 0; code < sizeof kErrorStates / sizeof kErrorStates[0]; ++code) {
        if (text_equals(state.data, usize(state.length), kErrorStates[code].name)) {
            if (spoken != nullptr)
                *spoken = kErrorStates[code].spoken ? 1 : 0;
            return static_cast<std::int32_t>(code);
        }
    }
    return -1;
}

// The view points at static storage, so the caller has nothing to free.
extern "C" pelko_native_bytes pelko_voice_turn_notice_not_alone(void) {
    return {reinterpret_cast<const std::uint8_t*>(kNotAlone), sizeof kNotAlone - 1};
}

extern "C" pelko_native_bytes pelko_voice_turn_notice_already_read(void) {
    return {reinterpret_cast<const std::uint8_t*>(kAlreadyRead), sizeof kAlreadyRead - 1};
}
