#pragma once

// The temporary native buffers of one native call: each text is copied into a buffer of its own
// (at least one byte, so the pointer is never null) and every buffer is freed when the holder
// goes, on every path out of the call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <pelko/status.h>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreRepoBindings {
    class Strings {
      public:
        Strings() = default;
        Strings(const Strings&) = delete;
        Strings& operator=(const Strings&) = delete;

        // A pointer to a copy of `text` and its UTF-8 byte length, valid while the holder lives.
        pelko_native_bytes copy(std::string_view text);
        // Frees every buffer now.
        void release() { buffers_.clear(); }
        std::size_t count() const { return buffers_.size(); }

      private:
        std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    };
};

} // namespace pelko
