/*
 * Checks how decodeHello turns the bytes of a JSON hello into a CoreHostHello, and how
 * CoreHostRefusalDetail is read from parsed JSON. Absent keys leave the defaults, while values of
 * the wrong type or range throw. The hello keeps raw fields as they were sent; replaces(),
 * hostVersion() and resetAt() derive values from them and come back empty when the raw data does
 * not fit.
 */
#include "core-client/host/host_hello.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

CoreHostHello decode(std::string_view body) {
    return decodeHello(asBytes(body));
}

TEST(DecodeHello, EmptyObjectIsAnEmptyHello) {
    const auto hello = decode("{}");
    EXPECT_EQ(hello, CoreHostHello{});
    EXPECT_FALSE(hello.hostVersion());
    EXPECT_FALSE(hello.replaces());
    EXPECT_FALSE(hello.resetAt());
}

TEST(DecodeHello, ReadsEveryField) {
    const auto hello = decode(
        R"({"ok":true,"host_name":"Studio","version":"0.1.0","host_build":12,"release_protocol":1,)"
        R"("capabilities":["provider_settings_v1","search"],"reset_at":1700000000,)"
        R"("replaces":"00112233445566778899AABBCCDDEEFF"})");
    EXPECT_EQ(hello.name, "Studio");
    EXPECT_EQ(hello.version, "0.1.0");
    EXPECT_EQ(hello.hostBuild, 12u);
    EXPECT_EQ(hello.releaseProtocol, 1u);
    EXPECT_EQ(hello.capabilities, (std::vector<std::string>{"provider_settings_v1", "search"}));
    EXPECT_EQ(hello.resetAt(),
              std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    ASSERT_TRUE(hello.replaces());
    // The identity's text is in lower case although the hello carried its last digits as
    // AABBCCDDEEFF.
    EXPECT_EQ(hello.replaces()->text(), "00112233445566778899aabbccddeeff");
    ASSERT_TRUE(hello.hostVersion());
    EXPECT_EQ(*hello.hostVersion(), CoreHostVersion("0.1.0", 1));
    // Null reads like an absent key, for a string as for a list.
    EXPECT_EQ(decode(R"({"host_name":null,"capabilities":null})"), CoreHostHello{});
}

TEST(DecodeHello, DerivedValues) {
    // This text has 33 digits, one more than an identity's 32; the raw field keeps them all
    // instead of trimming or throwing.
    const auto short31 = decode(R"({"replaces":"0011223344556677889900aabbccddee1"})");
    EXPECT_EQ(short31.replacesHex->size(), 33u);
    // With 31 digits the raw text is still kept, but no identity can be made from it.
    const auto hello31 = decode(R"({"replaces":"0011223344556677889900aabbccdde"})");
    EXPECT_EQ(hello31.replacesHex, "0011223344556677889900aabbccdde");
    EXPECT_FALSE(hello31.replaces());
    // The length of 32 is right here, but z is not a hex digit.
    EXPECT_FALSE(decode(R"({"replaces":"zz112233445566778899aabbccddeeff"})").replaces());
    // A host version needs both version and release_protocol; either one alone gives none.
    EXPECT_FALSE(decode(R"({"version":"0.1.0"})").hostVersion());
    // A moment the clock cannot hold is carried but has no time point.
    const auto far = decode(R"({"reset_at":9223372036854775807})");
    EXPECT_EQ(far.resetAtSeconds, INT64_MAX);
    EXPECT_FALSE(far.resetAt());
    EXPECT_FALSE(decode(R"({"release_protocol":1})").hostVersion());
}

TEST(DecodeHello, Failures) {
    // Caught by hand because the error's case and refusal code are checked too, not just its type.
    try {
        decode(R"({"protocol":2})");
        ADD_FAILURE() << "no error";
    } catch (const LocalCoreError& error) {
        EXPECT_EQ(error.errorCase(), LocalCoreError::Case::host);
        EXPECT_EQ(error.refusalCode(), "IncompatibleProtocol");
    }
    // Malformed JSON surfaces as NoiseError, whereas a well-formed field with a bad value surfaces
    // as JsonError.
    EXPECT_THROW(decode("{"), NoiseError);
    EXPECT_THROW(decode(R"({"negotiated":[]})"), NoiseError);
    EXPECT_THROW(decode(R"({"host_build":-1})"), json::JsonError);
    // 4294967296 is 2^32, one more than 32 unsigned bits hold; it must throw and not wrap round to
    // build 0.
    EXPECT_THROW(decode(R"({"host_build":4294967296})"), json::JsonError);
    EXPECT_THROW(decode(R"({"capabilities":[1]})"), json::JsonError);
    EXPECT_THROW(decode(R"({"version":1})"), json::JsonError);
}

TEST(CoreHostRefusalDetail, ReadsBothKeys) {
    EXPECT_EQ(CoreHostRefusalDetail::fromJSON(
                  json::parse(R"({"error":"IncompatibleHostState","state_dir":"/s"})")),
              (CoreHostRefusalDetail{"IncompatibleHostState", "/s"}));
    EXPECT_EQ(CoreHostRefusalDetail::fromJSON(json::parse("{}")), CoreHostRefusalDetail{});
    EXPECT_THROW(CoreHostRefusalDetail::fromJSON(json::parse(R"({"state_dir":3})")),
                 json::JsonError);
}

} // namespace
} // namespace pelko
