/*
 * Tests the checks and JSON codings of preview grants by making small changes to the fixture
 * review and comparing the CorePreviewError case that results, or its absence, with the expected
 * one. The target, grant id and browser key of that review are runs of a single byte, so expected
 * record bytes can be read straight off the fixture. A bound review also carries a generation over
 * the trust record builder's context, and its host key is the builder's candidate key; the
 * generation tests need the two to agree before they change one of them.
 */
#include "core/base/testing/error_case.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/preview/preview_error.h"
#include "core/preview/preview_grant.h"
#include "core/preview/testing/preview_fixtures.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Case = CorePreviewErrorCase;
using test_support::errorCaseOf;
using test_support::previewReview;
using test_support::previewTrustContext;

// Yields nullopt for a body that runs through, so a table row can state success and failure in the
// same field.
std::optional<Case> previewCaseOf(const std::function<void()>& body) {
    return errorCaseOf<CorePreviewError>(body);
}

// Most limits are tried as a pair, the last value accepted and the first refused: lifetimes 60 and
// 900 pass while 59 and 901 are invalid, and a relay of 4,096 bytes passes while 4,097 is invalid.
TEST(CorePreviewReview, ValidatesScopeSizesAndLabelsAtTheirLimits) {
    struct Row {
        const char* name;
        std::function<void(CorePreviewReview&)> change;
        std::optional<Case> expected;
    };
    const std::vector<Row> rows = {
        {"as built", [](CorePreviewReview&) {}, std::nullopt},
        {"lifetime 59", [](CorePreviewReview& r) { r.scope.lifetime = 59; }, Case::invalid},
        {"lifetime 60", [](CorePreviewReview& r) { r.scope.lifetime = 60; }, std::nullopt},
        {"lifetime 900", [](CorePreviewReview& r) { r.scope.lifetime = 900; }, std::nullopt},
        {"lifetime 901", [](CorePreviewReview& r) { r.scope.lifetime = 901; }, Case::invalid},
        {"port 0", [](CorePreviewReview& r) { r.scope.port = 0; }, Case::invalid},
        {"labels at their limits",
         [](CorePreviewReview& r) {
             r.labels = {std::string(256, 'a'), std::string(4096, 'p'), std::string(256, 'h')};
         },
         std::nullopt},
        {"agent label 257", [](CorePreviewReview& r) { r.labels.agent.assign(257, 'a'); },
         Case::invalid},
        {"project label 4097", [](CorePreviewReview& r) { r.labels.project.assign(4097, 'p'); },
         Case::invalid},
        {"host label 257", [](CorePreviewReview& r) { r.labels.host.assign(257, 'h'); },
         Case::invalid},
        {"relay 4096", [](CorePreviewReview& r) { r.browser.relay.assign(4096, 'r'); },
         std::nullopt},
        {"relay 4097", [](CorePreviewReview& r) { r.browser.relay.assign(4097, 'r'); },
         Case::invalid},
        {"browser key 31", [](CorePreviewReview& r) { r.browser.publicKey.resize(31); },
         Case::invalid},
        {"request path without a slash", [](CorePreviewReview& r) { r.scope.path = "x y"; },
         Case::invalid},
        {"zero grant id", [](CorePreviewReview& r) { r.grantID = CoreIdentity(); }, Case::invalid},
    };
    // Both forms must give the same case. In a bound review the sizes and the scope are checked
    // before the generation, so a bad lifetime stays invalid and does not turn into changed.
    for (const bool bound : {false, true}) {
        for (const auto& row : rows) {
            // Each row starts from a new review, so no change carries over into the next row.
            auto review = previewReview(bound);
            row.change(review);
            EXPECT_EQ(previewCaseOf([&] { review.validate(); }), row.expected)
                << row.name << (bound ? " (bound)" : "");
        }
    }
}

TEST(CorePreviewReview, HostKeySizeFailsBeforeTheScopeIsLookedAt) {
    // One byte short and one byte long, since the size must be exactly 32. The review is unbound,
    // so there is no generation check that could refuse the host key in place of the size check.
    for (const std::size_t size : {31u, 33u}) {
        auto review = previewReview();
        review.browser.hostPublicKey.resize(size);
        // A scope the native check would refuse too; the key's size must decide first, and the
        // same case shows it did not get that far only because nothing else could be reached.
        review.scope.port = 0;
        EXPECT_EQ(previewCaseOf([&] { review.validate(); }), Case::invalid) << size;
        // With a valid scope it still fails, so the key alone is refused.
        review.scope.port = 5173;
        EXPECT_EQ(previewCaseOf([&] { review.validate(); }), Case::invalid) << size;
    }
}

TEST(CorePreviewScope, BrowserKeyOf31BytesFailsTheScopeAndAccessChecks) {
    const auto review = previewReview();
    // The scope holds no browser key, so the check takes it as an argument; the access below
    // carries its own copy and has to be shortened separately.
    EXPECT_EQ(previewCaseOf([&] { review.scope.checkRequest(review.grantID, Bytes(31, 1)); }),
              Case::invalid);
    auto access = review.formedAccess();
    access.browser.resize(31);
    // Asked at the issue time and as active, so neither the window nor the activity can refuse and
    // the key's size decides.
    EXPECT_EQ(previewCaseOf([&] { access.check(access.issuedAt, true); }), Case::invalid);
}

TEST(CorePreviewAccess, ChecksItsWindowAndActivity) {
    auto access = previewReview().formedAccess();
    access.issuedAt = 1'800'000'000;
    // Keeps the span equal to the fixture's lifetime of 300 seconds while moving the window away
    // from time 1, where formedAccess puts it.
    access.expiresAt = access.issuedAt + 300;
    struct Row {
        std::uint64_t now;
        bool active;
        std::optional<Case> expected;
    };
    // The window includes its start and excludes its end: with these values 1,800,000,000 to
    // 1,800,000,299 pass, while 1,799,999,999 and 1,800,000,300 are expired. The first row is
    // inside the window, so its refusal comes from the inactive flag alone.
    const Row rows[] = {
        {access.issuedAt, false, Case::expired},    {access.issuedAt, true, std::nullopt},
        {access.expiresAt - 1, true, std::nullopt}, {access.expiresAt, true, Case::expired},
        {access.issuedAt - 1, true, Case::expired},
    };
    for (const auto& row : rows)
        EXPECT_EQ(previewCaseOf([&] { access.check(row.now, row.active); }), row.expected)
            << row.now << " " << row.active;
}

TEST(CorePreviewAccess, NativeRecordIsZeroFilledAndLaidOutInOrder) {
    auto access = previewReview().formedAccess();
    // The fixture has ipv6 off, which a zero-filled record would show even if the field were never
    // written.
    access.scope.ipv6 = true;
    const auto record = access.native(false);
    // First and last bytes are sampled from different arrays, so a field copied to the wrong place
    // or cut short shows up as another fixture byte.
    EXPECT_EQ(record.host[0], 0x11);
    EXPECT_EQ(record.incarnation[15], 0x13);
    EXPECT_EQ(record.id[0], 0x21);
    EXPECT_EQ(record.browser_key[31], 0x31);
    EXPECT_EQ(record.issued_at, 1u);
    // formedAccess issues at time 1, so the lifetime of 300 gives an expiry of 301.
    EXPECT_EQ(record.expires_at, 301u);
    EXPECT_EQ(record.port, 5173);
    EXPECT_EQ(record.ipv6, 1);
    // Expected to be 1 here because the record was made with active false.
    EXPECT_EQ(record.reserved, 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    // Walks the raw bytes from 116 to the end, which the field checks above do not reach; left
    // unfilled, they would hold indeterminate values.
    for (std::size_t i = 116; i < sizeof record; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST(CorePreviewGeneration, VerifyRefusesAnotherSerialAndAnOversizeDescription) {
    const auto review = previewReview(true);
    const auto access = review.formedAccess();
    // The unchanged generation has to verify first, or the refusals below would prove nothing
    // about the change each one makes.
    EXPECT_EQ(previewCaseOf(
                  [&] { review.browser.generation->verify(access, review.browser.hostPublicKey); }),
              std::nullopt);

    auto serial = *review.browser.generation;
    // Only the creator's serial moves, from 1 to 2, while the candidate in the trust context keeps
    // 1, so the two no longer agree.
    serial.creator.generation.serial += 1;
    EXPECT_EQ(previewCaseOf([&] { serial.verify(access, review.browser.hostPublicKey); }),
              Case::changed);

    auto oversize = *review.browser.generation;
    oversize.creator.device.assign(2100, 'a');
    // The 2,100 digits alone take the JSON past 2,048 bytes. The assertion ends the test if that
    // stops being true, because the case below would then no longer be about size.
    ASSERT_GT(json::write(oversize.toJSON()).size(), 2048u);
    EXPECT_EQ(previewCaseOf([&] { oversize.verify(access, review.browser.hostPublicKey); }),
              Case::changed);

    // A key of the wrong size is invalid, whereas the next one has the right size but other bytes
    // and is therefore changed.
    EXPECT_EQ(previewCaseOf([&] { review.browser.generation->verify(access, Bytes(31, 0x66)); }),
              Case::invalid);
    EXPECT_EQ(previewCaseOf([&] { review.browser.generation->verify(access, Bytes(32, 0x67)); }),
              Case::changed);

    auto reviewed = review;
    reviewed.browser.generation->creator.generation.serial += 1;
    // The same mismatch seen through validate: sizes and scope still pass, so the case comes from
    // the generation check at the end.
    EXPECT_EQ(previewCaseOf([&] { reviewed.validate(); }), Case::changed);
}

TEST(CorePreviewGeneration, IsBuiltFromTheCandidateOfATrustContext) {
    const auto trust = previewTrustContext();
    Bytes device(32);
    // Gives 32 different bytes, 0xA0 to 0xBF, so that a reordered, dropped or upper-case digit
    // would show in the expected text.
    for (std::size_t i = 0; i < device.size(); ++i)
        device[i] = static_cast<std::uint8_t>(0xA0 + i);
    const CorePreviewGeneration generation(trust, device);
    EXPECT_EQ(generation.creator.device,
              "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    // Kind, id and serial are taken from the trust context's candidate; the device key supplies
    // only the device digits.
    EXPECT_EQ(generation.creator.generation.kind, 2u);
    EXPECT_EQ(generation.creator.generation.id, std::string(32, '4'));
    EXPECT_EQ(generation.creator.generation.serial, 1u);
    EXPECT_EQ(generation.trust, trust);

    auto legacy = trust;
    // Changing the kind in a copy is enough, because the constructor maps the candidate's kind to
    // the number: legacy becomes 1, a generation proper 2.
    legacy.candidate.kind = CoreTrustGeneration::Kind::legacy;
    EXPECT_EQ(CorePreviewGeneration(legacy, device).creator.generation.kind, 1u);

    // Includes the empty key, which is refused like any other wrong size.
    for (const std::size_t size : {0u, 31u, 33u})
        EXPECT_EQ(previewCaseOf([&] { CorePreviewGeneration(trust, Bytes(size, 1)); }),
                  Case::invalid)
            << size;
}

// Malformed text throws from Boost.JSON itself, with a type other than CorePreviewError.
boost::json::value parsed(std::string_view text) {
    return boost::json::parse(text);
}

TEST(CorePreviewReviewBrowser, RefusesMixedFormsAndRoundTripsBoth) {
    const auto flat = previewReview().browser;
    const auto bound = previewReview(true).browser;
    const std::string key = json::base64Encode(Bytes(32, 1));
    const std::string generation = json::write(bound.generation->toJSON());
    // Both keys are the same 32 bytes of 1, so the host key is not the one the generation is bound
    // to. Decoding accepts that all the same, since it looks at the form and leaves the binding to
    // verify.
    const std::string payload = R"({"publicKey":")" + key + R"(","hostPublicKey":")" + key +
                                R"(","relay":"","metadata":)" + generation + "}";
    struct Row {
        const char* name;
        std::string text;
    };
    // Each text wraps the payload that is accepted further down under version 2, so the refusal is
    // due to the members around it.
    const Row refused[] = {
        {"version 1", R"({"version":1,"generation":)" + payload + "}"},
        {"flat key beside version 2",
         R"({"version":2,"publicKey":")" + key + R"(","generation":)" + payload + "}"},
        {"first form with generation", R"({"publicKey":")" + key + R"(","hostPublicKey":")" + key +
                                           R"(","relay":"","generation":)" + payload + "}"},
    };
    for (const auto& row : refused)
        EXPECT_EQ(previewCaseOf([&] { CorePreviewReview::Browser::fromJSON(parsed(row.text)); }),
                  Case::invalid)
            << row.name;

    // A missing hostPublicKey is a fault of the JSON and throws JsonError, unlike the mixed forms
    // above, which are invalid previews.
    EXPECT_TRUE(errorCaseOf<json::JsonError>([&] {
                    CorePreviewReview::Browser::fromJSON(
                        parsed(R"({"publicKey":")" + key + R"(","relay":""})"));
                }).has_value());
    EXPECT_NO_THROW(CorePreviewReview::Browser::fromJSON(
        parsed(R"({"version":2,"generation":)" + payload + "}")));

    const auto flatJSON = flat.toJSON();
    EXPECT_FALSE(flatJSON.as_object().contains("version"));
    EXPECT_EQ(CorePreviewReview::Browser::fromJSON(flatJSON), flat);
    EXPECT_EQ(CorePreviewReview::Browser::fromJSON(bound.toJSON()), bound);
    // The 29 characters end in the first letter of publicKey, which fixes version, generation and
    // publicKey as the leading keys in that order.
    EXPECT_EQ(json::write(bound.toJSON()).substr(0, 29), R"({"version":2,"generation":{"p)");
}

TEST(CorePreviewReview, EqualityCoversEveryFieldOfAGeneration) {
    const auto base = previewReview(true);
    // Each new value must differ from the fixture's or the comparison fails for no reason: the
    // device and the id both begin with 4, the creator's kind is 2 and its serial is 1.
    const std::vector<std::function<void(CorePreviewGeneration&)>> changes = {
        [](CorePreviewGeneration& g) { g.creator.device[0] = 'f'; },
        [](CorePreviewGeneration& g) { g.creator.generation.kind = 1; },
        [](CorePreviewGeneration& g) { g.creator.generation.id[0] = '5'; },
        [](CorePreviewGeneration& g) { g.creator.generation.serial = 9; },
        [](CorePreviewGeneration& g) { g.trust.digest[0] ^= 1; },
        [](CorePreviewGeneration& g) { g.trust.candidate.serial = 7; },
        [](CorePreviewGeneration& g) { g.trust.previous.serial = 7; },
        [](CorePreviewGeneration& g) {
            g.trust.reason = CoreTrustContext::Reason::suspectedCompromise;
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto other = base;
        changes[i](*other.browser.generation);
        EXPECT_NE(other, base) << i;
    }
    auto absent = base;
    // A missing generation is a difference of its own, not a match for whatever the other side
    // holds.
    absent.browser.generation.reset();
    EXPECT_NE(absent, base);
    // Round trips are checked with and without a generation, because the browser is written in a
    // different form for each.
    EXPECT_EQ(CorePreviewReview::fromJSON(base.toJSON()), base);
    EXPECT_EQ(CorePreviewReview::fromJSON(absent.toJSON()), absent);
}

TEST(CorePreviewAccess, RoundTripsItsJSONInKeyOrder) {
    const auto access = previewReview().formedAccess();
    const std::string text = json::write(access.toJSON());
    // Key order is checked on the text, as comparing the decoded access would not notice a change
    // in it.
    EXPECT_EQ(text.substr(0, 6), R"({"id":)");
    EXPECT_NE(text.find(R"("scope":{"target":)"), std::string::npos);
    EXPECT_EQ(CorePreviewAccess::fromJSON(parsed(text)), access);
}

TEST(CorePreviewError, GivesItsTextsByKey) {
    EXPECT_EQ(CorePreviewError(Case::changed).description(),
              "The preview context changed. Review the exact host, session and port again.");
    EXPECT_EQ(CorePreviewError(Case::expired).descriptionKey(), "g.49e79fdb533ca0f42232");
    EXPECT_EQ(CorePreviewError(Case::unavailable).descriptionKey(), "g.e75db6bf03e58477d530");
    // Built with the device's unlock instruction, which names this Mac.
    const std::string secret = CorePreviewError(Case::secretUnavailable).description();
    // Only the subject and the ending are compared, so the wording between them can change without
    // breaking the test.
    EXPECT_NE(secret.find("browser preview key"), std::string::npos) << secret;
    EXPECT_TRUE(secret.ends_with("Unlock this Mac.")) << secret;
}

} // namespace
} // namespace pelko
