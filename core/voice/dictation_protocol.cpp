#include "core/voice/dictation_protocol.h"

#include "core/base/utf8.h"

#include <algorithm>

namespace pelko {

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
    return "CoreDictationProtocol.Failure";
}

std::string CoreDictationProtocol::utf8String(const std::uint8_t* pointer, std::ptrdiff_t count) {
    if (count <= 0)
        return {};
    if (pointer == nullptr)
        throw Failure(Failure::Case::malformed);
    std::string text(reinterpret_cast<const char*>(pointer), static_cast<std::size_t>(count));
    if (!isValidUTF8(text))
        throw Failure(Failure::Case::malformed);
    return text;
}

std::string CoreDictationProtocol::joinDraft(std::string_view draftText,
                                             std::string_view dictatedText, ByteView baseRevision,
                                             ByteView currentRevision) {
    if (dictatedText.size() > kLongestDictation || !isValidUTF8(dictatedText) ||
        !isValidUTF8(draftText))
        throw Failure(Failure::Case::malformed);
    if (!std::equal(baseRevision.begin(), baseRevision.end(), currentRevision.begin(),
                    currentRevision.end()))
        throw Failure(Failure::Case::changed);
    const bool separated = !draftText.empty() && !dictatedText.empty();
    const std::size_t length = draftText.size() + (separated ? 1 : 0) + dictatedText.size();
    if (length > kLongestJoin)
        throw Failure(Failure::Case::malformed);
    std::string joined;
    joined.reserve(length);
    joined.append(draftText);
    if (separated)
        joined.push_back('\n');
    joined.append(dictatedText);
    return joined;
}

} // namespace pelko
