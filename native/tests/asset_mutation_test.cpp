/*
 * Checks the digest that stands for one change to an asset, in five kinds: begin, chunk, finish,
 * host import and discard. A helper builds a mutation with the fields its kind needs in common,
 * each test fills in or spoils the rest, and accepted digests are compared with
 * expectedMutationDigest. Validation happens inside the digest call, so the tables of refused
 * fields and refused import sources go through that same call.
 */
#include "native/testing/asset_digest_feeder.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/assets.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::AssetDigest;
using pelko::test_support::expectedMutationDigest;

// Chunk and host import are not complete yet when this returns: a chunk still needs data and a
// host import a source. The descriptor digest is set only up to finish, because a discard that
// carries one is refused.
pelko_asset_mutation mutationOf(uint32_t operation) {
    pelko_asset_mutation m{};
    m.operation = operation;
    std::memset(m.target.host, 1, 16);
    std::memset(m.target.session, 2, 16);
    std::memset(m.target.incarnation, 3, 16);
    std::memset(m.id, 9, 16);
    if (operation <= PELKO_ASSET_FINISH) {
        std::memset(m.descriptor_digest, 0xdd, 32);
        m.has_descriptor_digest = 1;
    }
    return m;
}

// The result only points into the string, so the string must outlive the mutation that uses it.
pelko_asset_bytes bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

pelko_status digestOf(const pelko_asset_mutation& m, AssetDigest& out) {
    return pelko_asset_mutation_digest(&m, out.data());
}

TEST(AssetMutation, DigestIsTheLengthPrefixedStreamOfEveryKind) {
    const std::vector<uint8_t> chunk(1000, 0x42);
    const std::string source = "/Users/me/plan.txt";
    std::vector<pelko_asset_mutation> kinds;
    // Pushing the kinds in numeric order makes each one's index equal to its operation number. The
    // indexing below and the lookup in seen rely on that.
    for (uint32_t op = PELKO_ASSET_BEGIN; op <= PELKO_ASSET_DISCARD; ++op)
        kinds.push_back(mutationOf(op));
    kinds[PELKO_ASSET_CHUNK].data = {chunk.data(), chunk.size()};
    kinds[PELKO_ASSET_CHUNK].offset = 2048;
    kinds[PELKO_ASSET_HOST_IMPORT].source = bytesOf(source);
    std::vector<AssetDigest> seen;
    for (const auto& m : kinds) {
        AssetDigest got{};
        ASSERT_EQ(digestOf(m, got), PELKO_OK) << m.operation;
        EXPECT_EQ(got, expectedMutationDigest(m)) << m.operation;
        // Compares with every earlier digest, so two kinds that share the same identifiers still
        // may not collide.
        for (const auto& other : seen)
            EXPECT_NE(got, other) << m.operation;
        seen.push_back(got);
    }
    // The chunk's bytes enter the digest: other bytes at the same offset give another.
    std::vector<uint8_t> otherBytes = chunk;
    // Flips one bit in the last of the 1000 bytes, which shows that the digest reaches the end of
    // the data.
    otherBytes[999] ^= 1;
    auto other = kinds[PELKO_ASSET_CHUNK];
    other.data = {otherBytes.data(), otherBytes.size()};
    AssetDigest changed{};
    ASSERT_EQ(digestOf(other, changed), PELKO_OK);
    EXPECT_NE(changed, seen[PELKO_ASSET_CHUNK]);
}

TEST(AssetMutation, FieldsMustFitTheKind) {
    // One byte more than a chunk may hold. The rows take as much of it as they need: 1 byte, the
    // full limit, or the whole vector to go over it.
    const std::vector<uint8_t> mib(PELKO_ASSET_CHUNK_MAX + 1, 7);
    const std::string source = "plan.txt";
    using Change = void (*)(pelko_asset_mutation&, const std::vector<uint8_t>&, const std::string&);
    // change is a plain function pointer, so the lambdas cannot capture anything. The shared bytes
    // and source are handed to them as arguments instead.
    struct Row {
        const char* name;
        uint32_t operation;
        Change change;
        pelko_status status;
    };
    const Row rows[] = {
        {"1 MiB chunk ending at 64 MiB", PELKO_ASSET_CHUNK,
         [](auto& m, auto& b, auto&) {
             m.data = {b.data(), PELKO_ASSET_CHUNK_MAX};
             // 66060288 + 1048576 = 67108864, which is exactly 64 MiB. The next row starts one
             // byte later and so ends one byte past it.
             m.offset = 66060288;
         },
         PELKO_OK},
        {"1 MiB chunk one byte past 64 MiB", PELKO_ASSET_CHUNK,
         [](auto& m, auto& b, auto&) {
             m.data = {b.data(), PELKO_ASSET_CHUNK_MAX};
             m.offset = 66060289;
         },
         PELKO_BAD_ARGUMENT},
        {"empty chunk", PELKO_ASSET_CHUNK, [](auto&, auto&, auto&) {}, PELKO_BAD_ARGUMENT},
        {"chunk over 1 MiB", PELKO_ASSET_CHUNK,
         [](auto& m, auto& b, auto&) {
             m.data = {b.data(), b.size()};
         },
         PELKO_BAD_ARGUMENT},
        {"chunk with a source", PELKO_ASSET_CHUNK,
         [](auto& m, auto& b, auto& s) {
             m.data = {b.data(), 1};
             m.source = bytesOf(s);
         },
         PELKO_BAD_ARGUMENT},
        {"chunk without a descriptor digest", PELKO_ASSET_CHUNK,
         [](auto& m, auto& b, auto&) {
             m.data = {b.data(), 1};
             m.has_descriptor_digest = 0;
         },
         PELKO_BAD_ARGUMENT},
        {"begin without a descriptor digest", PELKO_ASSET_BEGIN,
         [](auto& m, auto&, auto&) { m.has_descriptor_digest = 0; }, PELKO_BAD_ARGUMENT},
        {"begin with bytes", PELKO_ASSET_BEGIN,
         [](auto& m, auto& b, auto&) {
             m.data = {b.data(), 1};
         },
         PELKO_BAD_ARGUMENT},
        {"finish at a non-zero offset", PELKO_ASSET_FINISH,
         [](auto& m, auto&, auto&) { m.offset = 1; }, PELKO_BAD_ARGUMENT},
        {"discard with a descriptor digest", PELKO_ASSET_DISCARD,
         [](auto& m, auto&, auto&) { m.has_descriptor_digest = 1; }, PELKO_BAD_ARGUMENT},
        {"host import with bytes", PELKO_ASSET_HOST_IMPORT,
         [](auto& m, auto& b, auto& s) {
             m.source = bytesOf(s);
             m.data = {b.data(), 1};
         },
         PELKO_BAD_ARGUMENT},
        {"host import without a source", PELKO_ASSET_HOST_IMPORT, [](auto&, auto&, auto&) {},
         PELKO_BAD_ARGUMENT},
        {"digest flag 2", PELKO_ASSET_BEGIN,
         [](auto& m, auto&, auto&) { m.has_descriptor_digest = 2; }, PELKO_BAD_ARGUMENT},
        {"operation 5", PELKO_ASSET_BEGIN, [](auto& m, auto&, auto&) { m.operation = 5; },
         PELKO_BAD_ARGUMENT},
        {"null data with a length", PELKO_ASSET_CHUNK,
         [](auto& m, auto&, auto&) {
             m.data = {nullptr, 4};
         },
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& row : rows) {
        auto m = mutationOf(row.operation);
        row.change(m, mib, source);
        AssetDigest out{};
        EXPECT_EQ(digestOf(m, out), row.status) << row.name;
        if (row.status != PELKO_OK) {
            // A refused mutation must not leave something that looks like a digest, not even in
            // part.
            EXPECT_EQ(out, AssetDigest{}) << row.name;
        }
    }
    for (uint32_t op = PELKO_ASSET_BEGIN; op <= PELKO_ASSET_DISCARD; ++op) {
        auto m = mutationOf(op);
        // Chunk and host import get their required field first, so the zero id is the only thing
        // wrong with each kind.
        if (op == PELKO_ASSET_CHUNK)
            m.data = {mib.data(), 1};
        if (op == PELKO_ASSET_HOST_IMPORT)
            m.source = bytesOf(source);
        std::memset(m.id, 0, 16);
        AssetDigest out{};
        EXPECT_EQ(digestOf(m, out), PELKO_BAD_ARGUMENT) << "zero id, operation " << op;
    }
    auto m = mutationOf(PELKO_ASSET_BEGIN);
    EXPECT_EQ(pelko_asset_mutation_digest(&m, nullptr), PELKO_BAD_ARGUMENT);
    // The digest would be written over the mutation it is computed from.
    EXPECT_EQ(pelko_asset_mutation_digest(&m, reinterpret_cast<uint8_t*>(&m) + 4),
              PELKO_BAD_ARGUMENT);
}

TEST(AssetMutation, ImportSourcesStayOnThisComputer) {
    struct Row {
        std::string source;
        bool passes;
    };
    const Row rows[] = {
        {"http://localhost/notes/plan.md", true},
        {"http://LOCALHOST:8080/files/a.png?size=large", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:3000/", true},
        {"http://LocalHost:00080/x", true},
        {"http://localhost:65535", true},
        {"http://localhost:0/x", false},
        {"http://localhost:65536/x", false},
        {"http://localhost:/x", false},
        {"http://localhost?x=1", false},
        {"http://localhost#top", false},
        {"http://localhost/a#top", false},
        {"http://localhost/a b", false},
        {"http://localhost.example.com/x", false},
        {"http://127.0.0.10/x", false},
        {"http://example.com/x", false},
        {"http://", false},
        {"HTTP://localhost/x", false},
        {"https://localhost/x", false},
        {"file:///etc/passwd", false},
        {"/Users/me/plan.md", true},
        {"plan.md", true},
        {"ab", true},
        {"a", true},
        {"notes/a://b", false},
        {"", false},
        {"line\nbreak", false},
        {"del\x7f", false},
        {"not \xc3 UTF-8", false},
        {std::string(4096, 'p'), true},
        {std::string(4097, 'p'), false},
    };
    for (const auto& row : rows) {
        auto m = mutationOf(PELKO_ASSET_HOST_IMPORT);
        m.source = bytesOf(row.source);
        AssetDigest out{};
        // The text is cut to 60 characters to keep the 4096-byte rows out of the failure message.
        EXPECT_EQ(digestOf(m, out), row.passes ? PELKO_OK : PELKO_BAD_ARGUMENT)
            << row.source.substr(0, 60);
        if (row.passes) {
            EXPECT_EQ(out, expectedMutationDigest(m)) << row.source.substr(0, 60);
        }
    }
}

} // namespace
