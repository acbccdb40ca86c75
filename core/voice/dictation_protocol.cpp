/*
 * Wraps the native dictation calls so that C++ callers pass strings and records and get values or
 * a thrown Failure. Context::applying and read lend a record to the core through the same helper,
 * while both merge entry points share one helper that returns the raw status. Most statuses go
 * through check, but joinDraft maps its own so that a moved draft can be told apart. The core's
 * limits are fetched on first use and then kept in function-local statics.
 */
#include "core/voice/dictation_protocol.h"

#include "core/base/utf8.h"
#include "core/policy/carrier_policy.h"

#include <memory>
#include <pelko/dictation.h>

namespace pelko {

namespace {

using Case = CoreDictationFailureCase;

// Lends the text without copying, so the owner must outlive the native call. The length travels
// with the pointer, and no terminator is needed.
pelko_native_bytes viewOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::ptrdiff_t>(text.size())};
}

pelko_native_bytes viewOf(ByteView bytes) {
    return {bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())};
}

// The native record lends the context's strings, which std::string keeps contiguous.
pelko_dictation_context lend(const CoreDictationProtocol::Context& c) {
    // Positional initialization: the order must follow the native struct's field order. Several
    // neighbours are integers, so a swap could compile and silently send wrong values.
    return {viewOf(c.account),
            viewOf(c.operation),
            viewOf(c.target),
            c.duration,
            viewOf(c.previousText),
            c.flags,
            c.sequence,
            c.finalSequence,
            c.revision,
            c.audioBytes,
            c.deadline,
            c.now};
}

pelko_dictation_limit_values limits() {
    pelko_dictation_limit_values values{};
    CoreDictationProtocol::check(pelko_dictation_limits(&values));
    return values;
}

// The native merge into an output area of the client byte limit; the status is the caller's.
pelko_status merge(std::string_view draftText, std::string_view dictatedText, ByteView baseRevision,
                   ByteView currentRevision, bool isFinal, std::string& merged) {
    // The output is allocated at full size up front because the core writes into a caller-owned
    // buffer and reports the used length through written.
    const auto area = static_cast<std::size_t>(CoreClientLimits::byteLimit());
    std::string out(area, '\0');
    std::uint64_t written = 0;
    const auto draft = viewOf(draftText);
    const auto dictated = viewOf(dictatedText);
    const auto base = viewOf(baseRevision);
    const auto current = viewOf(currentRevision);
    const pelko_status status = pelko_dictation_merge(
        draft.data, draft.length, dictated.data, dictated.length, base.data, base.length,
        current.data, current.length, isFinal ? 1 : 0, reinterpret_cast<std::uint8_t*>(out.data()),
        static_cast<std::ptrdiff_t>(out.size()), &written);
    // Returned rather than thrown, since the two callers map refusals differently; merged is still
    // untouched here.
    if (status != PELKO_OK)
        return status;
    // Cuts the unused zero fill: if the core writes 12 bytes, only those 12 remain for the UTF-8
    // check and the result.
    out.resize(static_cast<std::size_t>(written));
    if (!isValidUTF8(out))
        throw CoreDictationProtocol::Failure(Case::malformed);
    merged = std::move(out);
    return PELKO_OK;
}

} // namespace

std::string CoreDictationProtocol::Failure::description() const {
    switch (errorCase()) {
    case Case::malformed:
        return "CoreDictationProtocol.Failure.malformed";
    case Case::unavailable:
        return "CoreDictationProtocol.Failure.unavailable";
    case Case::wrongPhase:
        return "CoreDictationProtocol.Failure.wrongPhase";
    case Case::limit:
        return "CoreDictationProtocol.Failure.limit";
    case Case::changed:
        return "CoreDictationProtocol.Failure.changed";
    }
    // Reached only if the stored case is outside the enumerators. Without a default in the switch,
    // compilers can warn when a new case is left out.
    return "CoreDictationProtocol.Failure";
}

void CoreDictationProtocol::check(pelko_status status) {
    switch (status) {
    case PELKO_OK:
        return;
    case PELKO_REFUSED_STATE:
        throw Failure(Case::wrongPhase);
    case PELKO_OVER_LIMIT:
        throw Failure(Case::limit);
    case PELKO_UNAVAILABLE:
        throw Failure(Case::unavailable);
    // PELKO_CHANGED has no case of its own and lands here, which is why mergeDictatedText reports
    // a changed revision as malformed.
    default:
        throw Failure(Case::malformed);
    }
}

std::uint32_t CoreDictationProtocol::frameBytes() {
    // Initialized once, even with concurrent first calls. If limits() throws, the static stays
    // uninitialized and the next call tries again.
    static const std::uint32_t value = limits().frame_bytes;
    return value;
}

CoreDictationProtocol::Context::Context(std::string account, std::string operation,
                                        std::string target, std::uint32_t duration)
    : account(std::move(account)), operation(std::move(operation)), target(std::move(target)),
      duration(duration) {}

CoreDictationProtocol::Context CoreDictationProtocol::Context::applying(std::uint32_t event,
                                                                        std::uint32_t frame) const {
    pelko_dictation_context native = lend(*this);
    // The step edits the native copy in place. A refusal throws before next exists, so the caller
    // keeps its old record.
    check(pelko_dictation_step(&native, event, frame));
    Context next = *this;
    // Only the fields the step may advance are copied back; everything else, including the
    // strings, comes from the receiver.
    next.flags = native.flags;
    next.sequence = native.sequence;
    next.finalSequence = native.final_sequence;
    next.audioBytes = native.audio_bytes;
    return next;
}

CoreDictationProtocol::Reading
CoreDictationProtocol::read(std::string_view message, std::uint32_t kind, const Context& context) {
    static const std::size_t arenaBytes = limits().arena_bytes;
    // A fresh, zero-filled working area per document; the reading's texts point into it or
    // into the message and are copied out before it goes.
    const auto arena = std::make_unique<std::uint8_t[]>(arenaBytes);
    const pelko_dictation_context native = lend(context);
    const auto bytes = viewOf(message);
    pelko_dictation_reading reading{};
    check(pelko_dictation_read(kind, &native, bytes.data, bytes.length, arena.get(),
                               static_cast<std::ptrdiff_t>(arenaBytes), &reading));
    Reading out;
    out.kind = reading.kind;
    out.flags = reading.flags;
    out.deadline = reading.deadline;
    out.revision = reading.revision;
    // Must copy now: the native text pointer may lead into arena, which is freed on return.
    out.text = utf8String(reading.text.data, reading.text.length);
    out.finalSequence = reading.final_sequence;
    out.captureMilliseconds = reading.milliseconds;
    return out;
}

std::string CoreDictationProtocol::utf8String(const std::uint8_t* pointer, std::ptrdiff_t count) {
    // Tested before the pointer, so null with count 0 is an empty text, and a negative count never
    // reaches the cast to size_t, where it would become huge.
    if (count <= 0)
        return {};
    if (pointer == nullptr)
        throw Failure(Case::malformed);
    std::string text(reinterpret_cast<const char*>(pointer), static_cast<std::size_t>(count));
    if (!isValidUTF8(text))
        throw Failure(Case::malformed);
    return text;
}

std::string CoreDictationProtocol::mergeDictatedText(std::string_view draftText,
                                                     std::string_view dictatedText,
                                                     ByteView baseRevision,
                                                     ByteView currentRevision, bool isFinal) {
    std::string merged;
    check(merge(draftText, dictatedText, baseRevision, currentRevision, isFinal, merged));
    return merged;
}

std::string CoreDictationProtocol::joinDraft(std::string_view draftText,
                                             std::string_view dictatedText, ByteView baseRevision,
                                             ByteView currentRevision) {
    std::string merged;
    // Passes true for isFinal, so this path always presents the dictation as final.
    const pelko_status status =
        merge(draftText, dictatedText, baseRevision, currentRevision, true, merged);
    // Must precede the general test below, which would turn a moved draft into malformed. Unlike
    // check, that test also folds limit and unavailable statuses into malformed.
    if (status == PELKO_CHANGED)
        throw Failure(Case::changed);
    if (status != PELKO_OK)
        throw Failure(Case::malformed);
    return merged;
}

} // namespace pelko
