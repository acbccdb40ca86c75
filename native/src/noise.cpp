// Noise IK and IKpsk1 (X25519, ChaCha20-Poly1305, SHA-256) and the data-frame transport.
#include "common.h"
#include "noise_internal.h"
#include "noise_primitives.h"
#include "relay_frame_internal.h"

#include <cstddef>
#include <sodium.h>

namespace pelko::native {

// Runs a two-message key agreement, then encrypts padded frames under the keys it yields. A
// channel goes through init, one write_message and one read_message on each side, split, and then
// seal and open until close. The handshake steps share one state: each token changes h, ck, k or
// n, so both peers must mix equal values in equal order or the next tag fails. The stage byte
// enforces the order, and a failure while a message is processed wipes the state for good. The
// extern C entries check pointers, lengths and overlaps before calling into namespace noise, and
// translate the outcomes.
static_assert(sizeof(pelko_noise_handshake) == 280);
static_assert(offsetof(pelko_noise_handshake, n) == 0);
static_assert(offsetof(pelko_noise_handshake, h) == 8);
static_assert(offsetof(pelko_noise_handshake, ck) == 40);
static_assert(offsetof(pelko_noise_handshake, k) == 72);
static_assert(offsetof(pelko_noise_handshake, has_key) == 104);
static_assert(offsetof(pelko_noise_handshake, role) == 112);
static_assert(offsetof(pelko_noise_handshake, psk_mode) == 113);
static_assert(offsetof(pelko_noise_handshake, stage) == 114);
// From here on the fields are packed bytes, so keys begin at odd offsets (115 + 32 = 147, 147 + 32
// = 179) and must be read with memcpy or byte access, not through wider pointers.
static_assert(offsetof(pelko_noise_handshake, static_private_key) == 115);
static_assert(offsetof(pelko_noise_handshake, ephemeral_private_key) == 147);
static_assert(offsetof(pelko_noise_handshake, remote_static_public_key) == 179);
static_assert(offsetof(pelko_noise_handshake, remote_static_present) == 211);
static_assert(offsetof(pelko_noise_handshake, remote_ephemeral_public_key) == 212);
static_assert(offsetof(pelko_noise_handshake, remote_ephemeral_present) == 244);
static_assert(offsetof(pelko_noise_handshake, pre_shared_key) == 245);
static_assert(offsetof(pelko_noise_handshake, pre_shared_key_present) == 277);
static_assert(sizeof(pelko_noise_init_result) == 288);
static_assert(offsetof(pelko_noise_init_result, status) == 280);

static_assert(sizeof(pelko_noise_transport) == 376);
static_assert(offsetof(pelko_noise_transport, send_counter) == 0);
static_assert(offsetof(pelko_noise_transport, highest_counter) == 8);
static_assert(offsetof(pelko_noise_transport, window_started) == 16);
// The window takes 280 - 24 = 256 bytes, which is 2048 bits, one for each counter the replay check
// can remember. window_word and window_bit depend on this size.
static_assert(offsetof(pelko_noise_transport, window) == 24);
static_assert(offsetof(pelko_noise_transport, send_key) == 280);
static_assert(offsetof(pelko_noise_transport, receive_key) == 312);
static_assert(offsetof(pelko_noise_transport, session_id) == 344);
static_assert(offsetof(pelko_noise_transport, binding) == 352);
static_assert(offsetof(pelko_noise_transport, role_byte) == 368);
static_assert(offsetof(pelko_noise_transport, closed) == 369);

// FNV-1a (64-bit) of native/include/pelko/remote_client.h, the header whose setup record and
// state block the interface version stands for.
extern const char kInterfaceFingerprint[38] = "PELKO-HEADER-FNV1A64:77e9856bcb145263";

// Turns an internal outcome into the public status; success is handled here and does not go
// through the error table.
pelko_status channel_status(std::uint32_t outcome) {
    return outcome == kOutcomeOk ? PELKO_OK : pelko_error_code(outcome);
}

namespace noise {
namespace {

constexpr char kNameIK[] = "Noise_IK_25519_ChaChaPoly_SHA256";
constexpr char kNameIKpsk1[] = "Noise_IKpsk1_25519_ChaChaPoly_SHA256";
// init copies exactly 32 bytes of this name into h, so another length would break that copy.
static_assert(sizeof kNameIK - 1 == 32);
static_assert(sizeof kNameIKpsk1 - 1 == 36);

// Four zero bytes followed by the counter in little-endian order: counter 258 gives 00 00 00 00 02
// 01 and six more zeros. The frame header stores the same counter big-endian, so the two forms
// must not be mixed up.
void cipher_nonce(std::uint64_t counter, std::uint8_t nonce[12]) {
    std::memset(nonce, 0, 4);
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
}

// Replaces h with SHA-256(h || data). An empty input is still hashed and changes h, so neither
// side may skip the call for an empty prologue.
void mix_hash(pelko_noise_handshake& s, const std::uint8_t* data, std::size_t length) {
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    crypto_hash_sha256_update(&hash, s.h, sizeof s.h);
    if (length > 0)
        crypto_hash_sha256_update(&hash, data, length);
    crypto_hash_sha256_final(&hash, s.h);
    wipe(&hash, sizeof hash);
}

// Derives 64 bytes from the chaining key and the input: the first half is the new ck, the second
// the new cipher key. Resetting n to 0 is sound because the key is new, so no key and nonce pair
// repeats.
void mix_key(pelko_noise_handshake& s, const std::uint8_t* ikm, std::size_t length) {
    std::uint8_t out[64];
    hkdf_sha256(s.ck, sizeof s.ck, ikm, length, nullptr, 0, out, sizeof out);
    std::memcpy(s.ck, out, 32);
    std::memcpy(s.k, out + 32, 32);
    s.n = 0;
    s.has_key = 1;
    wipe(out, sizeof out);
}

// The pre-shared key variant takes three outputs: bytes 0-31 become ck, 32-63 go into the hash and
// 64-95 become the cipher key. Thus the transcript also depends on the secret.
void mix_key_and_hash(pelko_noise_handshake& s, const std::uint8_t* ikm, std::size_t length) {
    std::uint8_t out[96];
    hkdf_sha256(s.ck, sizeof s.ck, ikm, length, nullptr, 0, out, sizeof out);
    std::memcpy(s.ck, out, 32);
    mix_hash(s, out + 32, 32);
    std::memcpy(s.k, out + 64, 32);
    s.n = 0;
    s.has_key = 1;
    wipe(out, sizeof out);
}

// Writes length + 16 bytes (or length bytes before any key) to `out`.
std::uint32_t encrypt_and_hash(pelko_noise_handshake& s, const std::uint8_t* plain,
                               std::size_t length, std::uint8_t* out) {
    if (!s.has_key) {
        if (length > 0)
            std::memmove(out, plain, length);
        mix_hash(s, out, length);
        return kOutcomeOk;
    }
    // The highest counter value is never used as a nonce, and stopping here keeps the increment
    // below from wrapping to 0.
    if (s.n == ~std::uint64_t{0})
        return kOutcomeExhausted;
    std::uint8_t nonce[12];
    cipher_nonce(s.n, nonce);
    // The current h is the associated data, which ties the ciphertext to everything mixed so far.
    // It must be used before mix_hash replaces it.
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(out, out + length, nullptr, plain, length,
                                                       s.h, sizeof s.h, nullptr, nonce, s.k);
    ++s.n;
    // Ciphertext and tag are hashed, not the plaintext, because the reader has to repeat the step
    // from what it received.
    mix_hash(s, out, length + 16);
    return kOutcomeOk;
}

// Reads `length` bytes of ciphertext (tag included) into length - 16 bytes of `out`.
std::uint32_t decrypt_and_hash(pelko_noise_handshake& s, const std::uint8_t* cipher,
                               std::size_t length, std::uint8_t* out) {
    if (!s.has_key) {
        if (length > 0)
            std::memmove(out, cipher, length);
        mix_hash(s, cipher, length);
        return kOutcomeOk;
    }
    // Keeps length - 16 from wrapping around when the input is shorter than a tag.
    if (length < 16)
        return kOutcomeMalformed;
    if (s.n == ~std::uint64_t{0})
        return kOutcomeExhausted;
    std::uint8_t nonce[12];
    cipher_nonce(s.n, nonce);
    // Both n and h stay unchanged when the tag does not match; the callers then retire the whole
    // handshake through fail_read.
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(out, nullptr, cipher, length - 16,
                                                           cipher + length - 16, s.h, sizeof s.h,
                                                           nonce, s.k) != 0) {
        return kOutcomeAuthentication;
    }
    ++s.n;
    mix_hash(s, cipher, length);
    return kOutcomeOk;
}

// Mixes DH(private, public) into the key; a low-order public key gives the zero secret.
std::uint32_t mix_dh(pelko_noise_handshake& s, const std::uint8_t private_key[32],
                     const std::uint8_t public_key[32]) {
    std::uint8_t shared[32];
    int rc = crypto_scalarmult(shared, private_key, public_key);
    // Both the return code and the bytes are tested, so an all-zero secret never reaches mix_key.
    if (rc != 0 || allZero(shared, sizeof shared)) {
        wipe(shared, sizeof shared);
        return kOutcomeZeroSecret;
    }
    mix_key(s, shared, sizeof shared);
    wipe(shared, sizeof shared);
    return kOutcomeOk;
}

void public_key_of(const std::uint8_t private_key[32], std::uint8_t public_key[32]) {
    crypto_scalarmult_base(public_key, private_key);
}

// A failed message retires the handshake: the owner must start over.
std::uint32_t fail(pelko_noise_handshake& s, std::uint32_t outcome) {
    wipe_handshake(s);
    s.stage = 3;
    return outcome;
}

// Clears whatever part of the output may already hold plaintext, then retires the state. The count
// is the smaller of capacity and message length: 100 and 148 clear 100 bytes.
std::uint32_t fail_read(pelko_noise_handshake& s, std::uint32_t outcome, std::uint8_t* out,
                        std::size_t capacity, std::size_t message_length) {
    std::size_t n = capacity < message_length ? capacity : message_length;
    if (out != nullptr && n > 0)
        wipe(out, n);
    return fail(s, outcome);
}

// The e token: the ephemeral public key in clear, mixed into the hash (and the key, with a psk).
void mix_ephemeral(pelko_noise_handshake& s, const std::uint8_t public_key[32]) {
    mix_hash(s, public_key, 32);
    if (s.psk_mode)
        mix_key(s, public_key, 32);
}

// Layout: 32 bytes of ephemeral key, 48 bytes of encrypted static key (32 + 16 tag), then the
// payload with its tag from offset 80. The overhead is thus 32 + 48 + 16 = 96 bytes. Each step
// runs only if the one before it succeeded.
std::uint32_t write_first(pelko_noise_handshake& s, const std::uint8_t* payload, std::size_t length,
                          std::uint8_t* out) {
    std::uint8_t key[32];
    public_key_of(s.ephemeral_private_key, key);
    std::memcpy(out, key, 32);
    mix_ephemeral(s, key);
    std::uint32_t r = mix_dh(s, s.ephemeral_private_key, s.remote_static_public_key);
    if (r == kOutcomeOk) {
        // Our static key can only be encrypted after the DH above, which supplies the cipher key;
        // it therefore does not travel in clear.
        public_key_of(s.static_private_key, key);
        r = encrypt_and_hash(s, key, 32, out + 32);
    }
    if (r == kOutcomeOk)
        r = mix_dh(s, s.static_private_key, s.remote_static_public_key);
    // The pre-shared key is mixed in after both DH steps and before the payload. read_first must
    // do this at the same point, or the payload tag fails.
    if (r == kOutcomeOk && s.psk_mode)
        mix_key_and_hash(s, s.pre_shared_key, 32);
    if (r == kOutcomeOk)
        r = encrypt_and_hash(s, payload, length, out + 80);
    wipe(key, sizeof key);
    return r;
}

// Layout: 32 bytes of ephemeral key, then the payload and its tag, an overhead of 48 bytes. It
// needs both remote keys that read_first stored in the state.
std::uint32_t write_second(pelko_noise_handshake& s, const std::uint8_t* payload,
                           std::size_t length, std::uint8_t* out) {
    std::uint8_t key[32];
    public_key_of(s.ephemeral_private_key, key);
    std::memcpy(out, key, 32);
    mix_ephemeral(s, key);
    wipe(key, sizeof key);
    std::uint32_t r = mix_dh(s, s.ephemeral_private_key, s.remote_ephemeral_public_key);
    if (r == kOutcomeOk)
        r = mix_dh(s, s.ephemeral_private_key, s.remote_static_public_key);
    if (r == kOutcomeOk)
        r = encrypt_and_hash(s, payload, length, out + 32);
    return r;
}

// Mirrors write_first with the roles swapped: our static key meets the remote ephemeral key, which
// gives the secret the writer got from its ephemeral key and our static key.
std::uint32_t read_first(pelko_noise_handshake& s, const std::uint8_t* message, std::size_t length,
                         std::uint8_t* out) {
    std::memcpy(s.remote_ephemeral_public_key, message, 32);
    s.remote_ephemeral_present = 1;
    mix_ephemeral(s, s.remote_ephemeral_public_key);
    std::uint32_t r = mix_dh(s, s.static_private_key, s.remote_ephemeral_public_key);
    std::uint8_t key[32];
    if (r == kOutcomeOk)
        r = decrypt_and_hash(s, message + 32, 48, key);
    // The peer's static key is stored only once its tag has matched, and the next DH needs it.
    // This code does not compare it with a list of known peers.
    if (r == kOutcomeOk) {
        std::memcpy(s.remote_static_public_key, key, 32);
        s.remote_static_present = 1;
        r = mix_dh(s, s.static_private_key, s.remote_static_public_key);
    }
    wipe(key, sizeof key);
    if (r == kOutcomeOk && s.psk_mode)
        mix_key_and_hash(s, s.pre_shared_key, 32);
    if (r == kOutcomeOk)
        r = decrypt_and_hash(s, message + 80, length - 80, out);
    return r;
}

// Mirrors write_second: our ephemeral and then our static key are combined with the remote
// ephemeral key, in the order the writer used.
std::uint32_t read_second(pelko_noise_handshake& s, const std::uint8_t* message, std::size_t length,
                          std::uint8_t* out) {
    std::memcpy(s.remote_ephemeral_public_key, message, 32);
    s.remote_ephemeral_present = 1;
    mix_ephemeral(s, s.remote_ephemeral_public_key);
    std::uint32_t r = mix_dh(s, s.ephemeral_private_key, s.remote_ephemeral_public_key);
    if (r == kOutcomeOk)
        r = mix_dh(s, s.static_private_key, s.remote_ephemeral_public_key);
    if (r == kOutcomeOk)
        r = decrypt_and_hash(s, message + 32, length - 32, out);
    return r;
}

bool flag_ok(std::uint8_t value) {
    return value <= 1;
}

std::uint64_t window_bit(std::uint64_t counter) {
    return std::uint64_t{1} << (counter % 64);
}
// The 32 words form a ring: counter 2050 falls into word 2050 / 64 % 32 = 0, the same word and bit
// as counter 2. A bit must therefore be cleared before it stands for a newer counter.
std::size_t window_word(std::uint64_t counter) {
    return (counter / 64) % 32;
}

// Records an accepted counter. open calls it only after the frame was authenticated and its inner
// length checked, so a rejected frame cannot move the window.
void window_mark(pelko_noise_transport& t, std::uint64_t c) {
    if (!t.window_started) {
        t.highest_counter = c;
        t.window_started = 1;
    } else if (c > t.highest_counter) {
        // A jump of 2048 or more passes over the whole ring, so every old bit is out of date.
        if (c - t.highest_counter >= 2048) {
            std::memset(t.window, 0, sizeof t.window);
        } else {
            // Clears the bits of the skipped counters and of c itself: going from 10 to 13 clears
            // 11, 12 and 13, then 13 is set below. Without this, marks left 2048 counters earlier
            // would make new frames look like replays.
            for (std::uint64_t x = t.highest_counter + 1; x != c + 1; ++x) {
                t.window[window_word(x)] &= ~window_bit(x);
            }
        }
        t.highest_counter = c;
    }
    t.window[window_word(c)] |= window_bit(c);
}

// Associated data of a data frame: its header, the channel binding and the sender's role byte.
void frame_ad(const std::uint8_t header[17], const pelko_noise_transport& t, std::uint8_t role,
              std::uint8_t ad[34]) {
    std::memcpy(ad, header, 17);
    std::memcpy(ad + 17, t.binding, 16);
    ad[33] = role;
}

} // namespace

void wipe_handshake(pelko_noise_handshake& state) {
    wipe(&state, sizeof state);
}

// Gives the full frame size for a payload, or 0 if it is too long. The 4-byte length prefix plus
// payload is rounded up to a power of two from 256 upwards, capped at kMaxPadded: 252 bytes fit in
// 256, while 253 need 512. Frame sizes thus reveal only the size step.
std::size_t sealed_length(std::size_t length) {
    if (length > kMaxPayload)
        return 0;
    std::size_t padded = 256;
    while (padded < length + 4)
        padded <<= 1;
    if (padded > kMaxPadded)
        padded = kMaxPadded;
    return padded + kFrameOverhead;
}

std::uint32_t init(const pelko_noise_config& c, pelko_noise_init_result& out) {
    wipe(&out, sizeof out);
    // Besides the flag ranges, a pre-shared key must be present exactly when psk_mode is set, and
    // the remote static key exactly when the role is 0. Role 0 with the key gives 0 ^ 1 = 1 and
    // passes; role 1 with it gives 0 and is refused.
    bool consistent = c.role <= 1 && flag_ok(c.psk_mode) && flag_ok(c.remote_static_present) &&
                      flag_ok(c.pre_shared_key_present) && c.psk_mode == c.pre_shared_key_present &&
                      ((c.role ^ c.remote_static_present) & 1) == 1;
    // The state stays zeroed in this case; only the status is set.
    if (!consistent) {
        out.status = 1;
        return kOutcomeMalformed;
    }
    pelko_noise_handshake& s = out.state;
    // A name of at most 32 bytes is the initial hash itself, padded with zeros; a longer one is
    // hashed.
    if (c.psk_mode) {
        crypto_hash_sha256(s.h, reinterpret_cast<const std::uint8_t*>(kNameIKpsk1),
                           sizeof kNameIKpsk1 - 1);
    } else {
        std::memcpy(s.h, kNameIK, 32);
    }
    // ck starts as the name hash alone, so it has to be copied before the prologue changes h.
    std::memcpy(s.ck, s.h, 32);
    mix_hash(s, c.prologue, usize(c.prologue_length));
    // Both sides mix the responder's static public key at this point: the initiator takes it from
    // the config, the responder derives it from its private key. If the initiator holds the wrong
    // key, the hashes differ from here on.
    if (c.role == PELKO_NOISE_ROLE_INITIATOR) {
        mix_hash(s, c.remote_static_public_key, 32);
        std::memcpy(s.remote_static_public_key, c.remote_static_public_key, 32);
        s.remote_static_present = 1;
    } else {
        std::uint8_t own[32];
        public_key_of(c.static_private_key, own);
        mix_hash(s, own, 32);
        wipe(own, sizeof own);
    }
    s.role = c.role;
    s.psk_mode = c.psk_mode;
    s.stage = 0;
    std::memcpy(s.static_private_key, c.static_private_key, 32);
    std::memcpy(s.ephemeral_private_key, c.ephemeral_private_key, 32);
    if (c.pre_shared_key_present) {
        std::memcpy(s.pre_shared_key, c.pre_shared_key, 32);
        s.pre_shared_key_present = 1;
    }
    out.status = 0;
    return kOutcomeOk;
}

// The initiator writes at stage 0 and the responder at stage 1. The checks up to capacity leave
// the state untouched, so such a call can be retried with other arguments.
std::uint32_t write_message(pelko_noise_handshake& s, const std::uint8_t* payload,
                            std::size_t length, std::uint8_t* out, std::size_t capacity,
                            std::size_t& out_length) {
    out_length = 0;
    bool first = s.role == PELKO_NOISE_ROLE_INITIATOR && s.stage == 0;
    bool second = s.role == PELKO_NOISE_ROLE_RESPONDER && s.stage == 1;
    if (!first && !second)
        return kOutcomeWrongStage;
    std::size_t overhead = first ? kMessage1Overhead : kMessage2Overhead;
    // Also bounds the sum overhead + length used below, so it cannot overflow.
    if (length > kMaxMessage - overhead)
        return kOutcomeMalformed;
    if (capacity < overhead + length)
        return kOutcomeTooSmall;
    std::uint32_t r =
        first ? write_first(s, payload, length, out) : write_second(s, payload, length, out);
    // The output may hold part of a message, so all of it is cleared, and the state cannot be used
    // to try again.
    if (r != kOutcomeOk) {
        wipe(out, overhead + length);
        return fail(s, r);
    }
    // Stage 1 means that one message has passed, 2 that both have and split may follow.
    s.stage = first ? 1 : 2;
    out_length = overhead + length;
    return kOutcomeOk;
}

// The responder reads at stage 0 and the initiator at stage 1.
std::uint32_t read_message(pelko_noise_handshake& s, const std::uint8_t* message,
                           std::size_t length, std::uint8_t* out, std::size_t capacity,
                           std::size_t& out_length) {
    out_length = 0;
    bool first = s.role == PELKO_NOISE_ROLE_RESPONDER && s.stage == 0;
    bool second = s.role == PELKO_NOISE_ROLE_INITIATOR && s.stage == 1;
    if (!first && !second)
        return kOutcomeWrongStage;
    std::size_t overhead = first ? kMessage1Overhead : kMessage2Overhead;
    // An impossible length ends the handshake, unlike in write_message, because it comes from the
    // peer and not from our caller. The lower bound also covers the fixed offsets 32 and 80 in the
    // readers.
    if (length < overhead || length > kMaxMessage) {
        return fail_read(s, kOutcomeMalformed, out, capacity, length);
    }
    // Tested before the state changes, so the same message can be read again with a larger buffer.
    if (capacity < length - overhead)
        return kOutcomeTooSmall;
    std::uint32_t r =
        first ? read_first(s, message, length, out) : read_second(s, message, length, out);
    if (r != kOutcomeOk)
        return fail_read(s, r, out, capacity, length);
    s.stage = first ? 1 : 2;
    out_length = length - overhead;
    return kOutcomeOk;
}

// Turns a finished handshake into a transport and retires it, so the traffic keys can be taken
// only once.
std::uint32_t split(pelko_noise_handshake& s, const std::uint8_t session_id[8],
                    const std::uint8_t binding[16], pelko_noise_transport& t) {
    if (s.stage != 2)
        return kOutcomeWrongStage;
    std::uint8_t keys[64];
    hkdf_sha256(s.ck, sizeof s.ck, nullptr, 0, nullptr, 0, keys, sizeof keys);
    wipe(&t, sizeof t);
    bool initiator = s.role == PELKO_NOISE_ROLE_INITIATOR;
    // The first key serves frames from initiator to responder, the second the other direction. The
    // swap makes one side's send key the other side's receive key.
    std::memcpy(t.send_key, initiator ? keys : keys + 32, 32);
    std::memcpy(t.receive_key, initiator ? keys + 32 : keys, 32);
    std::memcpy(t.session_id, session_id, 8);
    std::memcpy(t.binding, binding, 16);
    t.role_byte = initiator ? 1 : 2;
    t.closed = 0;
    wipe(keys, sizeof keys);
    // Must come after the last use of s and after session_id and binding were copied, since the
    // entry point does not forbid these from lying inside the state.
    wipe_handshake(s);
    s.stage = 3;
    return kOutcomeOk;
}

// Writes 17 bytes of header, the encrypted padded text and a 16-byte tag. A payload of 100 bytes
// pads to 256 and gives a frame of 17 + 256 + 16 = 289 bytes.
std::uint32_t seal(pelko_noise_transport& t, const std::uint8_t* payload, std::size_t length,
                   std::uint8_t* out, std::size_t capacity, std::size_t& out_length) {
    out_length = 0;
    if (t.closed)
        return kOutcomeClosed;
    // Refusing at the limit keeps a nonce from being used twice under one send key. The receiver
    // applies the same limit.
    if (t.send_counter >= kCounterLimit)
        return kOutcomeExhausted;
    if (length > kMaxPayload)
        return kOutcomeMalformed;
    std::size_t frame_length = sealed_length(length);
    std::size_t padded = frame_length - kFrameOverhead;
    if (capacity < frame_length)
        return kOutcomeTooSmall;

    out[0] = 1;
    std::memcpy(out + 1, t.session_id, 8);
    storeBe64(out + 9, t.send_counter);
    std::uint8_t* plain = out + 17;
    // The length is stored inside the encrypted part, so only the receiver can tell payload from
    // padding. The header and these 4 bytes are written before the payload moves, so a payload
    // built in place must not begin before out + 21.
    storeBe32(plain, static_cast<std::uint32_t>(length));
    // memmove: the remote client builds its chunk in place where the payload lands.
    if (length > 0)
        std::memmove(plain + 4, payload, length);
    // Zeroes the padding so that no earlier contents of the buffer are sent.
    std::memset(plain + 4 + length, 0, padded - 4 - length);

    std::uint8_t ad[34];
    frame_ad(out, t, t.role_byte, ad);
    std::uint8_t nonce[12];
    cipher_nonce(t.send_counter, nonce);
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(
        plain, plain + padded, nullptr, plain, padded, ad, sizeof ad, nullptr, nonce, t.send_key);
    // The counter advances only once a frame has been produced, so a refused call uses up no
    // number.
    ++t.send_counter;
    out_length = frame_length;
    return kOutcomeOk;
}

// Checks the cheap conditions first and decrypts last. On success out holds the 4-byte length, the
// payload and the padding, so the payload starts at out + 4.
std::uint32_t open(pelko_noise_transport& t, const std::uint8_t* frame, std::size_t length,
                   std::uint8_t* out, std::size_t capacity, std::size_t& payload_length) {
    payload_length = 0;
    if (t.closed)
        return kOutcomeClosed;
    RelayFrameView view;
    if (relay_frame_check(frame, length, view) != kOutcomeOk)
        return kOutcomeMalformed;
    if (view.kind != 0)
        return kOutcomeNotData;
    // A frame needs 17 + 4 + 16 = 37 bytes to hold a length prefix. This keeps plain_length - 4
    // below from wrapping around.
    if (length <= 36)
        return kOutcomeMalformed;
    if (std::memcmp(view.session_id, t.session_id, 8) != 0)
        return kOutcomeOtherSession;
    std::uint64_t c = view.counter;
    if (c >= kCounterLimit)
        return kOutcomeReplay;
    // Frames may arrive out of order within 2048 counters. With a highest counter of 5000, 2953 is
    // 2047 behind and is decided by its bit, while 2952 is refused as too old. Counters above the
    // highest pass, since they cannot have been seen.
    if (t.window_started && c <= t.highest_counter &&
        (t.highest_counter - c > 2047 || (t.window[window_word(c)] & window_bit(c)) != 0)) {
        return kOutcomeReplay;
    }
    // The buffer must hold the whole padded text, not just the payload, whose length is unknown
    // before decryption.
    std::size_t plain_length = length - kFrameOverhead;
    if (capacity < plain_length)
        return kOutcomeTooSmall;

    std::uint8_t ad[34];
    // The sender put in its own role byte, so the opposite of ours is expected here.
    frame_ad(frame, t, t.role_byte == 1 ? 2 : 1, ad);
    std::uint8_t nonce[12];
    cipher_nonce(c, nonce);
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(out, nullptr, frame + 17, plain_length,
                                                           frame + length - 16, ad, sizeof ad,
                                                           nonce, t.receive_key) != 0) {
        wipe(out, plain_length);
        return kOutcomeAuthentication;
    }
    std::uint32_t inner = loadBe32(out);
    // The length comes from the peer, so it is checked against the decrypted size before it is
    // handed on; the plaintext is cleared if it does not fit.
    if (inner > plain_length - 4) {
        wipe(out, plain_length);
        return kOutcomeMalformed;
    }
    window_mark(t, c);
    payload_length = inner;
    return kOutcomeOk;
}

// Erases both keys and the window. The flag is set after the wipe, which would otherwise clear it,
// and makes seal and open refuse.
void close(pelko_noise_transport& t) {
    wipe(&t, sizeof t);
    t.closed = 1;
}

} // namespace noise
} // namespace pelko::native

using namespace pelko::native;

namespace {

bool length_ok(const void* data, ptrdiff_t length) {
    return range_ok(data, length);
}

// The argument rules shared by the entries that read one range and write another.
bool io_ok(const void* state, std::size_t state_size, const std::uint8_t* in, ptrdiff_t in_length,
           const std::uint8_t* out, ptrdiff_t capacity, const ptrdiff_t* out_length) {
    if (state == nullptr || out_length == nullptr)
        return false;
    if (!length_ok(in, in_length) || !length_ok(out, capacity))
        return false;
    // Input and output must not overlap here, although noise::seal itself could take a payload
    // already in place.
    if (overlaps(in, usize(in_length), out, usize(capacity)))
        return false;
    // A write to out must not alter the keys or counters in use.
    if (overlaps(state, state_size, out, usize(capacity)))
        return false;
    if (overlaps(state, state_size, in, usize(in_length)))
        return false;
    // The length is stored last, so it would overwrite output bytes or state if it lay in either.
    if (overlaps(out_length, sizeof *out_length, out, usize(capacity)))
        return false;
    if (overlaps(out_length, sizeof *out_length, state, state_size))
        return false;
    return true;
}

} // namespace

extern "C" uint32_t pelko_interface_version(void) {
    // Keeps the fingerprint in the library's constant data; nothing compares it at run time.
    const char* volatile fingerprint = kInterfaceFingerprint;
    (void)fingerprint;
    return 1;
}

extern "C" pelko_status pelko_noise_public_key(const uint8_t private_key[32],
                                               uint8_t public_key[32]) {
    if (private_key == nullptr || public_key == nullptr)
        return PELKO_BAD_ARGUMENT;
    // Works from a copy, so the caller may pass the same buffer for both keys. The copy is wiped
    // before returning.
    std::uint8_t key[32];
    std::memcpy(key, private_key, 32);
    crypto_scalarmult_base(public_key, key);
    wipe(key, sizeof key);
    return PELKO_OK;
}

extern "C" pelko_status pelko_noise_init(const pelko_noise_config* config,
                                         pelko_noise_init_result* out) {
    if (config == nullptr || out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!length_ok(config->prologue, config->prologue_length))
        return PELKO_BAD_ARGUMENT;
    // noise::init wipes the result before it reads the config, so an overlap would erase the keys
    // or the prologue.
    if (overlaps(config, sizeof *config, out, sizeof *out) ||
        overlaps(config->prologue, usize(config->prologue_length), out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    return channel_status(noise::init(*config, *out));
}

extern "C" pelko_status pelko_noise_write_message(pelko_noise_handshake* state,
                                                  const uint8_t* payload, ptrdiff_t payload_length,
                                                  uint8_t* out, ptrdiff_t capacity,
                                                  ptrdiff_t* out_length) {
    if (!io_ok(state, sizeof *state, payload, payload_length, out, capacity, out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Starts at 0 and is stored on failure too, so the caller never sees a stale length. Only a
    // rejected argument leaves out_length unwritten.
    std::size_t written = 0;
    auto r =
        noise::write_message(*state, payload, usize(payload_length), out, usize(capacity), written);
    *out_length = static_cast<ptrdiff_t>(written);
    return channel_status(r);
}

extern "C" pelko_status pelko_noise_read_message(pelko_noise_handshake* state,
                                                 const uint8_t* message, ptrdiff_t message_length,
                                                 uint8_t* out, ptrdiff_t capacity,
                                                 ptrdiff_t* out_length) {
    if (!io_ok(state, sizeof *state, message, message_length, out, capacity, out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::size_t written = 0;
    auto r =
        noise::read_message(*state, message, usize(message_length), out, usize(capacity), written);
    *out_length = static_cast<ptrdiff_t>(written);
    return channel_status(r);
}

extern "C" pelko_status pelko_noise_split(pelko_noise_handshake* state, const uint8_t session_id[8],
                                          const uint8_t binding[16],
                                          pelko_noise_transport* transport) {
    if (state == nullptr || session_id == nullptr || binding == nullptr || transport == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    // split clears the transport first, which would destroy any of these inputs that overlapped
    // it.
    if (overlaps(state, sizeof *state, transport, sizeof *transport) ||
        overlaps(session_id, 8, transport, sizeof *transport) ||
        overlaps(binding, 16, transport, sizeof *transport)) {
        return PELKO_BAD_ARGUMENT;
    }
    return channel_status(noise::split(*state, session_id, binding, *transport));
}

extern "C" pelko_status pelko_transport_seal(pelko_noise_transport* transport,
                                             const uint8_t* payload, ptrdiff_t payload_length,
                                             uint8_t* out, ptrdiff_t capacity,
                                             ptrdiff_t* out_length) {
    if (!io_ok(transport, sizeof *transport, payload, payload_length, out, capacity, out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::size_t written = 0;
    auto r = noise::seal(*transport, payload, usize(payload_length), out, usize(capacity), written);
    *out_length = static_cast<ptrdiff_t>(written);
    return channel_status(r);
}

extern "C" pelko_status pelko_transport_open(pelko_noise_transport* transport, const uint8_t* frame,
                                             ptrdiff_t frame_length, uint8_t* out,
                                             ptrdiff_t capacity, ptrdiff_t* out_length) {
    if (!io_ok(transport, sizeof *transport, frame, frame_length, out, capacity, out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::size_t payload = 0;
    auto r = noise::open(*transport, frame, usize(frame_length), out, usize(capacity), payload);
    *out_length = static_cast<ptrdiff_t>(payload);
    return channel_status(r);
}

// May be called repeatedly; the transport memory itself still belongs to the caller.
extern "C" pelko_status pelko_transport_close(pelko_noise_transport* transport) {
    if (transport == nullptr)
        return PELKO_BAD_ARGUMENT;
    noise::close(*transport);
    return PELKO_OK;
}
