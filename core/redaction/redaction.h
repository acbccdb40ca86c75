#pragma once

// Text is copied with every secret-looking span replaced by "[redacted]" before it enters a
// trace.
//
//   if (auto safe = pelko::coreRedactedForTrace(line)) trace.append(*safe);   // else keep nothing

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The copy with secrets replaced; nothing when the copy did not fit the trace's buffer (the
// input's length plus 4,096 bytes), in which case the caller keeps nothing of the text.
std::optional<std::string> coreRedactedForTrace(std::string_view text);

// How many spans of `text` would be replaced.
std::uint32_t coreSecretCount(std::string_view text);

} // namespace pelko
