#pragma once

// The best path of one host: the direct endpoints it knows under their candidate keys and the
// optional memory of the ones that failed. Its operations run on the executor of the path race
// that owns it and take no lock of their own.

#include "core-client/addressing/network_endpoint.h"
#include "core-client/direct/core_path_memory.h"
#include "core/reachability/core_path_choice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelko {

class CoreBestPath {
  public:
    using WallClock = std::function<CorePathMemory::Moment()>;

    explicit CoreBestPath(
        std::shared_ptr<CorePathMemory> memory = nullptr,
        WallClock clock = [] { return std::chrono::system_clock::now(); })
        : memory_(std::move(memory)), clock_(std::move(clock)) {}

    const std::shared_ptr<CorePathMemory>& memory() const { return memory_; }

    void learn(std::uint64_t key, CoreNetworkEndpoint endpoint);
    std::optional<CoreNetworkEndpoint> endpoint(std::uint64_t key) const;

    // A failed attempt (no answer, or another identity) is remembered against its address;
    // without a memory, for an unknown key, or for a connected or lost one nothing happens.
    void recordDirectFailure(std::uint64_t key, CorePathChoice::Outcome outcome);

  private:
    std::shared_ptr<CorePathMemory> memory_;
    WallClock clock_;
    std::map<std::uint64_t, CoreNetworkEndpoint> known_;
};

} // namespace pelko
