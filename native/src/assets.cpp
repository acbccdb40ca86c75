/*
 * Decides which attachment descriptors are acceptable, digests them alone or together with a
 * message's text, and writes and reads attachment links. descriptorDigest tests nothing itself, so
 * the entry points here run check on a descriptor first; the message functions do so through
 * checkList, which adds the rules that need the whole list. Output memory that overlaps an input
 * is refused before anything is written. No state is kept between calls, and a link carries only
 * the target and the id, so the rest of a descriptor cannot be recovered from it.
 */
#include "assets_internal.h"
#include "json_input_internal.h"

#include <pelko/digest.h>

namespace pelko::native::assets {

static_assert(sizeof(pelko_target) == 48);
static_assert(sizeof(pelko_asset_bytes) == 2 * sizeof(void*));
// The target fills bytes 4 to 51, the id 52 to 67 and the hash 68 to 99. Bytes 100 to 103 are
// padding before size, which is one reason the digest is fed field by field and not from the raw
// struct.
static_assert(offsetof(pelko_asset_descriptor, target) == 4);
static_assert(offsetof(pelko_asset_descriptor, id) == 52);
static_assert(offsetof(pelko_asset_descriptor, sha256) == 68);
static_assert(offsetof(pelko_asset_descriptor, size) == 104);
static_assert(offsetof(pelko_asset_descriptor, name) == 112);
static_assert(offsetof(pelko_asset_descriptor, mime) == 112 + sizeof(pelko_asset_bytes));

namespace {

constexpr char kDescriptorLabel[] = "pelko.asset.descriptor.v1";

bool nameOk(const pelko_asset_bytes& name) {
    if (name.length < 1 || name.length > PELKO_ASSET_NAME_MAX ||
        !utf8_valid(name.data, name.length))
        return false;
    if (text_equals(name.data, name.length, ".") || text_equals(name.data, name.length, ".."))
        return false;
    // A byte scan is enough here: in valid UTF-8 every byte of a multi-byte character is 0x80 or
    // above, so none can be mistaken for a separator or control character.
    for (std::size_t i = 0; i < name.length; ++i) {
        const std::uint8_t c = name.data[i];
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    }
    return true;
}

bool mimeOk(const pelko_asset_bytes& mime) {
    if (mime.length < PELKO_ASSET_MIME_MIN || mime.length > PELKO_ASSET_MIME_MAX)
        return false;
    std::size_t slashes = 0;
    for (std::size_t i = 0; i < mime.length; ++i) {
        const std::uint8_t c = mime.data[i];
        if (c == '/') {
            ++slashes;
            continue;
        }
        // Capitals, spaces and semicolons are refused, so a type has one letter case and cannot
        // carry parameters.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::memchr("!#$&^_.+-", c, 9) != nullptr;
        if (!allowed)
            return false;
    }
    // The slash count is tested first; it proves the text is not empty before its first and last
    // bytes are read. "image/png" passes, "/png" and "a/b/c" do not.
    return slashes == 1 && mime.data[0] != '/' && mime.data[mime.length - 1] != '/';
}

} // namespace

// The order decides which status is reported when several rules are broken. The version comes
// first because the other fields only have this meaning under it, and bytesOk must come before
// nameOk and mimeOk read through the pointers.
pelko_status check(const pelko_asset_descriptor& d) {
    if (d.version != PELKO_ASSET_VERSION)
        return PELKO_UNSUPPORTED_VERSION;
    if (!bytesOk(d.name) || !bytesOk(d.mime))
        return PELKO_BAD_ARGUMENT;
    if (d.size < 1 || d.size > PELKO_ASSET_MAX_SIZE)
        return PELKO_OVER_LIMIT;
    if (allZero(d.id, sizeof d.id))
        return PELKO_BAD_ARGUMENT;
    if (!nameOk(d.name) || !mimeOk(d.mime))
        return PELKO_BAD_ARGUMENT;
    return PELKO_OK;
}

// The order of these calls is the digest format; changing it changes every digest. Name and media
// type go in behind their lengths, so bytes cannot move from one to the other and give the same
// hash. The version field is not hashed; the label sets the format apart.
void descriptorDigest(const pelko_asset_descriptor& d, std::uint8_t* out) {
    Stream s;
    s.label(kDescriptorLabel);
    s.target(d.target);
    s.field(d.id, 16);
    s.field(d.sha256, 32);
    s.number(d.size);
    s.field(d.name.data, d.name.length);
    s.field(d.mime.data, d.mime.length);
    s.finish(out);
}

bool overlapsDescriptor(const pelko_asset_descriptor& d, const void* out, std::size_t length) {
    return overlaps(&d, sizeof d, out, length) ||
           overlaps(d.name.data, d.name.length, out, length) ||
           overlaps(d.mime.data, d.mime.length, out, length);
}

} // namespace pelko::native::assets

namespace {

using namespace pelko::native;
using namespace pelko::native::assets;

constexpr char kMessageLabel[] = "pelko.message.assets.v1";
constexpr char kLinkScheme[] = "pelko-asset://";
constexpr std::size_t kSchemeLength = sizeof kLinkScheme - 1;

bool sameTarget(const pelko_target& a, const pelko_target& b) {
    // Comparing raw bytes works because the struct is exactly its three 16-byte ids, 48 bytes
    // without padding, as asserted above.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every descriptor is checked alone before targets and repeated ids are looked at, so an invalid
// entry is reported even behind one of another target.
pelko_status checkList(const pelko_target& target, const pelko_asset_descriptor* list,
                       std::size_t count, const std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (const pelko_status status = check(list[i]); status != PELKO_OK)
            return status;
        // The name and media type lie outside the descriptor array, so the caller's overlap test
        // on the array does not cover them. They are tested after check has accepted their ranges;
        // out is null when there is no digest to write.
        if (out != nullptr && (overlaps(list[i].name.data, list[i].name.length, out, 32) ||
                               overlaps(list[i].mime.data, list[i].mime.length, out, 32))) {
            return PELKO_BAD_ARGUMENT;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!sameTarget(list[i].target, target))
            return PELKO_WRONG_TARGET;
        // Looks at earlier entries only, so each pair is compared once; the callers' limit on
        // count keeps this quadratic search short.
        for (std::size_t j = 0; j < i; ++j) {
            if (std::memcmp(list[i].id, list[j].id, 16) == 0)
                return PELKO_BAD_ARGUMENT;
        }
    }
    return PELKO_OK;
}

} // namespace

extern "C" pelko_status pelko_asset_descriptor_check(const pelko_asset_descriptor* descriptor) {
    return descriptor == nullptr ? PELKO_BAD_ARGUMENT : check(*descriptor);
}

extern "C" pelko_status pelko_asset_descriptor_digest(const pelko_asset_descriptor* descriptor,
                                                      uint8_t* out) {
    if (descriptor == nullptr || out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = check(*descriptor); status != PELKO_OK)
        return status;
    if (overlapsDescriptor(*descriptor, out, 32))
        return PELKO_BAD_ARGUMENT;
    descriptorDigest(*descriptor, out);
    return PELKO_OK;
}

extern "C" pelko_status pelko_message_assets_check(const pelko_target* target,
                                                   const pelko_asset_descriptor* descriptors,
                                                   size_t count) {
    if (target == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (count > PELKO_MESSAGE_ASSETS_MAX)
        return PELKO_OVER_LIMIT;
    if (count == 0)
        return PELKO_OK;
    if (descriptors == nullptr)
        return PELKO_BAD_ARGUMENT;
    return checkList(*target, descriptors, count, nullptr);
}

extern "C" pelko_status pelko_message_assets_digest(const pelko_target* target, const uint8_t* text,
                                                    size_t text_length,
                                                    const pelko_asset_descriptor* descriptors,
                                                    size_t count, uint8_t* out) {
    if (target == nullptr || out == nullptr || !range_ok(text, text_length))
        return PELKO_BAD_ARGUMENT;
    // The limit must come before count is multiplied by the descriptor size below, so that a huge
    // count cannot wrap the product.
    if (count > PELKO_MESSAGE_ASSETS_MAX)
        return PELKO_OVER_LIMIT;
    if (count > 0 && descriptors == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (overlaps(target, sizeof *target, out, 32) || overlaps(text, text_length, out, 32) ||
        overlaps(descriptors, count * sizeof *descriptors, out, 32)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (const pelko_status status = checkList(*target, descriptors, count, out);
        status != PELKO_OK) {
        return status;
    }
    // Empty text is accepted as long as there is an attachment; a message with neither gets the
    // same status as text that is too long.
    if (text_length > PELKO_MESSAGE_TEXT_MAX || (text_length == 0 && count == 0))
        return PELKO_OVER_LIMIT;
    if (!utf8_valid(text, text_length))
        return PELKO_BAD_ARGUMENT;
    Stream s;
    s.label(kMessageLabel);
    s.target(*target);
    s.field(text, text_length);
    // The count and then each descriptor's digest go in by list order, so the same attachments in
    // another order give another digest.
    s.number(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t digest[32];
        descriptorDigest(descriptors[i], digest);
        s.field(digest, sizeof digest);
    }
    s.finish(out);
    return PELKO_OK;
}

// A plain hash without label or length prefix, the same kind the verifier compares with a
// descriptor's sha256. Too long an input is a bad argument here, not over the limit.
extern "C" pelko_status pelko_asset_sha256(const uint8_t* bytes, size_t length, uint8_t* out) {
    if (length > PELKO_ASSET_MAX_SIZE || out == nullptr || !range_ok(bytes, length) ||
        overlaps(bytes, length, out, 32)) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_sha256_context state;
    pelko_sha256_init(&state);
    pelko_sha256_update(&state, bytes, length);
    pelko_sha256_final(&state, out);
    return PELKO_OK;
}

// Target and id are read after *written is zeroed and while the buffer fills, so none of these may
// overlap. A buffer that is too small is left untouched, with *written at 0.
extern "C" pelko_status pelko_asset_link_format(const pelko_target* target, const uint8_t* id,
                                                uint8_t* buffer, size_t capacity, size_t* written) {
    if (target == nullptr || id == nullptr || written == nullptr ||
        (buffer == nullptr && capacity != 0) || !range_ok(buffer, capacity) ||
        overlaps(buffer, capacity, target, sizeof *target) || overlaps(buffer, capacity, id, 16) ||
        overlaps(buffer, capacity, written, sizeof *written) ||
        overlaps(written, sizeof *written, target, sizeof *target) ||
        overlaps(written, sizeof *written, id, 16)) {
        return PELKO_BAD_ARGUMENT;
    }
    *written = 0;
    if (capacity < PELKO_ASSET_LINK_LENGTH)
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(buffer, kLinkScheme, kSchemeLength);
    const std::uint8_t* groups[] = {target->host, target->session, target->incarnation, id};
    std::uint8_t* at = buffer + kSchemeLength;
    // The scheme takes 14 characters, the four ids 32 each and the slashes between them 3, which
    // makes 145.
    for (std::size_t i = 0; i < 4; ++i) {
        if (i != 0)
            *at++ = '/';
        writeLowerHex(groups[i], 16, at);
        at += 32;
    }
    *written = PELKO_ASSET_LINK_LENGTH;
    return PELKO_OK;
}

extern "C" pelko_status pelko_asset_link_parse(const uint8_t* text, size_t length,
                                               pelko_target* target, uint8_t* id) {
    // The length is compared before the scheme, so memcmp and the loop below stay within the text.
    if (target == nullptr || id == nullptr || !range_ok(text, length) ||
        overlaps(text, length, target, sizeof *target) || overlaps(text, length, id, 16) ||
        overlaps(target, sizeof *target, id, 16) || length != PELKO_ASSET_LINK_LENGTH ||
        std::memcmp(text, kLinkScheme, kSchemeLength) != 0) {
        return PELKO_BAD_ARGUMENT;
    }
    // Read into locals, so a link refused at its last digit leaves the outputs as they were.
    std::uint8_t groups[4][16];
    const std::uint8_t* at = text + kSchemeLength;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i != 0 && *at++ != '/')
            return PELKO_BAD_ARGUMENT;
        if (!readLowerHex(at, 16, groups[i]))
            return PELKO_BAD_ARGUMENT;
        at += 32;
    }
    std::memcpy(target->host, groups[0], 16);
    std::memcpy(target->session, groups[1], 16);
    std::memcpy(target->incarnation, groups[2], 16);
    std::memcpy(id, groups[3], 16);
    return PELKO_OK;
}
