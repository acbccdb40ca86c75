/*
 * Turns raw text from a pointer and a count into an owned string, refusing malformed UTF-8, and
 * names the protocol's failures.
 */
#include "core/bridge/dictation_protocol.h"

#include <pelko/json_input.h>

namespace pelko {

bool coreIsValidUTF8(std::string_view text) {
    std::uint8_t valid = 0;
    // Two answers are needed: the status says whether the check ran, and valid says what it found.
    return pelko_utf8_valid(reinterpret_cast<const std::uint8_t*>(text.data()),
                            static_cast<std::ptrdiff_t>(text.size()), &valid) == PELKO_OK &&
           valid == 1;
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
    // Reached only by a value outside the four cases; the switch has no default.
    return "CoreDictationProtocol.Failure";
}

std::string CoreDictationProtocol::utf8String(const std::uint8_t* pointer, std::ptrdiff_t count) {
    // Tested before the pointer, so null with a count of 0 gives an empty string, while null with
    // a count of 5 is malformed.
    if (count <= 0)
        return {};
    if (pointer == nullptr)
        throw Failure(Failure::Case::malformed);
    // Copied before the check, so the bytes that were checked are the ones returned.
    std::string text(reinterpret_cast<const char*>(pointer), static_cast<std::size_t>(count));
    if (!coreIsValidUTF8(text))
        throw Failure(Failure::Case::malformed);
    return text;
}

} // namespace pelko
