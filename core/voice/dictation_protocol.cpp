#include "core/voice/dictation_protocol.h"

#include "core/base/utf8.h"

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

} // namespace pelko
