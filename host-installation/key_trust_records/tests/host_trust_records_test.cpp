/*
 * Pins how trust readouts are decoded, saved and compared. Each test starts from a fixture's
 * rotation, edits its JSON or the decoded object, and checks what the readers, writers or
 * accessors make of it. Two JSON spellings run through the tests: the daemon's snake_case keys,
 * read by fromDaemonJSON, and the field names used in saved files, read by fromJSON. Most edits go
 * through small tables of lambdas, each applied to a fresh copy, so a case shows the effect of its
 * own change alone.
 */
#include "core/errors/noise_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-installation/key_trust_records/host_trust_texts.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace pelko {
namespace {

using Role = HostTrustGrant::Role;
using Edit = std::function<void(boost::json::object&)>;

// The exact error that trustContext() must throw for a refused readout. Holding the whole error
// lets the test compare its content, not just its type.
const HostServiceError kInvalid =
    HostServiceError::invalid(std::string(host_trust_texts::kInvalidTrustReadout.english));

// Returns a reference into the caller's document, so edits made through it land in the JSON that
// is decoded next. A missing "record" would be inserted as null by operator[], and as_object()
// would then fail on it.
boost::json::object& recordOf(boost::json::object& status) {
    return status["record"].as_object();
}

// Needs a readout that still has a non-empty grants array, so it must run before any edit that
// erases or replaces that array.
boost::json::object& firstGrant(boost::json::object& review) {
    return review["grants"].as_array()[0].as_object();
}

TEST(HostTrustRecords, DaemonStatusDecodesWithConvertedKeysAndSavesFieldNames) {
    test_support::HostTrustFixture f;
    auto status = f.status();
    EXPECT_EQ(status.record.operationId, f.operationId());
    EXPECT_EQ(status.record.stateDirectory, f.stateDirectory);
    EXPECT_EQ(status.record.directoryDevice, 16777230u);
    EXPECT_EQ(status.record.anchorPublicKey, f.publicKey());
    EXPECT_EQ(status.record.previous.publicKey, f.publicKey());
    EXPECT_EQ(status.record.previous.kind, "legacy");
    EXPECT_EQ(status.contextDigest, f.contextDigest());
    EXPECT_TRUE(status.record.fence);
    EXPECT_FALSE(status.recovery);

    // Saves and reads back through text rather than through the JSON value alone, so number and
    // string formatting are covered by the round trip as well.
    std::string saved = json::write(status.toJSON(), json::WriteOptions::prettySorted());
    EXPECT_NE(saved.find("\"contextDigest\""), std::string::npos);
    EXPECT_EQ(saved.find("context_digest"), std::string::npos);
    EXPECT_EQ(HostTrustStatus::fromJSON(json::parse(saved)), status);
    // The file form converts nothing: the daemon's keys are missing there.
    EXPECT_THROW(HostTrustStatus::fromJSON(f.daemonStatus()), json::JsonError);

    auto review = f.retirement();
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(review.grants);
    EXPECT_EQ((*review.grants)[2].enrollmentCommandId, "enroll-209");
    EXPECT_EQ(review.candidateApprovedDevices, 1u);
    EXPECT_EQ(HostTrustRetirementReview::fromJSON(review.toJSON()), review);
}

// Works in two stages: the table settles whether each edited readout decodes or throws JsonError,
// and the checks after it look at the decoded values, which a mere absence of exceptions would not
// prove.
TEST(HostTrustRecords, DaemonReadoutEdgeCases) {
    test_support::HostTrustFixture f;
    // One edit to a daemon document. The retirement flag picks both the document that is built and
    // the decoder that reads it, and decodes tells whether that decoder must accept the result.
    struct Case {
        std::string_view name;
        bool retirement;
        Edit edit;
        bool decodes;
    };
    // The numeric cases sit on both sides of a limit: ordinal takes 255 but not 256 or -1, and
    // serial takes 4294967295 (2^32 - 1) but not 4294967296. An absent and a null fence both
    // decode, while an absent phase is an error. The revision 18446744073709551616.0 is 2^64,
    // written as a double because no 64-bit integer can hold it.
    const Case cases[] = {
        {"suspected_compromise is the raw value", false,
         [](auto& s) { recordOf(s)["reason"] = "suspected_compromise"; }, true},
        {"raw values are not converted", false,
         [](auto& s) { recordOf(s)["reason"] = "suspectedCompromise"; }, false},
        {"no fence", false, [](auto& s) { recordOf(s).erase("fence"); }, true},
        {"null fence", false, [](auto& s) { recordOf(s)["fence"] = nullptr; }, true},
        {"no phase", false, [](auto& s) { recordOf(s).erase("phase"); }, false},
        {"ordinal 255", false, [](auto& s) { recordOf(s)["ordinal"] = 255; }, true},
        {"ordinal 256", false, [](auto& s) { recordOf(s)["ordinal"] = 256; }, false},
        {"ordinal -1", false, [](auto& s) { recordOf(s)["ordinal"] = -1; }, false},
        {"serial 4294967295", false,
         [](auto& s) { recordOf(s)["previous"].as_object()["serial"] = 4294967295u; }, true},
        {"serial 4294967296", false,
         [](auto& s) { recordOf(s)["previous"].as_object()["serial"] = 4294967296u; }, false},
        {"active as text", false, [](auto& s) { s["active"] = "true"; }, false},
        {"unknown keys", false, [](auto& s) { s["future_field"] = 1; }, true},
        {"field names work too", false,
         [](auto& s) {
             s["contextDigest"] = s["context_digest"];
             s.erase("context_digest");
         },
         true},
        {"no grants, no approved count", true,
         [](auto& r) {
             // The two optional fields are dropped together, which is the shape of a readout that
             // carries no grant list.
             r.erase("grants");
             r.erase("candidate_approved_devices");
         },
         true},
        {"grant without enrollment_command_id", true,
         [](auto& r) { firstGrant(r).erase("enrollment_command_id"); }, false},
        {"grant of an unknown role", true, [](auto& r) { firstGrant(r)["role"] = "Candidate"; },
         false},
        {"grant revision beyond 64 bits", true,
         [](auto& r) { r["grant_revision"] = 18446744073709551616.0; }, false},
        {"grants as an object", true, [](auto& r) { r["grants"] = boost::json::object{}; }, false},
    };
    for (const auto& c : cases) {
        // Built anew for every case, so an erased or replaced key cannot leak into the next one.
        auto json = c.retirement ? f.daemonRetirement() : f.daemonStatus();
        c.edit(json);
        // Captures by reference and runs only inside the EXPECT macros below, after the edit has
        // been applied.
        auto decode = [&] {
            if (c.retirement)
                (void)HostTrustRetirementReview::fromDaemonJSON(json);
            else
                (void)HostTrustStatus::fromDaemonJSON(json);
        };
        if (c.decodes)
            EXPECT_NO_THROW(decode()) << c.name;
        else
            EXPECT_THROW(decode(), json::JsonError) << c.name;
    }

    // Key conversion leaves values alone: the text keeps its underscore and still maps to the
    // suspectedCompromise enumerator.
    auto suspected = f.daemonStatus();
    recordOf(suspected)["reason"] = "suspected_compromise";
    EXPECT_EQ(HostTrustStatus::fromDaemonJSON(suspected).record.reason,
              HostTrustReason::suspectedCompromise);
    auto unfenced = f.daemonStatus();
    recordOf(unfenced).erase("fence");
    EXPECT_FALSE(HostTrustStatus::fromDaemonJSON(unfenced).record.fence);
    // Guards against a signed or narrower conversion on the way: the largest 32-bit serial has to
    // arrive unchanged.
    auto largest = f.daemonStatus();
    recordOf(largest)["previous"].as_object()["serial"] = 4294967295u;
    EXPECT_EQ(HostTrustStatus::fromDaemonJSON(largest).record.previous.serial, 4294967295u);
    // Empty optionals are left out of the written form instead of being saved as null. The search
    // is for "grants" with its final s, so a key spelled grantRevision would not match it.
    auto bare = f.retirement(/*withGrants=*/false);
    EXPECT_FALSE(bare.grants);
    EXPECT_FALSE(bare.candidateApprovedDevices);
    EXPECT_EQ(json::write(bare.toJSON()).find("grants"), std::string::npos);
}

// Parsing is an exact match with no trimming or case folding: "Retire" and "retire " both give
// nullopt. The loop over actions then checks that rawValue and hostTrustActionFrom are inverses,
// so a renamed raw value has to change in both directions.
TEST(HostTrustRecords, RawValuesAreExact) {
    EXPECT_EQ(hostTrustActionFrom("retire"), HostTrustAction::retire);
    for (std::string_view text : {"Retire", "RETIRE", "retire ", ""})
        EXPECT_EQ(hostTrustActionFrom(text), std::nullopt) << text;
    for (auto action : {HostTrustAction::prepare, HostTrustAction::publish, HostTrustAction::retire,
                        HostTrustAction::abandon})
        EXPECT_EQ(hostTrustActionFrom(rawValue(action)), action);
    EXPECT_EQ(rawValue(HostTrustReason::suspectedCompromise), "suspected_compromise");
    EXPECT_EQ(hostTrustReasonFrom("suspectedCompromise"), std::nullopt);
    // Fixes the order of the array as well as its content: proactive comes first.
    EXPECT_EQ(kHostTrustReasons[0], HostTrustReason::proactive);
    EXPECT_EQ(kHostTrustReasons[1], HostTrustReason::suspectedCompromise);
    EXPECT_EQ(hostTrustGrantRoleFrom("candidate"), Role::candidate);
    EXPECT_EQ(hostTrustGrantRoleFrom("Predecessor"), std::nullopt);
}

// An id is role, generation id, serial and device joined by colons. The predecessor's zero
// generation is spelled out as 32 zeros and serial 0 rather than skipped, so the id keeps its four
// parts.
TEST(HostTrustRecords, GrantIds) {
    test_support::HostTrustFixture f;
    auto grants = *f.retirement().grants;
    const std::string device = test_support::HostTrustFixture::hex(32, 0xD1);
    EXPECT_EQ(grants[2].id(),
              "candidate:" + test_support::HostTrustFixture::hex(16, 0x4D) + ":1:" + device);
    EXPECT_TRUE(grants[2].id().starts_with("candidate:"));
    EXPECT_TRUE(grants[2].id().ends_with(":" + device));
    EXPECT_EQ(grants[0].id(), "predecessor:" + std::string(32, '0') + ":0:" + device);
    // Editing the serial changes the next id(), so the id follows the current fields. The largest
    // value must print as unsigned decimal, 4294967295.
    grants[0].generation.serial = 4294967295u;
    EXPECT_EQ(grants[0].id(), "predecessor:" + std::string(32, '0') + ":4294967295:" + device);
    grants[0].generation.serial = 10;
    EXPECT_NE(grants[0].id().find(":10:"), std::string::npos);
}

// trustContext() has four outcomes here: a parsed context, nullopt, a HostServiceError equal to
// kInvalid, or the parser's own NoiseError. Nullopt is reserved for a status with no context,
// digest or fence; a partial set is refused.
TEST(HostTrustRecords, TrustContextAcceptsOnlyTheCanonicalForm) {
    test_support::HostTrustFixture f;
    // The edit works on a decoded status rather than on JSON, so these cases reach trustContext()
    // without passing the decoder again.
    struct Case {
        std::string_view name;
        std::function<void(HostTrustStatus&)> edit;
        enum { context, none, refused, parserError } outcome;
    };
    const Case cases[] = {
        {"the daemon's context", [](auto&) {}, Case::context},
        {"padded with =", [](auto& s) { *s.context += "="; }, Case::refused},
        {"standard alphabet",
         [](auto& s) { s.context = json::base64Encode(*coreBase64URLDecode(*s.context)); },
         Case::refused},
        {"not base64", [](auto& s) { s.context = "@@@@"; }, Case::refused},
        {"upper-case digest",
         [](auto& s) {
             // Changes only the letter case, so the digest still names the same bytes and is
             // refused for its spelling. The cast to unsigned char is needed because toupper is
             // undefined for negative char values.
             for (auto& c : *s.contextDigest)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         Case::refused},
        {"another digest", [](auto& s) { s.contextDigest = std::string(64, 'a'); }, Case::refused},
        {"context without a digest", [](auto& s) { s.contextDigest.reset(); }, Case::refused},
        {"nothing at all",
         [](auto& s) {
             // All three fields have to go. The two cases that follow leave the fence or the
             // digest behind, and each leftover alone turns nullopt into a refusal.
             s.context.reset();
             s.contextDigest.reset();
             s.record.fence.reset();
         },
         Case::none},
        {"a fence without a context",
         [](auto& s) {
             s.context.reset();
             s.contextDigest.reset();
         },
         Case::refused},
        {"a digest without a context",
         [](auto& s) {
             s.context.reset();
             s.record.fence.reset();
         },
         Case::refused},
        {"bytes that are no context",
         [](auto& s) {
             // The text is proper base64url, so decoding succeeds and the altered magic is what
             // fails. The fixture's digest stays in place, yet the expected error is NoiseError:
             // the parser's error comes through and is not replaced by kInvalid.
             test_support::TrustRecordBuilder broken;
             broken.magic = "PLKTRUSX";
             s.context = coreBase64URLEncode(broken.build());
         },
         Case::parserError},
    };
    for (const auto& c : cases) {
        auto status = f.status();
        c.edit(status);
        switch (c.outcome) {
        case Case::context: {
            auto context = status.trustContext();
            ASSERT_TRUE(context) << c.name;
            EXPECT_EQ(coreHexString(context->digest), f.contextDigest());
            EXPECT_EQ(context->operation.text(), f.operationId());
            break;
        }
        case Case::none:
            EXPECT_EQ(status.trustContext(), std::nullopt) << c.name;
            break;
        case Case::refused:
            // Written out as try and catch because EXPECT_THROW would check only the type, and the
            // error must also equal kInvalid. Reaching ADD_FAILURE means that nothing was thrown.
            try {
                (void)status.trustContext();
                ADD_FAILURE() << c.name;
            } catch (const HostServiceError& error) {
                EXPECT_EQ(error, kInvalid) << c.name;
            }
            break;
        case Case::parserError:
            EXPECT_THROW((void)status.trustContext(), NoiseError) << c.name;
            break;
        }
    }
}

// Checks that an intent survives its file form and that equality notices a change in nested
// fields, which gives the round-trip comparison its meaning.
TEST(HostTrustRecords, IntentEqualityAndFileForm) {
    test_support::HostTrustFixture f;
    auto review = f.reviewed();
    // The first attempt leaves its optional parts empty and the second fills them, so one round
    // trip covers both forms.
    HostTrustIntent::Attempt first{Uuid::random(), HostTrustAction::prepare, std::nullopt, {}};
    HostTrustIntent::Attempt second{Uuid::random(), HostTrustAction::retire, f.contextDigest(),
                                    HostTrustRetirementReference{std::string(64, 'b'), 7}};
    review.attempts = {first, second};
    review.outcomeUncertain = true;

    std::string file = json::write(review.toJSON(), json::WriteOptions::prettySorted());
    auto read = HostTrustIntent::fromJSON(json::parse(file));
    EXPECT_EQ(read, review);
    // These spellings are part of the file format. A rename made in both writer and reader would
    // still pass the round trip above, and this loop catches it.
    for (std::string_view key : {"\"retirementID\"", "\"createdAt\"", "\"outcomeUncertain\"",
                                 "\"completionObserved\"", "\"inventoryDigest\""})
        EXPECT_NE(file.find(key), std::string::npos) << key;
    EXPECT_NE(file.find(review.id.string()), std::string::npos);

    // The same two attempts in the other order make a different intent, so attempts are compared
    // as a sequence.
    auto reordered = review;
    std::swap(reordered.attempts[0], reordered.attempts[1]);
    EXPECT_NE(reordered, review);

    // A file without the key reads as absent, and absent differs from false.
    auto object = review.toJSON().as_object();
    object.erase("completionObserved");
    auto old = HostTrustIntent::fromJSON(object);
    EXPECT_EQ(old.completionObserved, std::nullopt);
    EXPECT_NE(old, review);

    // Each lambda alters one field at some depth. The attempt edit uses index 1 because only the
    // second attempt has a retirement reference, going from revision 7 to 8. The 1e-6 step shows
    // that createdAt is not compared in whole seconds.
    const std::function<void(HostTrustIntent&)> changes[] = {
        [](auto& r) { r.revision++; },
        [](auto& r) { r.status->active = false; },
        [](auto& r) { (*r.retirement->grants)[0].name = "Ana's tablet"; },
        [](auto& r) { r.attempts[1].retirement->grantRevision = 8; },
        [](auto& r) { r.inspection.counts.sessions++; },
        [](auto& r) { r.createdAt.secondsSinceReference += 1e-6; },
        [](auto& r) { r.completionObserved = true; },
    };
    for (const auto& change : changes) {
        // A fresh copy per change, so an ignored field cannot hide behind an earlier edit.
        auto changed = review;
        change(changed);
        EXPECT_NE(changed, review);
    }
}

// The fuzzer's seeds are readouts and a saved review of the fixture's rotation.
TEST(HostTrustRecords, FuzzSeedsReadAndPassTheirChecks) {
    const char* source = std::getenv("PELKO_SOURCE_DIR");
    // Fatal, since building a path from a null pointer is undefined. The variable has to name the
    // source tree for this test to run.
    ASSERT_NE(source, nullptr);
    const std::filesystem::path seeds =
        std::filesystem::path(source) / "fuzz" / "seeds" / "key_trust_readers";
    // Reads the file in binary mode so the bytes arrive untranslated. A file that cannot be opened
    // gives empty Bytes without an error at this point. The extra parentheses keep the line from
    // being parsed as a function declaration.
    auto bytesOf = [&](const char* name) {
        std::ifstream file(seeds / name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return Bytes(text.begin(), text.end());
    };
    test_support::HostTrustFixture f;
    auto review = f.review();
    const auto status = readHostTrustStatus(bytesOf("status.json"));
    EXPECT_EQ(status, f.status());
    // The status seed goes into the review before validate() is called, so the retirement seed is
    // checked against the review that holds that status.
    review.status = status;
    const auto retirement = readHostTrustRetirementReview(bytesOf("retirement_review.json"));
    EXPECT_EQ(retirement, f.retirement());
    EXPECT_NO_THROW(retirement.validate(review));
    // The saved intent must embed the same status and retirement as the other two seeds. All three
    // describe one rotation, so a change to the fixture means updating them together.
    const auto intent = readHostTrustIntent(bytesOf("intent.json"));
    EXPECT_EQ(intent.status, status);
    EXPECT_EQ(intent.retirement, retirement);
    EXPECT_EQ(intent.attempts.size(), 2u);
}

} // namespace
} // namespace pelko
