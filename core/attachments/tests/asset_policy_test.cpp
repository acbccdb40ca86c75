/*
 * Checks the digest of each kind of mutation, the capability link of an asset and the size limit
 * on hashing. For an accepted mutation, mutationOf fills the native record by hand and a test
 * helper computes the expected digest from it, so the comparison covers how mutationDigest passes
 * its arguments on. Refusals are caught by assetErrorOf and compared by name.
 */
#include "core/attachments/asset_policy.h"
#include "core/attachments/tests/asset_test_support.h"
#include "core/bytes/byte_helpers.h"
#include "native/testing/asset_digest_feeder.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using Op = CoreAssetOperation;

// The target and asset id are fixed to the ones the test passes to mutationDigest. Without a
// descriptor the record keeps its zeroed digest and has_descriptor_digest stays 0.
pelko_asset_mutation mutationOf(Op op, const CoreAssetDescriptor* d, std::uint64_t offset,
                                ByteView chunk, std::string_view source) {
    pelko_asset_mutation m{};
    m.operation = static_cast<std::uint32_t>(op);
    m.target = kAssetTarget.native();
    const CoreIdentity id = assetIdentity(0xf0);
    std::copy(id.bytes.begin(), id.bytes.end(), m.id);
    if (d != nullptr) {
        const auto digest = d->digest();
        std::copy(digest.begin(), digest.end(), m.descriptor_digest);
        m.has_descriptor_digest = 1;
    }
    m.offset = offset;
    // The record only borrows the bytes of chunk and source, so both have to outlive it; here they
    // belong to the row being tested.
    m.data = {chunk.data(), chunk.size()};
    m.source = {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()};
    return m;
}

TEST(asset_policy, MutationDigestOfEachKind) {
    const auto d = assetDescriptor(67108864);
    const Bytes mib(1048576, 0x11);
    struct Row {
        const char* name;
        Op op;
        bool withDescriptor;
        std::uint64_t offset;
        ByteView chunk;
        std::string_view source;
        std::optional<CoreAssetErrorCase> error;
    };
    // The chunk is 1 MiB and 66,060,288 is 63 MiB, so it ends at 67,108,864, exactly the
    // descriptor's size. Starting one byte later it would end at 67,108,865 and is refused.
    const Row rows[] = {
        {"begin", Op::begin, true, 0, {}, "", std::nullopt},
        {"chunk ending at 64 MiB", Op::chunk, true, 66060288, mib, "", std::nullopt},
        {"chunk one byte further", Op::chunk, true, 66060289, mib, "",
         CoreAssetErrorCase::invalidDescriptor},
        {"finish", Op::finish, true, 0, {}, "", std::nullopt},
        {"begin without a descriptor",
         Op::begin,
         false,
         0,
         {},
         "",
         CoreAssetErrorCase::invalidDescriptor},
        {"import of a path", Op::hostImport, false, 0, {}, "/srv/plan.txt", std::nullopt},
        {"import from loopback http",
         Op::hostImport,
         false,
         0,
         {},
         "http://localhost:8080/plan.txt",
         std::nullopt},
        {"import from another host",
         Op::hostImport,
         false,
         0,
         {},
         "http://example.com/x",
         CoreAssetErrorCase::invalidDescriptor},
        {"discard", Op::discard, false, 0, {}, "", std::nullopt},
    };
    for (const auto& row : rows) {
        const CoreAssetDescriptor* given = row.withDescriptor ? &d : nullptr;
        asset_policy::Digest got{};
        const auto error = assetErrorOf([&] {
            got = asset_policy::mutationDigest(row.op, kAssetTarget, assetIdentity(0xf0), given,
                                               row.offset, row.chunk, row.source);
        });
        EXPECT_EQ(nameOf(error), nameOf(row.error)) << row.name;
        // After a refusal got still holds its initial zeros, so it is compared only for rows that
        // succeed.
        if (!row.error) {
            EXPECT_EQ(got, expectedMutationDigest(
                               mutationOf(row.op, given, row.offset, row.chunk, row.source)))
                << row.name;
        }
    }
    // A descriptor of another asset or session is wrongTarget, whatever the rest.
    const auto otherAsset = assetDescriptor(5, 0x01);
    const auto otherSession = assetDescriptor(5, 0xf0, kOtherAssetTarget);
    for (const auto* other : {&otherAsset, &otherSession}) {
        EXPECT_EQ(nameOf(assetErrorOf([&] {
                      (void)asset_policy::mutationDigest(Op::begin, kAssetTarget,
                                                         assetIdentity(0xf0), other, 0, {}, "");
                  })),
                  "wrongTarget");
    }
}

TEST(asset_policy, CapabilityNamesOneAssetOfOneSession) {
    const auto d = assetDescriptor(5);
    const std::string link = d.capability();
    // The scheme takes 14 characters, the four identities 32 each and the slashes between them 3,
    // which makes 145. The rows with 144 and 146 characters are one off on either side.
    EXPECT_EQ(link, "pelko-asset://000102030405060708090a0b0c0d0e0f/"
                    "101112131415161718191a1b1c1d1e1f/a0a1a2a3a4a5a6a7a8a9aaabacadaeaf/"
                    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_EQ(asset_policy::capability(link, kAssetTarget), d.assetID());
    std::string upper = link;
    // Index 20 falls within the host's digits and turns a 0 into an A. The link then names another
    // host too, so the expected invalidDescriptor shows that the form is judged before the target.
    upper[20] = 'A';
    struct Row {
        const char* name;
        std::string text;
        const char* error;
    };
    const Row rows[] = {
        {"upper case", upper, "invalidDescriptor"},
        {"144 characters", link.substr(0, 144), "invalidDescriptor"},
        {"146 characters", link + "0", "invalidDescriptor"},
        {"another session", assetDescriptor(5, 0xf0, kOtherAssetTarget).capability(),
         "wrongTarget"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            nameOf(assetErrorOf([&] { (void)asset_policy::capability(row.text, kAssetTarget); })),
            row.error)
            << row.name;
    }
}

TEST(asset_policy, Sha256WithinTheLimit) {
    // Empty input is hashed here, although a descriptor of empty content is refused.
    const auto empty = asset_policy::sha256({});
    EXPECT_EQ(coreHexString(empty.data(), empty.size()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // One byte over 64 MiB; the case is invalidDescriptor, not limit.
    const Bytes over(67108865, 0);
    EXPECT_EQ(nameOf(assetErrorOf([&] { (void)asset_policy::sha256(over); })), "invalidDescriptor");
}

} // namespace
} // namespace pelko
