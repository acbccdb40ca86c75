#pragma once

// The shared reader of UTF-8 text answered by the native core.

#include "core/base/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreDictationFailureCase { malformed, unavailable, wrongPhase, limit };

struct CoreDictationProtocol {
    class Failure final : public CaseError<CoreDictationFailureCase> {
      public:
        using Case = CoreDictationFailureCase;
        using CaseError::CaseError;
        std::string description() const override;
        std::string_view domain() const override { return "CoreDictationProtocol.Failure"; }
    };

    // A count of 0 or less gives ""; a null pointer with a positive count, or bytes that are not
    // UTF-8, throw Failure malformed.
    static std::string utf8String(const std::uint8_t* pointer, std::ptrdiff_t count);
};

} // namespace pelko
