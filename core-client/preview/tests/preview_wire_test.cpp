/*
 * Feeds JSON answers through the parser and previewStatusOf and checks which kind of error, if
 * any, comes out. An answer is built from the review itself and so agrees with it until a row
 * changes something, which lets the outcome be put down to that change. Further tests compare what
 * the two shapes parse to and make sure that a refused token stays out of the error texts.
 */
#include "core-client/preview/preview_wire.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/error_case.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"
#include "core/preview/preview_error.h"
#include "core/preview/testing/preview_fixtures.h"

#include <boost/json/object.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using test_support::previewReview;

// 64 digits make the 32 bytes that the token check asks for. A letter is needed, since a token of
// decimal digits would look the same in upper case.
const std::string kToken(64, 'c');

// The grant a host would answer for `review`, active with a token, issued at a fixed time.
boost::json::object grantJSON(const CorePreviewReview& review) {
    const auto& t = review.scope.target;
    boost::json::object target;
    target["host"] = t.host.text();
    target["session"] = t.session.text();
    target["incarnation"] = t.incarnation.text();
    boost::json::object g;
    g["id"] = review.grantID.text();
    g["target"] = std::move(target);
    g["port"] = review.scope.port;
    g["ipv6"] = review.scope.ipv6;
    g["active"] = true;
    g["browser_key"] = coreHexString(review.browser.publicKey);
    g["host_key"] = coreHexString(review.browser.hostPublicKey);
    g["issued_at"] = 1'800'000'000;
    // Derived from the review's lifetime, so the exact comparison holds for whatever lifetime a
    // test sets: with 30 the grant expires at 1'800'000'030.
    g["expires_at"] = 1'800'000'000 + review.scope.lifetime;
    g["mailbox_token"] = kToken;
    return g;
}

// Needs a bound review, because the generation is dereferenced without a test. Its own JSON object
// becomes the outer level, and the version and the nested grant are added to it.
boost::json::object versioned(const CorePreviewReview& review) {
    boost::json::object o = review.browser.generation->toJSON().as_object();
    o["version"] = 2;
    o["grant"] = grantJSON(review);
    return o;
}

// The refusals are told apart by the exception's type: LocalCoreError gives wrongResponse,
// CorePreviewError gives invalid or changed, and JsonError gives decoding.
enum class Outcome { passes, wrongResponse, invalid, changed, decoding };

// Runs both stages in the order a caller would and turns the exception into a value that a table
// can hold. An exception of any other type is not caught here and fails the test.
Outcome outcomeOf(const CorePreviewReview& review, const boost::json::value& preview) {
    try {
        const auto wire = CorePreviewStatusWire::fromJSON(preview);
        const auto status = previewStatusOf(review, wire.generation, wire.grant);
        // An accepted answer has a token exactly when it is active; the passing rows include both
        // cases.
        EXPECT_EQ(status.mailboxToken.has_value(), status.active);
        return Outcome::passes;
    } catch (const LocalCoreError& e) {
        EXPECT_EQ(e.errorCase(), LocalCoreError::Case::wrongResponse);
        return Outcome::wrongResponse;
    } catch (const CorePreviewError& e) {
        return e.errorCase() == CorePreviewErrorCase::invalid ? Outcome::invalid : Outcome::changed;
    } catch (const json::JsonError&) {
        return Outcome::decoding;
    }
}

TEST(CorePreviewStatusWire, ChecksEveryFieldOfTheGrantAgainstTheReview) {
    using Change = std::function<void(boost::json::object&)>;
    struct Row {
        const char* name;
        bool bound;
        Change change;
        Outcome expected;
    };
    // Redirects a change to the nested grant of a versioned answer. The change is captured by copy
    // because the returned function is stored in the table and outlives this call.
    auto grant = [](Change c) {
        return [c](boost::json::object& o) { c(o["grant"].as_object()); };
    };
    // In a row, bound picks both the kind of review and the shape of the answer: true gives a
    // review with a generation and a versioned answer, false gives neither.
    const std::vector<Row> rows = {
        {"flat as built", false, [](boost::json::object&) {}, Outcome::passes},
        {"versioned as built", true, [](boost::json::object&) {}, Outcome::passes},
        {"version 1", true, [](boost::json::object& o) { o["version"] = 1; },
         Outcome::wrongResponse},
        {"versioned with browser_key", true,
         [](boost::json::object& o) { o["browser_key"] = "00"; }, Outcome::wrongResponse},
        {"flat with grant", false,
         [](boost::json::object& o) { o["grant"] = boost::json::object(); },
         Outcome::wrongResponse},
        {"flat with trust", false,
         [](boost::json::object& o) { o["trust"] = boost::json::object(); },
         Outcome::wrongResponse},
        {"missing port", false, [](boost::json::object& o) { o.erase("port"); }, Outcome::decoding},
        {"another id", false, [](boost::json::object& o) { o["id"] = std::string(32, 'f'); },
         Outcome::wrongResponse},
        {"another session", false,
         [](boost::json::object& o) { o["target"].as_object()["session"] = std::string(32, 'e'); },
         Outcome::wrongResponse},
        {"upper-case host key", false,
         [](boost::json::object& o) {
             // The bytes stay the same and only the spelling changes, from abab to ABAB, so this
             // row fails only because keys are compared as text.
             std::string key(o["host_key"].as_string());
             for (auto& c : key)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             o["host_key"] = key;
         },
         Outcome::wrongResponse},
        {"another browser key", false,
         [](boost::json::object& o) { o["browser_key"] = std::string(64, '0'); },
         Outcome::wrongResponse},
        {"another port", false, [](boost::json::object& o) { o["port"] = 5174; },
         Outcome::wrongResponse},
        {"ipv6", false, [](boost::json::object& o) { o["ipv6"] = true; }, Outcome::wrongResponse},
        {"active without token", false, [](boost::json::object& o) { o.erase("mailbox_token"); },
         Outcome::wrongResponse},
        {"inactive without token", false,
         [](boost::json::object& o) {
             // Both edits are needed: dropping the token alone is the refused case in the row
             // above.
             o.erase("mailbox_token");
             o["active"] = false;
         },
         Outcome::passes},
        {"null token inactive", false,
         [](boost::json::object& o) {
             // A JSON null must read like a missing key, so this ends the same way as the row
             // before it.
             o["mailbox_token"] = nullptr;
             o["active"] = false;
         },
         Outcome::passes},
        {"inactive with token", false, [](boost::json::object& o) { o["active"] = false; },
         Outcome::wrongResponse},
        {"token of 63 digits", false,
         [](boost::json::object& o) { o["mailbox_token"] = std::string(63, 'c'); },
         Outcome::wrongResponse},
        {"token of 65 digits", false,
         [](boost::json::object& o) { o["mailbox_token"] = std::string(65, 'c'); },
         Outcome::wrongResponse},
        {"upper-case token", false,
         [](boost::json::object& o) { o["mailbox_token"] = std::string(64, 'C'); },
         Outcome::wrongResponse},
        {"lifetime one second long", false,
         [](boost::json::object& o) {
             // The lifetime must match exactly, so a single second in either direction is enough
             // to be refused. The number is converted on reading, whichever integer kind the JSON
             // value holds.
             o["expires_at"] = o["expires_at"].to_number<std::uint64_t>() + 1;
         },
         Outcome::wrongResponse},
        {"lifetime one second short", false,
         [](boost::json::object& o) {
             o["expires_at"] = o["expires_at"].to_number<std::uint64_t>() - 1;
         },
         Outcome::wrongResponse},
        {"versioned grant of another port", true,
         grant([](boost::json::object& g) { g["port"] = 1; }), Outcome::wrongResponse},
        {"versioned with another serial", true,
         [](boost::json::object& o) {
             // The nested grant still agrees with the review, so the field comparisons pass and
             // the difference first shows when the finished status is verified. That is why
             // changed is expected here.
             o["creator"].as_object()["generation"].as_object()["serial"] = 5;
         },
         Outcome::changed},
    };
    for (const auto& row : rows) {
        auto review = previewReview(row.bound);
        // A key with letters, so that its case shows; a bound review keeps its trusted key.
        if (!row.bound)
            review.browser.hostPublicKey = Bytes(32, 0xAB);
        // Built after the host key was replaced, so that the answer carries the new key too. Built
        // earlier, it would disagree with the review in every flat row, including those that
        // should pass.
        boost::json::object preview = row.bound ? versioned(review) : grantJSON(review);
        row.change(preview);
        EXPECT_EQ(outcomeOf(review, preview), row.expected) << row.name;
    }

    // Every field agrees but the reviewed lifetime is one the access check refuses.
    auto shortLived = previewReview();
    shortLived.scope.lifetime = 30;
    // The answer has to be built from the altered review; one made from the original would fail
    // the lifetime comparison first and give wrongResponse.
    EXPECT_EQ(outcomeOf(shortLived, grantJSON(shortLived)), Outcome::invalid);
}

TEST(CorePreviewStatusWire, ReadsBothShapes) {
    const auto bound = previewReview(true);
    const auto wire = CorePreviewStatusWire::fromJSON(versioned(bound));
    EXPECT_EQ(wire.generation, bound.browser.generation);
    EXPECT_EQ(wire.grant.mailboxToken, kToken);
    EXPECT_EQ(wire.grant.target.session, "12121212121212121212121212121212");
    const auto flat = CorePreviewStatusWire::fromJSON(grantJSON(previewReview()));
    EXPECT_FALSE(flat.generation);
    // Both reviews come from one fixture, bound or not, so the nested and the flat grant must
    // parse to equal values. This shows that the shape has no influence on the grant's fields.
    EXPECT_EQ(flat.grant, wire.grant);
}

TEST(CorePreviewStatusWire, ATokenNeverReachesAnErrorText) {
    auto review = previewReview();
    auto preview = grantJSON(review);
    // Makes the answer contradictory while it still holds the token, so the refusal happens after
    // the secret has been parsed and is at hand.
    preview["active"] = false;
    try {
        const auto wire = CorePreviewStatusWire::fromJSON(preview);
        previewStatusOf(review, wire.generation, wire.grant);
        // Without this an accepted answer would end the test with nothing checked.
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        // The description and what() are separate ways to read the error, so both are searched.
        EXPECT_EQ(e.description().find(kToken), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos);
    }
}

} // namespace
} // namespace pelko
