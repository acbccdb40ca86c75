#include "base64_internal.h"
#include "common.h"
#include "decimal_internal.h"
#include "json_input_internal.h"

#include <cstddef>
#include <pelko/link.h>

#ifndef PELKO_LINK_WEB_PREFIX
#define PELKO_LINK_WEB_PREFIX "https://pelko.sh/"
#endif

namespace {

using namespace pelko::native;

// The record crosses a C interface, so its layout is pinned here: a moved or resized field stops
// the build. The item starts at 76 and holds 512 bytes, which ends at 588; alignment to 8 rounds
// the size up to 592.
static_assert(offsetof(pelko_conversation_link, kind) == 0);
static_assert(offsetof(pelko_conversation_link, has_host) == 4);
static_assert(offsetof(pelko_conversation_link, host) == 8);
static_assert(offsetof(pelko_conversation_link, session) == 24);
static_assert(offsetof(pelko_conversation_link, incarnation) == 40);
static_assert(offsetof(pelko_conversation_link, sequence) == 56);
static_assert(offsetof(pelko_conversation_link, attention) == 64);
static_assert(offsetof(pelko_conversation_link, item_length) == 72);
static_assert(offsetof(pelko_conversation_link, item) == 76);
static_assert(sizeof(pelko_conversation_link) == 592);

constexpr char kWebPrefix[] = PELKO_LINK_WEB_PREFIX;
// `sizeof` counts the closing NUL, so the last real character sits at `sizeof - 2`. The size test
// comes first so that an empty prefix does not index before the array. Without the slash, the path
// would not start right after the prefix.
static_assert(sizeof(kWebPrefix) > 1 && kWebPrefix[sizeof(kWebPrefix) - 2] == '/',
              "the web link prefix ends in a slash");

// A view of bytes owned by someone else, with no closing NUL expected.
struct Text {
    const std::uint8_t* data;
    std::size_t length;

    bool startsWith(const char* prefix, std::size_t count) const {
        return length >= count && std::memcmp(data, prefix, count) == 0;
    }
    // The caller must ensure `at <= length`; a larger value would wrap the remaining length
    // around.
    Text from(std::size_t at) const { return Text{data + at, length - at}; }
    bool is(const char* word) const {
        const std::size_t count = std::strlen(word);
        return length == count && std::memcmp(data, word, count) == 0;
    }
};

// Takes the length from the literal's array type, less its NUL, so prefix lengths are not counted
// by hand here.
template <std::size_t N> bool startsWith(Text text, const char (&word)[N]) {
    return text.startsWith(word, N - 1);
}

// The rules across fields that both the reader and the writer rely on. A caller's record can hold
// anything, so nothing in it is assumed before this returns true.
bool recordValid(const pelko_conversation_link& r) {
    // The item length must be bounded before the UTF-8 check and the loop below use it to read the
    // fixed array.
    if ((r.kind != PELKO_LINK_CONVERSATION && r.kind != PELKO_LINK_ATTENTION) || r.has_host > 1 ||
        r.item_length > PELKO_LINK_ITEM_MAX)
        return false;
    if (!utf8_valid(r.item, r.item_length))
        return false;
    // UTF-8 validity still admits control characters, so those below 0x20 and DEL are refused
    // separately.
    for (std::uint32_t i = 0; i < r.item_length; ++i) {
        if (r.item[i] < 0x20 || r.item[i] == 0x7F)
            return false;
    }
    // An item and its sequence come together or not at all: a 3-byte item with sequence 0 fails,
    // and so does sequence 7 with no item.
    if ((r.item_length == 0) != (r.sequence == 0))
        return false;
    if (r.kind == PELKO_LINK_CONVERSATION)
        return r.has_host == 1;
    // An attention link carries at most a host. Every other field must be zero, and so must the
    // host bytes when `has_host` is 0, so that no data is silently dropped on writing.
    return r.item_length == 0 && r.attention == 0 && allZero(r.session, 16) &&
           allZero(r.incarnation, 16) && (r.has_host == 1 || allZero(r.host, 16));
}

// 1 to 20 digits without a leading zero, at most 2^64 - 1.
bool readNumber(Text value, std::uint64_t& out) {
    // Zero has no text of its own: a link leaves the key out instead, and the record's zero stands
    // for that.
    if (value.length < 1 || value.length > 20 || value.data[0] < '1' || value.data[0] > '9')
        return false;
    for (std::size_t i = 0; i < value.length; ++i) {
        if (value.data[i] < '0' || value.data[i] > '9')
            return false;
    }
    // Twenty digits can still be too large: 18446744073709551616 passes the tests above and is one
    // over the limit given here.
    return parse_unsigned(value.data, value.length, UINT64_MAX, &out) == DecimalError::none;
}

// Unpadded base64url of 1 to 512 bytes, in its one canonical text.
bool readItem(Text value, pelko_conversation_link& record) {
    // One leftover base64 character carries 6 bits, too few for a byte, so no encoding has such a
    // length.
    if (value.length % 4 == 1)
        return false;
    const std::size_t count = base64urlDecodedLength(value.length);
    // This bound must hold before the decoder writes into the fixed buffer.
    if (count < 1 || count > PELKO_LINK_ITEM_MAX)
        return false;
    std::uint8_t bytes[PELKO_LINK_ITEM_MAX];
    if (base64urlDecode(value.data, value.length, bytes) != 0)
        return false;
    // 512 bytes encode to 683 characters, while 512 * 4 / 3 rounds down to 682; the extra 4 cover
    // the difference.
    std::uint8_t again[PELKO_LINK_ITEM_MAX * 4 / 3 + 4];
    base64urlEncode(bytes, count, again);
    // Encoding again catches spare bits that are not zero. "QQ" and "QR" both carry the byte 0x41,
    // but only "QQ" comes back from the encoder, so one item has one accepted text.
    if (base64urlEncodedLength(count) != value.length ||
        std::memcmp(again, value.data, value.length) != 0)
        return false;
    std::memcpy(record.item, bytes, count);
    record.item_length = static_cast<std::uint32_t>(count);
    return true;
}

// The order matters: the values index `kKeyNames` and `seen`, and everything from `kItem` on is
// refused in a v1 session link. `kKeys` is both the count and the mark for an unknown key.
enum Key : unsigned { kHost, kSession, kIncarnation, kItem, kSequence, kAttention, kKeys };
constexpr const char* kKeyNames[kKeys] = {"host", "session",  "incarnation",
                                          "item", "sequence", "attention"};

// The pieces of a query, each "key=value" with a known key at most once.
bool readQuery(Text query, bool attention, bool firstVersion, pelko_conversation_link& record) {
    bool seen[kKeys] = {};
    std::size_t at = 0;
    // The bound includes `query.length` so that a trailing "&" yields one last empty piece, which
    // fails for lack of "=". Without a trailing "&", `at` ends at `length + 1` and the loop stops.
    while (at <= query.length) {
        std::size_t end = at;
        while (end < query.length && query.data[end] != '&')
            ++end;
        const Text piece{query.data + at, end - at};
        std::size_t equals = 0;
        while (equals < piece.length && piece.data[equals] != '=')
            ++equals;
        if (equals == piece.length)
            return false;
        const Text key{piece.data, equals};
        const Text value = piece.from(equals + 1);
        unsigned found = kKeys;
        for (unsigned k = 0; k < kKeys; ++k) {
            if (key.is(kKeyNames[k]))
                found = k;
        }
        // The unknown-key test must come first, since `seen[kKeys]` would lie past the array.
        if (found == kKeys || seen[found] || (attention && found != kHost) ||
            (firstVersion && found >= kItem))
            return false;
        seen[found] = true;
        switch (found) {
        case kHost:
            // The length is checked here because `readLowerHex` is told only how many bytes to
            // produce, not how much text there is.
            if (value.length != 32 || !readLowerHex(value.data, 16, record.host))
                return false;
            record.has_host = 1;
            break;
        case kSession:
            if (value.length != 32 || !readLowerHex(value.data, 16, record.session))
                return false;
            break;
        case kIncarnation:
            if (value.length != 32 || !readLowerHex(value.data, 16, record.incarnation))
                return false;
            break;
        case kItem:
            if (!readItem(value, record))
                return false;
            break;
        case kSequence:
            if (!readNumber(value, record.sequence))
                return false;
            break;
        // Only `kAttention` is left, as unknown keys were refused above.
        default:
            if (!readNumber(value, record.attention))
                return false;
            break;
        }
        at = end + 1;
    }
    // Whether item and sequence come as a pair is left to `recordValid`.
    return attention || (seen[kHost] && seen[kSession] && seen[kIncarnation]);
}

// Expects a zeroed record, since keys missing from the text leave their fields untouched. On
// failure the record may be partly filled.
bool readLink(Text text, pelko_conversation_link& record) {
    if (text.length == 0 || text.length > PELKO_LINK_TEXT_MAX)
        return false;
    Text path{};
    if (text.startsWith(kWebPrefix, sizeof(kWebPrefix) - 1))
        path = text.from(sizeof(kWebPrefix) - 1);
    else if (startsWith(text, "pelko://"))
        path = text.from(8);
    else
        return false;
    // The shortest accepted path start, "session/v1?", has 11 characters.
    if (path.length <= 10)
        return false;
    if (startsWith(path, "session/v1?") || startsWith(path, "session/v2?")) {
        record.kind = PELKO_LINK_CONVERSATION;
        // Index 9 of "session/v1?" is the version digit, and the query begins at 11.
        const Text query = path.from(11);
        if (query.length == 0 || !readQuery(query, false, path.data[9] == '1', record))
            return false;
    } else if (startsWith(path, "attention/v1")) {
        record.kind = PELKO_LINK_ATTENTION;
        const Text rest = path.from(12);
        // Nothing after the version is fine, but a "?" must be followed by at least one byte.
        if (rest.length != 0 && (rest.data[0] != '?' || rest.length == 1 ||
                                 !readQuery(rest.from(1), true, false, record)))
            return false;
    } else {
        return false;
    }
    return recordValid(record);
}

// A bounded writer of the link text: the first piece that does not fit stops it.
struct Out {
    std::uint8_t* buffer;
    std::size_t capacity;
    std::size_t length = 0;
    bool full = false;

    void bytes(const void* data, std::size_t count) {
        // `length` does not exceed `capacity`, so the subtraction cannot wrap, whereas `length +
        // count` might. `full` is sticky, so a later, shorter piece cannot land after a gap.
        if (full || capacity - length < count) {
            full = true;
            return;
        }
        if (count != 0)
            std::memcpy(buffer + length, data, count);
        length += count;
    }
    template <std::size_t N> void word(const char (&text)[N]) { bytes(text, N - 1); }
    void hex(const std::uint8_t* identifier) {
        std::uint8_t digits[32];
        writeLowerHex(identifier, 16, digits);
        bytes(digits, sizeof(digits));
    }
    void number(std::uint64_t value) {
        std::uint8_t digits[20];
        std::size_t count = 0;
        // Digits fill the buffer from its end: 407 puts 7, 0 and 4 at indexes 19, 18 and 17, and
        // the text starts at 20 - 3. The `do` loop gives 0 one digit.
        do {
            digits[sizeof(digits) - 1 - count++] = static_cast<std::uint8_t>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        bytes(digits + sizeof(digits) - count, count);
    }
    void item(const std::uint8_t* data, std::size_t count) {
        std::uint8_t text[PELKO_LINK_ITEM_MAX * 4 / 3 + 4];
        base64urlEncode(data, count, text);
        bytes(text, base64urlEncodedLength(count));
    }
};

// Needs a record that passed `recordValid`: the host of a session link is written without looking
// at `has_host`. The fixed key order gives equal records equal text.
void writeLink(const pelko_conversation_link& r, Out& out) {
    if (r.kind == PELKO_LINK_ATTENTION) {
        out.word("pelko://attention/v1");
        if (r.has_host == 1) {
            out.word("?host=");
            out.hex(r.host);
        }
        return;
    }
    out.word("pelko://session/v2?host=");
    out.hex(r.host);
    out.word("&session=");
    out.hex(r.session);
    out.word("&incarnation=");
    out.hex(r.incarnation);
    if (r.item_length != 0) {
        out.word("&item=");
        out.item(r.item, r.item_length);
        out.word("&sequence=");
        out.number(r.sequence);
    }
    if (r.attention != 0) {
        out.word("&attention=");
        out.number(r.attention);
    }
}

} // namespace

extern "C" pelko_status pelko_link_write(const pelko_conversation_link* record, uint8_t* buffer,
                                         ptrdiff_t capacity, ptrdiff_t* written) {
    if (record == nullptr || written == nullptr || !range_ok(buffer, capacity))
        return PELKO_BAD_ARGUMENT;
    const std::size_t room = usize(capacity);
    // The three areas must be apart before anything is stored, because even clearing `*written`
    // could otherwise change the record being read.
    if (overlaps(buffer, room, record, sizeof(*record)) ||
        overlaps(written, sizeof(*written), record, sizeof(*record)) ||
        overlaps(buffer, room, written, sizeof(*written)))
        return PELKO_BAD_ARGUMENT;
    *written = 0;
    if (!recordValid(*record))
        return PELKO_MALFORMED;
    Out out{buffer, room};
    writeLink(*record, out);
    // The buffer may already hold the leading pieces, but `*written` stays 0.
    if (out.full)
        return PELKO_OUTPUT_TOO_SMALL;
    *written = static_cast<ptrdiff_t>(out.length);
    return PELKO_OK;
}

extern "C" pelko_status pelko_link_read(const uint8_t* text, ptrdiff_t length,
                                        pelko_conversation_link* record) {
    if (record == nullptr || !range_ok(text, length) ||
        overlaps(text, usize(length), record, sizeof(*record)))
        return PELKO_BAD_ARGUMENT;
    // Parsing fills a local copy, so the caller's record changes only on success. Clearing it
    // gives absent keys the zeros that `recordValid` expects.
    pelko_conversation_link read;
    std::memset(&read, 0, sizeof(read));
    if (!readLink(Text{text, usize(length)}, read))
        return PELKO_MALFORMED;
    *record = read;
    return PELKO_OK;
}

extern "C" pelko_status pelko_link_accepts(const pelko_conversation_link* record,
                                           const pelko_target* target, const uint8_t* item,
                                           ptrdiff_t item_length, uint64_t sequence) {
    if (record == nullptr || target == nullptr || !range_ok(item, item_length))
        return PELKO_BAD_ARGUMENT;
    if (!recordValid(*record) || record->kind != PELKO_LINK_CONVERSATION)
        return PELKO_MALFORMED;
    if (std::memcmp(record->host, target->host, 16) != 0 ||
        std::memcmp(record->session, target->session, 16) != 0 ||
        std::memcmp(record->incarnation, target->incarnation, 16) != 0)
        return PELKO_WRONG_TARGET;
    // A link without an item points at the conversation as a whole, so matching identifiers are
    // enough.
    if (record->item_length == 0)
        return PELKO_OK;
    // Lengths are compared first, so `memcmp` stays within the caller's item.
    const bool sameItem = usize(item_length) == record->item_length &&
                          std::memcmp(record->item, item, record->item_length) == 0;
    // The caller's position must have reached the link's: a link at sequence 40 is accepted at 52,
    // but at 39, or with another item, the answer is `PELKO_HISTORY_NEEDED`.
    return sameItem && record->sequence <= sequence ? PELKO_OK : PELKO_HISTORY_NEEDED;
}

// The returned text is static, so the caller must not free it; the length leaves out the closing
// NUL.
extern "C" const uint8_t* pelko_link_web_prefix(ptrdiff_t* length) {
    if (length != nullptr)
        *length = static_cast<ptrdiff_t>(sizeof(kWebPrefix) - 1);
    return reinterpret_cast<const uint8_t*>(kWebPrefix);
}
