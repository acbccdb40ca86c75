/*
 * Drives the native verifier inside one heap block whose size and alignment the native library
 * reports. The constructor starts it, next, feed and finish pass their arguments on and turn a
 * refused status into a CoreAssetError, and the destructor clears the state before the memory
 * goes.
 */
#include "core/attachments/asset_verifier.h"

#include "core/attachments/asset_error.h"

#include <new>
#include <pelko/assets.h>

namespace pelko {
namespace {

void* allocateBlock() {
    return ::operator new(pelko_asset_verifier_size(),
                          std::align_val_t(pelko_asset_verifier_align()));
}

// The alignment has to be the one given to operator new above.
void freeBlock(void* block) {
    ::operator delete(block, std::align_val_t(pelko_asset_verifier_align()));
}

} // namespace

CoreAssetVerifier::CoreAssetVerifier(const CoreAssetDescriptor& descriptor)
    : block_(allocateBlock()) {
    const pelko_asset_descriptor d = descriptor.native();
    const pelko_status status = pelko_asset_verifier_begin(block_, pelko_asset_verifier_size(), &d);
    // A constructor that throws never reaches its destructor, so the block is released here or it
    // would leak.
    if (status != PELKO_OK) {
        freeBlock(block_);
        throw CoreAssetError(CoreAssetError::caseFor(status));
    }
}

CoreAssetVerifier::~CoreAssetVerifier() {
    pelko_asset_verifier_clear(block_);
    freeBlock(block_);
}

std::optional<CoreAssetVerifier::Range> CoreAssetVerifier::next() const {
    Range range;
    CoreAssetError::check(pelko_asset_verifier_next(block_, &range.offset, &range.length));
    if (range.length == 0)
        return std::nullopt;
    return range;
}

void CoreAssetVerifier::feed(ByteView bytes, std::uint64_t offset) {
    CoreAssetError::check(pelko_asset_verifier_update(block_, offset, bytes.data(), bytes.size()));
}

void CoreAssetVerifier::finish() {
    CoreAssetError::check(pelko_asset_verifier_finish(block_));
}

} // namespace pelko
