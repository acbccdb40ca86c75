/*
 * Checks the parsing of 160-byte trust records, their digest, and the adoption and status
 * decisions based on them. The first half writes a record byte by byte and computes the digest
 * itself with SHA-256; the second half takes records and matching inputs from TrustRecordBuilder.
 * Most tables start from a valid case and change one thing, so the status can be tied to that
 * change. Some rows break two rules at once to fix which check comes first.
 */
#include "native/src/common.h"
#include "native/testing/trust_record_builder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/trust_context.h>
#include <sodium.h>
#include <vector>

namespace {

using Record = std::array<std::uint8_t, 160>;

// A legacy key replaced by generation 1, for a suspected compromise or not.
Record make_record(std::uint8_t reason = 0) {
    // Bytes not set below stay zero, and the format depends on it: 52 to 67 are the id of the
    // legacy generation, which must be empty, and byte 159 is reserved.
    Record r{};
    std::memcpy(r.data(), "PLKTRUST", 8);
    r[8] = 1;
    r[9] = reason;
    r[10] = 1; // previous: legacy
    r[11] = 2; // candidate: generation
    // Serials are big-endian, so the low byte of the candidate serial is byte 19. The candidate
    // must be the direct successor: previous 0, candidate 1.
    pelko::native::storeBe32(r.data() + 12, 0);
    pelko::native::storeBe32(r.data() + 16, 1);
    std::memset(r.data() + 20, 0x11, 16);  // host
    std::memset(r.data() + 36, 0x22, 16);  // operation
    std::memset(r.data() + 68, 0x44, 16);  // candidate id
    std::memset(r.data() + 84, 0x55, 32);  // previous key
    std::memset(r.data() + 116, 0x66, 32); // candidate key
    return r;
}

std::array<std::uint8_t, 32> expected_digest(const Record& r) {
    // The prefix is exactly 32 characters and is copied without its terminating NUL, so the hash
    // covers 32 + 160 = 192 bytes. A changed length or prefix would give a different digest.
    std::vector<std::uint8_t> input(32);
    std::memcpy(input.data(), "pelko-trust-generation-review-v1", 32);
    input.insert(input.end(), r.begin(), r.end());
    std::array<std::uint8_t, 32> out{};
    crypto_hash_sha256(out.data(), input.data(), input.size());
    return out;
}

pelko_status parse(const Record& r, pelko_trust_context& out) {
    return pelko_trust_context_parse(r.data(), 160, &out);
}

TEST(TrustContext, ParsesFieldsAndDigest) {
    const Record r = make_record(1);
    pelko_trust_context c{};
    ASSERT_EQ(parse(r, c), PELKO_OK);
    // Samples the first, the last or an inner byte of a field. operation[15] is byte 51 of the
    // record and the previous key's byte 31 is byte 115, so a field read one byte too far along
    // would show the next field's value.
    EXPECT_EQ(c.host[0], 0x11);
    EXPECT_EQ(c.operation[15], 0x22);
    EXPECT_EQ(c.previous.kind, 1u);
    EXPECT_EQ(c.previous.serial, 0u);
    EXPECT_EQ(c.candidate.kind, 2u);
    EXPECT_EQ(c.candidate.serial, 1u);
    EXPECT_EQ(c.candidate.id[3], 0x44);
    EXPECT_EQ(c.previous.public_key[31], 0x55);
    EXPECT_EQ(c.candidate.public_key[0], 0x66);
    EXPECT_EQ(c.reason, 1u);
    const auto digest = expected_digest(r);
    EXPECT_EQ(0, std::memcmp(c.digest, digest.data(), 32));
}

TEST(TrustContext, RecordRefusals) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        pelko_status status;
    };
    // Each row overwrites one byte of a valid record. Wrong magic, version or reserved bytes count
    // as an unsupported version, while bad values inside a known layout count as malformed. Offset
    // 19 with value 2 makes the candidate serial 2, which does not follow 0, and offset 52 gives
    // the legacy generation an id.
    const Case cases[] = {
        {"magic", 0, 'X', PELKO_UNSUPPORTED_VERSION},
        {"format version 2", 8, 2, PELKO_UNSUPPORTED_VERSION},
        {"reserved byte", 159, 1, PELKO_UNSUPPORTED_VERSION},
        {"reason 2", 9, 2, PELKO_MALFORMED},
        {"kind 0", 10, 0, PELKO_MALFORMED},
        {"kind 3", 11, 3, PELKO_MALFORMED},
        {"candidate serial 2", 19, 2, PELKO_MALFORMED},
        {"legacy with an id", 52, 1, PELKO_MALFORMED},
        {"candidate kind legacy", 11, 1, PELKO_MALFORMED},
    };
    for (const auto& c : cases) {
        Record r = make_record();
        r[c.offset] = c.value;
        pelko_trust_context out{};
        EXPECT_EQ(parse(r, out), c.status) << c.name;
    }
    // These faults span a whole field, so one changed byte cannot express them: an operation of
    // zeros, a candidate key equal to the previous 0x55 key, and a candidate key of zeros.
    Record zero_operation = make_record();
    std::memset(zero_operation.data() + 36, 0, 16);
    Record same_key = make_record();
    std::memset(same_key.data() + 116, 0x55, 32);
    Record zero_key = make_record();
    std::memset(zero_key.data() + 116, 0, 32);
    pelko_trust_context out{};
    EXPECT_EQ(parse(zero_operation, out), PELKO_MALFORMED);
    EXPECT_EQ(parse(same_key, out), PELKO_MALFORMED);
    EXPECT_EQ(parse(zero_key, out), PELKO_MALFORMED);

    const Record good = make_record();
    // The bytes are those of a valid record; the stated length alone causes the refusal.
    EXPECT_EQ(pelko_trust_context_parse(good.data(), 159, &out), PELKO_UNSUPPORTED_VERSION);
    EXPECT_EQ(pelko_trust_context_parse(nullptr, 160, &out), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_trust_context_parse(good.data(), 160, nullptr), PELKO_BAD_ARGUMENT);
}

pelko_trust_adoption adoption_for(const Record& r, std::uint32_t evidence,
                                  std::uint32_t confirmed = 1) {
    pelko_trust_adoption a{};
    std::memcpy(a.host, r.data() + 20, 16);
    // Trusts the legacy generation that the record names as previous. Its id stays zero from the
    // initialisation, as a legacy generation requires.
    a.trusted.kind = 1;
    a.trusted.serial = 0;
    std::memcpy(a.trusted.public_key, r.data() + 84, 32);
    // Computed from the record passed in, so a record with another reason still gets a matching
    // digest and the tests reach the evidence rules.
    const auto digest = expected_digest(r);
    std::memcpy(a.digest, digest.data(), 32);
    a.evidence = evidence;
    a.confirmed = confirmed;
    return a;
}

TEST(TrustContext, AdoptionByEvidenceAndReason) {
    struct Case {
        std::uint8_t reason;
        std::uint32_t evidence;
        std::uint32_t confirmed;
        pelko_status status;
    };
    // Evidence 2 is enough for either reason, evidence 1 only for reason 0, and evidence 0 for
    // neither. Without confirmation the answer is unavailable even with evidence 2. Evidence 3 and
    // confirmed 2 are outside their ranges, so they are bad arguments and not merely insufficient.
    const Case cases[] = {
        {0, 2, 1, PELKO_OK},          {1, 2, 1, PELKO_OK},           {0, 1, 1, PELKO_OK},
        {1, 1, 1, PELKO_UNAVAILABLE}, {0, 0, 1, PELKO_UNAVAILABLE},  {1, 0, 1, PELKO_UNAVAILABLE},
        {0, 2, 0, PELKO_UNAVAILABLE}, {0, 3, 1, PELKO_BAD_ARGUMENT}, {0, 2, 2, PELKO_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        const Record r = make_record(c.reason);
        const auto a = adoption_for(r, c.evidence, c.confirmed);
        EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, &a), c.status)
            << "reason " << int(c.reason) << " evidence " << c.evidence << " confirmed "
            << c.confirmed;
    }
}

TEST(TrustContext, AdoptionRefusesAnotherHostGenerationOrDigest) {
    const Record r = make_record();
    auto other_host = adoption_for(r, 2);
    // Flipping one bit leaves the input well formed but no longer equal to the record, which is
    // reported as changed and not as malformed.
    other_host.host[0] ^= 1;
    auto other_digest = adoption_for(r, 2);
    other_digest.digest[5] ^= 1;
    // Adoption starts from the previous generation, never from the candidate.
    auto candidate = adoption_for(r, 2);
    // Copies kind, serial, id and key, so the candidate is a complete generation and the refusal
    // cannot come from a malformed field.
    candidate.trusted.kind = 2;
    candidate.trusted.serial = 1;
    std::memcpy(candidate.trusted.id, r.data() + 68, 16);
    std::memcpy(candidate.trusted.public_key, r.data() + 116, 32);
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, &other_host), PELKO_CHANGED);
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, &other_digest), PELKO_CHANGED);
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, &candidate), PELKO_CHANGED);

    auto malformed = adoption_for(r, 2);
    malformed.trusted.serial = 3; // a legacy generation with a serial
    auto zero_key = adoption_for(r, 2);
    std::memset(zero_key.trusted.public_key, 0, 32);
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, &malformed), PELKO_MALFORMED);
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, &zero_key), PELKO_MALFORMED);
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 160, nullptr), PELKO_BAD_ARGUMENT);
    // The record's length is judged before the trusted generation: the same zero_key gave
    // malformed with length 160.
    EXPECT_EQ(pelko_trust_context_check_adoption(r.data(), 161, &zero_key),
              PELKO_UNSUPPORTED_VERSION);
}

} // namespace

namespace {

using pelko::test_support::TrustRecordBuilder;
using Bytes = TrustRecordBuilder::Bytes;

// Keeps the flag beside the status, so a test can see what a refused call did to its output.
struct StatusRun {
    pelko_status status;
    uint32_t retiring;
};

StatusRun checkStatus(const TrustRecordBuilder& builder, const pelko_trust_status& input) {
    const Bytes record = builder.build();
    // 7 is neither of the flag's two values, 0 and 1. A row that expects 7 therefore shows that a
    // refusal leaves the output alone.
    uint32_t retiring = 7;
    const pelko_status status = pelko_trust_context_check_status(
        record.data(), static_cast<ptrdiff_t>(record.size()), &input, &retiring);
    return {status, retiring};
}

TEST(TrustContextStatus, StagesRevisionsAndChanges) {
    const TrustRecordBuilder valid;
    const struct {
        const char* name;
        // Receives both the record's builder and the status input, so a row can break either side
        // or make the two disagree.
        std::function<void(TrustRecordBuilder&, pelko_trust_status&)> change;
        // Stage 0 is malformed but stage 4 is a bad argument, so the two ends of the range are
        // refused differently. A grant revision may go up to 2^63 - 1.
        pelko_status status;
        uint32_t retiring;
    } rows[] = {
        {"published", [](TrustRecordBuilder&, pelko_trust_status&) {}, PELKO_OK, 0},
        {"retiring", [](TrustRecordBuilder&, pelko_trust_status& s) { s.stage = 2; }, PELKO_OK, 1},
        {"retired", [](TrustRecordBuilder&, pelko_trust_status& s) { s.stage = 3; }, PELKO_OK, 1},
        {"grant revision 2^63 - 1",
         [](TrustRecordBuilder&, pelko_trust_status& s) { s.grant_revision = INT64_MAX; }, PELKO_OK,
         0},
        {"grant revision 2^63",
         [](TrustRecordBuilder&, pelko_trust_status& s) { s.grant_revision = 1ull << 63; },
         PELKO_MALFORMED, 7},
        {"stage 0", [](TrustRecordBuilder&, pelko_trust_status& s) { s.stage = 0; },
         PELKO_MALFORMED, 7},
        {"stage 4", [](TrustRecordBuilder&, pelko_trust_status& s) { s.stage = 4; },
         PELKO_BAD_ARGUMENT, 7},
        {"previous generation authenticated",
         [](TrustRecordBuilder& b, pelko_trust_status& s) {
             s.authenticated = b.previousGeneration();
         },
         PELKO_CHANGED, 7},
        {"another host", [](TrustRecordBuilder&, pelko_trust_status& s) { s.host[3] ^= 1; },
         PELKO_CHANGED, 7},
        {"another digest", [](TrustRecordBuilder&, pelko_trust_status& s) { s.digest[31] ^= 1; },
         PELKO_CHANGED, 7},
        {"authenticated serial off by one",
         [](TrustRecordBuilder&, pelko_trust_status& s) { s.authenticated.serial = 2; },
         PELKO_CHANGED, 7},
        {"authenticated kind 3",
         [](TrustRecordBuilder&, pelko_trust_status& s) { s.authenticated.kind = 3; },
         PELKO_MALFORMED, 7},
        {"authenticated zero key",
         [](TrustRecordBuilder&, pelko_trust_status& s) {
             std::memset(s.authenticated.public_key, 0, 32);
         },
         PELKO_MALFORMED, 7},
        {"malformed generation before stage 4",
         [](TrustRecordBuilder&, pelko_trust_status& s) {
             // Two faults at once: the malformed generation is reported, not the bad stage.
             s.authenticated.kind = 3;
             s.stage = 4;
         },
         PELKO_MALFORMED, 7},
        {"a change before a bad revision",
         [](TrustRecordBuilder&, pelko_trust_status& s) {
             // The differing host is reported as a change before the revision above 2^63 - 1 is
             // judged.
             s.host[0] ^= 1;
             s.grant_revision = UINT64_MAX;
         },
         PELKO_CHANGED, 7},
        {"159-byte record", [](TrustRecordBuilder& b, pelko_trust_status&) { b.length = 159; },
         PELKO_UNSUPPORTED_VERSION, 7},
        {"non-successor record",
         [](TrustRecordBuilder& b, pelko_trust_status&) { b.candidateSerial = 2; }, PELKO_MALFORMED,
         7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own copy of the builder and a new input, so one row's change cannot
        // reach the next. The input comes from the valid builder, so a change to the row's builder
        // alters the record only.
        TrustRecordBuilder builder = valid;
        pelko_trust_status input = valid.status(1);
        row.change(builder, input);
        const StatusRun run = checkStatus(builder, input);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.retiring, row.retiring);
    }
}

TEST(TrustContextStatus, ArgumentsAndOverlaps) {
    const TrustRecordBuilder builder;
    // Not const, because an overlap case below needs a writable pointer into the record.
    Bytes record = builder.build();
    const pelko_trust_status input = builder.status(2);
    uint32_t retiring = 0;
    EXPECT_EQ(pelko_trust_context_check_status(nullptr, 160, &input, &retiring),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_trust_context_check_status(record.data(), 160, nullptr, &retiring),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_trust_context_check_status(record.data(), 160, &input, nullptr),
              PELKO_BAD_ARGUMENT);
    // The flag may not land inside the record or the input it is computed from.
    auto* inside_record = reinterpret_cast<uint32_t*>(record.data() + 148);
    // Bytes 148 to 151 lie after the candidate key but still within the 160 bytes of the record.
    EXPECT_EQ(pelko_trust_context_check_status(record.data(), 160, &input, inside_record),
              PELKO_BAD_ARGUMENT);
    // A copy keeps the original input unchanged while the output pointer aims at the stage field.
    pelko_trust_status copy = input;
    auto* inside_input = reinterpret_cast<uint32_t*>(&copy.stage);
    EXPECT_EQ(pelko_trust_context_check_status(record.data(), 160, &copy, inside_input),
              PELKO_BAD_ARGUMENT);
    // Stage 2 would set the flag to 1, so a stage still at 2 proves that nothing was written
    // through the overlapping pointer.
    EXPECT_EQ(copy.stage, 2u);
    EXPECT_EQ(record, builder.build()) << "the record is never written";
}

TEST(TrustContextAdoption, TruthTable) {
    // The first twelve rows combine evidence 0 to 2 with both reasons and both confirmations. Only
    // three of them succeed: evidence 1 with reason 0, and evidence 2 with either reason, each
    // confirmed. The last two rows go beyond the range of one argument.
    const struct {
        uint32_t evidence;
        uint8_t reason;
        uint32_t confirmed;
        pelko_status status;
    } rows[] = {
        {0, 0, 1, PELKO_UNAVAILABLE},  {0, 1, 1, PELKO_UNAVAILABLE},  {0, 0, 0, PELKO_UNAVAILABLE},
        {0, 1, 0, PELKO_UNAVAILABLE},  {1, 0, 1, PELKO_OK},           {1, 1, 1, PELKO_UNAVAILABLE},
        {1, 0, 0, PELKO_UNAVAILABLE},  {1, 1, 0, PELKO_UNAVAILABLE},  {2, 0, 1, PELKO_OK},
        {2, 1, 1, PELKO_OK},           {2, 0, 0, PELKO_UNAVAILABLE},  {2, 1, 0, PELKO_UNAVAILABLE},
        {3, 0, 1, PELKO_BAD_ARGUMENT}, {2, 0, 2, PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "evidence " << row.evidence << " reason "
                                        << int(row.reason) << " confirmed " << row.confirmed);
        TrustRecordBuilder builder;
        // The reason is set before build() and adoption(), so the record and the input made from
        // it agree and only the evidence rules decide.
        builder.reason = row.reason;
        const Bytes record = builder.build();
        const pelko_trust_adoption input = builder.adoption(row.evidence, row.confirmed);
        EXPECT_EQ(pelko_trust_context_check_adoption(record.data(), 160, &input), row.status);
    }
    // Adoption starts from the previous generation: the candidate as trusted is a change.
    TrustRecordBuilder builder;
    const Bytes record = builder.build();
    pelko_trust_adoption input = builder.adoption(2);
    // Only trusted is replaced; the other fields still belong to this record.
    input.trusted = builder.candidateGeneration();
    EXPECT_EQ(pelko_trust_context_check_adoption(record.data(), 160, &input), PELKO_CHANGED);
}

TEST(TrustContextParse, SizeMagicAndSuccession) {
    // The magic row changes just the case of the last letter, so the comparison must cover all
    // eight bytes and respect case.
    const struct {
        const char* name;
        std::function<void(TrustRecordBuilder&)> change;
        pelko_status status;
    } rows[] = {
        {"valid", [](TrustRecordBuilder&) {}, PELKO_OK},
        {"159 bytes", [](TrustRecordBuilder& b) { b.length = 159; }, PELKO_UNSUPPORTED_VERSION},
        {"161 bytes", [](TrustRecordBuilder& b) { b.length = 161; }, PELKO_UNSUPPORTED_VERSION},
        {"magic", [](TrustRecordBuilder& b) { b.magic = "PLKTRUSt"; }, PELKO_UNSUPPORTED_VERSION},
        {"not a successor", [](TrustRecordBuilder& b) { b.candidateSerial = 2; }, PELKO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TrustRecordBuilder builder;
        row.change(builder);
        const Bytes record = builder.build();
        pelko_trust_context out{};
        // Passes the built size, not a fixed 160, so the rows of 159 and 161 bytes reach the
        // length check.
        EXPECT_EQ(
            pelko_trust_context_parse(record.data(), static_cast<ptrdiff_t>(record.size()), &out),
            row.status);
        // Refused rows are judged by status alone; the digest is compared only after a successful
        // parse.
        if (row.status == PELKO_OK) {
            EXPECT_EQ(Bytes(out.digest, out.digest + 32), builder.digest());
        }
    }
    const Bytes record = TrustRecordBuilder{}.build();
    // The context starts 8 bytes in and still ends inside the buffer, which has 160 bytes beyond
    // its size. What is refused is the overlap with the record in bytes 0 to 159.
    std::vector<uint8_t> buffer(sizeof(pelko_trust_context) + 160);
    std::memcpy(buffer.data(), record.data(), 160);
    EXPECT_EQ(pelko_trust_context_parse(buffer.data(), 160,
                                        reinterpret_cast<pelko_trust_context*>(buffer.data() + 8)),
              PELKO_BAD_ARGUMENT);
}

} // namespace
