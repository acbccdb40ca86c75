// What the attachment fuzzers share: a byte reader over the fuzzer's input and a descriptor whose
// fixed fields and texts come from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/assets.h>

namespace pelko::fuzz {

inline void require(bool ok) {
    if (!ok)
        std::abort();
}

// Takes bytes from the front of the input; past the end it gives zeros and empty ranges.
struct Input {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    uint64_t number() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | byte();
        return value;
    }
    void fill(void* out, size_t length) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < length; ++i)
            p[i] = byte();
    }
    // A range of at most `limit` bytes, its length from one byte of input.
    pelko_asset_bytes range(size_t limit) {
        size_t length = byte();
        if (length > limit)
            length = limit;
        if (length > size)
            length = size;
        const pelko_asset_bytes out{length == 0 ? nullptr : data, length};
        data += length;
        size -= length;
        return out;
    }
    pelko_asset_bytes rest() {
        const pelko_asset_bytes out{size == 0 ? nullptr : data, size};
        data += size;
        size = 0;
        return out;
    }
};

// A descriptor that mostly passes the fixed rules, so the name and media-type rules are reached.
inline pelko_asset_descriptor descriptorFrom(Input& in) {
    pelko_asset_descriptor d{};
    const uint8_t flags = in.byte();
    d.version = (flags & 0x80) != 0 ? in.byte() : 1;
    in.fill(&d.target, sizeof d.target);
    in.fill(d.id, sizeof d.id);
    d.id[0] |= (flags & 0x40) != 0 ? 0 : 1;
    in.fill(d.sha256, sizeof d.sha256);
    d.size = (flags & 0x20) != 0 ? in.number() : 1 + in.byte();
    d.name = in.range(300);
    d.mime = in.range(140);
    return d;
}

} // namespace pelko::fuzz
