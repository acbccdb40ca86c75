// Session event lines normalised into their own arena, and an allocator that counts what it lends
// and can be told to fail, for the tests of lines and the items made from them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <pelko/event_item.h>
#include <pelko/event_line.h>
#include <string>
#include <vector>

namespace pelko::test_support {

// Supplies test helpers for session event lines. NormalizedLine owns a buffer, lends it to the
// normaliser as an arena and keeps the resulting event and status beside it, and the textOf
// overloads copy text views out as strings. CountingAllocator's callbacks find their object
// through the context pointer, take records each block lent, and give checks it off.
struct NormalizedLine {
    // An arena_size of 0 asks for a size worked out from the text, so a 100-byte line gets 100 *
    // 80 + 4096 = 12,096 bytes.
    explicit NormalizedLine(const std::string& text, std::size_t arena_size = 0)
        : memory(arena_size != 0 ? arena_size : text.size() * 80 + 4096) {
        arena = pelko_line_arena{memory.data(), memory.size(), 0};
        status = pelko_projection_normalize_line(
            &event, &arena, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // A copy would own a new buffer while its arena still pointed into the old one.
    NormalizedLine(const NormalizedLine&) = delete;
    NormalizedLine& operator=(const NormalizedLine&) = delete;

    std::vector<std::uint8_t> memory;
    pelko_line_arena arena{};
    pelko_normalized_event event{};
    pelko_status status = PELKO_OK;
};

inline std::string textOf(const pelko_event_text& text) {
    return text.length == 0 ? std::string{}
                            : std::string(reinterpret_cast<const char*>(text.data), text.length);
}

inline std::string textOf(const pelko_item_text& text) {
    return text.length == 0 ? std::string{}
                            : std::string(reinterpret_cast<const char*>(text.data), text.length);
}

inline std::string textOf(const pelko_bounded_text& text) {
    return text.length == 0 ? std::string{}
                            : std::string(reinterpret_cast<const char*>(text.data), text.length);
}

// Lends heap memory and remembers every piece, so a test sees leaks, wrong sizes and double
// releases; `fail_at` makes the n-th allocation (0-based) fail.
class CountingAllocator {
  public:
    CountingAllocator() {
        allocator_.context = this;
        allocator_.allocate = [](void* context, size_t size, size_t) -> void* {
            return static_cast<CountingAllocator*>(context)->take(size);
        };
        allocator_.release = [](void* context, void* memory, size_t size) {
            static_cast<CountingAllocator*>(context)->give(memory, size);
        };
    }
    ~CountingAllocator() {
        for (auto& [memory, size] : live_)
            std::free(memory);
    }
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    const pelko_allocator* get() const { return &allocator_; }
    std::size_t live() const { return live_.size(); }
    std::size_t allocations() const { return allocations_; }
    bool misuse() const { return misuse_; }
    // Counting restarts here, so n is relative to this call and failAt(0) refuses the very next
    // request.
    void failAt(long n) {
        fail_at_ = n;
        allocations_ = 0;
    }

  private:
    void* take(std::size_t size) {
        // A refused request is counted too, so the index moves past fail_at_ and later requests
        // succeed.
        const long index = static_cast<long>(allocations_++);
        if (index == fail_at_)
            return nullptr;
        // malloc(0) may return null, which would look like a failure, so one byte is requested
        // while 0 stays the recorded size.
        void* memory = std::malloc(size == 0 ? 1 : size);
        live_[memory] = size;
        return memory;
    }
    void give(void* memory, std::size_t size) {
        auto found = live_.find(memory);
        // A block returned with the wrong size stays in live_ and is freed by the destructor.
        if (found == live_.end() || found->second != size) {
            misuse_ = true;
            return;
        }
        live_.erase(found);
        std::free(memory);
    }

    pelko_allocator allocator_{};
    std::map<void*, std::size_t> live_;
    std::size_t allocations_ = 0;
    long fail_at_ = -1;
    bool misuse_ = false;
};

} // namespace pelko::test_support
