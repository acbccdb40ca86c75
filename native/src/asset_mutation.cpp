// The change digest of every command that changes an attachment on a host, and the checks that
// the change is well formed for its kind before anything is hashed.
#include "assets_internal.h"
#include "json_input_internal.h"

#include <pelko/digest.h>

namespace {

using namespace pelko::native;
using namespace pelko::native::assets;

// Checks a requested attachment change and reduces it to one 32-byte digest.
// pelko_asset_mutation_digest first refuses bad pointers, flags and overlapping buffers, then has
// fieldsFit match the fields to the operation, and only then feeds them to a Stream in a fixed
// order. For a host import fieldsFit goes on to sourceOk, which splits a URL into host, port and
// remainder with the small text helpers. Nothing is kept between calls. The label opens the
// stream, and changing it, the order of the fields or their form changes every digest.
constexpr char kMutationLabel[] = "pelko.asset.mutation.v1";
constexpr char kHttp[] = "http://";
// Leaves out the closing NUL, giving 7, so the prefix is compared and skipped by its visible
// characters alone.
constexpr std::size_t kHttpLength = sizeof kHttp - 1;

// Works on counted bytes, as the text need not end in NUL. With anyCase only the text is folded to
// lower case, so the prefix itself has to be given in lower case.
bool startsWith(const std::uint8_t* text, std::size_t length, const char* prefix,
                std::size_t prefixLength, bool anyCase = false) {
    // Has to come before the loop, which reads prefixLength bytes of the text.
    if (length < prefixLength)
        return false;
    for (std::size_t i = 0; i < prefixLength; ++i) {
        std::uint8_t c = text[i];
        if (anyCase && c >= 'A' && c <= 'Z')
            c = static_cast<std::uint8_t>(c - 'A' + 'a');
        if (c != static_cast<std::uint8_t>(prefix[i]))
            return false;
    }
    return true;
}

bool contains(const std::uint8_t* text, std::size_t length, const char* needle,
              std::size_t needleLength) {
    // Adding the needle's length, rather than subtracting it from `length`, keeps a text shorter
    // than the needle from wrapping below zero: for 2 bytes and a needle of 3, 0 + 3 <= 2 fails
    // and nothing is read.
    for (std::size_t i = 0; i + needleLength <= length; ++i) {
        if (std::memcmp(text + i, needle, needleLength) == 0)
            return true;
    }
    return false;
}

// The length of the loopback host that `part` begins with, or 0.
std::size_t loopbackHost(const std::uint8_t* part, std::size_t length) {
    // The IPv6 form counts only with its brackets, which keep the address's own colons apart from
    // the one before a port.
    if (startsWith(part, length, "[::1]", 5))
        return 5;
    // This matches a prefix only: "localhostx" also yields 9. The caller has to pass what follows
    // to portOk, which refuses the "x" because it is neither the end nor a colon.
    if (length >= 9 && (startsWith(part, length, "localhost", 9, true) ||
                        startsWith(part, length, "127.0.0.1", 9)))
        return 9;
    return 0;
}

// After the host: nothing, or ":" and a port of 1 to 65,535 (leading zeros allowed).
bool portOk(const std::uint8_t* rest, std::size_t length) {
    if (length == 0)
        return true;
    // A colon with no digits after it is refused, while leaving the port out altogether is
    // accepted above.
    if (rest[0] != ':' || length == 1)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return false;
        value = value * 10 + (rest[i] - '0');
        // Checking after each digit keeps the number small however many digits come: value is at
        // most 65,535 before a step, so it reaches at most 655,359 and cannot overflow 32 bits.
        if (value > 65535)
            return false;
    }
    // Refuses ":0" and ":000"; ":0080" gives 80 and passes.
    return value >= 1;
}

// A host import may name a file on the host, or plain http on the host's own loopback address;
// nothing that would make the host reach another computer.
bool sourceOk(const std::uint8_t* source, std::size_t length) {
    if (length < 1 || length > PELKO_ASSET_SOURCE_MAX || !utf8_valid(source, length))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        // Refuses the ASCII control characters, among them NUL, tab and line breaks, and DEL.
        // Bytes of 0x80 and above pass here, since utf8_valid has already checked them.
        if (source[i] < 0x20 || source[i] == 0x7f)
            return false;
    }
    if (!startsWith(source, length, kHttp, kHttpLength))
        return !contains(source, length, "://", 3);
    const std::uint8_t* part = source + kHttpLength;
    const std::size_t rest = length - kHttpLength;
    std::size_t partLength = 0;
    // The host and port end at the first "/", "?" or "#", or at the end of the text. Everything
    // before that point has to be accounted for below.
    while (partLength < rest && part[partLength] != '/' && part[partLength] != '?' &&
           part[partLength] != '#')
        ++partLength;
    // Five is the length of "[::1]", the shortest host accepted.
    if (partLength < 5)
        return false;
    const std::size_t host = loopbackHost(part, partLength);
    // Host and port together have to use up the whole part. In "localhost:80@x" the host takes 9
    // bytes and portOk meets "@" among the digits, so a user name or a second host cannot be
    // slipped in.
    if (host == 0 || !portOk(part + host, partLength - host))
        return false;
    const std::uint8_t* remainder = part + partLength;
    const std::size_t remainderLength = rest - partLength;
    if (remainderLength == 0)
        return true;
    // What follows the host has to start with "/", so "?a=1" straight after the host is refused
    // while "/?a=1" passes. Fragments and spaces are refused anywhere in it.
    return remainder[0] == '/' && !contains(remainder, remainderLength, "#", 1) &&
           !contains(remainder, remainderLength, " ", 1);
}

// Each operation has to leave the fields it doesn't use empty or zero, rather than have them
// ignored, because all of them enter the digest. Reads m.source.data for an import, so the caller
// checks the byte ranges first.
bool fieldsFit(const pelko_asset_mutation& m) {
    const bool digest = m.has_descriptor_digest == 1;
    const bool noData = m.data.length == 0;
    const bool noSource = m.source.length == 0;
    switch (m.operation) {
    case PELKO_ASSET_BEGIN:
    case PELKO_ASSET_FINISH:
        return digest && m.offset == 0 && noData && noSource;
    case PELKO_ASSET_CHUNK:
        // The length is taken from the limit instead of added to the offset, so a huge offset
        // cannot wrap the sum round to a small number. A chunk that ends exactly at
        // PELKO_ASSET_MAX_SIZE passes; one byte further fails.
        return digest && m.data.length >= 1 && m.data.length <= PELKO_ASSET_CHUNK_MAX &&
               m.offset <= PELKO_ASSET_MAX_SIZE - m.data.length && noSource;
    case PELKO_ASSET_HOST_IMPORT:
        return !digest && m.offset == 0 && noData && sourceOk(m.source.data, m.source.length);
    case PELKO_ASSET_DISCARD:
        return !digest && m.offset == 0 && noData && noSource;
    // A new operation is refused until it gets a case of its own here, even if its number passes
    // the range check in the caller.
    default:
        return false;
    }
}

} // namespace

// Every refusal returns PELKO_BAD_ARGUMENT, without saying which check failed, and comes before
// any hashing. `out` has to hold 32 bytes and is filled only at the end.
extern "C" pelko_status pelko_asset_mutation_digest(const pelko_asset_mutation* mutation,
                                                    uint8_t* out) {
    if (mutation == nullptr || out == nullptr)
        return PELKO_BAD_ARGUMENT;
    const pelko_asset_mutation& m = *mutation;
    // Limits the flag to 0 or 1, so that "not 1" in fieldsFit means exactly 0. The 32 output bytes
    // may not share memory with the mutation itself or with either byte range it points to.
    if (m.has_descriptor_digest > 1 || m.operation > PELKO_ASSET_DISCARD || !bytesOk(m.data) ||
        !bytesOk(m.source) || overlaps(&m, sizeof m, out, 32) ||
        overlaps(m.data.data, m.data.length, out, 32) ||
        overlaps(m.source.data, m.source.length, out, 32)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Comes after the range checks because fieldsFit may read the source text. An identifier of
    // zeros only is refused for every operation.
    if (allZero(m.id, sizeof m.id) || !fieldsFit(m))
        return PELKO_BAD_ARGUMENT;
    // A chunk's bytes enter as their own SHA-256, so a receipt names exactly the bytes sent.
    std::uint8_t dataDigest[32];
    pelko_sha256_context data;
    // The three steps run for every operation. Where there is no data, the result is the SHA-256
    // of empty input, so this field is 32 bytes long in every stream.
    pelko_sha256_init(&data);
    pelko_sha256_update(&data, m.data.data, m.data.length);
    pelko_sha256_final(&data, dataDigest);
    Stream s;
    s.label(kMutationLabel);
    s.number(m.operation);
    s.target(m.target);
    s.field(m.id, 16);
    // When the flag is 0 the field enters with length 0, so whatever bytes the caller left in
    // descriptor_digest don't affect the result.
    s.field(m.descriptor_digest, m.has_descriptor_digest == 1 ? 32 : 0);
    s.number(m.offset);
    s.field(dataDigest, sizeof dataDigest);
    s.field(m.source.data, m.source.length);
    // The only step that hands `out` on for writing, so a refused call leaves the caller's buffer
    // as it was.
    s.finish(out);
    return PELKO_OK;
}
