/*
 * Picks the short text for a notice from its kind alone, so no provider, project or summary from
 * the notice appears in it. Each text is a constant string-table entry resolved at the call.
 */
#include "core/push/core_push_notice.h"

#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr std::string_view kNoticeComment = "CorePush: message.";

constexpr LocalizedText kQuestion{"g.f7527f8b02032076191a", "An agent has a question.",
                                  kNoticeComment};
constexpr LocalizedText kApproval{"g.e4a5e53758fead09c129", "An agent needs approval.",
                                  kNoticeComment};
constexpr LocalizedText kFinished{"g.63347cb46c0dda135a0e", "An agent finished.", kNoticeComment};
constexpr LocalizedText kFailed{"g.f455fbd238678960aa23", "An agent needs attention.",
                                kNoticeComment};

} // namespace

std::string message(CorePushNotice::Kind kind) {
    switch (kind) {
    case CorePushNotice::Kind::question:
        return platform::localized(kQuestion);
    case CorePushNotice::Kind::approval:
        return platform::localized(kApproval);
    case CorePushNotice::Kind::finished:
        return platform::localized(kFinished);
    case CorePushNotice::Kind::failed:
        return platform::localized(kFailed);
    }
    // A kind outside the four enumerators reads as "An agent needs attention.", the wording for
    // `failed`, so an unexpected number still yields a text and not undefined behaviour.
    return platform::localized(kFailed);
}

} // namespace pelko
