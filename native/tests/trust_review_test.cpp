/*
 * Each row changes one builder that starts as a valid record and runs the built bytes through
 * decode, checking the exact code a defect gives. Accepted rows go on to encode and digest, so the
 * decoded struct has to carry what is needed to rebuild the record. Refused rows stop after decode
 * and must leave the output struct alone. The second test starts from one decoded struct and edits
 * copies of it, which reaches equality, validation and the digest without passing through decode
 * again.
 */
#include "native/src/trust_review_internal.h"
#include "native/testing/trust_record_builder.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using pelko::test_support::TrustRecordBuilder;
using Bytes = TrustRecordBuilder::Bytes;
using namespace pelko::native;

// A generation replacing generation 7 rather than a legacy key.
void fromGenerationSeven(TrustRecordBuilder& b) {
    // Kind 2 goes with a nonzero id and a serial of at least 1; the rows that clear either one
    // expect PELKO_ERROR_INVALID_GENERATION.
    b.previousKind = 2;
    b.previousId = 0x33;
    b.previousSerial = 7;
    // An accepted candidate is exactly one above the previous serial, here 7 + 1 = 8. A row that
    // changes previousSerial has to set this again, or it tests a wrong step as well.
    b.candidateSerial = 8;
}

TEST(TrustReview, DecodingAndValidationInOrder) {
    const struct {
        const char* name;
        std::function<void(TrustRecordBuilder&)> change;
        // 0 means the record is accepted and must also survive the round trip; anything else is
        // the one code decode has to return.
        std::uint32_t error;
    } rows[] = {
        {"legacy then generation 1", [](TrustRecordBuilder&) {}, 0},
        {"suspected compromise", [](TrustRecordBuilder& b) { b.reason = 1; }, 0},
        {"generation 7 then 8", fromGenerationSeven, 0},
        {"159 bytes", [](TrustRecordBuilder& b) { b.length = 159; }, PELKO_ERROR_INVALID_RECORD},
        {"161 bytes", [](TrustRecordBuilder& b) { b.length = 161; }, PELKO_ERROR_INVALID_RECORD},
        {"magic", [](TrustRecordBuilder& b) { b.magic = "PLKTRUSX"; }, PELKO_ERROR_INVALID_RECORD},
        {"format version 2", [](TrustRecordBuilder& b) { b.formatVersion = 2; },
         PELKO_ERROR_INVALID_RECORD},
        {"one reserved byte", [](TrustRecordBuilder& b) { b.lastReservedByte = 1; },
         PELKO_ERROR_INVALID_RECORD},
        {"reason 2", [](TrustRecordBuilder& b) { b.reason = 2; }, PELKO_ERROR_INVALID_REASON},
        {"previous kind 0", [](TrustRecordBuilder& b) { b.previousKind = 0; },
         PELKO_ERROR_INVALID_GENERATION},
        {"candidate kind 3", [](TrustRecordBuilder& b) { b.candidateKind = 3; },
         PELKO_ERROR_INVALID_GENERATION},
        {"reason checked before kinds",
         [](TrustRecordBuilder& b) {
             // Both fields are wrong here, and only the reason's code may come back, which pins
             // the order of the two checks.
             b.reason = 2;
             b.candidateKind = 3;
         },
         PELKO_ERROR_INVALID_REASON},
        {"candidate serial 2 after legacy", [](TrustRecordBuilder& b) { b.candidateSerial = 2; },
         PELKO_ERROR_NOT_SUCCESSOR},
        {"legacy with an id", [](TrustRecordBuilder& b) { b.previousId = 0x01; },
         PELKO_ERROR_INVALID_GENERATION},
        {"legacy with a serial",
         [](TrustRecordBuilder& b) {
             // Serial 2 would follow serial 1, so the step itself is right and the refusal comes
             // from a legacy key that carries a serial.
             b.previousSerial = 1;
             b.candidateSerial = 2;
         },
         PELKO_ERROR_INVALID_GENERATION},
        {"generation with serial 0",
         [](TrustRecordBuilder& b) {
             fromGenerationSeven(b);
             // The candidate is 0 + 1, again a correct step, so that only the zero serial of a
             // generation is at fault.
             b.previousSerial = 0;
             b.candidateSerial = 1;
         },
         PELKO_ERROR_INVALID_GENERATION},
        {"generation with a zero id",
         [](TrustRecordBuilder& b) {
             fromGenerationSeven(b);
             b.previousId = 0;
         },
         PELKO_ERROR_INVALID_GENERATION},
        {"candidate of kind legacy",
         [](TrustRecordBuilder& b) {
             fromGenerationSeven(b);
             // Id and serial are zeroed along with the kind, the form a legacy key has on the
             // previous side. The refusal is then about succession and not about a malformed
             // generation.
             b.candidateKind = 1;
             b.candidateId = 0;
             b.candidateSerial = 0;
         },
         PELKO_ERROR_NOT_SUCCESSOR},
        {"same public key", [](TrustRecordBuilder& b) { b.candidateKey = b.previousKey; },
         PELKO_ERROR_NOT_SUCCESSOR},
        {"same id",
         [](TrustRecordBuilder& b) {
             // Equal ids can only be tried on a previous generation, since a legacy key is refused
             // when it has an id.
             fromGenerationSeven(b);
             b.candidateId = b.previousId;
         },
         PELKO_ERROR_NOT_SUCCESSOR},
        {"previous serial 4294967295, candidate 1",
         [](TrustRecordBuilder& b) {
             fromGenerationSeven(b);
             // Adding 1 to 4294967295 wraps to 0 in 32 bits. Candidate 1 covers a count that wraps
             // and skips zero.
             b.previousSerial = 0xFFFFFFFFu;
             b.candidateSerial = 1;
         },
         PELKO_ERROR_NOT_SUCCESSOR},
        {"previous serial 4294967295, candidate 4294967295",
         [](TrustRecordBuilder& b) {
             fromGenerationSeven(b);
             b.previousSerial = 0xFFFFFFFFu;
             // Equal serials at the top cover an addition that would stick at the maximum.
             b.candidateSerial = 0xFFFFFFFFu;
         },
         PELKO_ERROR_NOT_SUCCESSOR},
        {"previous serial 4294967294",
         [](TrustRecordBuilder& b) {
             fromGenerationSeven(b);
             // 4294967294 + 1 = 4294967295 still fits, so the highest serial can be reached but
             // not left.
             b.previousSerial = 0xFFFFFFFEu;
             b.candidateSerial = 0xFFFFFFFFu;
         },
         0},
        {"zero host", [](TrustRecordBuilder& b) { b.host = 0; }, PELKO_ERROR_INVALID_IDENTIFIER},
        {"zero operation", [](TrustRecordBuilder& b) { b.operation = 0; },
         PELKO_ERROR_INVALID_IDENTIFIER},
        {"zero previous key", [](TrustRecordBuilder& b) { b.previousKey = 0; },
         PELKO_ERROR_ZERO_KEY},
        {"zero candidate key", [](TrustRecordBuilder& b) { b.candidateKey = 0; },
         PELKO_ERROR_ZERO_KEY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new builder for each row keeps one row's change out of the next.
        TrustRecordBuilder builder;
        row.change(builder);
        const Bytes record = builder.build();
        pelko_trust_review review{};
        // No row uses 0xee as a reason, so finding it after a refusal shows that decode did not
        // write the field.
        review.reason = 0xee;
        EXPECT_EQ(pelko_trust_review_decode(record.data(), record.size(), &review), row.error);
        if (row.error != 0) {
            EXPECT_EQ(review.reason, 0xee) << "nothing written";
            continue;
        }
        // Decoding then encoding gives back the bytes, so the digest is that of the record.
        std::uint8_t encoded[kTrustRecordLength];
        trustReviewEncode(review, encoded);
        EXPECT_EQ(Bytes(encoded, encoded + kTrustRecordLength), record);
        std::uint8_t digest[32];
        // The digest buffer is not initialised, so a failure has to end the test here, before its
        // bytes are compared.
        ASSERT_EQ(pelko_trust_review_digest(review, digest), 0u);
        EXPECT_EQ(Bytes(digest, digest + 32), builder.digest());
        EXPECT_EQ(review.previous.serial, builder.previousSerial);
        EXPECT_EQ(review.candidate.serial, builder.candidateSerial);
    }
}

TEST(TrustReview, DigestAndEqualityNeedAValidReview) {
    TrustRecordBuilder builder;
    const Bytes record = builder.build();
    pelko_trust_review review{};
    ASSERT_EQ(pelko_trust_review_decode(record.data(), record.size(), &review), 0u);
    EXPECT_TRUE(pelko_trust_generation_equal(review.candidate, review.candidate));
    pelko_trust_generation other = review.candidate;
    other.serial = 2;
    EXPECT_FALSE(pelko_trust_generation_equal(review.candidate, other));
    other = review.candidate;
    // The last byte of the key is flipped to show that the comparison reaches the end of the
    // array.
    other.public_key[31] ^= 1;
    EXPECT_FALSE(pelko_trust_generation_equal(review.candidate, other));

    pelko_trust_review broken = review;
    // After a legacy key only serial 1 is accepted. The struct is edited after decoding, so the
    // digest call has to validate its input itself to refuse this.
    broken.candidate.serial = 5;
    std::uint8_t digest[32] = {};
    EXPECT_EQ(pelko_trust_review_validate(broken), PELKO_ERROR_NOT_SUCCESSOR);
    EXPECT_EQ(pelko_trust_review_digest(broken, digest), PELKO_ERROR_NOT_SUCCESSOR);
    EXPECT_EQ(digest[0], 0) << "no digest of an invalid review";
}

} // namespace
