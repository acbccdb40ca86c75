#include "core/errors/noise_error.h"
#include "core/trust/core_trust_context.h"
#include "core/trust/testing/trust_record_builder.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Evidence = CoreTrustContext::Evidence;

void expectMalformed(const std::function<void()>& body, const char* name) {
    try {
        body();
        ADD_FAILURE() << name << ": no error";
    } catch (const NoiseError& e) {
        EXPECT_EQ(e.errorCase(), NoiseErrorCase::malformed) << name;
    }
}

TEST(CoreTrustGeneration, LengthsAreEnforced) {
    const auto legacy = CoreTrustGeneration::legacy(Bytes(32, 7));
    EXPECT_EQ(legacy.kind, CoreTrustGeneration::Kind::legacy);
    EXPECT_EQ(legacy.id, Bytes(16, 0));
    EXPECT_EQ(legacy.serial, 0u);
    expectMalformed([] { CoreTrustGeneration::legacy(Bytes(31, 7)); }, "31-byte key");
    expectMalformed(
        [] {
            CoreTrustGeneration(CoreTrustGeneration::Kind::generation, Bytes(15, 1), 1,
                                Bytes(32, 1));
        },
        "15-byte id");
    const CoreTrustGeneration a(CoreTrustGeneration::Kind::generation, Bytes(16, 1), 1,
                                Bytes(32, 1));
    const CoreTrustGeneration b(CoreTrustGeneration::Kind::generation, Bytes(16, 1), 2,
                                Bytes(32, 1));
    EXPECT_NE(a, b);
}

// The engine numbers the kinds 0 and 1, while the record and the native check use 1 and 2.
TEST(CoreTrustGeneration, RawValuesOfTheKinds) {
    using Kind = CoreTrustGeneration::Kind;
    const struct {
        std::uint32_t raw;
        std::optional<Kind> kind;
    } cases[] = {{0, Kind::legacy}, {1, Kind::generation}, {2, std::nullopt}, {3, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(CoreTrustGeneration::kindFrom(c.raw), c.kind) << c.raw;
    EXPECT_EQ(static_cast<std::uint32_t>(Kind::legacy), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(Kind::generation), 1u);
}

TEST(CoreTrustContext, ParsesTheRecord) {
    testing::TrustRecordBuilder builder;
    builder.reason = 1;
    const Bytes record = builder.build();
    const auto context = CoreTrustContext::fromCanonical(record);
    EXPECT_EQ(context.canonical, record);
    EXPECT_EQ(context.host.data(), Bytes(16, 0x11));
    EXPECT_EQ(context.operation.data(), Bytes(16, 0x22));
    EXPECT_EQ(context.previous, CoreTrustGeneration::legacy(Bytes(32, 0x55)));
    EXPECT_EQ(context.candidate.kind, CoreTrustGeneration::Kind::generation);
    EXPECT_EQ(context.candidate.serial, 1u);
    EXPECT_EQ(context.candidate.publicKey, Bytes(32, 0x66));
    EXPECT_EQ(context.reason, CoreTrustContext::Reason::suspectedCompromise);
    EXPECT_EQ(context.digest.size(), 32u);
    EXPECT_EQ(CoreTrustContext::fromCanonical(record), context);

    Bytes shortRecord(record.begin(), record.end() - 1);
    expectMalformed([&] { CoreTrustContext::fromCanonical(shortRecord); }, "159 bytes");
    builder.candidateSerial = 2;
    expectMalformed([&] { CoreTrustContext::fromCanonical(builder.build()); }, "serial gap");
}

TEST(CoreTrustContext, VerifyFollowsEvidenceAndReason) {
    struct Case {
        std::uint8_t reason;
        Evidence evidence;
        bool adoption;
        bool accepted;
    };
    const Case cases[] = {
        {0, Evidence::independentlyVerified, true, true},
        {1, Evidence::independentlyVerified, true, true},
        {0, Evidence::authenticatedPredecessor, true, true},
        {1, Evidence::authenticatedPredecessor, true, false},
        {0, Evidence::unverified, true, false},
        {0, Evidence::independentlyVerified, false, false},
    };
    for (const auto& c : cases) {
        testing::TrustRecordBuilder builder;
        builder.reason = c.reason;
        const auto context = CoreTrustContext::fromCanonical(builder.build());
        const auto previous = CoreTrustGeneration::legacy(Bytes(32, 0x55));
        auto run = [&] { context.verify(context.host.data(), previous, c.evidence, c.adoption); };
        if (c.accepted) {
            EXPECT_NO_THROW(run()) << int(c.reason) << "/" << int(c.evidence);
        } else {
            expectMalformed(run, "refused case");
        }
    }
    const auto context = CoreTrustContext::fromCanonical(testing::TrustRecordBuilder{}.build());
    expectMalformed(
        [&] {
            context.verify(context.host.data(), context.candidate, Evidence::independentlyVerified,
                           true);
        },
        "candidate as trusted generation");
    expectMalformed(
        [&] {
            context.verify(Bytes(16, 0x12), context.previous, Evidence::independentlyVerified,
                           true);
        },
        "another host");
}

} // namespace
} // namespace pelko
