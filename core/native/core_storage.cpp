#include "core/native/core_storage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <pelko/egress.h>
#include <pelko/fleet.h>
#include <pelko/replica.h>
#include <pelko/voice_policy.h>
#include <pelko/voice_trace.h>
#include <pelko/voice_turn.h>

namespace pelko {
namespace {

// The platform's malloc alignment when the core asks for no more than that.
constexpr std::size_t kDefaultAlignment = 16;

} // namespace

std::size_t CoreStorage::blockSize(Kind kind) {
    switch (kind) {
    case Kind::replica:
        return pelko_replica_size();
    case Kind::relayEgress:
        return pelko_egress_size();
    case Kind::fleet:
        return pelko_fleet_size();
    case Kind::voiceTrace:
        return pelko_voice_trace_size();
    case Kind::voicePolicy:
        return pelko_voice_policy_size();
    case Kind::voiceTurn:
        return pelko_voice_turn_size();
    }
    std::abort();
}

CoreStorage::CoreStorage(Kind kind) : kind_(kind) {
    const std::size_t size = blockSize(kind);
    const std::size_t coreAlignment = pelko_state_align();
    const std::size_t alignment =
        coreAlignment <= kDefaultAlignment ? kDefaultAlignment : coreAlignment;
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    memory_ = std::aligned_alloc(alignment, rounded);
    if (memory_ == nullptr)
        throw std::bad_alloc();
    std::memset(memory_, 0, rounded);
    size_ = static_cast<std::ptrdiff_t>(size);
}

CoreStorage::~CoreStorage() {
    {
        std::lock_guard guard(lock_);
        switch (kind_) {
        case Kind::replica:
            pelko_replica_wipe(memory_);
            break;
        case Kind::relayEgress:
            // A refused wipe leaves the block alone; freeing goes ahead either way.
            (void)pelko_egress_wipe(memory_, static_cast<std::size_t>(size_));
            break;
        case Kind::fleet:
        case Kind::voiceTrace: // trace and turn blocks are freed without a wipe
        case Kind::voiceTurn:
            break;
        case Kind::voicePolicy: // the block holds the session's consent
            pelko_voice_policy_wipe(memory_);
            break;
        }
    }
    std::free(memory_);
}

} // namespace pelko
