#pragma once

// Dictation in the engine: the client's record of one transcription operation and its step, the
// reading of the transcription service's documents against that record, and the merge of a
// final dictated text into a draft. Every operation lends its values to the native core for one
// call and turns a refusal into a thrown Failure.
//
//   CoreDictationProtocol::Context record(account, operation, target, 60'000);
//   record.flags |= CoreDictationProtocol::kListening;    // after a "dictation.ready" reading
//   record = record.applying(CoreDictationProtocol::kAudio, 9'600);
//   auto reading = CoreDictationProtocol::read(message, CoreDictationProtocol::kLive, record);

#include "core/base/bytes.h"
#include "core/base/error.h"

#include <cstddef>
#include <cstdint>
#include <pelko/status.h>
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

    // State bits of a record.
    static constexpr std::uint32_t kListening = 1;
    static constexpr std::uint32_t kFinishing = 2;
    static constexpr std::uint32_t kTranscriptHeld = 4;
    static constexpr std::uint32_t kCancelled = 8;
    static constexpr std::uint32_t kAcknowledged = 16;

    // Events of the step.
    static constexpr std::uint32_t kCheck = 0;
    static constexpr std::uint32_t kAudio = 1;
    static constexpr std::uint32_t kFinish = 2;
    static constexpr std::uint32_t kCancel = 3;
    static constexpr std::uint32_t kAcknowledge = 4;

    // Document kinds.
    static constexpr std::uint32_t kAvailability = 0;
    static constexpr std::uint32_t kStatus = 1;
    static constexpr std::uint32_t kLive = 2;

    // Reading kinds and flags.
    enum class ReadingKind : std::uint32_t { availability, status, ready, partial, final, error };
    static constexpr std::uint32_t kTranscript = 4;
    static constexpr std::uint32_t kStale = 32;
    static constexpr std::uint32_t kSettled = 64;

    // The largest audio frame, read from the core once per process.
    static std::uint32_t frameBytes();

    // Nothing for status 0; 3 is `wrongPhase`, 6 `limit`, 17 `unavailable`, any other
    // `malformed`.
    static void check(pelko_status status);

    struct Context {
        std::string account;
        std::string operation;
        std::string target;
        std::uint32_t duration = 0;
        std::string previousText;
        std::uint32_t flags = 0;
        std::uint64_t sequence = 0;
        std::uint64_t finalSequence = 0;
        std::uint64_t revision = 0;
        std::uint64_t audioBytes = 0;
        double deadline = 0;
        double now = 0;

        Context() = default;
        Context(std::string account, std::string operation, std::string target,
                std::uint32_t duration);

        // The record after one event; only flags, sequence, finalSequence and audioBytes differ.
        // A refusal throws and leaves the receiver as it was.
        Context applying(std::uint32_t event, std::uint32_t frameBytes) const;

        friend bool operator==(const Context&, const Context&) = default;
    };

    struct Reading {
        std::uint32_t kind = 0;
        std::uint32_t flags = 0;
        double deadline = 0;
        std::uint64_t revision = 0;
        std::string text;
        std::uint64_t finalSequence = 0;
        std::int64_t captureMilliseconds = 0;
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    // One service document of `kind` read against the record, in a fresh working area.
    static Reading read(std::string_view message, std::uint32_t kind, const Context& context);

    // A count of 0 or less gives ""; a null pointer with a positive count, or bytes that are not
    // UTF-8, throw Failure malformed.
    static std::string utf8String(const std::uint8_t* pointer, std::ptrdiff_t count);

    // The longest dictated text, and the longest draft a merge may make.
    static constexpr std::size_t kLongestDictation = 65'536;
    static constexpr std::size_t kLongestJoin = 1'048'576;

    // A final dictation appended to a draft: the draft's text, one line feed when both texts
    // are non-empty, then the dictated text; nothing is trimmed. Every refusal (not final, a
    // dictated text over 65,536 bytes, either text not UTF-8, a result over 1,048,576 bytes, or
    // a base revision that is not byte for byte the current one) is `malformed`.
    static std::string mergeDictatedText(std::string_view draftText, std::string_view dictatedText,
                                         ByteView baseRevision, ByteView currentRevision,
                                         bool isFinal);

    // The same merge for the drafts storage, which tells a draft that moved on (`changed`)
    // from a dictation it cannot take (`malformed`).
    static std::string joinDraft(std::string_view draftText, std::string_view dictatedText,
                                 ByteView baseRevision, ByteView currentRevision);
};

} // namespace pelko
