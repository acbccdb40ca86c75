// Projection checkpoints: the "PLKK" bytes of a begun state, and their restore into a fresh inner
// state that replaces the old one only when every field was read.
#include "json_input_internal.h"
#include "projection_internal.h"

#include <pelko/digest.h>
#include <pelko/projection.h>

namespace pelko::native {
namespace {

// Turns a projection state into one flat byte string and back. Saving walks the state twice
// through the same Writer code, first to count and then to write, and then fills in a fixed header
// that ends with a SHA-256 of the payload. Restoring checks the header, reads the whole payload
// once without allocating, reads it again to build new items, and after that swaps them in. The
// write and read functions must visit fields in the same order, because the payload carries no
// field names. Derived data such as ordinals, turn digests and indexes is not stored but worked
// out again on restore.
constexpr std::uint8_t kCheckpointMagic[4] = {'P', 'L', 'K', 'K'};
constexpr std::uint32_t kCheckpointVersion = 1;
// SHA-256 of "pelko.projection.checkpoint.v1"; a changed payload layout gets a new one.
constexpr std::uint8_t kFingerprint[32] = {
    0xfc, 0xa1, 0xa1, 0xd3, 0x1a, 0xd8, 0xd2, 0x79, 0x63, 0x24, 0xd5, 0x32, 0x74, 0xd3, 0xf6, 0x9f,
    0x69, 0x34, 0xa5, 0x2e, 0x84, 0xe2, 0x48, 0x6d, 0x93, 0x7f, 0x60, 0x32, 0xe7, 0xa4, 0x94, 0x70};
// Header offsets, integers big-endian: magic 0, version 4, fingerprint 8, host 40, session 56,
// incarnation 72, cursor 88, payload length 96, payload digest 100 to 131. The payload begins at
// kHeader.
constexpr std::size_t kHeader = PELKO_PROJECTION_CHECKPOINT_HEADER;
constexpr std::uint64_t kStringMax = PELKO_PROJECTION_MESSAGE_BYTES_MAX;
// This is INT64_MAX / 1000 rounded down, so a value up to it can be multiplied by 1000 without
// leaving the signed 64-bit range.
constexpr std::int64_t kResetsAtMax = 9223372036854775LL;

// Counts without a buffer, so measuring and writing run the same code.
struct Writer {
    std::uint8_t* out;
    // Bytes produced so far; it advances even with no buffer, so after a measuring pass it is the
    // payload size.
    std::size_t at = 0;

    void raw(const void* bytes, std::size_t n) {
        if (out != nullptr && n != 0)
            std::memcpy(out + at, bytes, n);
        at += n;
    }
    void u8(std::uint8_t v) { raw(&v, 1); }
    void u32(std::uint32_t v) {
        std::uint8_t b[4];
        storeBe32(b, v);
        raw(b, 4);
    }
    void u64(std::uint64_t v) {
        std::uint8_t b[8];
        storeBe32(b, static_cast<std::uint32_t>(v >> 32));
        storeBe32(b + 4, static_cast<std::uint32_t>(v));
        raw(b, 8);
    }
    // Takes one byte when absent and nine when present, so the presence byte decides where the
    // next field starts.
    void word(const pelko_event_word& w) {
        u8(w.present);
        if (w.present)
            u64(w.value);
    }
    void optionalU64(bool present, std::uint64_t v) {
        u8(present ? 1 : 0);
        if (present)
            u64(v);
    }
    // Sign-extended to 64 bits before writing: -1 becomes eight 0xff bytes, which
    // Reader::optionalI32 turns back into -1.
    void optionalI32(bool present, std::int32_t v) {
        optionalU64(present, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    void bytes(const std::uint8_t* data, std::size_t n) {
        u32(static_cast<std::uint32_t>(n));
        raw(data, n);
    }
    void text(const pelko_item_text& t) { bytes(t.data, t.length); }
};

// The fifteen texts of an item, in checkpoint order.
template <typename Body> auto item_texts(Body& b) {
    using Text = decltype(&b.turn_id);
    struct List {
        Text at[15];
    };
    return List{{&b.turn_id, &b.name, &b.detail, &b.request_id, &b.tool_id, &b.parent_tool_id,
                 &b.decided_by, &b.answer, &b.review_reason, &b.risk_reason, &b.risk_action,
                 &b.path, &b.command, &b.diff, &b.output}};
}

// Must stay field for field in step with read_item. The item's ordinal, work, origin and
// turn_digest are left out, since build_item sets them again.
void write_item(Writer& w, const StoredItem& item) {
    const pelko_item_body& b = item.body;
    w.raw(item.id, 32);
    w.u64(b.provider);
    w.u64(b.kind);
    w.word(b.role);
    w.word(b.phase);
    w.word(b.tool_status);
    w.word(b.origin);
    w.u8(b.server_side);
    w.optionalI32(b.has_exit_status, b.exit_status);
    w.optionalU64(b.has_admitted_at, static_cast<std::uint64_t>(b.admitted_at));
    w.word(b.outcome);
    w.optionalU64(b.has_decided_at, static_cast<std::uint64_t>(b.decided_at));
    w.u8(b.decided_locally);
    w.u8(b.can_approve.present);
    if (b.can_approve.present)
        w.u8(b.can_approve.value);
    w.word(b.risk);
    w.optionalI32(b.has_exit_code, b.exit_code);
    w.optionalU64(b.has_duration, static_cast<std::uint64_t>(b.duration));
    w.word(b.delivery);
    w.u8(b.notice.present);
    if (b.notice.present) {
        w.u64(b.notice.reason);
        w.u64(b.notice.recovery);
        w.optionalU64(b.notice.has_resets_at, static_cast<std::uint64_t>(b.notice.resets_at));
        w.optionalU64(b.notice.has_retry_delay, b.notice.retry_delay_ms);
    }
    for (const pelko_item_text* t : item_texts(b).at)
        w.text(*t);
    // The length goes out before the bytes, so text_length must equal the sum of the live ranges.
    // Pieces holding [2,5) and [0,4) need a length of 7 and are written as 7 joined bytes, which
    // come back as a single piece.
    w.u32(static_cast<std::uint32_t>(item.text_length));
    // Starts at `first` because the pieces before it are dead; `count` includes them, so it is an
    // end index here.
    for (std::uint32_t p = item.text.first; p < item.text.count; ++p) {
        const TextPiece& piece = item.text.pieces[p];
        w.raw(piece.data + piece.start, piece.end - piece.start);
    }
    w.u64(item.sequence);
    w.u8(item.pending);
    w.u8(item.delta);
    w.u8(item.text_incomplete);
}

void write_payload(Writer& w, const ProjectionState& s) {
    w.u8(s.provider_known);
    if (s.provider_known)
        w.u64(s.provider);
    // The whole fixed array is written, whatever part of it is in use; the used length follows as
    // its own field.
    w.raw(s.session_id, PELKO_PROJECTION_SESSION_ID_MAX);
    w.u64(s.session_id_length);
    w.u8(s.has_message);
    if (s.has_message)
        w.raw(s.message, 16);
    w.u64(s.message_bytes);
    w.u64(s.message_lines);
    w.u8(s.identity.valid);
    if (s.identity.valid) {
        w.raw(s.identity.base, 32);
        w.raw(s.identity.identity, 32);
    }
    w.u8(s.truncated);
    w.u64(s.base_cursor);
    w.u8(s.resync);
    // An absent slot still writes its zero byte, so the reader can put each slot back at its old
    // index.
    for (const TurnSlot& slot : s.slots) {
        w.u8(slot.present);
        if (!slot.present)
            continue;
        w.raw(slot.digest, 32);
        w.u64(slot.phase);
        w.optionalU64(slot.has_started, slot.started);
        w.optionalU64(slot.has_ended, slot.ended);
    }
    w.bytes(s.partial, s.partial_length);
    w.u32(s.item_count);
    // `items` already points past the entries dropped in front, so counting from 0 visits just the
    // live ones, oldest first.
    for (std::uint32_t i = 0; i < s.item_count; ++i)
        write_item(w, *s.items[i]);
}

// Reads the payload; every check fails the whole read, which then changes nothing.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t at = 0;
    // Once false it stays false, and every later read yields null or zero. Callers can therefore
    // read a run of fields and test it once at the end, but must not use the values before that
    // test.
    bool ok = true;

    const std::uint8_t* raw(std::size_t count) {
        // `at` never passes `n`, so `n - at` cannot wrap, whereas `at + count` could for a huge
        // count.
        if (!ok || count > n - at) {
            ok = false;
            return nullptr;
        }
        const std::uint8_t* here = p + at;
        at += count;
        return here;
    }
    std::uint8_t u8() {
        const std::uint8_t* b = raw(1);
        return b == nullptr ? 0 : *b;
    }
    std::uint32_t u32() {
        const std::uint8_t* b = raw(4);
        return b == nullptr ? 0 : loadBe32(b);
    }
    std::uint64_t u64() {
        const std::uint8_t* b = raw(8);
        return b == nullptr ? 0 : loadBe64(b);
    }
    bool fail() {
        ok = false;
        return false;
    }
    // Accepts just 0 and 1. A byte such as 2 fails the read instead of counting as true.
    std::uint8_t flag() {
        const std::uint8_t v = u8();
        if (v > 1)
            fail();
        return v;
    }
    // `last` is the highest value allowed, itself included. The test is made on all 64 bits before
    // narrowing: 256 would otherwise turn into 0 and pass as a valid member.
    std::uint8_t member(std::uint64_t last) {
        const std::uint64_t v = u64();
        if (v > last)
            fail();
        return static_cast<std::uint8_t>(v);
    }
    pelko_event_word word(std::uint64_t last) {
        pelko_event_word w{};
        w.present = flag();
        if (w.present)
            w.value = member(last);
        return w;
    }
    // An optional u64 no greater than `limit`.
    std::uint8_t optionalU64(std::uint64_t limit, std::uint64_t* value) {
        // An absent value leaves `*value` at 0, so a caller may reuse one variable for several
        // fields without carrying an old value over.
        const std::uint8_t present = flag();
        *value = 0;
        if (present) {
            *value = u64();
            if (*value > limit)
                fail();
        }
        return present;
    }
    std::uint8_t optionalI32(std::int32_t* value) {
        const std::uint8_t present = flag();
        *value = 0;
        if (present) {
            const auto v = static_cast<std::int64_t>(u64());
            // The range is tested in 64 bits, so 2147483648 fails here instead of being narrowed
            // to a negative number.
            if (v < INT32_MIN || v > INT32_MAX)
                fail();
            *value = static_cast<std::int32_t>(v);
        }
        return present;
    }
    // A length-prefixed string of at most `limit` bytes, pointing into the checkpoint.
    pelko_native_bytes bytes(std::uint64_t limit) {
        // The length is held against the limit first, then raw() holds it against the bytes that
        // remain. A length of 0 succeeds and gives an empty range.
        const std::uint32_t length = u32();
        if (length > limit) {
            fail();
            return {};
        }
        const std::uint8_t* data = raw(length);
        return pelko_native_bytes{data, data == nullptr ? 0 : static_cast<std::ptrdiff_t>(length)};
    }
};

// One item as read, its strings still inside the checkpoint.
struct ReadItem {
    // The id and the numbers are copies, but `texts` and `text` point into the caller's bytes and
    // are valid only as long as those are.
    std::uint8_t id[32];
    pelko_item_body body;
    pelko_native_bytes texts[15];
    pelko_native_bytes text;
    std::uint64_t sequence;
    std::uint8_t pending, delta, text_incomplete;
};

bool read_item(Reader& r, std::uint64_t cursor, ReadItem& item) {
    // restore reuses one ReadItem for all items, so it is cleared here; otherwise fields absent
    // from this item would keep the previous item's values.
    item = ReadItem{};
    pelko_item_body& b = item.body;
    if (const std::uint8_t* id = r.raw(32))
        std::memcpy(item.id, id, 32);
    b.provider = r.member(PELKO_PROVIDER_TERMINAL);
    b.kind = r.member(PELKO_KIND_CONTROL);
    b.role = r.word(1);
    b.phase = r.word(PELKO_PHASE_UNCERTAIN);
    b.tool_status = r.word(PELKO_TOOL_UNKNOWN);
    b.origin = r.word(1);
    b.server_side = r.flag();
    b.has_exit_status = r.optionalI32(&b.exit_status);
    std::uint64_t v = 0;
    // The INT64_MAX limit keeps the cast below from producing a negative time; the other signed
    // 64-bit fields of the body are read the same way.
    b.has_admitted_at = r.optionalU64(INT64_MAX, &v);
    b.admitted_at = static_cast<std::int64_t>(v);
    b.outcome = r.word(4);
    b.has_decided_at = r.optionalU64(INT64_MAX, &v);
    b.decided_at = static_cast<std::int64_t>(v);
    b.decided_locally = r.flag();
    b.can_approve.present = r.flag();
    if (b.can_approve.present)
        b.can_approve.value = r.flag();
    b.risk = r.word(1);
    b.has_exit_code = r.optionalI32(&b.exit_code);
    b.has_duration = r.optionalU64(INT64_MAX, &v);
    b.duration = static_cast<std::int64_t>(v);
    b.delivery = r.word(PELKO_DELIVERY_REJECTED);
    b.notice.present = r.flag();
    if (b.notice.present) {
        b.notice.reason = r.member(9);
        b.notice.recovery = r.member(3);
        b.notice.has_resets_at = r.optionalU64(kResetsAtMax, &v);
        b.notice.resets_at = static_cast<std::int64_t>(v);
        b.notice.has_retry_delay = r.optionalU64(UINT32_MAX, &v);
        b.notice.retry_delay_ms = static_cast<std::uint32_t>(v);
    }
    // The strings go into `texts` and not into the body, whose text fields stay empty until
    // build_item makes copies the state owns.
    for (pelko_native_bytes& t : item.texts)
        t = r.bytes(kStringMax);
    item.text = r.bytes(PELKO_PROJECTION_TEXT_MAX);
    // `r.ok` is tested first, since after a failed read `data` may be null and the text is not the
    // item's.
    if (r.ok && !utf8_valid(item.text.data, usize(item.text.length)))
        r.fail();
    item.sequence = r.u64();
    // No item may be newer than the cursor the checkpoint was taken at; an equal sequence is
    // accepted.
    if (item.sequence > cursor)
        r.fail();
    item.pending = r.flag();
    item.delta = r.flag();
    item.text_incomplete = r.flag();
    return r.ok;
}

// The inner state a checkpoint describes, besides its items, which are built separately.
struct ReadHeader {
    std::uint8_t provider_known, provider;
    std::uint8_t session_id[PELKO_PROJECTION_SESSION_ID_MAX];
    std::uint32_t session_id_length;
    std::uint8_t has_message;
    std::uint8_t message[16];
    std::uint64_t message_bytes, message_lines;
    pelko_delta_identity_cache identity;
    std::uint8_t truncated, resync;
    std::uint64_t base_cursor;
    pelko_native_bytes partial;
    std::uint32_t item_count;
    std::size_t items_at; // where the first item begins
};

// Reads the fields before the items, and the turn slots into `slots` when it is not null.
bool read_front(Reader& r, std::uint64_t cursor, std::uint64_t records, ReadHeader& h,
                TurnSlot* slots) {
    // Runs twice per restore: first with null `slots`, to check the bytes without touching the
    // state, then with the state's own slots once the new items are in place.
    h.provider_known = r.flag();
    h.provider = h.provider_known ? r.member(PELKO_PROVIDER_TERMINAL) : 0;
    if (const std::uint8_t* id = r.raw(PELKO_PROJECTION_SESSION_ID_MAX))
        std::memcpy(h.session_id, id, sizeof h.session_id);
    const std::uint64_t session_id_length = r.u64();
    // Tested before the cast to 32 bits, where 2^32 would become 0 and pass.
    if (session_id_length > PELKO_PROJECTION_SESSION_ID_MAX)
        r.fail();
    h.session_id_length = static_cast<std::uint32_t>(session_id_length);
    h.has_message = r.flag();
    std::memset(h.message, 0, sizeof h.message);
    if (h.has_message) {
        if (const std::uint8_t* m = r.raw(16))
            std::memcpy(h.message, m, 16);
    }
    h.message_bytes = r.u64();
    h.message_lines = r.u64();
    if (h.message_bytes > PELKO_PROJECTION_MESSAGE_BYTES_MAX ||
        h.message_lines > PELKO_PROJECTION_MESSAGE_LINES_MAX) {
        r.fail();
    }
    h.identity = pelko_delta_identity_cache{};
    h.identity.valid = r.flag();
    if (h.identity.valid) {
        // One 64-byte read covers the two 32-byte halves that write_payload writes one after the
        // other, so either both are filled or neither is.
        if (const std::uint8_t* c = r.raw(64)) {
            std::memcpy(h.identity.base, c, 32);
            std::memcpy(h.identity.identity, c + 32, 32);
        }
    }
    h.truncated = r.flag();
    h.base_cursor = r.u64();
    if (h.base_cursor > cursor)
        r.fail();
    h.resync = r.flag();
    // Stops at the first failure. A slot is built in a local and stored only when `slots` is
    // given, so an absent one also overwrites whatever the state held at that index.
    for (std::uint32_t i = 0; i < PELKO_PROJECTION_TURN_SLOTS && r.ok; ++i) {
        TurnSlot slot{};
        slot.present = r.flag();
        if (slot.present) {
            if (const std::uint8_t* d = r.raw(32))
                std::memcpy(slot.digest, d, 32);
            slot.phase = r.member(PELKO_PHASE_UNCERTAIN);
            slot.has_started = r.optionalU64(UINT64_MAX, &slot.started);
            slot.has_ended = r.optionalU64(UINT64_MAX, &slot.ended);
        }
        if (slots != nullptr)
            slots[i] = slot;
    }
    h.partial = r.bytes(PELKO_PROJECTION_MESSAGE_BYTES_MAX);
    h.item_count = r.u32();
    // Bounds the item loops and the pointer array in restore by the state's own record limit, not
    // by a number taken from the input.
    if (h.item_count > records)
        r.fail();
    // Remembered so that the second pass can go straight to the items.
    h.items_at = r.at;
    return r.ok;
}

bool copy_text(ProjectionState& s, pelko_native_bytes from, pelko_item_text& to) {
    to = pelko_item_text{};
    // An empty string needs no memory: it stays a null pointer with length 0 and counts as
    // success.
    if (from.length == 0)
        return true;
    // Drawn as the item rules draw their strings, which give it back.
    auto* data = static_cast<std::uint8_t*>(projection_allocate(s, spare_size(usize(from.length))));
    if (data == nullptr)
        return false;
    std::memcpy(data, from.data, usize(from.length));
    to = pelko_item_text{data, usize(from.length)};
    return true;
}

// A stored item holding its own copies of what was read; null when the budget refuses.
StoredItem* build_item(ProjectionState& s, const ReadItem& read, std::uint32_t index) {
    auto* item = static_cast<StoredItem*>(projection_allocate(s, sizeof(StoredItem)));
    if (item == nullptr)
        return nullptr;
    *item = StoredItem{};
    std::memcpy(item->id, read.id, 32);
    // The index becomes the ordinal, which keeps the item array in ordinal order, as
    // ordinal_position needs.
    item->ordinal = index;
    item->work = -1;
    item->sequence = read.sequence;
    item->pending = read.pending;
    item->delta = read.delta;
    item->text_incomplete = read.text_incomplete;
    item->body = read.body;
    // All strings start out empty, so when a copy is refused partway, item_free below finds only
    // the copies this item really owns.
    auto texts = item_texts(item->body);
    for (pelko_item_text* t : texts.at)
        *t = pelko_item_text{};
    bool ok = true;
    for (std::size_t i = 0; i < 15 && ok; ++i)
        ok = copy_text(s, read.texts[i], *texts.at[i]);
    if (ok && read.text.length != 0) {
        const std::size_t length = usize(read.text.length);
        auto* pieces = static_cast<TextPiece*>(projection_allocate(s, sizeof(TextPiece)));
        auto* data = static_cast<std::uint8_t*>(projection_allocate(s, length));
        // Both allocations are made before either is tested. If just one was refused, the other is
        // given back below, where wipe_release ignores the null one.
        if (pieces != nullptr && data != nullptr) {
            std::memcpy(data, read.text.data, length);
            // The text is one fully live piece: for 7 bytes, start 0, end 7, capacity 7. The list
            // around it has one piece and none dead.
            pieces[0] = TextPiece{data, length, 0, length};
            item->text = PieceList{pieces, 1, 0, 1};
            item->text_length = length;
        } else {
            wipe_release(s, pieces, sizeof(TextPiece));
            wipe_release(s, data, length);
            ok = false;
        }
    }
    if (!ok) {
        item_free(s, item);
        return nullptr;
    }
    // These repeat parts of the body for quick lookups and have to agree with it: 0 stands for no
    // admission time and -1 for no origin.
    item->admitted_at = item->body.has_admitted_at ? item->body.admitted_at : 0;
    item->origin = item->body.origin.present ? item->body.origin.value : -1;
    item->has_turn = item->body.turn_id.length != 0 ? 1 : 0;
    if (item->has_turn) {
        pelko_digest_sha256(item->body.turn_id.data,
                            static_cast<std::ptrdiff_t>(item->body.turn_id.length),
                            item->turn_digest);
    }
    return item;
}

// `count` is how many items were finished, while `capacity` is what the array was drawn with; the
// release needs the latter even when only a few entries are filled.
void free_built(ProjectionState& s, StoredItem** items, std::uint32_t count,
                std::uint32_t capacity) {
    for (std::uint32_t i = 0; i < count; ++i)
        item_free(s, items[i]);
    forget(s, items, sizeof(StoredItem*) * capacity);
}

pelko_status restore(ProjectionState& s, const pelko_target& target, std::uint64_t cursor_limit,
                     const std::uint8_t* bytes, std::size_t length) {
    // The length is tested in steps, so the first thing wrong decides the status. Eight bytes with
    // the right magic and version 2 answer PELKO_UNSUPPORTED_VERSION, while the same eight bytes
    // with version 1 are PELKO_MALFORMED for being too short.
    if (length < 4 || std::memcmp(bytes, kCheckpointMagic, 4) != 0)
        return PELKO_MALFORMED;
    if (length < 8)
        return PELKO_MALFORMED;
    if (loadBe32(bytes + 4) != kCheckpointVersion)
        return PELKO_UNSUPPORTED_VERSION;
    if (length < 40)
        return PELKO_MALFORMED;
    if (std::memcmp(bytes + 8, kFingerprint, 32) != 0)
        return PELKO_UNSUPPORTED_VERSION;
    if (length < 88)
        return PELKO_MALFORMED;
    // A checkpoint belongs to one host, session and incarnation; a difference in any of them
    // refuses it before its cursor or payload is looked at.
    if (std::memcmp(bytes + 56, target.session, 16) != 0 ||
        std::memcmp(bytes + 40, target.host, 16) != 0 ||
        std::memcmp(bytes + 72, target.incarnation, 16) != 0) {
        return PELKO_WRONG_TARGET;
    }
    if (length < 96)
        return PELKO_MALFORMED;
    const std::uint64_t cursor = loadBe64(bytes + 88);
    // A checkpoint exactly at the caller's limit is accepted, one past it is not.
    if (cursor > cursor_limit)
        return PELKO_CHANGED;
    // The short-length test comes first so the subtraction cannot wrap. The sizes must match
    // exactly, so trailing bytes are refused as well as missing ones.
    if (length < kHeader || loadBe32(bytes + 96) != length - kHeader)
        return PELKO_MALFORMED;
    std::uint8_t digest[32];
    pelko_sha256_context sha;
    pelko_sha256_init(&sha);
    pelko_sha256_update(&sha, bytes + kHeader, length - kHeader);
    pelko_sha256_final(&sha, digest);
    if (std::memcmp(digest, bytes + 100, 32) != 0)
        return PELKO_MALFORMED;
    if (s.records < 1 || s.records > PELKO_PROJECTION_RECORDS_MAX)
        return PELKO_MALFORMED;

    // Every field is checked before anything is allocated.
    Reader r{bytes + kHeader, length - kHeader};
    ReadHeader h{};
    if (!read_front(r, cursor, s.records, h, nullptr))
        return PELKO_MALFORMED;
    ReadItem item;
    for (std::uint32_t i = 0; i < h.item_count; ++i) {
        if (!read_item(r, cursor, item))
            return PELKO_MALFORMED;
    }
    // The items must use up the payload; bytes left after the last one make it malformed.
    if (r.at != r.n)
        return PELKO_MALFORMED;

    // The new contents, drawn while the old ones are still held.
    const std::uint32_t capacity = h.item_count == 0 ? 0 : (h.item_count < 16 ? 16 : h.item_count);
    StoredItem** items = nullptr;
    if (capacity != 0) {
        items = static_cast<StoredItem**>(projection_allocate(s, sizeof(StoredItem*) * capacity));
        if (items == nullptr)
            return PELKO_OVER_LIMIT;
    }
    // The results of this second read go untested because the first pass accepted the same bytes
    // with the same cursor.
    Reader again{bytes + kHeader, length - kHeader};
    again.at = h.items_at;
    for (std::uint32_t i = 0; i < h.item_count; ++i) {
        read_item(again, cursor, item);
        items[i] = build_item(s, item, i);
        if (items[i] == nullptr) {
            // Only the `i` items before this one exist, since build_item has already released the
            // refused one. The state's old items have not been touched yet.
            free_built(s, items, i, capacity);
            return PELKO_OVER_LIMIT;
        }
    }
    std::uint8_t* partial = nullptr;
    // Read from the front pass; `h.partial` still points into the checkpoint, so the bytes are
    // copied into memory of the state's own.
    const std::size_t partial_length = usize(h.partial.length);
    if (partial_length != 0) {
        partial = static_cast<std::uint8_t*>(projection_allocate(s, partial_length));
        if (partial == nullptr) {
            free_built(s, items, h.item_count, capacity);
            return PELKO_OVER_LIMIT;
        }
        std::memcpy(partial, h.partial.data, partial_length);
    }

    // Install: the old contents go, the new ones take their place.
    for (std::uint32_t i = 0; i < s.item_count; ++i)
        item_free(s, s.items[i]);
    // Released with the old capacity, so this has to run before item_capacity is replaced below.
    forget(s, s.item_block, sizeof(StoredItem*) * s.item_capacity);
    wipe_release(s, s.partial, s.partial_capacity);
    arena_release(s);
    spares_release(s);
    s.item_block = items;
    // Needs the new item_block, because `items` and `refs` are derived from it, and the loop below
    // goes through both.
    items_place(s, 0);
    s.item_count = h.item_count;
    s.item_capacity = capacity;
    // The old entries point at items just freed, so the index is emptied before the new ones are
    // inserted.
    std::memset(s.id_index, 0, sizeof s.id_index);
    // Zeroed because pending_count only adds to the totals.
    s.pending_items = s.pending_cost = 0;
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        id_insert(s, s.items[i]);
        // Must come before pending_count, which takes the pending flag and the cost from the ref
        // and not from the item.
        ref_fill(s.refs[i], *s.items[i]);
        pending_count(s, s.refs[i], true);
    }
    // Waits until all refs are filled, since each item is compared with the one before it.
    turn_link_all(s);
    // The restored items hold ordinals 0 to item_count - 1, so this is the next unused one.
    s.next_ordinal = s.item_count;
    s.partial = partial;
    s.partial_length = s.partial_capacity = partial_length;
    Reader slots{bytes + kHeader, length - kHeader};
    // Reads the front again to fill the slots in place, which also writes the same values into `h`
    // once more. It has to precede slot_index_rebuild, which indexes those slots.
    read_front(slots, cursor, s.records, h, s.slots);
    slot_index_rebuild(s);
    s.target = target;
    // Set even if the state had not begun, so a restore can also start one.
    s.begun = 1;
    s.cursor = cursor;
    s.base_cursor = h.base_cursor;
    s.provider = h.provider;
    s.provider_known = h.provider_known;
    std::memcpy(s.session_id, h.session_id, sizeof s.session_id);
    s.session_id_length = h.session_id_length;
    s.has_message = h.has_message;
    std::memcpy(s.message, h.message, 16);
    s.message_bytes = h.message_bytes;
    s.message_lines = h.message_lines;
    s.identity = h.identity;
    s.truncated = h.truncated;
    s.resync = h.resync;
    // The items and ordinals are new, so what the last snapshot published no longer describes
    // them.
    projection_unpublish(s);
    s.tool_memo_count = s.tool_memo_next = 0; // identities are of the target
    return PELKO_OK;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_projection_checkpoint(pelko_projection_state* state, uint8_t* buffer,
                                                    size_t capacity, size_t* length) {
    ProjectionState* s = nullptr;
    const pelko_status status = projection_enter(state, &s);
    if (status != PELKO_OK)
        return status;
    // projection_enter left the state busy, so every return from here on goes through this to
    // clear it.
    auto leave = [s](pelko_status result) {
        s->busy = 0;
        return result;
    };
    // `length` is written further down, so it must be present and must not lie inside the state.
    if (length == nullptr || projection_touches(*s, length, sizeof *length))
        return leave(PELKO_BAD_ARGUMENT);
    if (!s->begun)
        return leave(PELKO_REFUSED_STATE);
    // The size is stored through `length` before the capacity is compared, so a call with a null
    // buffer and capacity 0 answers PELKO_OUTPUT_TOO_SMALL and tells the caller how much to
    // provide.
    Writer measure{nullptr};
    write_payload(measure, *s);
    const std::size_t needed = kHeader + measure.at;
    *length = needed;
    if (capacity < needed)
        return leave(PELKO_OUTPUT_TOO_SMALL);
    // The payload is written while the state is being read, so a buffer overlapping it would
    // change fields still to be saved. An overlap with `length` would let the final store damage
    // the checkpoint.
    if (buffer == nullptr || projection_touches(*s, buffer, capacity) ||
        overlaps(buffer, capacity, length, sizeof *length)) {
        return leave(PELKO_BAD_ARGUMENT);
    }
    // The payload goes straight to its final place, and the header follows because its digest is
    // taken over those bytes.
    Writer payload{buffer + kHeader};
    write_payload(payload, *s);
    std::memcpy(buffer, kCheckpointMagic, 4);
    storeBe32(buffer + 4, kCheckpointVersion);
    std::memcpy(buffer + 8, kFingerprint, 32);
    std::memcpy(buffer + 40, s->target.host, 16);
    std::memcpy(buffer + 56, s->target.session, 16);
    std::memcpy(buffer + 72, s->target.incarnation, 16);
    // The two big-endian halves together form the one 64-bit value that restore reads with
    // loadBe64 at 88.
    storeBe32(buffer + 88, static_cast<std::uint32_t>(s->cursor >> 32));
    storeBe32(buffer + 92, static_cast<std::uint32_t>(s->cursor));
    storeBe32(buffer + 96, static_cast<std::uint32_t>(measure.at));
    pelko_sha256_context sha;
    pelko_sha256_init(&sha);
    pelko_sha256_update(&sha, buffer + kHeader, measure.at);
    pelko_sha256_final(&sha, buffer + 100);
    *length = needed;
    return leave(PELKO_OK);
}

extern "C" pelko_status pelko_projection_restore(pelko_projection_state* state,
                                                 const pelko_target* target, uint64_t cursor_limit,
                                                 const uint8_t* bytes, size_t length) {
    ProjectionState* s = nullptr;
    const pelko_status status = projection_enter(state, &s);
    if (status != PELKO_OK)
        return status;
    // Stays the answer when an argument is refused; either way control reaches the line that
    // clears `busy`.
    pelko_status result = PELKO_BAD_ARGUMENT;
    if (target != nullptr && !projection_touches(*s, target, sizeof *target) &&
        range_ok(bytes, length) && !projection_touches(*s, bytes, length)) {
        // restore works from this copy and installs it as the state's target, so the caller's
        // struct is not read again.
        const pelko_target copy = *target;
        result = restore(*s, copy, cursor_limit, bytes, length);
    }
    s->busy = 0;
    return result;
}
