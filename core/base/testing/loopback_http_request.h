#pragma once

// The reading of one HTTP/1.x request as its bytes arrive, for the loopback servers of tests: a
// request line, header lines and a body of the length its Content-Length gives. Anything else
// (a head over 64 KiB, a body over 8 MiB, a chunked or otherwise transfer-coded body, a control
// byte where none belongs, lines ended by a bare line feed) is a bad request, which the server
// answers with 400 before it closes that one connection. Plain code without sockets, so that it
// is fuzzed. Header-only.
//
//   LoopbackHTTPRequestReader reader;
//   while (reader.state() == LoopbackHTTPRequestReader::State::reading)
//       reader.take(nextBytesFromTheSocket());
//   if (reader.state() == LoopbackHTTPRequestReader::State::complete) use(reader.request());

#include "core/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::test_support {

struct LoopbackHTTPRequest {
    std::string method;
    std::string target;
    // 0 for HTTP/1.0, 1 for HTTP/1.1.
    int minorVersion = 1;
    // In the order they came, names as written, values without surrounding blanks.
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;

    // The first value of the header of this name (compared without regard to ASCII case).
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (sameName(key, name))
                return value;
        }
        return std::nullopt;
    }

    static bool sameName(std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
            if (fold(a[i]) != fold(b[i]))
                return false;
        }
        return true;
    }
};

class LoopbackHTTPRequestReader {
  public:
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxHeaders = 100;

    enum class State { reading, complete, bad };

    // Takes the next bytes that arrived and answers the state they leave. Bytes past the end of
    // the request are not taken (`taken()` counts those that were); once complete or bad the
    // reader takes nothing more.
    State take(ByteView bytes) {
        std::size_t at = 0;
        while (at < bytes.size() && state_ == State::reading) {
            if (!inBody_) {
                const std::uint8_t c = bytes[at++];
                ++taken_;
                if (head_.size() >= kMaxHeadBytes)
                    return fail("the request head is too long");
                head_.push_back(static_cast<char>(c));
                if (head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0)
                    readHead();
                continue;
            }
            const std::size_t want = bodyLength_ - request_.body.size();
            const std::size_t n = std::min(want, bytes.size() - at);
            request_.body.insert(request_.body.end(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            taken_ += n;
            if (request_.body.size() == bodyLength_)
                state_ = State::complete;
        }
        return state_;
    }

    State state() const { return state_; }
    std::size_t taken() const { return taken_; }
    // Why the request was refused; empty unless the state is bad.
    const std::string& error() const { return error_; }
    // The request once complete.
    const LoopbackHTTPRequest& request() const { return request_; }
    LoopbackHTTPRequest takeRequest() { return std::move(request_); }

  private:
    static bool isTokenChar(char c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    }
    static bool isToken(std::string_view text) {
        if (text.empty())
            return false;
        for (char c : text) {
            if (!isTokenChar(c))
                return false;
        }
        return true;
    }
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    // Visible ASCII, blanks and bytes above ASCII; no other control byte.
    static bool isFieldText(std::string_view text) {
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 && c != '\t')
                return false;
            if (u == 0x7f)
                return false;
        }
        return true;
    }

    State fail(const char* why) {
        error_ = why;
        state_ = State::bad;
        return state_;
    }

    // The head is complete: its lines are read; a body follows when one is announced.
    void readHead() {
        std::vector<std::string_view> lines;
        std::string_view head(head_);
        head.remove_suffix(4);
        for (std::size_t from = 0;;) {
            const std::size_t end = head.find("\r\n", from);
            lines.push_back(
                head.substr(from, end == std::string_view::npos ? head.npos : end - from));
            if (end == std::string_view::npos)
                break;
            from = end + 2;
        }
        for (std::string_view line : lines) {
            if (line.find('\r') != line.npos || line.find('\n') != line.npos) {
                fail("a line of the request head ends without a carriage return");
                return;
            }
        }
        if (!readRequestLine(lines.front()))
            return;
        if (lines.size() - 1 > kMaxHeaders) {
            fail("the request has too many header lines");
            return;
        }
        std::optional<std::size_t> length;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            const std::size_t colon = line.find(':');
            if (colon == line.npos || !isToken(line.substr(0, colon))) {
                fail("a header line has no name");
                return;
            }
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && isBlank(value.front()))
                value.remove_prefix(1);
            while (!value.empty() && isBlank(value.back()))
                value.remove_suffix(1);
            if (!isFieldText(value)) {
                fail("a header value holds a control byte");
                return;
            }
            const std::string_view name = line.substr(0, colon);
            if (LoopbackHTTPRequest::sameName(name, "Transfer-Encoding")) {
                fail("a transfer-coded body is not read here");
                return;
            }
            if (LoopbackHTTPRequest::sameName(name, "Content-Length")) {
                const auto announced = readLength(value);
                if (!announced || (length && *length != *announced)) {
                    fail("the body's length is not one decimal number");
                    return;
                }
                if (*announced > kMaxBodyBytes) {
                    fail("the body is too long");
                    return;
                }
                length = announced;
            }
            request_.headers.emplace_back(std::string(name), std::string(value));
        }
        bodyLength_ = length.value_or(0);
        request_.body.reserve(std::min<std::size_t>(bodyLength_, 64 * 1024));
        inBody_ = true;
        if (bodyLength_ == 0)
            state_ = State::complete;
    }

    bool readRequestLine(std::string_view line) {
        const std::size_t first = line.find(' ');
        const std::size_t second = first == line.npos ? line.npos : line.find(' ', first + 1);
        if (second == line.npos || line.find(' ', second + 1) != line.npos) {
            fail("the request line is not a method, a target and a version");
            return false;
        }
        const std::string_view method = line.substr(0, first);
        const std::string_view target = line.substr(first + 1, second - first - 1);
        const std::string_view version = line.substr(second + 1);
        if (!isToken(method)) {
            fail("the method is not a token");
            return false;
        }
        if (target.empty()) {
            fail("the request has no target");
            return false;
        }
        for (char c : target) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u >= 0x7f) {
                fail("the target holds a byte that is not visible ASCII");
                return false;
            }
        }
        if (version == "HTTP/1.1") {
            request_.minorVersion = 1;
        } else if (version == "HTTP/1.0") {
            request_.minorVersion = 0;
        } else {
            fail("the version is not HTTP/1.0 or HTTP/1.1");
            return false;
        }
        request_.method = method;
        request_.target = target;
        return true;
    }

    // A decimal number of at most 18 digits (anything longer is over every limit anyway).
    static std::optional<std::size_t> readLength(std::string_view text) {
        if (text.empty() || text.size() > 18)
            return std::nullopt;
        std::size_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        return value;
    }

    State state_ = State::reading;
    std::string head_;
    bool inBody_ = false;
    std::size_t bodyLength_ = 0;
    std::size_t taken_ = 0;
    std::string error_;
    LoopbackHTTPRequest request_;
};

} // namespace pelko::test_support
