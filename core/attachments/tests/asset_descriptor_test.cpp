/*
 * Tests how a CoreAssetDescriptor is made, from content, from separate fields and from JSON, and
 * which error each bad input gives. validJSON is the hand-written form of the five bytes "hello"
 * under kTarget; the first test ties it to what the code writes and reads, and the table test then
 * changes it one row at a time. read and describe turn whatever fromJSON does into comparable
 * text, so one table can mix successes with errors of three layers. The last test compares the
 * descriptor's digest with one worked out by a test helper.
 */
#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_error.h"
#include "native/testing/asset_digest_feeder.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <variant>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;

// Fills the 16 bytes with consecutive values from seed: 0x10 gives 10, 11 and so on up to 1f. The
// cast would wrap past 0xff, which the largest seed used here, 0xf0, just avoids by ending at ff.
CoreIdentity identityOf(std::uint8_t seed) {
    std::array<std::uint8_t, 16> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(seed + i);
    return CoreIdentity(raw);
}

// Host, session and incarnation, in that order; validJSON spells out the same three byte runs, so
// the two have to change together.
const CoreSessionTarget kTarget{identityOf(0x00), identityOf(0x10), identityOf(0xa0)};

// The JSON form of a valid descriptor, written out by hand.
boost::json::object validJSON() {
    // The asset_id equals identityOf(0xf0) and the sha256 is that of "hello", so an edit here also
    // needs new arguments in the test that hashes that content.
    return {{"version", 1},
            {"target",
             {{"host", "000102030405060708090a0b0c0d0e0f"},
              {"session", "101112131415161718191a1b1c1d1e1f"},
              {"incarnation", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"}}},
            {"asset_id", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
            {"sha256", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
            {"size", 5},
            {"name", "hello.txt"},
            {"mime", "text/plain"}};
}

TEST(CoreAssetDescriptor, HashingWritesTheJSONFormAndReadsItBack) {
    const auto d = CoreAssetDescriptor::hashing(asBytes(std::string_view("hello")), kTarget,
                                                identityOf(0xf0), "hello.txt", "text/plain");
    EXPECT_EQ(d.version(), 1u);
    EXPECT_EQ(d.size(), 5u);
    EXPECT_EQ(d.toJSON(), validJSON());
    EXPECT_EQ(CoreAssetDescriptor::fromJSON(validJSON()), d);
    // The id joins host, session, incarnation and asset id, 32 lower-case digits each, into 128
    // digits with no separator. Name, media type and digest do not appear in it.
    EXPECT_EQ(d.id(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                      "a0a1a2a3a4a5a6a7a8a9aaabacadaeaff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    // The same fields given one by one make the same descriptor; any field differing, another.
    EXPECT_EQ(
        CoreAssetDescriptor(kTarget, identityOf(0xf0), d.sha256(), 5, "hello.txt", "text/plain"),
        d);
    EXPECT_NE(
        CoreAssetDescriptor(kTarget, identityOf(0xf0), d.sha256(), 5, "hello.txt", "text/markdown"),
        d);
}

TEST(CoreAssetDescriptor, MadeOnlyWhenTheCheckPasses) {
    const Bytes digest(32, 0xab);
    using Make = std::function<void()>;
    // Each entry builds a descriptor and throws it away. The expected error stands at the same
    // index in cases, so a row added here needs its partner there at the same position, or the
    // loop compares the wrong pair or reads past the end of cases.
    const std::pair<const char*, Make> refused[] = {
        {"31-byte digest",
         [&] { CoreAssetDescriptor(kTarget, identityOf(1), Bytes(31, 1), 5, "a", "a/b"); }},
        {"33-byte digest",
         [&] { CoreAssetDescriptor(kTarget, identityOf(1), Bytes(33, 1), 5, "a", "a/b"); }},
        // The digest's length is checked before the native check, which would say limit.
        {"31-byte digest and size 0",
         [&] { CoreAssetDescriptor(kTarget, identityOf(1), Bytes(31, 1), 0, "a", "a/b"); }},
        {"33-byte digest and size 0",
         [&] { CoreAssetDescriptor(kTarget, identityOf(1), Bytes(33, 1), 0, "a", "a/b"); }},
        {"size 0", [&] { CoreAssetDescriptor(kTarget, identityOf(1), digest, 0, "a", "a/b"); }},
        {"zero asset id",
         [&] { CoreAssetDescriptor(kTarget, CoreIdentity(), digest, 1, "a", "a/b"); }},
        {"empty content",
         [&] { CoreAssetDescriptor::hashing({}, kTarget, identityOf(1), "a", "a/b"); }},
        {"content over 64 MiB",
         [&] {
             // 64 MiB is 64 * 1,048,576 = 67,108,864 bytes, so this is one byte over. Hashing such
             // content gives invalidDescriptor, whereas the same number read as a JSON size gives
             // limit.
             const Bytes big(67'108'865, 0);
             CoreAssetDescriptor::hashing(big, kTarget, identityOf(1), "a", "a/b");
         }},
    };
    // Only size 0 and empty content, at indexes 4 and 6, expect limit. The two rows that combine
    // size 0 with a wrong digest length expect invalidDescriptor, which pins the order of the
    // checks.
    const CoreAssetErrorCase cases[] = {CoreAssetErrorCase::invalidDescriptor,
                                        CoreAssetErrorCase::invalidDescriptor,
                                        CoreAssetErrorCase::invalidDescriptor,
                                        CoreAssetErrorCase::invalidDescriptor,
                                        CoreAssetErrorCase::limit,
                                        CoreAssetErrorCase::invalidDescriptor,
                                        CoreAssetErrorCase::limit,
                                        CoreAssetErrorCase::invalidDescriptor};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        try {
            refused[i].second();
            // Reached only when the constructor accepted the input.
            ADD_FAILURE() << refused[i].first << ": made";
        } catch (const CoreAssetError& error) {
            EXPECT_EQ(error.errorCase(), cases[i]) << refused[i].first;
        }
    }
    // The smallest size passes with the same digest, name and media type as the refused rows, so
    // none of those three was the cause of a refusal there.
    EXPECT_NO_THROW(CoreAssetDescriptor(kTarget, identityOf(1), digest, 1, "a", "a/b"));
}

// What reading a JSON form gives: a descriptor, an attachment refusal, a refused identity, or
// the JSON layer's error.
struct Made {};
using Outcome = std::variant<Made, CoreAssetErrorCase, CoreSyncErrorCase, JsonErrorCase>;

// Separate catch clauses keep the three error layers apart. An exception of another type is not
// caught and fails the calling test.
Outcome read(const boost::json::object& o) {
    try {
        CoreAssetDescriptor::fromJSON(o);
        return Made{};
    } catch (const CoreAssetError& error) {
        return error.errorCase();
    } catch (const CoreSyncError& error) {
        return error.errorCase();
    } catch (const JsonError& error) {
        return error.errorCase();
    }
}

// Made has no operator==, so two Outcome values cannot be compared directly and are compared as
// text instead. The prefix keeps a sync case and a json case with the same number distinct.
std::string describe(const Outcome& outcome) {
    if (std::holds_alternative<Made>(outcome))
        return "made";
    if (const auto* c = std::get_if<CoreAssetErrorCase>(&outcome))
        return "asset " + std::string(CoreAssetError::name(*c));
    if (const auto* c = std::get_if<CoreSyncErrorCase>(&outcome))
        return "sync " + std::to_string(static_cast<int>(*c));
    return "json " + std::to_string(static_cast<int>(std::get<JsonErrorCase>(outcome)));
}

TEST(CoreAssetDescriptor, ReadingTheJSONFormChecksEveryField) {
    using Change = std::function<void(boost::json::object&)>;
    // The value is converted to JSON at once and captured by copy, so a row may pass a temporary
    // string. The key is kept as a bare pointer and therefore has to be a literal or outlive the
    // table.
    const auto set = [](const char* key, const auto& given) -> Change {
        const boost::json::value v(given);
        return [key, v](boost::json::object& o) { o[key] = v; };
    };
    // as_object throws unless "target" holds an object, which is true as long as the change is
    // applied to a copy of validJSON.
    const auto setTarget = [](const char* key, const char* text) -> Change {
        return [key, text](boost::json::object& o) { o["target"].as_object()[key] = text; };
    };
    // 64 digits stand for 32 bytes of 0xaa, a well-formed digest that the digest rows then
    // shorten, lengthen or spoil.
    const std::string hex64(64, 'a');
    const Outcome made = Made{};
    const Outcome invalid = CoreAssetErrorCase::invalidDescriptor;
    const Outcome limit = CoreAssetErrorCase::limit;
    const Outcome badIdentity = CoreSyncErrorCase::invalidTarget;
    struct Row {
        const char* name;
        Change change;
        Outcome outcome;
    };
    // Dropping one digit leaves 63, an odd count; dropping two leaves 62, which is 31 whole bytes;
    // "zz" plus 62 digits keeps the length at 64, so only the digits are wrong. The layer of the
    // error matters too: a wrong JSON type, a negative size or a missing key is a JsonError, a
    // malformed identity is a CoreSyncError, and the remaining refusals are CoreAssetErrors. An
    // all-zero asset id is well formed as an identity, so it is the descriptor that refuses it.
    const Row rows[] = {
        {"as written", [](auto&) {}, made},
        // The digest: 64 hexadecimal digits; either case reads, written back in lower case.
        {"upper-case digest", set("sha256", std::string(64, 'A')), made},
        {"odd digest length", set("sha256", hex64.substr(1)), invalid},
        {"pair that is not hex", set("sha256", "zz" + hex64.substr(2)), invalid},
        {"31-byte digest", set("sha256", hex64.substr(2)), invalid},
        {"33-byte digest", set("sha256", hex64 + "aa"), invalid},
        {"base64 digest", set("sha256", "LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ="), invalid},
        {"digest a number", set("sha256", 7), JsonErrorCase::wrongType},
        // Version and size.
        {"version 0", set("version", 0), CoreAssetErrorCase::unsupportedVersion},
        {"version 2", set("version", 2), CoreAssetErrorCase::unsupportedVersion},
        {"size 0", set("size", 0), limit},
        {"size 64 MiB", set("size", 67'108'864), made},
        {"size over 64 MiB", set("size", 67'108'865), limit},
        {"negative size", set("size", -1), JsonErrorCase::outOfRange},
        // Identities: 32 hexadecimal digits; the asset's not all zero.
        {"asset id all zero", set("asset_id", std::string(32, '0')), invalid},
        {"asset id upper case", set("asset_id", std::string(32, 'F')), made},
        {"asset id 31 digits", set("asset_id", std::string(31, 'f')), badIdentity},
        {"asset id base64", set("asset_id", "8PHy8/T19vf4+fr7/P3+/w=="), badIdentity},
        {"host not hex", setTarget("host", "g00102030405060708090a0b0c0d0e0f"), badIdentity},
        {"incarnation missing", [](auto& o) { o["target"].as_object().erase("incarnation"); },
         JsonErrorCase::missingKey},
        // Name: 1 to 255 bytes of UTF-8 without control bytes, separators, "." or "..".
        {"empty name", set("name", ""), invalid},
        {"name of 255 bytes", set("name", std::string(255, 'n')), made},
        {"name of 256 bytes", set("name", std::string(256, 'n')), invalid},
        {"name .", set("name", "."), invalid},
        {"name ..", set("name", ".."), invalid},
        {"name ...", set("name", "..."), made},
        {"name with /", set("name", "a/b"), invalid},
        {"name with \\", set("name", "a\\b"), invalid},
        {"name with a control byte", set("name", "a\tb"), invalid},
        {"name with DEL", set("name", "a\x7f"), invalid},
        {"name not UTF-8", set("name", "a\xc3"), invalid},
        {"name in another script", set("name", "план.txt"), made},
        {"no name", [](auto& o) { o.erase("name"); }, JsonErrorCase::missingKey},
        // Media type: 3 to 127 bytes, lower case, one "/" inside.
        {"mime a/b", set("mime", "a/b"), made},
        {"mime of 2 bytes", set("mime", "ab"), invalid},
        {"mime of 127 bytes", set("mime", "a/" + std::string(125, 'b')), made},
        {"mime of 128 bytes", set("mime", "a/" + std::string(126, 'b')), invalid},
        {"mime upper case", set("mime", "Text/plain"), invalid},
        {"mime without /", set("mime", "textplain"), invalid},
        {"mime with / first", set("mime", "/text"), invalid},
        {"mime with / last", set("mime", "text/"), invalid},
        {"mime with two /", set("mime", "a/b/c"), invalid},
        {"mime with its punctuation", set("mime", "a!#$&^_.+-/b"), made},
        {"mime with a space", set("mime", "text/ plain"), invalid},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row keeps one row's change out of the next.
        boost::json::object o = validJSON();
        row.change(o);
        EXPECT_EQ(describe(read(o)), describe(row.outcome)) << row.name;
    }
    // A descriptor read from upper-case digits writes them in lower case.
    boost::json::object upper = validJSON();
    upper["sha256"] = std::string(64, 'A');
    EXPECT_EQ(CoreAssetDescriptor::fromJSON(upper).toJSON().at("sha256"),
              boost::json::value(hex64));
}

TEST(CoreAssetDescriptor, DigestIsTheNativeDescriptorDigest) {
    const auto d = CoreAssetDescriptor::hashing(asBytes(std::string_view("hello")), kTarget,
                                                identityOf(0xf0), "hello.txt", "text/plain");
    const pelko_asset_descriptor native = d.native();
    EXPECT_EQ(d.digest(), test_support::expectedDescriptorDigest(native));
    // Size, content digest and identities stay the same and only the name differs, so this shows
    // that the descriptor digest covers the name as well.
    const CoreAssetDescriptor renamed(kTarget, identityOf(0xf0), d.sha256(), 5, "hello.md",
                                      "text/plain");
    EXPECT_NE(renamed.digest(), d.digest());
}

} // namespace
} // namespace pelko
