/*
 * Turns each connection error case into one localized sentence for the user. The case's number is
 * the index into a constant table, so the order of the table and that of the enum must stay the
 * same.
 */
#include "core-client/addressing/connection_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr std::string_view kComment = "CoreConnectionProfile: errorDescription.";

// In case order.
// clang-format off
constexpr std::array<LocalizedText, 10> kTexts{{
    {"g.ab2e5f8b1f4dee8c3924", "This Pelko host connection is invalid. Check its address and identity.", kComment},
    {"g.4b234a1e8fd9805d72e5", "This device's saved host key is unavailable. Its commands were not resent.", kComment},
    {"g.1e61624abb135f9a0210", "This Pelko invitation is invalid or uses an unsupported version.", kComment},
    {"g.c1d78b86a077a90bc730", "This Pelko invitation expired. Create another invitation on the host.", kComment},
    {"g.0663855d7e63a7130158", "This Pelko host could not be reached. Check its address and connection.", kComment},
    {"g.bf30d08bc0f5e73dc207", "The computer answered with a different key than the one saved here. Review it before connecting; nothing was sent.", kComment},
    {"g.d8997ad40c89d3c04d22", "Approve this device on the host before opening its sessions.", kComment},
    {"g.c35aec03c151742e2643", "The computer removed this device. Its saved history stays here; nothing was sent.", kComment},
    {"g.04528bf5bfb26b64185a", "This device does not have permission for that host operation.", kComment},
    {"g.ea75f0ec70ef04963f03", "The computer no longer recognizes this device's pairing. If it was reset, pair again.", kComment},
}};
// clang-format on

} // namespace

void throwInvalidProfile() {
    throw CoreConnectionError(CoreConnectionError::Case::invalidProfile);
}

std::string CoreConnectionError::errorDescription() const {
    // invalidProfile is 0 and reads the first row, pairingNotRecognized is 9 and reads the last.
    // The index is not checked, so a new case needs its row at the same place and a larger array;
    // a row in the wrong place would show another error's sentence.
    return platform::localized(kTexts[static_cast<std::size_t>(errorCase())]);
}

} // namespace pelko
