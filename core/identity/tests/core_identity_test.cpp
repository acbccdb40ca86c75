/*
 * Pins down the hexadecimal, byte and JSON forms of identities and session targets, and which
 * malformed inputs raise invalidTarget. The round-trip tests build a value from patterned raw
 * bytes, send it through one form and compare the result with the start. The refusal tests run the
 * conversion inside a lambda and compare the error case that comes out. No state is shared between
 * tests, so they can run in any order.
 */
#include "core/base/testing/error_case.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/sync_error.h"
#include "core/identity/core_identity.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <pelko/digest.h>

namespace pelko {

using test_support::errorCaseOf;
namespace {

TEST(CoreIdentity, HexForms) {
    const auto lower = CoreIdentity::fromHex("00112233445566778899aabbccddeeff");
    const auto upper = CoreIdentity::fromHex("00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(upper.text(), "00112233445566778899aabbccddeeff");
    // The cases may be mixed, also within one pair.
    EXPECT_EQ(CoreIdentity::fromHex("00112233445566778899aAbBCcDdeEfF"), lower);
    // Most entries are exactly 32 bytes long, so a length check alone would let them through: the
    // 0x prefix, the spaces, the stray g and the two-byte letter (23 + 2 + 7). The last literal is
    // split because a \x escape takes in every hex digit after it, and "ccddeef" would become part
    // of \xa9.
    for (const char* bad : {"00112233445566778899aabbccddeef", "00112233445566778899aabbccddeeff0",
                            "00112233445566778899aabbccddeefg", "",
                            "0x112233445566778899aabbccddeeff", " 0112233445566778899aabbccddeeff",
                            "00112233445566778899aabbccddeef ", "g0112233445566778899aabbccddeeff",
                            "00112233445566778899aab\xc3\xa9"
                            "ccddeef"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorCaseOf<CoreSyncError>([&] { CoreIdentity::fromHex(bad); }),
                  CoreSyncErrorCase::invalidTarget);
    }
}

TEST(CoreIdentity, RoundTripsThroughTextJsonAndBytes) {
    // The sum is cut to its low byte. Seed 0 gives 00 11 22 up to ff (15 * 17 = 255); seed 0xff
    // starts at 7905 mod 256 = 225.
    for (int seed : {0, 1, 0x7f, 0xff}) {
        Bytes raw(16);
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<std::uint8_t>(seed * 31 + i * 17);
        const CoreIdentity id(raw);
        EXPECT_EQ(CoreIdentity::fromHex(id.text()), id);
        EXPECT_EQ(CoreIdentity::fromJSON(boost::json::parse(boost::json::serialize(id.toJSON()))),
                  id);
        EXPECT_EQ(coreDataFromHex(id.text()), raw);
        EXPECT_EQ(CoreIdentity(id.data()), id);
    }
}

TEST(CoreIdentity, ByteLengths) {
    for (std::size_t n : {0u, 15u, 17u}) {
        EXPECT_EQ(errorCaseOf<CoreSyncError>([&] { CoreIdentity{Bytes(n)}; }),
                  CoreSyncErrorCase::invalidTarget);
    }
    Bytes raw(16);
    raw[15] = 9;
    EXPECT_EQ(CoreIdentity(raw).data(), raw);
}

TEST(CoreIdentity, JsonForm) {
    // 0xfb repeated yields the sextets 62, 63, 47, 59, which are "+/v7", so both characters that
    // differ in the URL alphabet appear. Sixteen bytes are five groups of three and one left over,
    // hence the "==" ending.
    Bytes raw(16, 0xfb);
    const CoreIdentity id(raw);
    const auto value = id.toJSON();
    EXPECT_EQ(boost::json::serialize(value), "\"+/v7+/v7+/v7+/v7+/v7+w==\"");
    EXPECT_EQ(CoreIdentity::fromJSON(value), id);
    // 15 bytes decodes as base64 but is not an identity.
    const auto fifteen = boost::json::parse("\"AAAAAAAAAAAAAAAAAAAA\"");
    EXPECT_EQ(errorCaseOf<CoreSyncError>([&] { CoreIdentity::fromJSON(fifteen); }),
              CoreSyncErrorCase::invalidTarget);
}

TEST(CoreSessionTarget, ByteFormRoundTrip) {
    // Each byte equals its offset, so the first byte of a part shows where the split fell.
    Bytes raw(48);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i);
    const CoreSessionTarget target(raw);
    EXPECT_EQ(target.host.bytes[0], 0);
    EXPECT_EQ(target.session.bytes[0], 16);
    EXPECT_EQ(target.incarnation.bytes[15], 47);
    EXPECT_EQ(target.data(), raw);
    EXPECT_EQ(CoreSessionTarget(target.native()), target);
    for (std::size_t n : {47u, 49u, 0u}) {
        EXPECT_EQ(errorCaseOf<CoreSyncError>([&] { CoreSessionTarget{Bytes(n)}; }),
                  CoreSyncErrorCase::invalidTarget);
    }
}

TEST(CoreSessionTarget, JsonRoundTripAndHash) {
    Bytes raw(48, 1);
    // Offset 20 is byte 4 of the session (20 - 16), which makes the session differ from the host
    // and the incarnation.
    raw[20] = 2;
    const CoreSessionTarget target(raw);
    const auto value = target.toJSON();
    EXPECT_EQ(CoreSessionTarget::fromJSON(value), target);
    EXPECT_EQ(std::hash<CoreSessionTarget>{}(target),
              std::hash<CoreSessionTarget>{}(CoreSessionTarget(raw)));
    const auto missing = boost::json::parse(R"({"host":"AQEBAQEBAQEBAQEBAQEBAQ=="})");
    EXPECT_ANY_THROW(CoreSessionTarget::fromJSON(missing));
}

// A member of the wrong length is the target's own refusal, not the JSON layer's.
TEST(CoreSessionTarget, ShortMemberIsAnInvalidTarget) {
    // The session is well-formed base64 for 8 bytes, so it passes decoding and fails on its
    // length.
    const auto shortSession =
        boost::json::parse(R"({"host":"AQEBAQEBAQEBAQEBAQEBAQ==","session":"AQEBAQEBAQE=",)"
                           R"("incarnation":"AQEBAQEBAQEBAQEBAQEBAQ=="})");
    EXPECT_EQ(errorCaseOf<CoreSyncError>([&] { CoreSessionTarget::fromJSON(shortSession); }),
              CoreSyncErrorCase::invalidTarget);
}

} // namespace
} // namespace pelko
