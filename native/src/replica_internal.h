// What the replica family shares with its tests: the process-wide owner counter, so that a test
// can bring it to its end and see the refusal.
#pragma once

#include <cstdint>

namespace pelko::native {

std::uint64_t& replicaOwnerCounter();

} // namespace pelko::native
