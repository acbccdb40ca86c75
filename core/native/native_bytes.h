#pragma once

// How values cross into the native core: texts and byte strings are copied once into arrays the
// call owns, which stay at fixed addresses for the whole call.

#include "core/base/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <pelko/status.h>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

// Copies each text into an array of its own and hands `body` the list of records, in order. An
// absent optional text crosses as an empty text.
template <class Body>
decltype(auto) withNativeByteList(std::span<const std::optional<std::string_view>> texts,
                                  Body&& body) {
    std::vector<Bytes> copies;
    copies.reserve(texts.size());
    for (const auto& text : texts) {
        copies.push_back(text ? toBytes(*text) : Bytes{});
    }
    std::vector<pelko_native_bytes> list;
    list.reserve(copies.size());
    for (const auto& copy : copies) {
        list.push_back(
            {copy.empty() ? nullptr : copy.data(), static_cast<std::ptrdiff_t>(copy.size())});
    }
    return std::forward<Body>(body)(std::span<const pelko_native_bytes>(list));
}

// A wider integer clamped to the parameter's range, never truncated.
template <class To, class From> constexpr To clampTo(From value) {
    if (std::cmp_less(value, std::numeric_limits<To>::min()))
        return std::numeric_limits<To>::min();
    if (std::cmp_greater(value, std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

} // namespace pelko
