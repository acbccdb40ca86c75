// The hello request and the check of the host's reply.
#include "common.h"
#include "json_input_internal.h"

#include <pelko/hello.h>

namespace {

using pelko::native::overlaps;
using pelko::native::range_ok;
using pelko::native::usize;
using pelko::native::writeLowerHex;

constexpr std::size_t kHelloBuffer = 2048;
constexpr std::size_t kMaxId = 64;

// A bounded writer: once full it stays failed, so one check at the end is enough.
struct Writer {
    std::uint8_t* data;
    std::size_t capacity;
    std::size_t length = 0;
    bool failed = false;

    void put(std::uint8_t c) {
        if (length == capacity) {
            failed = true;
            return;
        }
        data[length++] = c;
    }
    void raw(const char* text) {
        while (*text != 0)
            put(static_cast<std::uint8_t>(*text++));
    }
    void string(const std::uint8_t* s, std::size_t n) {
        put('"');
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t c = s[i];
            switch (c) {
            case '"':
                raw("\\\"");
                break;
            case '\\':
                raw("\\\\");
                break;
            case '\b':
                raw("\\b");
                break;
            case '\f':
                raw("\\f");
                break;
            case '\n':
                raw("\\n");
                break;
            case '\r':
                raw("\\r");
                break;
            case '\t':
                raw("\\t");
                break;
            default:
                if (c < 0x20) {
                    raw("\\u00");
                    std::uint8_t digits[2];
                    writeLowerHex(&c, 1, digits);
                    put(digits[0]);
                    put(digits[1]);
                } else {
                    put(c);
                }
            }
        }
        put('"');
    }
    void range(const char* key, unsigned min, unsigned max) {
        string(reinterpret_cast<const std::uint8_t*>(key), std::strlen(key));
        raw(":{\"min\":");
        put(static_cast<std::uint8_t>('0' + min));
        raw(",\"max\":");
        put(static_cast<std::uint8_t>('0' + max));
        put('}');
    }
};

} // namespace

extern "C" pelko_status pelko_compat_hello(const uint8_t* id, ptrdiff_t id_length, uint8_t* out,
                                           ptrdiff_t capacity, ptrdiff_t* out_length) {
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
    Writer w{buffer, sizeof buffer};
    w.raw("{\"id\":");
    w.string(id, n);
    w.raw(",\"op\":\"hello\",\"compatibility\":{");
    w.range("protocol", 1, 1);
    w.put(',');
    w.range("terminal_frames", 4, 5);
    w.raw(",\"required\":[]}}");
    if (w.failed || cap < w.length)
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(out, buffer, w.length);
    *out_length = static_cast<ptrdiff_t>(w.length);
    return PELKO_OK;
}

namespace {

enum class Verdict { pass, unsupported, malformed };

bool is_integer(const pelko_json_value* v, std::int64_t value) {
    return v != nullptr && v->kind == PELKO_JSON_INTEGER && v->integer == value;
}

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

    const pelko_json_value* terminal = json_member(negotiated, "terminal_frame_version");
    const pelko_json_value* envelope = json_member(negotiated, "envelope_version");
    if (terminal == nullptr || envelope == nullptr)
        return Verdict::malformed;
    if ((!is_integer(terminal, 4) && !is_integer(terminal, 5)) || !is_integer(envelope, 1)) {
        return Verdict::unsupported;
    }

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
    auto n = usize(reply_length);
    auto cap = usize(arena_capacity);
    if (n > PELKO_COMPAT_REPLY_MAX || overlaps(reply, n, arena, cap))
        return PELKO_BAD_ARGUMENT;
    pelko::native::Arena region{arena, cap};
    const pelko_json_value* root = nullptr;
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
