#include "core/bridge/dictation_protocol.h"

namespace pelko {

bool coreIsValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0, min = 0;
        if ((c & 0xe0) == 0xc0) {
            extra = 1, cp = c & 0x1f, min = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, cp = c & 0x0f, min = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (length - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (bytes[i + k] & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string CoreDictationProtocol::Failure::description() const {
    switch (error_case()) {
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
    if (!coreIsValidUTF8(text))
        throw Failure(Failure::Case::malformed);
    return text;
}

} // namespace pelko
