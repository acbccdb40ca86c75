/*
 * Tests trust generations and contexts from raw enumeration values up to the status and adoption
 * decisions. Most tests build a record with TrustRecordBuilder, parse it with fromCanonical and
 * then use the resulting context. Tables hold the variations, and the row's name or value is put
 * into the failure message. Refusals are checked by kind: expectMalformed wants a NoiseError,
 * while errors of the JSON layer are caught as JsonError and compared by case and path.
 */
#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/trust/core_trust_context.h"
#include "native/testing/trust_record_builder.h"

#include <boost/json/object.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Evidence = CoreTrustContext::Evidence;
using Kind = CoreTrustGeneration::Kind;
using Stage = CoreTrustContext::Stage;
using test_support::TrustRecordBuilder;

// Passes only when `body` throws a NoiseError with the malformed case. ADD_FAILURE records the
// failure without throwing, so a body that returns normally is reported once. Exceptions of other
// types are not caught here and fail the test in GoogleTest.
void expectMalformed(const std::function<void()>& body, const std::string& name) {
    try {
        body();
        ADD_FAILURE() << name << ": no error";
    } catch (const NoiseError& e) {
        EXPECT_EQ(e.errorCase(), NoiseErrorCase::malformed) << name;
    }
}

// Builds the expected value from the native struct without going through fromCanonical. The kind
// is dereferenced unchecked, so it must be one kindFrom knows.
CoreTrustGeneration generationOf(const pelko_key_generation& g) {
    return CoreTrustGeneration(*CoreTrustGeneration::kindFrom(g.kind), Bytes(g.id, g.id + 16),
                               g.serial, Bytes(g.public_key, g.public_key + 32));
}

TEST(CoreTrustGeneration, LengthsAreEnforced) {
    const auto legacy = CoreTrustGeneration::legacy(Bytes(32, 7));
    EXPECT_EQ(legacy.kind, Kind::legacy);
    EXPECT_EQ(legacy.id, Bytes(16, 0));
    EXPECT_EQ(legacy.serial, 0u);
    // The key reaches the constructor's length check through legacy(), which has no check of its
    // own; the next case calls the constructor directly with a short id.
    expectMalformed([] { CoreTrustGeneration::legacy(Bytes(31, 7)); }, "31-byte key");
    expectMalformed([] { CoreTrustGeneration(Kind::generation, Bytes(15, 1), 1, Bytes(32, 1)); },
                    "15-byte id");
    // The two values differ only in the serial, so they are unequal only if the comparison
    // includes it.
    const CoreTrustGeneration a(Kind::generation, Bytes(16, 1), 1, Bytes(32, 1));
    const CoreTrustGeneration b(Kind::generation, Bytes(16, 1), 2, Bytes(32, 1));
    EXPECT_NE(a, b);
}

// The kinds carry the review record's own bytes, so no mapping sits between them.
TEST(CoreTrustValues, RawValues) {
    // Each row gives one number and what the four enumerations make of it. 0 is a Reason and an
    // Evidence but no Kind or Stage, and 3 is only a Stage, so a wrong first or last bound in any
    // of the four functions shows up.
    const struct {
        std::uint32_t raw;
        std::optional<Kind> kind;
        std::optional<CoreTrustContext::Reason> reason;
        std::optional<Evidence> evidence;
        std::optional<Stage> stage;
    } rows[] = {
        {0, std::nullopt, CoreTrustContext::Reason::proactive, Evidence::unverified, std::nullopt},
        {1, Kind::legacy, CoreTrustContext::Reason::suspectedCompromise,
         Evidence::authenticatedPredecessor, Stage::published},
        {2, Kind::generation, std::nullopt, Evidence::independentlyVerified, Stage::retiring},
        {3, std::nullopt, std::nullopt, std::nullopt, Stage::retired},
        {4, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(CoreTrustGeneration::kindFrom(row.raw), row.kind);
        EXPECT_EQ(CoreTrustContext::reasonFrom(row.raw), row.reason);
        EXPECT_EQ(CoreTrustContext::evidenceFrom(row.raw), row.evidence);
        EXPECT_EQ(CoreTrustContext::stageFrom(row.raw), row.stage);
    }
    // The cast values are what goes into the native struct, so the numbers themselves are fixed
    // here and not just the mapping.
    EXPECT_EQ(static_cast<std::uint32_t>(Kind::legacy), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(Kind::generation), 2u);
}

TEST(CoreTrustValues, EvidenceCoding) {
    for (const Evidence e : {Evidence::unverified, Evidence::authenticatedPredecessor,
                             Evidence::independentlyVerified}) {
        const boost::json::value v = CoreTrustContext::evidenceToJSON(e);
        // The written form is the bare number, such as 1 for authenticatedPredecessor, without
        // quotes or a name.
        EXPECT_EQ(json::write(v), std::to_string(static_cast<std::uint32_t>(e)));
        EXPECT_EQ(CoreTrustContext::evidenceFromJSON(v, "evidence"), e);
    }
    // The rows fail at different depths. 3 is a valid 32-bit integer and is refused only because
    // no case has it; -1 and 1.5 are numbers the integer reader cannot represent; a string and
    // null are not numbers at all.
    const struct {
        const char* text;
        json::JsonErrorCase error;
    } rows[] = {
        {"3", json::JsonErrorCase::invalidValue}, {"-1", json::JsonErrorCase::outOfRange},
        {"1.5", json::JsonErrorCase::outOfRange}, {"\"1\"", json::JsonErrorCase::wrongType},
        {"null", json::JsonErrorCase::wrongType},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            CoreTrustContext::evidenceFromJSON(json::parse(std::string_view(row.text)), "evidence");
            ADD_FAILURE() << "no error";
        } catch (const json::JsonError& e) {
            EXPECT_EQ(e.errorCase(), row.error);
            // A single value has no key of its own, so the path comes back just as it was passed
            // in.
            EXPECT_EQ(e.path(), "evidence");
        }
    }
}

TEST(CoreTrustContext, ParsesTheRecord) {
    TrustRecordBuilder builder;
    // The default reason is 0, which is also the default of the context's field, so only another
    // value shows that the reason was really read.
    builder.reason = 1;
    const Bytes record = builder.build();
    const auto context = CoreTrustContext::fromCanonical(record);
    EXPECT_EQ(context.canonical, record);
    EXPECT_EQ(context.host.data(), Bytes(16, 0x11));
    EXPECT_EQ(context.operation.data(), Bytes(16, 0x22));
    // The builder's default predecessor has kind 1, zero id bytes and serial 0, so it must equal
    // what legacy() makes from the key alone.
    EXPECT_EQ(context.previous, CoreTrustGeneration::legacy(Bytes(32, 0x55)));
    EXPECT_EQ(context.candidate, generationOf(builder.candidateGeneration()));
    EXPECT_EQ(context.reason, CoreTrustContext::Reason::suspectedCompromise);
    EXPECT_EQ(context.digest, builder.digest());
    // Parsing the same bytes twice gives equal contexts, which the round trip through JSON below
    // relies on.
    EXPECT_EQ(CoreTrustContext::fromCanonical(record), context);

    // Each change spoils an otherwise good record in one place. For the serial gap the predecessor
    // keeps serial 0 and the candidate gets 2, where the default step from 0 to 1 is accepted.
    const struct {
        const char* name;
        std::function<void(TrustRecordBuilder&)> change;
    } refused[] = {
        {"159 bytes", [](TrustRecordBuilder& b) { b.length = 159; }},
        {"another magic", [](TrustRecordBuilder& b) { b.magic = "PLKTRUSX"; }},
        {"serial gap", [](TrustRecordBuilder& b) { b.candidateSerial = 2; }},
    };
    for (const auto& row : refused) {
        // A new builder for each row keeps one change from leaking into the next.
        TrustRecordBuilder b;
        row.change(b);
        expectMalformed([&] { CoreTrustContext::fromCanonical(b.build()); }, row.name);
    }
}

TEST(CoreTrustContext, JsonFormRoundTripsByteForByte) {
    TrustRecordBuilder builder;
    builder.reason = 1;
    const auto context = CoreTrustContext::fromCanonical(builder.build());
    const std::string text = json::write(context.toJSON());
    // The expected text is put together by hand, so the order of the keys and the lack of spaces
    // are checked as well as the values.
    const std::string expected = "{\"version\":1,\"context\":\"" +
                                 coreBase64URLEncode(builder.build()) + "\",\"digest\":\"" +
                                 coreHexString(builder.digest()) + "\"}";
    EXPECT_EQ(text, expected);
    // This is the length limit fromJSON applies: 160 bytes give 53 * 4 + 2 characters. A longer
    // record would not get through its own JSON form.
    EXPECT_EQ(coreBase64URLEncode(builder.build()).size(), 214u);
    const auto decoded = CoreTrustContext::fromJSON(json::parse(text), "trust");
    EXPECT_EQ(decoded, context);
    // Writing the decoded context again must give the same bytes, so nothing is lost or respelled
    // on the way.
    EXPECT_EQ(json::write(decoded.toJSON()), text);
}

TEST(CoreTrustContext, JsonFormRefusals) {
    const TrustRecordBuilder builder;
    const std::string context = coreBase64URLEncode(builder.build());
    const std::string digest = coreHexString(builder.digest());
    // The version goes in as raw JSON, so a row can pass a quoted string for it; the other two
    // arguments are always put in quotes.
    auto document = [](const std::string& version, const std::string& text,
                       const std::string& hex) {
        return "{\"version\":" + version + ",\"context\":\"" + text + "\",\"digest\":\"" + hex +
               "\"}";
    };
    // This is the same digest value in capitals, so only the spelling can be the cause of the
    // refusal.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last character carries 2 bits of the record and 4 unused ones: 'A' + 1 sets one.
    std::string noncanonical = context;
    // The record's own bits stay the same, so a lenient decoder would return the same 160 bytes.
    // Either the strict decoder or the comparison with the re-encoded text has to refuse it.
    noncanonical.back() = static_cast<char>(noncanonical.back() + 1);
    // Key bytes 0xfb encode as "-" and "_", which the standard alphabet writes "+" and "/".
    TrustRecordBuilder url_characters;
    url_characters.candidateKey = 0xfb;
    std::string standard = coreBase64URLEncode(url_characters.build());
    // Without a "-" or "_" the replacement below would change nothing and the row would hold a
    // good document, so the test stops here.
    ASSERT_NE(standard.find_first_of("-_"), std::string::npos);
    for (char& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    // The matching digest is used, so this row is refused for its alphabet and not for a digest
    // that belongs to another record.
    const std::string standard_digest = coreHexString(url_characters.digest());
    TrustRecordBuilder shortRecord;
    shortRecord.length = 159;

    // Each row departs from a good document in one respect. The zero digest has the right 64
    // characters and fails only by its value, and the 159-byte record is refused by the parser
    // before its digest is compared.
    const struct {
        const char* name;
        std::string text;
    } malformed[] = {
        {"a trailing =", document("1", context + "=", digest)},
        {"padding to a multiple of 4", document("1", context + "==", digest)},
        {"a non-canonical last character", document("1", noncanonical, digest)},
        {"the standard alphabet", document("1", standard, standard_digest)},
        {"an upper-case digest", document("1", context, upper)},
        {"another digest", document("1", context, std::string(64, '0'))},
        {"version 2", document("2", context, digest)},
        {"version 0", document("0", context, digest)},
        {"a 159-byte record", document("1", coreBase64URLEncode(shortRecord.build()), digest)},
        {"not base64", document("1", std::string(214, '*'), digest)},
    };
    for (const auto& row : malformed) {
        expectMalformed([&] { CoreTrustContext::fromJSON(json::parse(row.text)); }, row.name);
    }

    // These documents fail in the JSON layer, so they give a JsonError with the path of the key,
    // made of the "trust" passed in and the key's name. The row without a digest needs a good
    // context, because fromJSON reads the digest only after the record has been parsed.
    const struct {
        const char* name;
        std::string text;
        json::JsonErrorCase error;
        const char* path;
    } reader[] = {
        {"version missing", "{\"context\":\"" + context + "\",\"digest\":\"" + digest + "\"}",
         json::JsonErrorCase::missingKey, "trust.version"},
        {"version a string", document("\"1\"", context, digest), json::JsonErrorCase::wrongType,
         "trust.version"},
        {"context missing", "{\"version\":1,\"digest\":\"" + digest + "\"}",
         json::JsonErrorCase::missingKey, "trust.context"},
        {"digest missing", "{\"version\":1,\"context\":\"" + context + "\"}",
         json::JsonErrorCase::missingKey, "trust.digest"},
        {"not an object", "[1]", json::JsonErrorCase::wrongType, "trust"},
    };
    for (const auto& row : reader) {
        SCOPED_TRACE(row.name);
        try {
            CoreTrustContext::fromJSON(json::parse(row.text), "trust");
            // The failure is recorded without an exception, so the handler below sees only what
            // fromJSON threw.
            ADD_FAILURE() << "no error";
        } catch (const json::JsonError& e) {
            EXPECT_EQ(e.errorCase(), row.error);
            EXPECT_EQ(e.path(), row.path);
        }
    }
}

TEST(CoreTrustContext, StatusCheck) {
    const TrustRecordBuilder builder;
    const auto context = CoreTrustContext::fromCanonical(builder.build());
    // `retiring` has three outcomes: false for a rotation only published, true for retiring or
    // retired, and none when checkStatus must throw. The grant revision is tried on both sides of
    // its limit: 2^63 - 1, the largest signed 64-bit value, is accepted and 2^63 is refused.
    const struct {
        const char* name;
        CoreTrustGeneration authenticated;
        Bytes digest;
        Stage stage;
        std::uint64_t grantRevision;
        std::optional<bool> retiring; // none: refused
    } rows[] = {
        {"published", context.candidate, context.digest, Stage::published, 1, false},
        {"retiring", context.candidate, context.digest, Stage::retiring, 1, true},
        {"retired", context.candidate, context.digest, Stage::retired, 1, true},
        {"grant revision 2^63 - 1", context.candidate, context.digest, Stage::retiring,
         (1ull << 63) - 1, true},
        {"grant revision 2^63", context.candidate, context.digest, Stage::retiring, 1ull << 63,
         std::nullopt},
        {"previous generation", context.previous, context.digest, Stage::retiring, 1, std::nullopt},
        {"another digest", context.candidate, Bytes(32, 0x01), Stage::retiring, 1, std::nullopt},
        {"a 31-byte digest", context.candidate,
         Bytes(context.digest.begin(), context.digest.end() - 1), Stage::retiring, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        // Both branches below share this call, so accepted and refused rows go through checkStatus
        // with their arguments in the same places.
        auto run = [&] {
            return context.checkStatus(context.host.data(), row.authenticated, row.digest,
                                       row.stage, row.grantRevision);
        };
        if (row.retiring) {
            EXPECT_EQ(run(), *row.retiring) << row.name;
        } else {
            expectMalformed([&] { run(); }, row.name);
        }
    }
    // The builder fills the host with 0x11, so 0x12 is another host of the right length. The rest
    // would be accepted, which leaves the host as the only reason to refuse.
    expectMalformed(
        [&] {
            context.checkStatus(Bytes(16, 0x12), context.candidate, context.digest, Stage::retired,
                                1);
        },
        "another host");
}

TEST(CoreTrustContext, AdoptionTruthTable) {
    // Adoption needs confirmation and evidence that is strong enough for the reason. The
    // authenticated predecessor is enough for a proactive rotation but not after a suspected
    // compromise, since a compromised key could vouch for the wrong successor; independent
    // verification is enough for both. The three combinations left out are unconfirmed ones that
    // are already refused when confirmed.
    const struct {
        Evidence evidence;
        CoreTrustContext::Reason reason;
        bool confirmed;
        bool adopted;
    } rows[] = {
        {Evidence::unverified, CoreTrustContext::Reason::proactive, true, false},
        {Evidence::unverified, CoreTrustContext::Reason::suspectedCompromise, true, false},
        {Evidence::authenticatedPredecessor, CoreTrustContext::Reason::proactive, true, true},
        {Evidence::authenticatedPredecessor, CoreTrustContext::Reason::suspectedCompromise, true,
         false},
        {Evidence::independentlyVerified, CoreTrustContext::Reason::proactive, true, true},
        {Evidence::independentlyVerified, CoreTrustContext::Reason::suspectedCompromise, true,
         true},
        {Evidence::independentlyVerified, CoreTrustContext::Reason::proactive, false, false},
        {Evidence::independentlyVerified, CoreTrustContext::Reason::suspectedCompromise, false,
         false},
        {Evidence::authenticatedPredecessor, CoreTrustContext::Reason::proactive, false, false},
    };
    for (const auto& row : rows) {
        TrustRecordBuilder builder;
        // The reason is part of the record and no argument of checkAdoption, so each row needs a
        // record and a context of its own.
        builder.reason = static_cast<std::uint8_t>(row.reason);
        const auto context = CoreTrustContext::fromCanonical(builder.build());
        auto run = [&] {
            context.checkAdoption(context.host.data(), context.previous, row.evidence,
                                  row.confirmed);
        };
        // The name gives the row by its numbers, such as "evidence 2 reason 1 confirmed 0".
        const std::string name = "evidence " + std::to_string(int(row.evidence)) + " reason " +
                                 std::to_string(int(row.reason)) + " confirmed " +
                                 std::to_string(row.confirmed);
        if (row.adopted) {
            EXPECT_NO_THROW(run()) << name;
        } else {
            expectMalformed(run, name);
        }
    }
    // The default record is proactive, and the calls below pass the strongest evidence and a
    // confirmation. Only the trusted generation or the host is wrong in them, so the refusal must
    // come from there.
    const auto context = CoreTrustContext::fromCanonical(TrustRecordBuilder{}.build());
    expectMalformed(
        [&] {
            // Adoption starts from the predecessor; a client that names the candidate as the
            // generation it trusts is refused.
            context.checkAdoption(context.host.data(), context.candidate,
                                  Evidence::independentlyVerified, true);
        },
        "candidate as trusted generation");
    expectMalformed(
        [&] {
            context.checkAdoption(Bytes(16, 0x12), context.previous,
                                  Evidence::independentlyVerified, true);
        },
        "another host");
    expectMalformed(
        [&] {
            // A default-made generation has an empty id and key, so nativeGeneration refuses it
            // before the native check is called.
            context.checkAdoption(context.host.data(), CoreTrustGeneration{},
                                  Evidence::independentlyVerified, true);
        },
        "an empty generation");
}

} // namespace
} // namespace pelko
