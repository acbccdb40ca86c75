#pragma once

// Builds the binary session-event batches hosts send, for tests: 0x30, version 1, a 16-bit
// big-endian count, then per event an 80-byte header (target, sequence, message identifier, kind,
// three zero bytes, body length) and its body. Header-only and free of the engine's libraries.
//
//   auto batch = pelko::test_support::eventBatch({{target, 11}, {target, 12, 5}});

#include <cstdint>
#include <pelko/status.h>
#include <vector>

namespace pelko::test_support {

struct BatchEvent {
    pelko_target target;
    std::uint64_t sequence;
    std::uint32_t bodyLength = 0;
    std::uint8_t kind = 1;
    std::uint8_t message = 0x5A; // every byte of the message identifier
    std::uint8_t body = 0x42;    // every byte of the body
    // When not empty, the body itself (bodyLength and body are then not read).
    std::vector<std::uint8_t> data = {};
};

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::vector<std::uint8_t> eventBatch(const std::vector<BatchEvent>& events) {
    std::vector<std::uint8_t> out = {0x30, 1};
    putBigEndian(out, events.size(), 2);
    for (const auto& e : events) {
        out.insert(out.end(), e.target.host, e.target.host + 16);
        out.insert(out.end(), e.target.session, e.target.session + 16);
        out.insert(out.end(), e.target.incarnation, e.target.incarnation + 16);
        putBigEndian(out, e.sequence, 8);
        out.insert(out.end(), 16, e.message);
        out.push_back(e.kind);
        out.insert(out.end(), 3, 0);
        if (!e.data.empty()) {
            putBigEndian(out, e.data.size(), 4);
            out.insert(out.end(), e.data.begin(), e.data.end());
            continue;
        }
        putBigEndian(out, e.bodyLength, 4);
        out.insert(out.end(), e.bodyLength, e.body);
    }
    return out;
}

} // namespace pelko::test_support
