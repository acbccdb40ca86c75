// Direct record lengths and the local-network advertisement.
#include "native/src/common.h"
#include "native/testing/noise_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/direct_wire.h>
#include <sodium.h>
#include <string>

using namespace pelko::test_support;

namespace {

const Bytes kHostId = filled(16, 0x71);
const Bytes kKey = filled(32, 0x91);
// 8 bytes, which appear as 16 hex digits both in the record and in the advertised name.
const Bytes kNonce = from_hex("0123456789abcdef");

TEST(DirectRecordLength, AcceptsOnlyRecordSizes) {
    struct Row {
        std::uint32_t value;
        // Lengths from 33 to 262144 are accepted. The last row would be -1 in a signed integer and
        // slip under an upper limit checked that way.
        pelko_status status;
    } rows[] = {{0, PELKO_MALFORMED}, {32, PELKO_MALFORMED},     {33, PELKO_OK},
                {262144, PELKO_OK},   {262145, PELKO_MALFORMED}, {0xFFFFFFFFu, PELKO_MALFORMED}};
    for (const auto& row : rows) {
        std::uint8_t prefix[4];
        pelko::native::storeBe32(prefix, row.value);
        std::uint32_t length = 7;
        EXPECT_EQ(pelko_direct_record_length(prefix, &length), row.status) << row.value;
        if (row.status == PELKO_OK) {
            EXPECT_EQ(length, row.value);
        }
    }
    std::uint32_t length = 0;
    EXPECT_EQ(pelko_direct_record_length(nullptr, &length), PELKO_BAD_ARGUMENT);
    // The nonce only supplies readable bytes here; the missing output is what is refused.
    EXPECT_EQ(pelko_direct_record_length(kNonce.data(), nullptr), PELKO_BAD_ARGUMENT);
}

Bytes write_txt(std::string* name = nullptr) {
    // Three strings, each with a length byte in front: "v=1" takes 4 bytes, "n=" with 16 digits
    // takes 19 and "t=" with 32 digits takes 35, which makes 58.
    Bytes txt(58);
    // Holds "p-" and 16 digits with no ending zero, so the copy below must be given its length.
    std::uint8_t n[18];
    EXPECT_EQ(pelko_discovery_txt_write(kHostId.data(), kKey.data(), kNonce.data(), txt.data(), n),
              PELKO_OK);
    if (name != nullptr)
        name->assign(reinterpret_cast<char*>(n), 18);
    return txt;
}

// A record that does not match is not an error: the call still returns PELKO_OK and the verdict is
// in the flag. The flag starts at 9 so that an unwritten one is not taken for a match.
bool verified(const Bytes& txt, const Bytes& id = kHostId, const Bytes& key = kKey) {
    std::uint8_t flag = 9;
    EXPECT_EQ(pelko_discovery_txt_verify(txt.data(), static_cast<ptrdiff_t>(txt.size()), id.data(),
                                         key.data(), &flag),
              PELKO_OK);
    return flag == 1;
}

// One length byte and then the text, as in a DNS TXT record. The length is cut to a byte, so a
// string may have at most 255 characters.
Bytes str(const std::string& s) {
    Bytes b{static_cast<std::uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes join(std::initializer_list<std::string> strings) {
    Bytes out;
    for (const auto& s : strings) {
        Bytes b = str(s);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Works out the expected tag with libsodium alone, so the writer is not merely compared with the
// verifier. It is an HMAC-SHA-256 over label, zero byte, host id and nonce, cut to its first 16
// bytes.
std::string tag_hex() {
    std::string label = "pelko-discovery-v1";
    Bytes message(label.begin(), label.end());
    // Copying the string leaves out its ending zero, so the separator has to be added by hand.
    message.push_back(0);
    message.insert(message.end(), kHostId.begin(), kHostId.end());
    message.insert(message.end(), kNonce.begin(), kNonce.end());
    std::uint8_t mac[32];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, kKey.data(), 32);
    crypto_auth_hmacsha256_update(&st, message.data(), message.size());
    crypto_auth_hmacsha256_final(&st, mac);
    return to_hex(mac, 16);
}

TEST(DiscoveryTxt, WrittenRecordIsByteExact) {
    std::string name;
    Bytes txt = write_txt(&name);
    EXPECT_EQ(txt, join({"v=1", "n=0123456789abcdef", "t=" + tag_hex()}));
    EXPECT_EQ(txt.size(), 58u);
    EXPECT_EQ(name, "p-0123456789abcdef");
}

TEST(DiscoveryTxt, VerifiesOnlyForItsOwnHost) {
    Bytes txt = write_txt();
    EXPECT_TRUE(verified(txt));
    Bytes other_id = kHostId, other_key = kKey;
    // One flipped bit is enough. The host id is not in the record itself and counts only through
    // the tag.
    other_id[15] ^= 1;
    other_key[0] ^= 1;
    EXPECT_FALSE(verified(txt, other_id));
    EXPECT_FALSE(verified(txt, kHostId, other_key));
}

TEST(DiscoveryTxt, RecordShapes) {
    std::string n = "n=0123456789abcdef", t = "t=" + tag_hex();
    std::string upper_t = t;
    for (auto& c : upper_t)
        c = static_cast<char>(std::toupper(c));
    // Puts the key back in lower case, so that the case fails on the digits of the tag and not on
    // an unknown key.
    upper_t[0] = 't';
    struct Case {
        const char* name;
        Bytes txt;
        bool expect;
    } cases[] = {
        {"unknown key in between", join({"v=1", "x=hello", n, t}), true},
        {"order does not matter", join({t, n, "v=1"}), true},
        {"short strings skipped", join({"v=1", "", "a", n, t}), true},
        {"string without = skipped", join({"v=1", "vx1", n, t}), true},
        {"v=2", join({"v=2", n, t}), false},
        {"two n", join({"v=1", n, n, t}), false},
        {"n of 15 digits", join({"v=1", "n=0123456789abcde", t}), false},
        {"upper-case t", join({"v=1", n, upper_t}), false},
        {"no v", join({n, t}), false},
        {"length byte past the end",
         [&] {
             Bytes b = join({"v=1", n, t});
             // Announces 5 bytes where only one follows.
             b.push_back(5);
             b.push_back('x');
             return b;
         }(),
         false},
        {"empty", Bytes{}, false},
        {"over 255 bytes",
         [&] {
             Bytes b = join({"v=1", n, t});
             // Zero bytes are empty strings, which are otherwise skipped, so the total of 256
             // bytes is the only reason to fail.
             while (b.size() <= 255)
                 b.push_back(0);
             return b;
         }(),
         false},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(verified(tc.txt), tc.expect) << tc.name;
}

TEST(DiscoveryTxt, ArgumentRules) {
    Bytes txt = write_txt();
    std::uint8_t flag = 0;
    EXPECT_EQ(pelko_discovery_txt_verify(nullptr, 5, kHostId.data(), kKey.data(), &flag),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_discovery_txt_verify(txt.data(), 58, nullptr, kKey.data(), &flag),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_discovery_txt_verify(txt.data(), 58, kHostId.data(), kKey.data(), nullptr),
              PELKO_BAD_ARGUMENT);
    std::uint8_t buf[80];
    std::memcpy(buf, kNonce.data(), 8);
    // The record would fill bytes 4 to 61 and so overwrite the nonce in bytes 0 to 7. The name at
    // 62 to 79 is clear of both, which leaves that overlap as the sole cause.
    EXPECT_EQ(pelko_discovery_txt_write(kHostId.data(), kKey.data(), buf, buf + 4, buf + 62),
              PELKO_BAD_ARGUMENT);
    // Here the two outputs collide: the record ends at byte 57 and the name starts at 50.
    EXPECT_EQ(pelko_discovery_txt_write(kHostId.data(), kKey.data(), kNonce.data(), buf, buf + 50),
              PELKO_BAD_ARGUMENT);
}

} // namespace
