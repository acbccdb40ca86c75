#pragma once

// What the owner prompt of a client is told while a request waits for the owner's
// confirmation on a paired device.

#include "core/async/task.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pelko {

struct CoreOwnerConfirmationEvent {
    enum class Case { waiting, confirmed };
    Case kind = Case::confirmed;
    // For `waiting`: the host's phrase, which the owner also sees, and its "expires_in".
    std::string phrase;
    std::uint32_t expiresIn = 0;

    static CoreOwnerConfirmationEvent waiting(std::string phrase, std::uint32_t expiresIn) {
        return {Case::waiting, std::move(phrase), expiresIn};
    }
    static CoreOwnerConfirmationEvent confirmed() { return {}; }
    friend bool operator==(const CoreOwnerConfirmationEvent&,
                           const CoreOwnerConfirmationEvent&) = default;
};

using CoreOwnerPrompt = std::function<async::Awaitable<void>(CoreOwnerConfirmationEvent)>;

} // namespace pelko
