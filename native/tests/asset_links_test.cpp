/*
 * Checks the text form of an asset link, which joins a target's three 16-byte identifiers and an
 * asset's own into one fixed-length string. One helper formats a link and another parses it, and
 * the tests compare the text byte for byte, read it back and then damage it. Both directions
 * refuse bad input without leaving partial results, and the buffers are filled with known values
 * beforehand to show that.
 */
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/assets.h>
#include <string>
#include <vector>

namespace {

// The three identifiers get separate ranges. With seed 0 they run 00 to 0f, 40 to 4f and a0 to af,
// so parts written in the wrong order or a shifted byte show in the text.
pelko_target targetOf(uint8_t seed) {
    pelko_target t{};
    for (int i = 0; i < 16; ++i) {
        t.host[i] = static_cast<uint8_t>(seed + i);
        t.session[i] = static_cast<uint8_t>(0x40 + seed + i);
        t.incarnation[i] = static_cast<uint8_t>(0xa0 + seed + i);
    }
    return t;
}

const std::array<uint8_t, 16> kID = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                                     0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

// A link is always 145 characters: 14 for the scheme, four times 32 hexadecimal digits and 3
// slashes. The string is created at that size because the formatter writes into its storage and
// does not grow it.
std::string formatted(const pelko_target& target) {
    std::string out(145, '\0');
    size_t written = 0;
    EXPECT_EQ(pelko_asset_link_format(&target, kID.data(), reinterpret_cast<uint8_t*>(out.data()),
                                      out.size(), &written),
              PELKO_OK);
    EXPECT_EQ(written, 145u);
    return out;
}

// The length travels with the text, so no terminator is needed and shorter or longer strings can
// be tried as they are.
pelko_status parse(const std::string& text, pelko_target* target, uint8_t* id) {
    return pelko_asset_link_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                  target, id);
}

TEST(AssetLink, ByteMap) {
    const std::string link = formatted(targetOf(0));
    EXPECT_EQ(link, "pelko-asset://"
                    "000102030405060708090a0b0c0d0e0f/"
                    "404142434445464748494a4b4c4d4e4f/"
                    "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf/"
                    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_EQ(link.substr(0, 14), "pelko-asset://");
    // The first slash follows the scheme and 32 digits, at 14 + 32 = 46. Each later one is 33
    // further on.
    for (size_t slash : {46u, 79u, 112u})
        EXPECT_EQ(link[slash], '/') << slash;
    pelko_target target{};
    std::array<uint8_t, 16> id{};
    ASSERT_EQ(parse(link, &target, id.data()), PELKO_OK);
    const pelko_target expected = targetOf(0);
    EXPECT_EQ(std::memcmp(&target, &expected, sizeof target), 0);
    EXPECT_EQ(id, kID);
}

TEST(AssetLink, FormatIntoBuffersOfEverySize) {
    const pelko_target target = targetOf(3);
    struct Row {
        size_t capacity;
        pelko_status status;
        size_t written;
    };
    const Row rows[] = {{0, PELKO_OUTPUT_TOO_SMALL, 0},
                        {144, PELKO_OUTPUT_TOO_SMALL, 0},
                        {145, PELKO_OK, 145},
                        {200, PELKO_OK, 145}};
    for (const auto& row : rows) {
        // One byte more than the capacity passed on, so there is always a byte behind the end to
        // catch an overrun. Capacity 0 goes with a null pointer, which counts as too small and not
        // as a bad argument.
        std::vector<uint8_t> buffer(row.capacity + 1, 0x5a);
        size_t written = 99;
        EXPECT_EQ(pelko_asset_link_format(&target, kID.data(),
                                          row.capacity == 0 ? nullptr : buffer.data(), row.capacity,
                                          &written),
                  row.status)
            << row.capacity;
        // Too little room sets the length to 0, replacing the 99. The bad arguments below leave
        // the 99 in place.
        EXPECT_EQ(written, row.written) << row.capacity;
        // Nothing past what was written is touched.
        for (size_t i = row.written; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0x5a) << row.capacity << " at " << i;
    }
    uint8_t buffer[145];
    size_t written = 99;
    EXPECT_EQ(pelko_asset_link_format(nullptr, kID.data(), buffer, 145, &written),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_asset_link_format(&target, kID.data(), nullptr, 145, &written),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_asset_link_format(&target, kID.data(), buffer, 145, nullptr),
              PELKO_BAD_ARGUMENT);
    // The id would be read from bytes 10 to 25 of the output buffer, so writing the link would
    // change it midway.
    EXPECT_EQ(pelko_asset_link_format(&target, buffer + 10, buffer, 145, &written),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(written, 99u);
}

TEST(AssetLink, ParseRefusesAnythingElse) {
    const std::string link = formatted(targetOf(0));
    auto replaced = [&](size_t at, char c) {
        std::string s = link;
        s[at] = c;
        return s;
    };
    struct Row {
        const char* name;
        std::string text;
    };
    // Each row departs from a good link in one way. The digit at 144 is already f, so F there has
    // the same value and only its case can be the reason for refusal. The other scheme also has 14
    // characters, which keeps the total at 145 and leaves the length check out of it.
    const Row rows[] = {
        {"upper-case digit in the host", replaced(15, 'A')},
        {"upper-case digit in the id", replaced(144, 'F')},
        {"144 bytes", link.substr(0, 144)},
        {"146 bytes", link + "0"},
        {"trailing slash instead of the last digit", replaced(144, '/')},
        {"backslash separator", replaced(79, '\\')},
        {"another scheme of the same length", "pelko-other://" + link.substr(14)},
        {"digit outside hexadecimal", replaced(100, 'g')},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        // Both outputs start with values the link does not contain, so a parser that stored some
        // parts before finding the bad one would be caught.
        pelko_target target = targetOf(9);
        std::array<uint8_t, 16> id{};
        id.fill(0x77);
        EXPECT_EQ(parse(row.text, &target, id.data()), PELKO_BAD_ARGUMENT) << row.name;
        const pelko_target untouched = targetOf(9);
        EXPECT_EQ(std::memcmp(&target, &untouched, sizeof target), 0) << row.name;
        EXPECT_EQ(id[0], 0x77) << row.name;
    }
    pelko_target target{};
    uint8_t id[16];
    EXPECT_EQ(pelko_asset_link_parse(nullptr, 145, &target, id), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(parse(link, nullptr, id), PELKO_BAD_ARGUMENT);
    // The two outputs overlap: the id would land inside the target.
    EXPECT_EQ(parse(link, &target, reinterpret_cast<uint8_t*>(&target) + 8), PELKO_BAD_ARGUMENT);
    // Here the id output overlaps the text being read, at bytes 20 to 35. A separate copy is used
    // so that link itself is never offered as an output.
    std::string inPlace = link;
    EXPECT_EQ(pelko_asset_link_parse(reinterpret_cast<const uint8_t*>(inPlace.data()), 145, &target,
                                     reinterpret_cast<uint8_t*>(inPlace.data()) + 20),
              PELKO_BAD_ARGUMENT);
}

} // namespace
