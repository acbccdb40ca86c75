/*
 * Checks the call that turns a JSON description of a preview request into the bytes of an HTTP/1.1
 * request head. A helper runs it with ample buffers and returns the status, text and written
 * count, so most tests only supply JSON and compare. The tests cover the exact output, the header
 * names that are refused, malformed or oversized parts, and the limits on buffers. On refusals the
 * written count has to be 0, and the helper seeds it with another value to make that visible.
 * Tests that need null or overlapping pointers bypass the helper.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/preview.h>
#include <string>
#include <vector>

namespace {

struct Head {
    pelko_status status = 0;
    std::string text;
    uint64_t written = 0;
};

// The scratch has the largest size accepted, so a refusal seen through this helper comes from the
// description, port, address family or output size, not from lack of working memory.
Head head(const std::string& json, uint16_t port = 3000, uint32_t ipv6 = 0,
          size_t output_size = 32768) {
    std::vector<uint8_t> scratch(262144);
    std::vector<uint8_t> output(output_size);
    Head h;
    // A value no test expects, so a call that fails to reset the count is noticed.
    h.written = 99;
    h.status = pelko_preview_request_head(
        reinterpret_cast<const uint8_t*>(json.data()), static_cast<ptrdiff_t>(json.size()), port,
        ipv6, scratch.data(), scratch.size(), output.data(), output.size(), &h.written);
    // Takes just the bytes reported as written. After a refusal the count is 0 and the text is
    // empty.
    h.text.assign(reinterpret_cast<const char*>(output.data()), h.written);
    return h;
}

// Name and value go into the JSON unescaped. A caller that wants a tab in the value passes a
// backslash and a t, which the JSON parser then turns into the tab.
std::string withHeader(const std::string& name, const std::string& value = "v") {
    return R"({"method":"GET","path":"/","headers":[{"name":")" + name + R"(","value":")" + value +
           R"("}]})";
}

// The smallest accepted description: headers and body_length may both be left out, and the head
// then says Content-Length: 0.
const std::string kGetRoot = R"({"method":"GET","path":"/"})";

// Compares whole heads byte for byte, so line order, line endings and the final blank line are all
// fixed. The five generated lines come first and the caller's headers follow in the order given.
TEST(PreviewRequestHead, WritesTheExactHead) {
    const Head v4 = head(kGetRoot);
    ASSERT_EQ(v4.status, PELKO_OK);
    EXPECT_EQ(v4.text, "GET / HTTP/1.1\r\nHost: 127.0.0.1:3000\r\nConnection: close\r\n"
                       "Accept-Encoding: identity\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(v4.written, v4.text.size());
    // With the IPv6 flag set, the Host line names the IPv6 loopback address in the brackets that
    // separate it from the port.
    const Head v6 = head(kGetRoot, 3000, 1);
    ASSERT_EQ(v6.status, PELKO_OK);
    EXPECT_EQ(v6.text, "GET / HTTP/1.1\r\nHost: [::1]:3000\r\nConnection: close\r\n"
                       "Accept-Encoding: identity\r\nContent-Length: 0\r\n\r\n");
    // The keys are out of their usual order, both at the top and inside a header, and the output
    // must not depend on that. Header names keep their case, and the port is the highest that 16
    // bits hold.
    const Head post = head(R"({"body_length":12,"method":"POST","path":"/api?q=1",)"
                           R"("headers":[{"value":"text/plain","name":"Content-Type"},)"
                           R"({"name":"X-Forwarded","value":"a b"}]})",
                           65535);
    ASSERT_EQ(post.status, PELKO_OK);
    EXPECT_EQ(post.text, "POST /api?q=1 HTTP/1.1\r\nHost: 127.0.0.1:65535\r\nConnection: close\r\n"
                         "Accept-Encoding: identity\r\nContent-Length: 12\r\n"
                         "Content-Type: text/plain\r\nX-Forwarded: a b\r\n\r\n");
}

// These headers would let a page contradict the generated lines, change the connection handling,
// or carry credentials and origin data. HTTP header names ignore case, so refusing one spelling is
// not enough.
TEST(PreviewRequestHead, RefusesForbiddenHeaderNamesInAnyCase) {
    const char* names[] = {"host",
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
    for (const char* name : names) {
        std::string upper = name;
        // The cast to unsigned char matters because toupper is undefined for negative values other
        // than EOF, and char may be signed.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string mixed = name;
        mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
        // Tries three spellings of each name, for example te, TE and Te.
        for (const std::string& n : {std::string(name), upper, mixed})
            EXPECT_EQ(head(withHeader(n)).status, PELKO_BAD_ARGUMENT) << n;
    }
    // These are matched by their beginning. "sec-" and "x-forwarded-" are refused even with
    // nothing after the hyphen.
    for (const char* name : {"sec-", "Sec-Fetch-Mode", "SEC-CH-UA", "forwarded", "Forwarded-For",
                             "x-forwarded-", "X-Forwarded-For", "x-FORWARDED-host"}) {
        EXPECT_EQ(head(withHeader(name)).status, PELKO_BAD_ARGUMENT) << name;
    }
    // Near misses that have to pass: "sec", "forwarde" and "x-forwarded" stop one character short
    // of a refused beginning, while "cookies" and "hosts" merely start with a name that is refused
    // as a whole.
    for (const char* name : {"x-forwarded", "sec", "forwarde", "cookies", "x-te", "hosts"})
        EXPECT_EQ(head(withHeader(name)).status, PELKO_OK) << name;
}

// The status tells the kinds of fault apart. A description with the wrong shape, such as broken
// JSON, a missing, repeated or unknown key, a wrong type or an unknown method, is a bad argument.
// One with the right shape but a port, path, header or body that can't go into a request is
// malformed.
TEST(PreviewRequestHead, RefusesMalformedParts) {
    struct Row {
        const char* name;
        std::string json;
        uint16_t port;
        pelko_status status;
    };
    // The slash and 8,191 letters make the longest path accepted; one of the rows adds a single
    // letter to cross the limit.
    const std::string path_8192 = "/" + std::string(8191, 'a');
    // The path is inserted as raw JSON. In the backslash row the parser receives two backslashes
    // and decodes them to one, so the refusal is for the path and not for a bad escape.
    const auto get = [](const std::string& path) {
        return R"({"method":"GET","path":")" + path + R"("})";
    };
    // The body length has two upper bounds. 4194304 (4 × 1024 × 1024) is accepted and 4194305 is
    // over the limit, as is 4294967295, the largest 32-bit value. 4294967296 no longer fits and
    // becomes a bad argument. Only plain digits count as a length, so 1.0 and -0 are refused
    // although their values are whole.
    const Row rows[] = {
        {"port 0", kGetRoot, 0, PELKO_MALFORMED},
        {"path of 8,192 bytes", get(path_8192), 3000, PELKO_OK},
        {"path of 8,193 bytes", get(path_8192 + "a"), 3000, PELKO_MALFORMED},
        {"empty path", get(""), 3000, PELKO_MALFORMED},
        {"two leading slashes", get("//host/x"), 3000, PELKO_MALFORMED},
        {"fragment", get("/a#b"), 3000, PELKO_MALFORMED},
        {"space", get("/a b"), 3000, PELKO_MALFORMED},
        {"backslash", get("/a\\\\b"), 3000, PELKO_MALFORMED},
        {"no leading slash", get("a/b"), 3000, PELKO_MALFORMED},
        {"control byte", get("/a\\u0001"), 3000, PELKO_MALFORMED},
        {"non-ASCII", get("/\xc3\xa9"), 3000, PELKO_MALFORMED},
        {"names differing in case",
         R"({"method":"GET","path":"/","headers":[)"
         R"({"name":"X-A","value":"1"},{"name":"x-a","value":"2"}]})",
         3000, PELKO_MALFORMED},
        {"tab in a value", withHeader("X-A", "a\\tb"), 3000, PELKO_MALFORMED},
        {"byte 127 in a value", withHeader("X-A", "a\x7f"), 3000, PELKO_MALFORMED},
        {"empty name", withHeader(""), 3000, PELKO_MALFORMED},
        {"colon in a name", withHeader("X:A"), 3000, PELKO_MALFORMED},
        {"space in a name", withHeader("X A"), 3000, PELKO_MALFORMED},
        {"every token symbol", withHeader("!#$%&'*+-.^_|~`aZ9"), 3000, PELKO_OK},
        {"POST with 4 MiB", R"({"method":"POST","path":"/","body_length":4194304})", 3000,
         PELKO_OK},
        {"POST with 4 MiB and a byte", R"({"method":"POST","path":"/","body_length":4194305})",
         3000, PELKO_OVER_LIMIT},
        {"GET with a body", R"({"method":"GET","path":"/","body_length":1})", 3000,
         PELKO_MALFORMED},
        {"HEAD with a body", R"({"method":"HEAD","path":"/","body_length":1})", 3000,
         PELKO_MALFORMED},
        {"GET with body 0", R"({"method":"GET","path":"/","body_length":0})", 3000, PELKO_OK},
        {"lower-case method", R"({"method":"get","path":"/"})", 3000, PELKO_BAD_ARGUMENT},
        {"unknown method", R"({"method":"TRACE","path":"/"})", 3000, PELKO_BAD_ARGUMENT},
        {"every method", R"({"method":"OPTIONS","path":"/"})", 3000, PELKO_OK},
        {"missing path", R"({"method":"GET"})", 3000, PELKO_BAD_ARGUMENT},
        {"missing method", R"({"path":"/"})", 3000, PELKO_BAD_ARGUMENT},
        {"repeated key", R"({"method":"GET","path":"/","path":"/"})", 3000, PELKO_BAD_ARGUMENT},
        {"unknown key", R"({"method":"GET","path":"/","query":"x"})", 3000, PELKO_BAD_ARGUMENT},
        {"body length as text", R"({"method":"POST","path":"/","body_length":"1"})", 3000,
         PELKO_BAD_ARGUMENT},
        {"body length with a fraction", R"({"method":"POST","path":"/","body_length":1.0})", 3000,
         PELKO_BAD_ARGUMENT},
        {"body length negative zero", R"({"method":"POST","path":"/","body_length":-0})", 3000,
         PELKO_BAD_ARGUMENT},
        {"body length past 32 bits", R"({"method":"POST","path":"/","body_length":4294967296})",
         3000, PELKO_BAD_ARGUMENT},
        {"body length of 32 bits", R"({"method":"POST","path":"/","body_length":4294967295})", 3000,
         PELKO_OVER_LIMIT},
        {"header without value", R"({"method":"GET","path":"/","headers":[{"name":"a"}]})", 3000,
         PELKO_BAD_ARGUMENT},
        {"header with another key",
         R"({"method":"GET","path":"/","headers":[{"name":"a","value":"b","x":"c"}]})", 3000,
         PELKO_BAD_ARGUMENT},
        {"header value a number",
         R"({"method":"GET","path":"/","headers":[{"name":"a","value":1}]})", 3000,
         PELKO_BAD_ARGUMENT},
        {"not an object", R"(["GET","/"])", 3000, PELKO_BAD_ARGUMENT},
        {"not JSON", R"({"method":"GET",)", 3000, PELKO_BAD_ARGUMENT},
        {"empty text", "", 3000, PELKO_BAD_ARGUMENT},
        {"too deep", "{\"a\":" + std::string(33, '[') + std::string(33, ']') + "}", 3000,
         PELKO_BAD_ARGUMENT},
        {"closing first", "]", 3000, PELKO_BAD_ARGUMENT},
        {"string over 32,768 bytes", withHeader("X-A", std::string(32769, 'a')), 3000,
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Head h = head(row.json, row.port);
        EXPECT_EQ(h.status, row.status);
        // A refusal must leave no usable length behind, or a caller that missed the status could
        // send a partial head.
        if (row.status != PELKO_OK) {
            EXPECT_EQ(h.written, 0u);
        }
    }
}

TEST(PreviewRequestHead, CountsHeadersAndBoundsTheOutput) {
    std::string headers;
    // Produces 129 headers, X-0 to X-128, with a comma before each one but the first. The names
    // differ, since repeated names would be refused for another reason.
    for (int i = 0; i < 129; ++i)
        headers += std::string(i == 0 ? "" : ",") + R"({"name":"X-)" + std::to_string(i) +
                   R"(","value":"v"})";
    const std::string many = R"({"method":"GET","path":"/","headers":[)" + headers + "]}";
    EXPECT_EQ(head(many).status, PELKO_BAD_ARGUMENT);
    // Cutting at the last comma that precedes a brace drops X-128 and leaves 128 headers, the most
    // accepted.
    const std::string at_limit =
        R"({"method":"GET","path":"/","headers":[)" + headers.substr(0, headers.rfind(",{")) + "]}";
    EXPECT_EQ(head(at_limit).status, PELKO_OK);

    const Head full = head(kGetRoot);
    // The size comes from a successful run, so the test stays right if the fixed lines change. One
    // byte less is refused outright instead of being cut short, and the exact size is enough.
    const Head short_by_one = head(kGetRoot, 3000, 0, full.text.size() - 1);
    EXPECT_EQ(short_by_one.status, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(short_by_one.written, 0u);
    EXPECT_EQ(head(kGetRoot, 3000, 0, full.text.size()).status, PELKO_OK);
    // A head longer than 32,768 bytes never fits, whatever the output.
    const std::string big = withHeader("X-A", std::string(32700, 'a'));
    EXPECT_EQ(head(big, 3000, 0, 65536).status, PELKO_OUTPUT_TOO_SMALL);
}

// Calls the interface directly with one bad argument at a time, in buffers that are otherwise
// large enough.
TEST(PreviewRequestHead, ChecksItsArguments) {
    std::vector<uint8_t> buffer(1024);
    uint64_t written = 5;
    const auto* json = reinterpret_cast<const uint8_t*>(kGetRoot.data());
    const auto length = static_cast<ptrdiff_t>(kGetRoot.size());
    std::vector<uint8_t> scratch(4096), output(512);
    EXPECT_EQ(pelko_preview_request_head(json, length, 3000, 0, scratch.data(), scratch.size(),
                                         output.data(), output.size(), nullptr),
              PELKO_BAD_ARGUMENT);
    // The address family must be 0 or 1, and a higher value counts as over the limit here, not as
    // a bad argument.
    EXPECT_EQ(pelko_preview_request_head(json, length, 3000, 2, scratch.data(), scratch.size(),
                                         output.data(), output.size(), &written),
              PELKO_OVER_LIMIT);
    // The count started at 5, so even this early refusal has reset it.
    EXPECT_EQ(written, 0u);
    // The stated length is far beyond the real text. The call has to refuse it from the number
    // alone, because reading that many bytes would run past the string.
    EXPECT_EQ(pelko_preview_request_head(json, 65537, 3000, 0, scratch.data(), scratch.size(),
                                         output.data(), output.size(), &written),
              PELKO_OVER_LIMIT);
    // One byte more than the largest scratch accepted. Too much working memory is refused just as
    // too long a text is.
    std::vector<uint8_t> large(262145);
    EXPECT_EQ(pelko_preview_request_head(json, length, 3000, 0, large.data(), large.size(),
                                         output.data(), output.size(), &written),
              PELKO_OVER_LIMIT);
    EXPECT_EQ(pelko_preview_request_head(nullptr, 3, 3000, 0, scratch.data(), scratch.size(),
                                         output.data(), output.size(), &written),
              PELKO_BAD_ARGUMENT);
    // Output over the scratch.
    EXPECT_EQ(pelko_preview_request_head(json, length, 3000, 0, buffer.data(), buffer.size(),
                                         buffer.data() + 512, 256, &written),
              PELKO_BAD_ARGUMENT);
    // The written word inside the output.
    EXPECT_EQ(pelko_preview_request_head(json, length, 3000, 0, scratch.data(), scratch.size(),
                                         buffer.data(), buffer.size(),
                                         reinterpret_cast<uint64_t*>(buffer.data() + 8)),
              PELKO_BAD_ARGUMENT);
    // A scratch too small for the value tree refuses the description.
    EXPECT_EQ(pelko_preview_request_head(json, length, 3000, 0, scratch.data(), 16, output.data(),
                                         output.size(), &written),
              PELKO_BAD_ARGUMENT);
}

} // namespace
