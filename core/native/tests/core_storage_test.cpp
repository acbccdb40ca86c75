#include "core/native/core_storage.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <pelko/egress.h>
#include <pelko/fleet.h>
#include <pelko/replica.h>

namespace pelko {
namespace {

TEST(CoreStorage, BlocksHaveTheCoreSizeAndAreZeroAndAligned) {
    struct Row {
        CoreStorage::Kind kind;
        std::ptrdiff_t size;
    };
    for (const auto& row :
         {Row{CoreStorage::Kind::replica, 4192}, Row{CoreStorage::Kind::relayEgress, 1088},
          Row{CoreStorage::Kind::fleet, 397400}, Row{CoreStorage::Kind::voiceTrace, 176520},
          Row{CoreStorage::Kind::voicePolicy, 155072}, Row{CoreStorage::Kind::voiceTurn, 155984}}) {
        CoreStorage storage(row.kind);
        EXPECT_EQ(storage.size(), row.size);
        storage.withBlock([&](void* memory, std::size_t size) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 16, 0u);
            const auto* bytes = static_cast<const std::uint8_t*>(memory);
            for (std::size_t i = 0; i < size; ++i)
                ASSERT_EQ(bytes[i], 0) << i;
        });
    }
}

TEST(CoreStorage, InitialisedUnderItsOwner) {
    CoreStorage replica(CoreStorage::Kind::replica);
    EXPECT_EQ(replica.withBlock([](void* b, std::size_t) { return pelko_replica_check(b); }),
              PELKO_REFUSED_STATE);
    EXPECT_EQ(replica.initialize([](void* b, std::size_t n) { return pelko_replica_init(b, n); }),
              PELKO_OK);
    EXPECT_EQ(replica.withBlock([](void* b, std::size_t) { return pelko_replica_check(b); }),
              PELKO_OK);

    CoreStorage egress(CoreStorage::Kind::relayEgress);
    EXPECT_EQ(
        egress.initialize([](void* b, std::size_t n) { return pelko_egress_init(b, n, 1, 9); }),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(egress.withBlock([](void* b, std::size_t) {
        std::uint32_t mode = 0;
        return pelko_egress_mode(b, &mode);
    }),
              PELKO_REFUSED_STATE);

    CoreStorage fleet(CoreStorage::Kind::fleet);
    EXPECT_EQ(fleet.initialize([](void* b, std::size_t n) { return pelko_fleet_init(b, n, 3); }),
              PELKO_OK);
    // Releasing each kind (initialised or not) wipes where the family has a wipe entry and frees;
    // ASan reports a leak or a bad free here.
}

} // namespace
} // namespace pelko
