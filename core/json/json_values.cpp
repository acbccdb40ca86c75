#include "core/json/json_values.h"

#include <cmath>

namespace pelko::json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch());
    // Split whole seconds from the fraction so the subtraction of the reference stays exact.
    auto whole = ns.count() / 1'000'000'000;
    auto fraction = ns.count() % 1'000'000'000;
    double since = static_cast<double>(whole - static_cast<long long>(kReferenceUnixSeconds));
    return {since + static_cast<double>(fraction) / 1e9};
}

std::chrono::system_clock::time_point Date::timePoint() const {
    double whole = std::floor(secondsSinceReference);
    double fraction = secondsSinceReference - whole;
    auto seconds = std::chrono::seconds(static_cast<long long>(whole) +
                                        static_cast<long long>(kReferenceUnixSeconds));
    auto ns = std::chrono::nanoseconds(static_cast<long long>(std::llround(fraction * 1e9)));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds + ns));
}

std::string base64Encode(ByteView bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
        unsigned v = unsigned(bytes[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pads = 0;
        if (last && text[i + 3] == '=')
            pads = text[i + 2] == '=' ? 2 : 1;
        int s[4];
        for (int k = 0; k < 4; ++k) {
            if (k >= 4 - pads) {
                s[k] = 0;
                continue;
            }
            s[k] = sextet(text[i + k]);
            if (s[k] < 0)
                return std::nullopt;
        }
        unsigned v = unsigned(s[0]) << 18 | unsigned(s[1]) << 12 | unsigned(s[2]) << 6 | s[3];
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pads == 2) {
            if ((v & 0xFFFF) != 0)
                return std::nullopt; // non-canonical trailing bits
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pads == 1) {
            if ((v & 0xFF) != 0)
                return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

boost::json::value from_date(Date date) {
    return boost::json::value(date.secondsSinceReference);
}

boost::json::value from_date(std::chrono::system_clock::time_point point) {
    return from_date(Date::fromTimePoint(point));
}

boost::json::value from_bytes(ByteView bytes) {
    return boost::json::value(base64Encode(bytes));
}

boost::json::value from_uuid(const Uuid& id) {
    return boost::json::value(id.string());
}

} // namespace pelko::json
