// The sealed push notice "PLKP": its key, sealing, opening and the checks on the way. Opening
// and sealing work in one fixed plaintext buffer that is wiped before they return.

#include "json_input_internal.h"
#include "push_internal.h"

#include <cstddef>
#include <pelko/push.h>
#include <sodium.h>

namespace pelko::native {
namespace {

// Callers fill and read this struct through the C interface, so its size and offsets are pinned: a
// field that moves or grows stops the build instead of silently changing the layout.
static_assert(sizeof(pelko_push_notice) == 768);
static_assert(offsetof(pelko_push_notice, attention_id) == 48);
static_assert(offsetof(pelko_push_notice, kind) == 80);
static_assert(offsetof(pelko_push_notice, provider) == 92);
static_assert(offsetof(pelko_push_notice, project) == 156);
static_assert(offsetof(pelko_push_notice, dedup_id) == 252);
static_assert(offsetof(pelko_push_notice, risk) == 284);
static_assert(offsetof(pelko_push_notice, worktree) == 320);
static_assert(offsetof(pelko_push_notice, request_id) == 416);
static_assert(offsetof(pelko_push_notice, summary) == 544);
static_assert(offsetof(pelko_push_notice, decided_by) == 704);

// The header is "PLKP", a byte of 1, three zero bytes, the receiver (16 bytes at 8) and the nonce
// (24 bytes at 24): 4 + 1 + 3 + 16 + 24 = 48.
constexpr std::size_t kHeader = 48;
constexpr std::size_t kTag = 16;
// The part before the texts: three 16-byte ids, four 8-byte numbers, four single bytes and six
// text lengths, so 48 + 32 + 4 + 6 = 90.
constexpr std::size_t kFixed = 90;
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTag);
// With every text at its longest the plaintext is 698 bytes and the record 762, so the fixed
// plaintext buffers hold any record that passes the length check.
static_assert(kFixed + 64 + 96 + 96 + 128 + 160 + 64 == PELKO_PUSH_PLAINTEXT_MAX);
static_assert(PELKO_PUSH_PLAINTEXT_MAX + kHeader + kTag == PELKO_PUSH_RECORD_MAX);

// Bits of the flags byte at 83. parse refuses values of 8 and above, so a further bit needs that
// bound raised too.
constexpr std::uint8_t kFlagApprovable = 1;
constexpr std::uint8_t kFlagDecidedLocally = 2;
constexpr std::uint8_t kFlagUpgrade = 4;

// Each label separates one use of a hash from the others. They are hashed without their
// terminating zero, and changing one changes every key or dedup id made with it.
constexpr std::uint8_t kKeyLabel[] = "pelko-push-key-v1";
constexpr std::uint8_t kAttentionLabel[] = "pelko-push-attention-v1";
constexpr std::uint8_t kUpgradeLabel[] = "pelko-push-upgrade-v1";
constexpr std::uint8_t kClearedLabel[] = "pelko-push-cleared-v1";

// Not zero-terminated; only `length` says where it ends.
struct Text {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

// A notice as the record carries it, its texts pointing into the plaintext or the caller's
// record.
struct Notice {
    // These pointers are borrowed, so a Notice must not outlive the plaintext or struct it was
    // made from.
    const std::uint8_t* host;
    const std::uint8_t* session;
    const std::uint8_t* incarnation;
    std::uint64_t attention, sequence, issued, expires;
    std::uint8_t kind, risk, outcome, flags;
    Text provider, project, worktree, requestID, summary, decidedBy;
};

// Printable text: valid UTF-8 with no control byte (below 0x20, or 0x7F). Eight bytes at a
// time: a word has such a byte when one of its bytes below 0x80 drops below 0x20, or when one
// equals 0x7F.
bool printable(const Text& text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    std::uint64_t bad = 0;
    for (; i + 8 <= text.length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data + i, 8);
        const std::uint64_t del = w ^ (kOnes * 0x7f);
        // A borrow can run from one byte into the next, but only out of a byte that is itself bad,
        // so the verdict on the word is still right. For 0x1F, 0x1F - 0x20 sets the high bit and
        // ~w keeps it; for 0x80 and above ~w clears it, which leaves those bytes to the UTF-8
        // check.
        bad |= ((w - kOnes * 0x20) & ~w & kHigh) | ((del - kOnes) & ~del & kHigh);
    }
    for (; i < text.length; ++i)
        bad |= static_cast<unsigned>(text.data[i] < 0x20) | (text.data[i] == 0x7f);
    return bad == 0 && utf8_valid(text.data, text.length);
}

// Printable ASCII without the space (0x21 to 0x7E), eight bytes at a time as above.
bool requestIDOk(const Text& text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    if (text.length > PELKO_PUSH_REQUEST_ID_MAX)
        return false;
    std::size_t i = 0;
    std::uint64_t bad = 0;
    for (; i + 8 <= text.length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data + i, 8);
        // Below 0x21; or 0x7F and above, whose high bit is set before or after adding one.
        bad |= ((w - kOnes * 0x21) & ~w & kHigh) | ((w | (w + kOnes)) & kHigh);
    }
    // The subtraction wraps in eight bits, so one comparison checks both ends: 0x20 becomes 0xFF
    // and is refused, 0x7E becomes 0x5D and passes, 0x7F becomes 0x5E and is refused.
    for (; i < text.length; ++i)
        bad |= static_cast<unsigned>(static_cast<std::uint8_t>(text.data[i] - 0x21) > 0x7e - 0x21);
    return bad == 0;
}

// The rules of the record that both sealing and opening apply.
bool valid(const Notice& n) {
    if (allZero(n.host, 16) || allZero(n.session, 16) || allZero(n.incarnation, 16))
        return false;
    // `issued` is compared with `expires` before the subtraction, which would otherwise wrap to a
    // huge unsigned lifetime.
    if (n.attention == 0 || n.sequence == 0 || n.issued == 0 || n.issued >= n.expires ||
        n.expires - n.issued > PELKO_PUSH_MAX_LIFETIME)
        return false;
    if (n.provider.length < 1 || n.provider.length > PELKO_PUSH_PROVIDER_MAX ||
        !printable(n.provider))
        return false;
    if (n.project.length < 1 || n.project.length > PELKO_PUSH_PROJECT_MAX || !printable(n.project))
        return false;
    // These three may be empty, unlike provider and project. Each length is tested before its text
    // is read.
    if (n.worktree.length > PELKO_PUSH_WORKTREE_MAX || !printable(n.worktree) ||
        n.summary.length > PELKO_PUSH_SUMMARY_MAX || !printable(n.summary) ||
        n.decidedBy.length > PELKO_PUSH_DECIDED_BY_MAX || !printable(n.decidedBy))
        return false;
    if (!requestIDOk(n.requestID))
        return false;
    // A notice with an outcome may not carry the upgrade flag; one without an outcome may carry
    // neither the decided-locally flag nor a decider.
    if (n.outcome != 0)
        return (n.flags & kFlagUpgrade) == 0;
    return (n.flags & kFlagDecidedLocally) == 0 && n.decidedBy.length == 0;
}

// An outcome overrides the kind. Without one, kind 2 gives 1 when approvable at risk 1 and 2
// otherwise: approvable at risk 2 still gives 2. Kind 1 gives 3, and kinds 3 and 4 give 0.
std::uint32_t categoryOf(const Notice& n) {
    if (n.outcome != 0)
        return 4;
    switch (n.kind) {
    case 1:
        return 3;
    case 2:
        return (n.flags & kFlagApprovable) != 0 && n.risk == 1 ? 1 : 2;
    default:
        return 0;
    }
}

// Hashes a label, the host and the attention number. Sequence, times and texts stay out, so a
// repeated notice for the same attention keeps its id, while one with an outcome gets another.
// Outcomes 1 and 2 share the same id.
void dedupOf(const Notice& n, std::uint8_t out[32]) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    if (n.outcome != 0)
        crypto_hash_sha256_update(&state, kClearedLabel, sizeof kClearedLabel - 1);
    else if ((n.flags & kFlagUpgrade) != 0)
        crypto_hash_sha256_update(&state, kUpgradeLabel, sizeof kUpgradeLabel - 1);
    else
        crypto_hash_sha256_update(&state, kAttentionLabel, sizeof kAttentionLabel - 1);
    std::uint8_t tail[24];
    std::memcpy(tail, n.host, 16);
    storeBe64(tail + 16, n.attention);
    crypto_hash_sha256_update(&state, tail, sizeof tail);
    crypto_hash_sha256_final(&state, out);
}

// Header checks shared by opening and reading the receiver.
bool headerOk(const std::uint8_t* record, std::size_t length) {
    // The length comes first because the checks below read the first 48 bytes.
    if (length < PELKO_PUSH_RECORD_MIN || length > PELKO_PUSH_RECORD_MAX)
        return false;
    if (std::memcmp(record, "PLKP", 4) != 0 || record[4] != 1 || record[5] != 0 || record[6] != 0 ||
        record[7] != 0)
        return false;
    return !allZero(record + 8, 16) && !allZero(record + 24, 24);
}

// Reads the plaintext's fields; false when its lengths or values do not fit.
bool parse(const std::uint8_t* p, std::size_t length, Notice& n) {
    // `length` must be at least kFixed: the fixed part is read without a check, and `length - at`
    // below would wrap. The fields point into `p`, which must stay unwiped while `n` is in use.
    n.host = p;
    n.session = p + 16;
    n.incarnation = p + 32;
    n.attention = loadBe64(p + 48);
    n.sequence = loadBe64(p + 56);
    n.issued = loadBe64(p + 64);
    n.expires = loadBe64(p + 72);
    n.kind = p[80];
    n.risk = p[81];
    n.outcome = p[82];
    n.flags = p[83];
    if (n.flags >= 8 || n.kind < 1 || n.kind > 4 || n.risk > 2 || n.outcome > 6)
        return false;
    // The order of the length bytes and of the texts in the record; writePlaintext must use the
    // same one.
    Text* texts[] = {&n.provider, &n.project, &n.worktree, &n.requestID, &n.summary, &n.decidedBy};
    std::size_t at = kFixed;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t size = p[84 + i];
        // Compared with what is left, so `at` never passes `length` and the next subtraction
        // cannot wrap.
        if (size > length - at)
            return false;
        *texts[i] = {p + at, size};
        at += size;
    }
    // Bytes left over are refused: text lengths 5, 3, 0, 0, 0, 0 need exactly 98 bytes.
    return at == length;
}

// Does not check the room at `out`; valid has already held each text to its maximum.
void copyText(const Text& text, std::uint8_t* out, std::uint32_t& length) {
    if (text.length > 0)
        std::memcpy(out, text.data, text.length);
    length = static_cast<std::uint32_t>(text.length);
}

void fill(const Notice& n, pelko_push_notice& out) {
    // Clears the unused end of every text buffer, so nothing the caller had there is left behind
    // the new text.
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.target.host, n.host, 16);
    std::memcpy(out.target.session, n.session, 16);
    std::memcpy(out.target.incarnation, n.incarnation, 16);
    out.attention_id = n.attention;
    out.sequence = n.sequence;
    out.issued_at = n.issued;
    out.expires_at = n.expires;
    out.kind = n.kind;
    out.risk = n.risk;
    out.outcome = n.outcome;
    out.approvable = (n.flags & kFlagApprovable) != 0 ? 1 : 0;
    out.decided_locally = (n.flags & kFlagDecidedLocally) != 0 ? 1 : 0;
    // Category and dedup id are worked out from the other fields; the record does not carry them.
    out.category = categoryOf(n);
    dedupOf(n, out.dedup_id);
    copyText(n.provider, out.provider, out.provider_length);
    copyText(n.project, out.project, out.project_length);
    copyText(n.worktree, out.worktree, out.worktree_length);
    copyText(n.requestID, out.request_id, out.request_id_length);
    copyText(n.summary, out.summary, out.summary_length);
    copyText(n.decidedBy, out.decided_by, out.decided_by_length);
}

// Stage 1 of sealing: every field inside the range its buffer and byte allow.
bool inRange(const pelko_push_notice& n) {
    return n.kind >= 1 && n.kind <= 4 && n.provider_length <= PELKO_PUSH_PROVIDER_MAX &&
           n.project_length <= PELKO_PUSH_PROJECT_MAX && n.risk <= 2 && n.outcome <= 6 &&
           n.approvable <= 1 && n.decided_locally <= 1 &&
           n.worktree_length <= PELKO_PUSH_WORKTREE_MAX &&
           n.request_id_length <= PELKO_PUSH_REQUEST_ID_MAX &&
           n.summary_length <= PELKO_PUSH_SUMMARY_MAX &&
           n.decided_by_length <= PELKO_PUSH_DECIDED_BY_MAX;
}

// The view points into `n`. The caller's category and dedup_id are not looked at, so they do not
// affect the record.
Notice viewOf(const pelko_push_notice& n) {
    Notice v{};
    v.host = n.target.host;
    v.session = n.target.session;
    v.incarnation = n.target.incarnation;
    v.attention = n.attention_id;
    v.sequence = n.sequence;
    v.issued = n.issued_at;
    v.expires = n.expires_at;
    v.kind = static_cast<std::uint8_t>(n.kind);
    v.risk = static_cast<std::uint8_t>(n.risk);
    v.outcome = static_cast<std::uint8_t>(n.outcome);
    v.flags = static_cast<std::uint8_t>((n.approvable != 0 ? kFlagApprovable : 0) |
                                        (n.decided_locally != 0 ? kFlagDecidedLocally : 0));
    v.provider = {n.provider, n.provider_length};
    v.project = {n.project, n.project_length};
    v.worktree = {n.worktree, n.worktree_length};
    v.requestID = {n.request_id, n.request_id_length};
    v.summary = {n.summary, n.summary_length};
    v.decidedBy = {n.decided_by, n.decided_by_length};
    return v;
}

std::size_t plaintextLength(const Notice& n) {
    return kFixed + n.provider.length + n.project.length + n.worktree.length + n.requestID.length +
           n.summary.length + n.decidedBy.length;
}

// The mirror of parse: offsets and text order must change in both together. `p` needs
// plaintextLength(n) bytes.
void writePlaintext(const Notice& n, std::uint8_t* p) {
    std::memcpy(p, n.host, 16);
    std::memcpy(p + 16, n.session, 16);
    std::memcpy(p + 32, n.incarnation, 16);
    storeBe64(p + 48, n.attention);
    storeBe64(p + 56, n.sequence);
    storeBe64(p + 64, n.issued);
    storeBe64(p + 72, n.expires);
    p[80] = n.kind;
    p[81] = n.risk;
    p[82] = n.outcome;
    p[83] = n.flags;
    const Text texts[] = {n.provider, n.project, n.worktree, n.requestID, n.summary, n.decidedBy};
    std::size_t at = kFixed;
    for (std::size_t i = 0; i < 6; ++i) {
        // One byte is enough, since the longest text allowed is 160 bytes.
        p[84 + i] = static_cast<std::uint8_t>(texts[i].length);
        if (texts[i].length > 0)
            std::memcpy(p + at, texts[i].data, texts[i].length);
        at += texts[i].length;
    }
}

// The steps go from header to receiver, decryption, fields, host and time, and the first that
// fails decides the status. `notice` is written only at the end, so a failure leaves it as it was.
pelko_status openIn(const std::uint8_t* key, const std::uint8_t* host, const std::uint8_t* receiver,
                    std::uint64_t now, const std::uint8_t* record, std::size_t length,
                    pelko_push_notice* notice, std::uint8_t* plaintext) {
    if (!headerOk(record, length))
        return PELKO_MALFORMED;
    // The receiver stands in the clear, so a record for another one is turned away without
    // decrypting.
    if (std::memcmp(record + 8, receiver, 16) != 0)
        return PELKO_WRONG_TARGET;
    const std::size_t n = length - kHeader - kTag;
    // The whole 48-byte header goes in as additional data, so a changed receiver or nonce fails
    // here just as changed ciphertext does. The tag is the last 16 bytes.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plaintext, nullptr, record + kHeader, n,
                                                            record + kHeader + n, record, kHeader,
                                                            record + 24, key) != 0)
        return PELKO_AUTHENTICATION_FAILED;
    Notice parsed{};
    if (!parse(plaintext, n, parsed) || !valid(parsed))
        return PELKO_MALFORMED;
    // The host is inside the encrypted part, so it can be compared only now.
    if (std::memcmp(parsed.host, host, 16) != 0)
        return PELKO_WRONG_TARGET;
    // A `now` of zero skips both time checks.
    if (now != 0) {
        // Held at the largest value instead of wrapping, which would make ordinary issue times
        // look too far ahead.
        const std::uint64_t lead =
            now > UINT64_MAX - PELKO_PUSH_MAX_LEAD ? UINT64_MAX : now + PELKO_PUSH_MAX_LEAD;
        // The expiry moment itself is too late: with `expires` 1300, a `now` of 1299 passes this
        // test and 1300 does not.
        if (now >= parsed.expires || parsed.issued > lead)
            return PELKO_EXPIRED;
    }
    fill(parsed, *notice);
    return PELKO_OK;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_push_notice_open(const uint8_t* key, const uint8_t* host,
                                               const uint8_t* receiver, uint64_t now,
                                               const uint8_t* record, size_t length,
                                               pelko_push_notice* notice) {
    if (key == nullptr || host == nullptr || receiver == nullptr || notice == nullptr ||
        !range_ok(record, length))
        return PELKO_BAD_ARGUMENT;
    // Filling `notice` would otherwise write over the caller's inputs.
    if (!clear_of(notice, sizeof *notice,
                  {{key, 32}, {host, 16}, {receiver, 16}, {record, length}}))
        return PELKO_BAD_ARGUMENT;
    std::uint8_t plaintext[PELKO_PUSH_PLAINTEXT_MAX];
    const pelko_status status = openIn(key, host, receiver, now, record, length, notice, plaintext);
    // Runs whatever the status, as decrypted text may be in the buffer even when a later check
    // failed. sodium_memzero is used because a plain memset of a buffer about to go away may be
    // optimized out.
    sodium_memzero(plaintext, sizeof plaintext);
    return status;
}

extern "C" pelko_status pelko_push_notice_seal(const uint8_t* key, const uint8_t* receiver,
                                               const uint8_t* nonce,
                                               const pelko_push_notice* notice, uint8_t* output,
                                               size_t capacity, size_t* length) {
    if (length == nullptr)
        return PELKO_BAD_ARGUMENT;
    // Tested before `*length` is set to zero, since that write would change any input it shares
    // bytes with. From there on every failure leaves a length of 0.
    if (overlaps(length, sizeof *length, key, 32) ||
        overlaps(length, sizeof *length, receiver, 16) ||
        overlaps(length, sizeof *length, nonce, 24) ||
        overlaps(length, sizeof *length, notice, sizeof *notice) ||
        overlaps(length, sizeof *length, output, capacity))
        return PELKO_BAD_ARGUMENT;
    *length = 0;
    if (key == nullptr || receiver == nullptr || nonce == nullptr || notice == nullptr ||
        !range_ok(output, capacity))
        return PELKO_BAD_ARGUMENT;
    // The view made below still points into `notice` while the header is written to `output`, so
    // the two must not share bytes.
    if (!clear_of(output, capacity,
                  {{key, 32}, {receiver, 16}, {nonce, 24}, {notice, sizeof *notice}}))
        return PELKO_BAD_ARGUMENT;
    // A field out of range is a bad argument; one in range that breaks a rule of the record is
    // malformed.
    if (!inRange(*notice))
        return PELKO_BAD_ARGUMENT;
    const Notice view = viewOf(*notice);
    if (!valid(view))
        return PELKO_MALFORMED;
    // The caller supplies the nonce, and must not use one twice with the same key: that would
    // break the encryption.
    if (allZero(key, 32) || allZero(receiver, 16) || allZero(nonce, 24))
        return PELKO_AUTHENTICATION_FAILED;
    const std::size_t n = plaintextLength(view);
    // Nothing has been written to `output` yet, and the needed size is not reported.
    if (capacity < kHeader + kTag + n)
        return PELKO_OUTPUT_TOO_SMALL;
    // The header must be complete before encryption, which authenticates it from `output`.
    std::memcpy(output, "PLKP\x01\x00\x00\x00", 8);
    std::memcpy(output + 8, receiver, 16);
    std::memcpy(output + 24, nonce, 24);
    std::uint8_t plaintext[PELKO_PUSH_PLAINTEXT_MAX];
    writePlaintext(view, plaintext);
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(output + kHeader, output + kHeader + n,
                                                        nullptr, plaintext, n, output, kHeader,
                                                        nullptr, nonce, key);
    // Only the first `n` bytes were written, so wiping those is enough.
    sodium_memzero(plaintext, n);
    *length = kHeader + n + kTag;
    return PELKO_OK;
}

// Reads the receiver without a key, for instance to choose one. It is not authenticated at this
// point; only opening the record confirms it.
extern "C" pelko_status pelko_push_notice_receiver(const uint8_t* record, size_t length,
                                                   uint8_t* receiver) {
    if (receiver == nullptr || !range_ok(record, length) || overlaps(record, length, receiver, 16))
        return PELKO_BAD_ARGUMENT;
    if (length == 0 || !headerOk(record, length))
        return PELKO_MALFORMED;
    std::memcpy(receiver, record + 8, 16);
    return PELKO_OK;
}

// Makes an X25519 shared secret and derives the key from it with HMAC-SHA256 over the label and
// both ids. Swapping `first` and `second` gives another key, so both sides must pass them in the
// same order.
extern "C" pelko_status pelko_push_key(const uint8_t* secret, const uint8_t* peer,
                                       const uint8_t* first, const uint8_t* second, uint8_t* key) {
    if (secret == nullptr || peer == nullptr || first == nullptr || second == nullptr ||
        key == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!clear_of(key, 32, {{secret, 32}, {peer, 32}, {first, 16}, {second, 16}}))
        return PELKO_BAD_ARGUMENT;
    if (allZero(first, 16) || allZero(second, 16))
        return PELKO_MALFORMED;
    std::uint8_t shared[crypto_scalarmult_BYTES];
    // A peer key of low order gives an all-zero shared secret that does not depend on `secret`, so
    // it is refused.
    if (crypto_scalarmult(shared, secret, peer) != 0 || allZero(shared, sizeof shared)) {
        sodium_memzero(shared, sizeof shared);
        return PELKO_AUTHENTICATION_FAILED;
    }
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, shared, sizeof shared);
    // The label and the two ids have fixed lengths, so no separators are needed to keep the inputs
    // apart.
    crypto_auth_hmacsha256_update(&state, kKeyLabel, sizeof kKeyLabel - 1);
    crypto_auth_hmacsha256_update(&state, first, 16);
    crypto_auth_hmacsha256_update(&state, second, 16);
    crypto_auth_hmacsha256_final(&state, key);
    sodium_memzero(shared, sizeof shared);
    // The HMAC state was derived from the shared secret, so it is wiped as well.
    sodium_memzero(&state, sizeof state);
    return PELKO_OK;
}
