#pragma once

#include <optional>
#include <string_view>

namespace pelko {

// One sentence of the permission-mode vocabulary: the English text and the translators' comment.
struct CorePermissionRefusalText {
    std::string_view text;
    std::string_view comment;
};

// The permission-mode refusals the host may answer with; nothing for any other code. The
// protocol's refusal texts look the sentence up.
struct CorePermissionMode {
    static std::optional<CorePermissionRefusalText> refusal(std::string_view code);
};

} // namespace pelko
