// The hello request and the check of the host's reply.
#include "common.h"
#include "json_input_internal.h"
#include "json_writer.h"

#include <pelko/hello.h>

namespace {

using pelko::native::overlaps;
using pelko::native::range_ok;
using pelko::native::usize;

// Room for the fixed members and the longest id: 64 bytes, even at six output bytes each when
// escaped, take 384.
constexpr std::size_t kHelloBuffer = 2048;
constexpr std::size_t kMaxId = 64;

// Writes one member whose value holds an inclusive range, so it must be called while an object is
// open in the writer.
void versionRange(pelko::native::JsonWriter& w, const char* key, unsigned min, unsigned max) {
    w.key(key);
    w.beginObject();
    w.key("min");
    w.unsignedInteger(min);
    w.key("max");
    w.unsignedInteger(max);
    w.endObject();
}

} // namespace

extern "C" pelko_status pelko_compat_hello(const uint8_t* id, ptrdiff_t id_length, uint8_t* out,
                                           ptrdiff_t capacity, ptrdiff_t* out_length) {
    // The signed lengths are converted only after range_ok has accepted them. The request is built
    // in a local buffer, so on failure neither `out` nor `out_length` is changed.
    if (out_length == nullptr || !range_ok(id, id_length) || !range_ok(out, capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    auto n = usize(id_length);
    auto cap = usize(capacity);
    if (n < 1 || n > kMaxId || !pelko::native::utf8_valid(id, n) || overlaps(id, n, out, cap) ||
        overlaps(id, n, out_length, sizeof *out_length) ||
        overlaps(out, cap, out_length, sizeof *out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::uint8_t buffer[kHelloBuffer];
    pelko::native::JsonWriter w{buffer, sizeof buffer};
    w.beginObject();
    w.key("id");
    w.string(id, n);
    w.key("op");
    w.string("hello");
    w.key("compatibility");
    w.beginObject();
    // These ranges must agree with what judge accepts in the reply: protocol 1, and terminal
    // frames 4 or 5.
    versionRange(w, "protocol", 1, 1);
    versionRange(w, "terminal_frames", 4, 5);
    w.key("required");
    w.beginArray();
    w.endArray();
    w.endObject();
    w.endObject();
    // The writer's own failure is tested first, so that the length of an incomplete request is not
    // relied on.
    if (w.failed() || cap < w.length())
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(out, buffer, w.length());
    *out_length = static_cast<ptrdiff_t>(w.length());
    return PELKO_OK;
}

namespace {

enum class Verdict { pass, unsupported, malformed };

// The kind is tested as well as the number, so the string "1" does not count as 1, and an absent
// member gives false.
bool is_integer(const pelko_json_value* v, std::int64_t value) {
    return v != nullptr && v->kind == PELKO_JSON_INTEGER && v->integer == value;
}

// The first failing check decides. A root that is no object passes, and so does a reply without
// "negotiated", provided its "protocol" is absent, null or 1.
Verdict judge(const pelko_json_value* root) {
    using pelko::native::json_member;
    if (root->kind != PELKO_JSON_OBJECT)
        return Verdict::pass;
    const pelko_json_value* protocol = json_member(root, "protocol");
    if (protocol != nullptr && protocol->kind != PELKO_JSON_NULL && !is_integer(protocol, 1)) {
        return Verdict::unsupported;
    }
    const pelko_json_value* negotiated = json_member(root, "negotiated");
    if (negotiated == nullptr || negotiated->kind == PELKO_JSON_NULL)
        return Verdict::pass;
    if (negotiated->kind != PELKO_JSON_OBJECT)
        return Verdict::malformed;

    // Absence and disagreement differ: no "protocol" here is malformed, while 2, or even the
    // string "1", is unsupported.
    const pelko_json_value* version = json_member(negotiated, "protocol");
    if (version == nullptr)
        return Verdict::malformed;
    if (!is_integer(version, 1))
        return Verdict::unsupported;

    const pelko_json_value* encoding = json_member(negotiated, "encoding");
    if (encoding == nullptr || encoding->kind != PELKO_JSON_STRING)
        return Verdict::malformed;
    if (!pelko::native::text_equals(encoding->text, encoding->length,
                                    "json_control_binary_terminal")) {
        return Verdict::unsupported;
    }

    // Both members are looked up before either is judged, so terminal version 6 without an
    // envelope version is malformed, not unsupported.
    const pelko_json_value* terminal = json_member(negotiated, "terminal_frame_version");
    const pelko_json_value* envelope = json_member(negotiated, "envelope_version");
    if (terminal == nullptr || envelope == nullptr)
        return Verdict::malformed;
    if ((!is_integer(terminal, 4) && !is_integer(terminal, 5)) || !is_integer(envelope, 1)) {
        return Verdict::unsupported;
    }

    // A limit outside 1 to 2097152 is a malformed reply, not a version mismatch.
    const pelko_json_value* max_request = json_member(negotiated, "max_request_bytes");
    if (max_request == nullptr || max_request->kind != PELKO_JSON_INTEGER ||
        max_request->integer < 1 || max_request->integer > 2097152) {
        return Verdict::malformed;
    }
    return Verdict::pass;
}

} // namespace

extern "C" pelko_status pelko_compat_reply_check(const uint8_t* reply, ptrdiff_t reply_length,
                                                 uint8_t* arena, ptrdiff_t arena_capacity) {
    if (!range_ok(reply, reply_length) || !range_ok(arena, arena_capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    // An overlong reply is a bad argument, decided before parsing. The arena must be apart from
    // the reply because the parser fills one while reading the other.
    auto n = usize(reply_length);
    auto cap = usize(arena_capacity);
    if (n > PELKO_COMPAT_REPLY_MAX || overlaps(reply, n, arena, cap))
        return PELKO_BAD_ARGUMENT;
    pelko::native::Arena region{arena, cap};
    const pelko_json_value* root = nullptr;
    // Every parse error ends as malformed here, an arena that is too small included, so a caller
    // cannot tell the two apart.
    if (pelko::native::json_parse_value(region, reply, n, PELKO_COMPAT_REPLY_MAX, &root) != 0 ||
        root == nullptr) {
        return PELKO_MALFORMED;
    }
    switch (judge(root)) {
    case Verdict::pass:
        return PELKO_OK;
    case Verdict::unsupported:
        return PELKO_UNSUPPORTED_VERSION;
    case Verdict::malformed:
        break;
    }
    return PELKO_MALFORMED;
}
