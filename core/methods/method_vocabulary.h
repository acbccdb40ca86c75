#pragma once

// The host protocol's method vocabulary as the native core keeps it: 149 names with fixed codes,
// and the properties each method has (command, read retry, sent by this engine).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelko {

struct CoreMethod {
    std::string_view name;   // e.g. "owner.confirmation.wait"
    std::string_view family; // the part before the first dot ("owner"), or the whole name
    std::uint8_t code = 0;   // 0-148
    bool sent = false;       // this engine builds requests with this op
    bool command = false;    // a command operation of the command model
    bool readRetry = false;  // may be sent once more after a connection failure
    bool nativeBody = false; // the native core builds the whole request body
};

class CoreMethodVocabulary {
  public:
    static constexpr std::size_t kCount = 149;

    // All methods in code order (the row index is the code).
    static std::span<const CoreMethod> all();
    // Exact byte-for-byte lookup through the native table.
    static std::optional<CoreMethod> named(std::string_view name);
    // The method of a code below 149; nullopt otherwise.
    static std::optional<CoreMethod> withCode(std::uint32_t code);
};

} // namespace pelko
