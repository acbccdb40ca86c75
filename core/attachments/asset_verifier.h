#pragma once

// Checks an attachment's bytes against its descriptor as they arrive, without holding the file:
// it names the next range to read, takes the bytes in order and, once all are in, compares their
// SHA-256 with the descriptor's. The native state lives in a block this object owns at a fixed
// address, so the object is neither copied nor moved.
//
//   CoreAssetVerifier verifier(descriptor);
//   while (auto range = verifier.next())
//       verifier.feed(read(range->offset, range->length), range->offset);
//   verifier.finish();                        // CoreAssetError integrity when the bytes differ

#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <optional>

namespace pelko {

class CoreAssetVerifier {
  public:
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // Throws the descriptor check's CoreAssetError; nothing is kept then.
    explicit CoreAssetVerifier(const CoreAssetDescriptor& descriptor);
    ~CoreAssetVerifier();
    CoreAssetVerifier(const CoreAssetVerifier&) = delete;
    CoreAssetVerifier& operator=(const CoreAssetVerifier&) = delete;
    CoreAssetVerifier(CoreAssetVerifier&&) = delete;
    CoreAssetVerifier& operator=(CoreAssetVerifier&&) = delete;

    // The next range to read, at most 1 MiB; none once every byte is in or after a finish.
    std::optional<Range> next() const;
    // invalidProgress, changing nothing, for empty bytes, another offset than the bytes fed so
    // far, bytes past the size, or a finished verifier.
    void feed(ByteView bytes, std::uint64_t offset);
    // invalidProgress before the last byte or once finished; integrity when the SHA-256 differs,
    // and again on every later finish.
    void finish();

  private:
    void* block_;
};

} // namespace pelko
