#pragma once

#include "core/platform/strings_table.h"

#include <optional>
#include <string_view>

namespace pelko {

// The permission-mode refusals the host may answer with; nothing for any other code. The
// protocol's refusal texts look the sentence up.
struct CorePermissionMode {
    static std::optional<platform::LocalizedText> refusal(std::string_view code);
};

} // namespace pelko
