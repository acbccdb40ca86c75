/*
 * Turns a JSON description of a request into an HTTP/1.1 head addressed to a loopback port.
 * Parsing fills a Request whose strings are views and whose header list lies in the caller's
 * scratch, so the scratch has to outlive the writing. The writer then checks path, sizes, method
 * and headers while it appends the head to a bounded buffer. The reported length stays 0 until the
 * whole head fits, and output bytes count for nothing before that.
 */
#include "caller_ranges.h"
#include "common.h"
#include "json_input_internal.h"

#include <cstring>
#include <pelko/preview.h>

namespace pelko::native {
namespace {

// These bounds belong to parsing. The body bound makes the later cast to 32 bits lossless; the
// tighter limit on body size is applied in requestWrite, with a status of its own.
constexpr std::size_t kStringMax = 32768;
constexpr std::uint64_t kBodyLengthMax = 4294967295u;

// The position in this table is the method code, so kGet and kHead must match the places of their
// words. A new method also has to fit the length range tested in requestParse.
constexpr const char* kMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
constexpr std::uint8_t kGet = 0;
constexpr std::uint8_t kHead = 1;

// Headers the head writes itself, or that would carry credentials, origins, proxies, upgrades or
// a body framing of the caller's own.
constexpr const char* kRefusedNames[] = {"host",
                                         "connection",
                                         "keep-alive",
                                         "proxy-connection",
                                         "proxy-authorization",
                                         "proxy-authenticate",
                                         "transfer-encoding",
                                         "content-length",
                                         "te",
                                         "trailer",
                                         "upgrade",
                                         "expect",
                                         "accept-encoding",
                                         "cookie",
                                         "cookie2",
                                         "authorization",
                                         "origin",
                                         "referer"};
// Adding or removing a name stops the build until this count is changed as well.
static_assert(sizeof kRefusedNames / sizeof kRefusedNames[0] == 18);
// Matched at the start of a name, so "sec-" also refuses sec-fetch-site, and "forwarded" refuses
// longer names that begin with it. The words must be lowercase, because foldedStarts folds only
// the header's side.
constexpr const char* kRefusedPrefixes[] = {"sec-", "forwarded", "x-forwarded-"};

// Both fields are views of parsed strings; the struct owns no bytes.
struct Header {
    pelko_native_bytes name;
    pelko_native_bytes value;
};

// The method is stored as its index in kMethods. A request without headers has a null list and a
// count of 0.
struct Request {
    pelko_native_bytes path;
    const Header* headers;
    std::size_t header_count;
    std::uint32_t body_length;
    std::uint8_t method;
};

bool isString(const pelko_json_value* v) {
    return v->kind == PELKO_JSON_STRING && v->length <= kStringMax;
}

pelko_native_bytes bytesOf(const pelko_json_value* v) {
    return pelko_native_bytes{v->text, static_cast<std::ptrdiff_t>(v->length)};
}

// Accepts an object with exactly one "name" and one "value", both strings. The content is not
// judged here but in headerCheck, shortly before writing.
bool header(const pelko_json_value* element, Header* out) {
    if (element->kind != PELKO_JSON_OBJECT)
        return false;
    const pelko_json_value* name = nullptr;
    const pelko_json_value* value = nullptr;
    for (const pelko_json_value* m = element->child; m != nullptr; m = m->next) {
        const pelko_json_value** slot = text_equals(m->name, m->name_length, "name")    ? &name
                                        : text_equals(m->name, m->name_length, "value") ? &value
                                                                                        : nullptr;
        // A slot that is already set means a repeated member, which is refused like an unknown
        // one.
        if (slot == nullptr || *slot != nullptr || !isString(m))
            return false;
        *slot = m;
    }
    if (name == nullptr || value == nullptr)
        return false;
    *out = Header{bytesOf(name), bytesOf(value)};
    return true;
}

// JSON description to request; every refusal is PELKO_BAD_ARGUMENT.
pelko_status requestParse(Arena& arena, const std::uint8_t* json, std::size_t length,
                          Request* out) {
    const pelko_json_value* root = nullptr;
    // The short circuit matters: `root` is looked at only after the parser has reported success.
    if (json_parse_value(arena, json, length, PELKO_PREVIEW_REQUEST_MAX, &root) != 0 ||
        root->kind != PELKO_JSON_OBJECT) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_json_value* method = nullptr;
    const pelko_json_value* path = nullptr;
    const pelko_json_value* headers = nullptr;
    const pelko_json_value* body = nullptr;
    for (const pelko_json_value* m = root->child; m != nullptr; m = m->next) {
        const pelko_json_value** slot = nullptr;
        bool shape = false;
        if (text_equals(m->name, m->name_length, "method")) {
            slot = &method, shape = isString(m);
        } else if (text_equals(m->name, m->name_length, "path")) {
            slot = &path, shape = isString(m);
        } else if (text_equals(m->name, m->name_length, "headers")) {
            slot = &headers, shape = m->kind == PELKO_JSON_ARRAY;
        } else if (text_equals(m->name, m->name_length, "body_length")) {
            // A negative number would turn into a huge unsigned value in the cast. The sign test
            // refuses it by its text, and -0 along with it.
            slot = &body, shape = m->kind == PELKO_JSON_INTEGER && m->text[0] != '-' &&
                                  static_cast<std::uint64_t>(m->integer) <= kBodyLengthMax;
        }
        // One test covers three refusals: an unknown member, a repeated one and one of the wrong
        // type.
        if (slot == nullptr || *slot != nullptr || !shape)
            return PELKO_BAD_ARGUMENT;
        *slot = m;
    }
    // Method and path are required. Missing headers mean an empty list and a missing body length
    // means 0.
    if (method == nullptr || path == nullptr)
        return PELKO_BAD_ARGUMENT;
    Request request{bytesOf(path), nullptr, 0, 0, 0};
    if (body != nullptr)
        request.body_length = static_cast<std::uint32_t>(body->integer);
    std::size_t code = 0;
    while (code < sizeof kMethods / sizeof kMethods[0] &&
           !text_equals(method->text, method->length, kMethods[code])) {
        ++code;
    }
    // The shortest method has three letters and the longest seven. An index equal to the table
    // size means that no word matched.
    if (method->length < 3 || method->length > 7 || code == sizeof kMethods / sizeof kMethods[0])
        return PELKO_BAD_ARGUMENT;
    request.method = static_cast<std::uint8_t>(code);
    if (headers != nullptr) {
        // The count is limited before it is multiplied into an allocation size.
        if (headers->count > PELKO_PREVIEW_HEADERS_MAX)
            return PELKO_BAD_ARGUMENT;
        auto* list =
            static_cast<Header*>(arena.take(headers->count * sizeof(Header), alignof(Header)));
        // A null result counts as exhausted scratch only if there was something to store; for an
        // empty array the loop below does not run.
        if (list == nullptr && headers->count != 0)
            return PELKO_BAD_ARGUMENT;
        std::size_t n = 0;
        for (const pelko_json_value* e = headers->child; e != nullptr; e = e->next) {
            if (!header(e, &list[n++]))
                return PELKO_BAD_ARGUMENT;
        }
        request.headers = list;
        request.header_count = n;
    }
    *out = request;
    return PELKO_OK;
}

// Appends to a fixed buffer and remembers the first failure. After that, later writes do nothing,
// so a caller can chain several of them and test once, without a shorter piece slipping in behind
// a gap.
class HeadWriter {
  public:
    HeadWriter(std::uint8_t* data, std::size_t capacity) : data_(data), capacity_(capacity) {}

    void put(const std::uint8_t* bytes, std::size_t n) {
        // Comparing with the remaining space avoids the sum of length and `n`, which could wrap.
        // The subtraction cannot, as the length never exceeds the capacity.
        if (failed_ || n > capacity_ - length_) {
            failed_ = true;
            return;
        }
        // An empty piece may come with a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (n != 0)
            std::memcpy(data_ + length_, bytes, n);
        length_ += n;
    }
    void put(const char* text) {
        put(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    }
    void put(const pelko_native_bytes& bytes) { put(bytes.data, usize(bytes.length)); }
    void decimal(std::uint64_t value) {
        // Twenty digits hold the largest 64-bit value.
        std::uint8_t digits[20];
        std::size_t n = sizeof digits;
        do {
            // Digits are filled from the back, as the lowest comes first: 8080 yields 0, 8, 0, 8
            // and reads correctly from the front. The loop runs at least once, so 0 is written as
            // "0".
            digits[--n] = static_cast<std::uint8_t>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        put(digits + n, sizeof digits - n);
    }

    bool failed() const { return failed_; }
    std::size_t length() const { return length_; }

  private:
    std::uint8_t* data_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool failed_ = false;
};

constexpr bool tokenByte(std::uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of the set, so a zero byte has to be excluded
    // separately.
    return std::strchr("!#$%&'*+-.^_|~`", c) != nullptr && c != 0;
}

constexpr std::uint8_t lower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// Whether a name equals `word` (or, for a prefix, begins with it) with ASCII letters folded.
bool foldedStarts(const pelko_native_bytes& name, const char* word, bool prefix) {
    const std::size_t n = std::strlen(word);
    const std::size_t length = usize(name.length);
    // Comparing the lengths first keeps the loop from reading beyond the end of a short name.
    if (prefix ? length < n : length != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(name.data[i]) != static_cast<std::uint8_t>(word[i]))
            return false;
    }
    return true;
}

// Header names are case-insensitive in HTTP, so the duplicate check has to treat X-Id and x-id as
// the same name.
bool foldedEqual(const pelko_native_bytes& a, const pelko_native_bytes& b) {
    if (a.length != b.length)
        return false;
    for (std::size_t i = 0; i < usize(a.length); ++i) {
        if (lower(a.data[i]) != lower(b.data[i]))
            return false;
    }
    return true;
}

// Form is tested before policy: a name with a bad byte is PELKO_MALFORMED, while a well-formed
// name on the refused list is PELKO_BAD_ARGUMENT.
pelko_status headerCheck(const Request& request, std::size_t index) {
    const Header& h = request.headers[index];
    if (h.name.length == 0)
        return PELKO_MALFORMED;
    for (std::size_t i = 0; i < usize(h.name.length); ++i) {
        if (!tokenByte(h.name.data[i]))
            return PELKO_MALFORMED;
    }
    for (std::size_t i = 0; i < usize(h.value.length); ++i) {
        // Only printable ASCII passes, so a value cannot hold a line break and start a header line
        // of its own. A tab is refused too; an empty value is allowed.
        if (h.value.data[i] < 32 || h.value.data[i] > 126)
            return PELKO_MALFORMED;
    }
    for (const char* refused : kRefusedNames) {
        if (foldedStarts(h.name, refused, false))
            return PELKO_BAD_ARGUMENT;
    }
    for (const char* prefix : kRefusedPrefixes) {
        if (foldedStarts(h.name, prefix, true))
            return PELKO_BAD_ARGUMENT;
    }
    // Looks only at earlier headers. requestWrite calls this for each index in turn, so each pair
    // is compared once.
    for (std::size_t i = 0; i < index; ++i) {
        if (foldedEqual(request.headers[i].name, h.name))
            return PELKO_MALFORMED;
    }
    return PELKO_OK;
}

// Checks the request and writes the head in one pass. On failure the buffer may already hold part
// of a head, so its content is valid only with PELKO_OK.
pelko_status requestWrite(const Request& request, std::uint16_t port, bool ipv6, HeadWriter& out) {
    const std::size_t path_length = usize(request.path.length);
    // The path must start with a single slash, because a target that begins with two can be read
    // as naming another host.
    if (port == 0 || path_length == 0 || path_length > PELKO_PREVIEW_PATH_MAX ||
        request.path.data[0] != '/' || (path_length > 1 && request.path.data[1] == '/')) {
        return PELKO_MALFORMED;
    }
    for (std::size_t i = 0; i < path_length; ++i) {
        const std::uint8_t c = request.path.data[i];
        // A space would end the target in the request line and a control byte could end the line
        // itself. The lower bound of 33 refuses both, and bytes outside ASCII fail the upper one.
        if (c < 33 || c > 126 || c == '#' || c == '\\')
            return PELKO_MALFORMED;
    }
    if (request.header_count > PELKO_PREVIEW_HEADERS_MAX ||
        request.body_length > PELKO_PREVIEW_BODY_MAX) {
        return PELKO_OVER_LIMIT;
    }
    // A GET or HEAD with a body length is refused, not silently reduced to 0.
    if ((request.method == kGet || request.method == kHead) && request.body_length != 0)
        return PELKO_MALFORMED;
    out.put(kMethods[request.method]);
    out.put(" ");
    out.put(request.path);
    out.put(" HTTP/1.1\r\nHost: ");
    // The host is one of two fixed loopback addresses, not something the description can choose.
    // The IPv6 form needs brackets to keep its colons apart from the port.
    out.put(ipv6 ? "[::1]" : "127.0.0.1");
    out.put(":");
    out.decimal(port);
    // These lines are fixed here, and the same names are on the refused list, so a description
    // cannot add a second, contradicting one.
    out.put("\r\nConnection: close\r\nAccept-Encoding: identity\r\nContent-Length: ");
    out.decimal(request.body_length);
    out.put("\r\n");
    // Tested before the headers, so a buffer too small for the fixed part is reported ahead of a
    // bad header.
    if (out.failed())
        return PELKO_OUTPUT_TOO_SMALL;
    for (std::size_t i = 0; i < request.header_count; ++i) {
        // Each header is checked before its bytes are appended, so none that failed the check
        // reaches the output.
        if (const pelko_status status = headerCheck(request, i); status != PELKO_OK)
            return status;
        out.put(request.headers[i].name);
        out.put(": ");
        out.put(request.headers[i].value);
        out.put("\r\n");
        if (out.failed())
            return PELKO_OUTPUT_TOO_SMALL;
    }
    // The empty line ends the head; without it the receiver would go on waiting for headers.
    out.put("\r\n");
    return out.failed() ? PELKO_OUTPUT_TOO_SMALL : PELKO_OK;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Produces the head for one request; the body is not part of it, only its length. `written` is
// cleared first, so any failure after the null check leaves it at 0.
extern "C" pelko_status pelko_preview_request_head(const uint8_t* json, ptrdiff_t json_length,
                                                   uint16_t port, uint32_t ipv6, void* scratch,
                                                   size_t scratch_length, uint8_t* output,
                                                   size_t output_length, uint64_t* written) {
    if (written == nullptr)
        return PELKO_BAD_ARGUMENT;
    *written = 0;
    // The sign is tested before the conversion to an unsigned size.
    if (json_length < 0)
        return PELKO_BAD_ARGUMENT;
    if (usize(json_length) > PELKO_PREVIEW_REQUEST_MAX ||
        scratch_length > PELKO_PREVIEW_REQUEST_SCRATCH_MAX || ipv6 > 1) {
        return PELKO_OVER_LIMIT;
    }
    const CallerRange ranges[] = {{json, usize(json_length)},
                                  {scratch, scratch_length},
                                  {output, output_length},
                                  {written, sizeof *written}};
    // Scratch and output are written while the JSON views are in use, so none of the four ranges
    // may share bytes.
    if (!rangesApart(ranges, sizeof ranges / sizeof ranges[0]))
        return PELKO_BAD_ARGUMENT;
    if (pelko_json_depth_ok(json, usize(json_length)) != 0)
        return PELKO_BAD_ARGUMENT;
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    Request request{};
    if (const pelko_status status = requestParse(arena, json, usize(json_length), &request);
        status != PELKO_OK) {
        return status;
    }
    // The smaller of the caller's space and the head limit applies. A head above the limit is
    // therefore reported as PELKO_OUTPUT_TOO_SMALL even if the buffer is larger.
    HeadWriter head(output, output_length < PELKO_PREVIEW_HEAD_MAX ? output_length
                                                                   : PELKO_PREVIEW_HEAD_MAX);
    if (const pelko_status status = requestWrite(request, port, ipv6 == 1, head);
        status != PELKO_OK) {
        return status;
    }
    *written = head.length();
    return PELKO_OK;
}
