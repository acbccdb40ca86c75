#include "core/redaction/redaction.h"

#include <pelko/redaction.h>
#include <string>

namespace pelko {

namespace {

constexpr std::size_t kHeadroom = 4096;

} // namespace

std::optional<std::string> coreRedactedForTrace(std::string_view text) {
    std::string copy(text);
    std::string out(copy.size() + kHeadroom, '\0');
    pelko_redact_writer writer{reinterpret_cast<std::uint8_t*>(out.data()),
                               static_cast<ptrdiff_t>(out.size()), 0, 0, 0};
    std::uint32_t replaced = 0;
    if (pelko_redact(reinterpret_cast<const std::uint8_t*>(copy.data()),
                     static_cast<ptrdiff_t>(copy.size()), &writer, &replaced) != PELKO_OK ||
        writer.truncated != 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(writer.length));
    return out;
}

std::uint32_t coreSecretCount(std::string_view text) {
    std::string copy(text);
    pelko_redact_writer writer{nullptr, 0, 0, 0, 1};
    std::uint32_t replaced = 0;
    if (pelko_redact(reinterpret_cast<const std::uint8_t*>(copy.data()),
                     static_cast<ptrdiff_t>(copy.size()), &writer, &replaced) != PELKO_OK) {
        return 0;
    }
    return replaced;
}

} // namespace pelko
