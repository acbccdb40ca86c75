// The loopback server of the tests holds up no client for another: a request sent by halves
// keeps only its own connection waiting, until its deadline, and a bad request gets 400.
#include "core/http/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::LoopbackHTTPServer;

// A client of raw bytes whose reads give up after 30 s, so that a server that never answers
// fails the test instead of holding it.
class RawClient {
  public:
    // Connects at once but does not throw on failure: the result is kept for connected(), so a
    // test can assert it. The read limit is set before the connection is made and so covers each
    // later recv.
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        // The kernel may take only part of the bytes, so the loop goes on from `at`. A server may
        // close before it has read the whole request; MSG_NOSIGNAL turns that into an error return
        // instead of a SIGPIPE that would end the test process, and the answer can still be looked
        // for.
        for (std::size_t at = 0; at < bytes.size();) {
            const auto n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Everything until the server closes (or the read limit passes: then `closed` is false).
    std::string readToEnd(bool* closed = nullptr) {
        std::string out;
        char chunk[4096];
        for (;;) {
            const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                // recv gives 0 for an orderly close. A reset also counts as closed, since a server
                // that closes with unread bytes can cause one. A read that ran into the time limit
                // leaves another errno, and so false.
                if (closed)
                    *closed = n == 0 || errno == ECONNRESET;
                return out;
            }
            out.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Without a line break, find gives npos and the whole text is returned, so an empty answer gives
// an empty status line.
std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

const std::string kGood = "GET /fine HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(LoopbackHTTPServer, AHalfSentRequestHoldsUpNoOtherClient) {
    LoopbackHTTPServer server;
    server.setStatus(200);
    server.setBody("served");
    RawClient stalled(server.port());
    ASSERT_TRUE(stalled.connected());
    // Announces ten body bytes and sends three, so this request stays incomplete while the clients
    // below are served.
    stalled.send("POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc");
    for (int i = 0; i < 3; ++i) {
        RawClient next(server.port());
        next.send(kGood);
        // readToEnd returns when the connection closes, so these tests rely on the server closing
        // after its answer.
        const std::string answer = next.readToEnd();
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << i;
        EXPECT_NE(answer.find("served"), std::string::npos) << i;
    }
    // The handler's connections are not held up either.
    server.setHandler([](const LoopbackHTTPServer::Request&) {
        LoopbackHTTPServer::Answer answer;
        answer.body = "handled";
        return answer;
    });
    RawClient handled(server.port());
    handled.send(kGood);
    EXPECT_NE(handled.readToEnd().find("handled"), std::string::npos);
    // Three clients in the loop and one for the handler make four; the stalled request never
    // became complete and is not counted.
    EXPECT_EQ(server.count(), 4u);
}

TEST(LoopbackHTTPServer, ARequestNotCompleteByItsDeadlineIsClosedUnanswered) {
    LoopbackHTTPServer server;
    server.setRequestDeadline(std::chrono::milliseconds(200));
    RawClient stalled(server.port());
    // The blank line that would end the head is left out, so the server goes on waiting for more.
    stalled.send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    bool closed = false;
    // An empty text alone would also come from the client's own 30 s limit; `closed` shows that it
    // was the server that ended the connection.
    EXPECT_EQ(stalled.readToEnd(&closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(server.count(), 0u);
    RawClient next(server.port());
    next.send(kGood);
    EXPECT_EQ(statusLine(next.readToEnd()), "HTTP/1.1 204 No Content");
}

TEST(LoopbackHTTPServer, BadRequestsGet400AndEndOnlyTheirConnection) {
    LoopbackHTTPServer server;
    server.setStatus(200);
    // Each row breaks one rule of the request's form. The length past the limit is 2^70, which no
    // 64-bit integer holds, and the 70,000 bytes of the last row exceed 64 KiB, which is 65,536.
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"garbage", "\x01\xff\xfe garbage\r\n\r\n"},
        {"no version", "GET /\r\n\r\n"},
        {"another version", "GET / HTTP/2.0\r\n\r\n"},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n"},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"length past the limit",
         "POST / HTTP/1.1\r\nContent-Length: 1180591620717411303424\r\n\r\n"},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"header without a name", "GET / HTTP/1.1\r\n: x\r\n\r\n"},
        {"control byte in a value", "GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n"},
        {"bare line feed", "GET / HTTP/1.1\nHost: x\r\n\r\n"},
        {"head past 64 KiB", "GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a') + "\r\n\r\n"},
    };
    for (const auto& row : rows) {
        RawClient bad(server.port());
        bad.send(row.bytes);
        EXPECT_EQ(statusLine(bad.readToEnd()), "HTTP/1.1 400 Bad Request") << row.name;
        RawClient next(server.port());
        next.send(kGood);
        EXPECT_EQ(statusLine(next.readToEnd()), "HTTP/1.1 200 OK") << row.name;
    }
    // Each row adds one good request, so the count equals the number of rows only if the refused
    // ones are left out of it.
    EXPECT_EQ(server.count(), std::size(rows));
}

TEST(LoopbackHTTPServer, AHandlerThatThrowsAnswers500) {
    LoopbackHTTPServer server;
    // The return type is written out because the body only throws, and it would otherwise be
    // deduced as void.
    server.setHandler([](const LoopbackHTTPServer::Request&) -> LoopbackHTTPServer::Answer {
        throw std::runtime_error("the handler gave up");
    });
    RawClient client(server.port());
    client.send(kGood);
    const std::string answer = client.readToEnd();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 500 Internal Server Error");
    EXPECT_NE(answer.find("the handler gave up"), std::string::npos);
}

} // namespace
} // namespace pelko
