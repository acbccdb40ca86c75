#pragma once

// The fixed words of the replacement view and the endings of the replacement controller's
// failures, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::host_replacement_words_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kReviewStep{"g.629e1be2a0c415dfe20b", "Review setup",
                                           "HostReplacementWords.title: the review step."};
inline constexpr LocalizedText kCreateStep{"g.a6de94852c4a2f5baa4c", "Create",
                                           "HostReplacementWords.title: the fresh identity step."};
inline constexpr LocalizedText kInstallStep{"g.a0b7c6cd4332a199b983", "Install",
                                            "HostReplacementWords.title: the install step."};
inline constexpr LocalizedText kStartStep{"g.e13d4613808b9874e1c2", "Start",
                                          "HostReplacementWords.title: the start step."};
inline constexpr LocalizedText kReadyStep{"g.f1d17d4583bc2ba16d6d", "Ready",
                                          "HostReplacementWords.title: the verified fresh host."};
inline constexpr LocalizedText kCreateAndStart{
    "g.4a69e31ed40b186c4b4e", "Create and Start",
    "HostReplacementWords.action: the primary action of a reviewed replacement."};
inline constexpr LocalizedText kContinue{
    "g.6cdb43b747241ae84d45", "Continue Replacement",
    "HostReplacementWords.action: the primary action of an interrupted replacement."};
inline constexpr LocalizedText kSessionsStay{
    "g.309349cf05e5203d85cc",
    "Old sessions and unconfirmed commands stay with the old host. Nothing is sent again.",
    "HostReplacementWords.points: what stays with the old host."};

inline constexpr LocalizedText kPrepareFailed{
    "g.84929eb972342c586603", "Nothing was changed.",
    "HostReplacementController.prepare: after the reason a review could not be saved."};
inline constexpr LocalizedText kConfirmFailed{
    "g.55e64eb8c00f9338f89e", "The old host stays stopped and nothing on your devices changed.",
    "HostReplacementController.confirm: after the reason a replacement stopped."};
inline constexpr LocalizedText kDismissFailed{
    "g.3da1df1951a465412f52", "The review is still saved.",
    "HostReplacementController.dismiss: after the reason a review was not dismissed."};

} // namespace pelko::host_replacement_words_texts
