#pragma once

// The engine's owner of one native state block. The block lives at one address for its whole
// life (the core refuses a block that moved), is used only under `lock`, and is wiped through
// the core when its family has a wipe entry.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pelko/status.h>
#include <utility>

namespace pelko {

class CoreStorage {
  public:
    enum class Kind : std::uint32_t {
        replica = 0,
        relayEgress = 1,
        fleet = 2,
        voiceTrace = 3,
        voicePolicy = 4,
        voiceTurn = 5,
    };

    // Allocates and zero-fills a block of the size and alignment the core gives for `kind`. The
    // family's init entry is run separately with initialize(), under the lock.
    explicit CoreStorage(Kind kind);
    ~CoreStorage();

    CoreStorage(const CoreStorage&) = delete;
    CoreStorage& operator=(const CoreStorage&) = delete;
    CoreStorage(CoreStorage&&) = delete;
    CoreStorage& operator=(CoreStorage&&) = delete;

    Kind kind() const { return kind_; }
    std::ptrdiff_t size() const { return size_; }

    // Runs `body(memory, size)` with the lock held and returns what it returns. Every native call
    // on the block goes through here.
    template <class Body> decltype(auto) withBlock(Body&& body) {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(memory_, static_cast<std::size_t>(size_));
    }

    // The family's init entry, e.g. [](void* b, std::size_t n) { return pelko_replica_init(b, n);
    // }. A failed init leaves the block without magic; every later entry refuses it.
    template <class Init> pelko_status initialize(Init&& init) {
        return withBlock(std::forward<Init>(init));
    }

    // The size the core gives for a kind.
    static std::size_t blockSize(Kind kind);

  private:
    void* memory_ = nullptr;
    std::ptrdiff_t size_ = 0;
    Kind kind_;
    std::mutex lock_;
};

} // namespace pelko
