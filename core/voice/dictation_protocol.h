#pragma once

// The shared reader of UTF-8 text answered by the native core.

#include "core/base/bytes.h"
#include "core/base/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreDictationFailureCase { malformed, unavailable, wrongPhase, limit, changed };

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

    // The longest dictated text, and the longest draft a join may make.
    static constexpr std::size_t kLongestDictation = 65'536;
    static constexpr std::size_t kLongestJoin = 1'048'576;

    // A final dictation appended to a draft: the draft's text, one line feed when both texts
    // are non-empty, then the dictated text; nothing is trimmed. Failure `changed` when the
    // dictation's base revision is not byte for byte the draft's current revision; `malformed`
    // when the dictated text is over 65,536 bytes, either text is not UTF-8, or the result would
    // be over 1,048,576 bytes.
    static std::string joinDraft(std::string_view draftText, std::string_view dictatedText,
                                 ByteView baseRevision, ByteView currentRevision);
};

} // namespace pelko
