/*
 * Checks the rules shared by state blocks that live in memory the caller supplies: size,
 * alignment, refusal of blocks that were never initialised or were copied elsewhere, and wiping.
 * families puts four kinds of block behind the same init and use functions, so one test can run
 * the common rules over each. Region supplies zeroed memory, with first for the original and
 * second for a byte copy. Init has to succeed before the ordinary entries accept a block, and that
 * holds only at the address where it was initialised.
 */
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/egress.h>
#include <pelko/fleet.h>
#include <pelko/replica.h>
#include <pelko/voice_trace.h>
#include <string>

namespace {

// A zero-filled, 8-aligned region with room to copy a block elsewhere and to misalign it.
struct Region {
    // In the initialisers size is the parameter, which hides the member; the member is declared
    // after bytes and is not set yet when bytes is built. A size that is a multiple of 8 makes the
    // total a multiple of 16, which aligned_alloc may demand.
    explicit Region(std::size_t size)
        : bytes(static_cast<uint8_t*>(std::aligned_alloc(16, size * 2 + 16)), &std::free),
          size(size) {
        std::memset(bytes.get(), 0, size * 2 + 16);
    }
    void* first() { return bytes.get(); }
    // Rounds up to a multiple of 16, so a copy cannot be refused for its alignment: a size of 4200
    // gives offset 4208, while 1088 needs no padding. The padding is at most 15 bytes, which the
    // spare 16 cover.
    void* second() { return bytes.get() + size + (16 - size % 16) % 16; }
    // Memory from aligned_alloc has to be released with free, not with the default delete.
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes;
    std::size_t size;
};

struct Family {
    std::string name;
    std::size_t size;
    std::function<pelko_status(void*, std::size_t)> init;
    std::function<pelko_status(const void*)> use; // an ordinary entry of the family
    // What that entry answers for an absent block: a bad argument, or for the voice trace, whose
    // entries call an absent state no trace state, status 3.
    pelko_status absent = PELKO_BAD_ARGUMENT;
};

// The values bound here, such as mode 2 for egress, are ones init accepts, so a failure comes from
// the block or size under test. Only the voice trace sets absent; the other rows take the default
// from Family.
std::vector<Family> families() {
    return {
        {"replica", PELKO_REPLICA_SIZE,
         [](void* b, std::size_t n) { return pelko_replica_init(b, n); },
         [](const void* b) { return pelko_replica_check(b); }},
        {"egress", PELKO_EGRESS_SIZE,
         [](void* b, std::size_t n) { return pelko_egress_init(b, n, 1234, 2); },
         [](const void* b) {
             uint32_t mode = 0;
             return pelko_egress_mode(b, &mode);
         }},
        {"fleet", PELKO_FLEET_SIZE,
         [](void* b, std::size_t n) { return pelko_fleet_init(b, n, 7); },
         [](const void* b) {
             uint64_t lifetime = 0;
             return pelko_fleet_lifetime(b, &lifetime);
         }},
        {"voice trace", PELKO_VOICE_TRACE_SIZE,
         [](void* b, std::size_t n) {
             const uint8_t id[16] = {7};
             return pelko_voice_trace_init(b, n, id, 1, 0);
         },
         [](const void* b) {
             pelko_voice_trace_summary summary{};
             return pelko_voice_trace_summarize(b, &summary);
         },
         PELKO_REFUSED_STATE},
    };
}

// Uses literal numbers instead of the size macros, so a layout change is noticed even if header
// and library change together.
TEST(StateBlock, SizesAndAlignment) {
    EXPECT_EQ(pelko_replica_size(), 4192u);
    EXPECT_EQ(pelko_egress_size(), 1088u);
    EXPECT_EQ(pelko_fleet_size(), 397400u);
    EXPECT_EQ(pelko_state_align(), 8u);
}

TEST(StateBlock, InitChecksAndCopiedBlockRefused) {
    for (const auto& family : families()) {
        SCOPED_TRACE(family.name);
        // The 8 extra bytes let a full-size block start 4 bytes in, which breaks the 8-byte
        // alignment, without reaching the second half.
        Region region(family.size + 8);
        EXPECT_EQ(family.init(nullptr, family.size), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(family.init(region.first(), family.size - 1), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(family.init(static_cast<uint8_t*>(region.first()) + 4, family.size),
                  PELKO_BAD_ARGUMENT);
        // A block whose init failed carries no magic and is refused as a foreign block.
        EXPECT_EQ(family.use(region.first()), PELKO_REFUSED_STATE);
        EXPECT_EQ(family.use(nullptr), family.absent);

        // Refused attempts do not spoil the memory: the same region can still be initialised.
        ASSERT_EQ(family.init(region.first(), family.size), PELKO_OK);
        EXPECT_EQ(family.use(region.first()), PELKO_OK);
        // The copy matches byte for byte, so only its address sets it apart from the original.
        std::memcpy(region.second(), region.first(), family.size);
        EXPECT_EQ(family.use(region.second()), PELKO_REFUSED_STATE);
    }
}

TEST(StateBlock, FamilyArguments) {
    Region egress(PELKO_EGRESS_SIZE);
    // The values just outside the accepted modes; 1 is accepted below and 2 in families.
    for (uint32_t mode : {0u, 3u}) {
        EXPECT_EQ(pelko_egress_init(egress.first(), PELKO_EGRESS_SIZE, 1, mode),
                  PELKO_BAD_ARGUMENT);
    }
    ASSERT_EQ(pelko_egress_init(egress.first(), PELKO_EGRESS_SIZE, 1, 1), PELKO_OK);
    uint32_t mode = 0;
    EXPECT_EQ(pelko_egress_mode(egress.first(), &mode), PELKO_OK);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(pelko_egress_mode(egress.first(), nullptr), PELKO_BAD_ARGUMENT);
    // The output may not lie inside the block.
    EXPECT_EQ(pelko_egress_mode(egress.first(), reinterpret_cast<uint32_t*>(
                                                    static_cast<uint8_t*>(egress.first()) + 32)),
              PELKO_BAD_ARGUMENT);

    Region fleet(PELKO_FLEET_SIZE);
    // A lifetime of 0 is refused at init, while 99 is stored and read back unchanged.
    EXPECT_EQ(pelko_fleet_init(fleet.first(), PELKO_FLEET_SIZE, 0), PELKO_BAD_ARGUMENT);
    ASSERT_EQ(pelko_fleet_init(fleet.first(), PELKO_FLEET_SIZE, 99), PELKO_OK);
    uint64_t lifetime = 0;
    EXPECT_EQ(pelko_fleet_lifetime(fleet.first(), &lifetime), PELKO_OK);
    EXPECT_EQ(lifetime, 99u);
}

// Looks at each byte, so a wipe that leaves a single one behind is caught. A size of 0 gives true.
bool allZero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST(StateBlock, ReplicaWipe) {
    Region region(PELKO_REPLICA_SIZE);
    // Never initialised: nothing happens (and nothing to see).
    pelko_replica_wipe(region.first());
    // This wipe reports no status, so returning from the call is all that can be checked for null.
    pelko_replica_wipe(nullptr);
    ASSERT_EQ(pelko_replica_init(region.first(), PELKO_REPLICA_SIZE), PELKO_OK);
    // A copy elsewhere is not wiped: its self pointer names the original.
    std::memcpy(region.second(), region.first(), PELKO_REPLICA_SIZE);
    pelko_replica_wipe(region.second());
    EXPECT_FALSE(allZero(region.second(), PELKO_REPLICA_SIZE));
    pelko_replica_wipe(region.first());
    EXPECT_TRUE(allZero(region.first(), PELKO_REPLICA_SIZE));
    // A wiped block is refused just like one that was never initialised.
    EXPECT_EQ(pelko_replica_check(region.first()), PELKO_REFUSED_STATE);
}

TEST(StateBlock, EgressWipe) {
    Region region(PELKO_EGRESS_SIZE);
    // Unlike the replica's, this wipe takes a size and reports a status. A block without init is a
    // bad argument here, whereas pelko_egress_mode answers refused state for one.
    EXPECT_EQ(pelko_egress_wipe(region.first(), PELKO_EGRESS_SIZE), PELKO_BAD_ARGUMENT);
    ASSERT_EQ(pelko_egress_init(region.first(), PELKO_EGRESS_SIZE, 5, 1), PELKO_OK);
    EXPECT_EQ(pelko_egress_wipe(region.first(), PELKO_EGRESS_SIZE - 1), PELKO_BAD_ARGUMENT);
    // A size one byte short must not clear the block, and the block stays valid for the wipe that
    // succeeds below.
    EXPECT_FALSE(allZero(region.first(), PELKO_EGRESS_SIZE));
    std::memcpy(region.second(), region.first(), PELKO_EGRESS_SIZE);
    EXPECT_EQ(pelko_egress_wipe(region.second(), PELKO_EGRESS_SIZE), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_egress_wipe(region.first(), PELKO_EGRESS_SIZE), PELKO_OK);
    EXPECT_TRUE(allZero(region.first(), PELKO_EGRESS_SIZE));
}

} // namespace
