// Memory of the projection's allocator as the item rules use it: growing byte lists and owned
// copies, each given back with its bytes overwritten.
#pragma once

#include "common.h"
#include "event_line_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <pelko/event_item.h>

namespace pelko::native {

// What a released piece of memory is overwritten with, so a stale reader sees nothing it held.
constexpr std::uint8_t kReleasedFill = 0xa5;

inline void give_back(const pelko_allocator& allocator, void* memory, std::size_t size) {
    if (memory == nullptr)
        return;
    std::memset(memory, kReleasedFill, size);
    allocator.release(allocator.context, memory, size);
}

// A growable byte buffer on the projection's allocator.
struct ByteList {
    const pelko_allocator& allocator;
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    bool failed = false;

    explicit ByteList(const pelko_allocator& a) : allocator(a) {}
    ByteList(const ByteList&) = delete;
    ByteList& operator=(const ByteList&) = delete;
    ~ByteList() { release(); }

    void release() {
        give_back(allocator, data, capacity);
        data = nullptr;
        length = capacity = 0;
    }

    // Grows to the needed length plus half of it plus 128 bytes, saturating.
    bool reserve(std::size_t extra) {
        if (failed)
            return false;
        if (extra <= capacity - length)
            return true;
        if (extra > SIZE_MAX - length)
            return fail();
        const std::size_t needed = length + extra;
        std::size_t grown = needed + needed / 2;
        grown = grown < needed || grown > SIZE_MAX - 128 ? SIZE_MAX : grown + 128;
        auto* fresh = static_cast<std::uint8_t*>(allocator.allocate(allocator.context, grown, 1));
        if (fresh == nullptr)
            return fail();
        if (length != 0)
            std::memcpy(fresh, data, length);
        give_back(allocator, data, capacity);
        data = fresh;
        capacity = grown;
        return true;
    }

    bool append(const std::uint8_t* bytes, std::size_t n) {
        if (n == 0)
            return !failed;
        if (!reserve(n))
            return false;
        std::memcpy(data + length, bytes, n);
        length += n;
        return true;
    }
    bool append(const char* text) {
        return append(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    }
    bool push(std::uint8_t c) { return append(&c, 1); }
    bool decimal(std::uint64_t value) {
        char digits[20];
        const std::size_t n = decimal_digits(value, digits);
        return append(reinterpret_cast<const std::uint8_t*>(digits), n);
    }

  private:
    bool fail() {
        failed = true;
        return false;
    }
};

// An exactly sized owned copy; false when the allocator has no room (nothing is then held).
inline bool copy_text(const pelko_allocator& allocator, const std::uint8_t* bytes,
                      std::size_t length, pelko_item_text* out) {
    *out = pelko_item_text{};
    if (length == 0)
        return true;
    auto* data = static_cast<std::uint8_t*>(allocator.allocate(allocator.context, length, 1));
    if (data == nullptr)
        return false;
    std::memcpy(data, bytes, length);
    *out = pelko_item_text{data, length};
    return true;
}

// Turns a list into a bounded text of at most `limit` bytes, releasing the list.
pelko_bounded_text bounded_text_finish(ByteList& list, std::size_t limit, bool keep_end);

// Appends one hunk from `old_text` to `new_text` with three lines of context.
bool line_diff(ByteList& list, const std::uint8_t* old_text, std::size_t old_length,
               const std::uint8_t* new_text, std::size_t new_length);

const pelko_json_value* find_member(const pelko_json_value* value,
                                    std::initializer_list<const char*> names);

} // namespace pelko::native
