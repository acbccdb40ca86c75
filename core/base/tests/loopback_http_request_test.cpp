// The loopback servers' request reading, whole and byte by byte.
#include "core/base/testing/loopback_http_request.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using test_support::LoopbackHTTPRequestReader;
using State = LoopbackHTTPRequestReader::State;

// The result must not depend on how the bytes are split, so one input is fed whole, byte by byte
// and in sevens, and the same checks follow each time.
TEST(LoopbackHTTPRequestReader, ReadsARequestHoweverItsBytesArrive) {
    const std::string bytes = "POST /v2/r/ab/send?hold=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "content-length: 5\r\nAuthorization:  Pelko-Mailbox abc \r\n\r\n"
                              "hello"
                              "GET /next HTTP/1.1\r\n\r\n";
    for (std::size_t step : {bytes.size(), std::size_t{1}, std::size_t{7}}) {
        LoopbackHTTPRequestReader reader;
        // The loop ends once the state leaves reading, so a finished reader gets no further chunk.
        // substr shortens the last chunk by itself when fewer than step bytes remain.
        for (std::size_t at = 0; at < bytes.size() && reader.state() == State::reading; at += step)
            reader.take(asBytes(std::string_view(bytes).substr(at, step)));
        ASSERT_EQ(reader.state(), State::complete) << step;
        const auto& request = reader.request();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v2/r/ab/send?hold=0");
        EXPECT_EQ(request.minorVersion, 1);
        // The blanks around the value, two before and one after, are not part of it.
        EXPECT_EQ(request.header("Authorization"), "Pelko-Mailbox abc");
        // Header names match in any letter case: this one was sent as content-length.
        EXPECT_EQ(request.header("CONTENT-LENGTH"), "5");
        EXPECT_EQ(request.header("Cookie"), std::nullopt);
        EXPECT_EQ(toString(request.body), "hello");
        // The next request's bytes are left for someone else.
        EXPECT_EQ(reader.taken(), bytes.find("GET /next"));
    }
}

TEST(LoopbackHTTPRequestReader, RefusesWhatItDoesNotRead) {
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty request line", "\r\n\r\n"},
        {"lower-case version", "GET / http/1.1\r\n\r\n"},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n"},
        {"target with a byte above ASCII", "GET /\xc3\xa9 HTTP/1.1\r\n\r\n"},
        {"method not a token", "G(T / HTTP/1.1\r\n\r\n"},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx"},
        {"body past 8 MiB", "POST / HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n"},
        {"folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n"},
        {"delete byte", "GET / HTTP/1.1\r\nX: \x7f\r\n\r\n"},
    };
    // Each row goes in with a single take, which must already answer bad. The 8 MiB row sends no
    // body at all: its declared 8388609 is one more than 8 * 1024 * 1024, so the length alone is
    // refused.
    for (const auto& row : rows) {
        LoopbackHTTPRequestReader reader;
        EXPECT_EQ(reader.take(asBytes(row.bytes)), State::bad) << row.name;
        EXPECT_FALSE(reader.error().empty()) << row.name;
    }
    // A head that never ends is refused at its limit, not kept growing.
    LoopbackHTTPRequestReader endless;
    // One line is 3 + 1000 + 2 = 1005 bytes, and no blank line ever follows to end the head.
    const std::string line = "X: " + std::string(1000, 'a') + "\r\n";
    endless.take(asBytes("GET / HTTP/1.1\r\n"));
    // The count of 100 bounds the test if the limit fails: about 100 KB is offered at most, so the
    // head limit has to lie below that for the state to turn bad.
    for (int i = 0; i < 100 && endless.state() == State::reading; ++i)
        endless.take(asBytes(line));
    EXPECT_EQ(endless.state(), State::bad);
    // The reader may go one byte past the limit to notice it, but does not count the rest of the
    // chunk as taken.
    EXPECT_LE(endless.taken(), LoopbackHTTPRequestReader::kMaxHeadBytes + 1);
}

} // namespace
} // namespace pelko
