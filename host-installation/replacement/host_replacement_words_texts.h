#pragma once

// The fixed words of the replacement view and the endings of the replacement controller's
// failures, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::host_replacement_words_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kReviewStep{"g.27db3a9c6c788709151f", "Review setup",
                                           "HostReplacementWords.title: the review step."};
inline constexpr LocalizedText kCreateStep{"g.8ff83bba59ec19fe20c4", "Create",
                                           "HostReplacementWords.title: the fresh identity step."};
inline constexpr LocalizedText kInstallStep{"g.90a271133b93158be14c", "Install",
                                            "HostReplacementWords.title: the install step."};
inline constexpr LocalizedText kStartStep{"g.4a269cc7391c583bbe17", "Start",
                                          "HostReplacementWords.title: the start step."};
inline constexpr LocalizedText kReadyStep{"g.b3045d11ff3fab8a9a19", "Ready",
                                          "HostReplacementWords.title: the verified fresh host."};
inline constexpr LocalizedText kCreateAndStart{
    "g.4e691e4c27f07ba2541d", "Create and Start",
    "HostReplacementWords.action: the primary action of a reviewed replacement."};
inline constexpr LocalizedText kContinue{
    "g.b8d7961ff7d5354e947a", "Continue Replacement",
    "HostReplacementWords.action: the primary action of an interrupted replacement."};
inline constexpr LocalizedText kSessionsStay{
    "g.0fbc3dd4f071910e9481",
    "Old sessions and unconfirmed commands stay with the old host. Nothing is sent again.",
    "HostReplacementWords.points: what stays with the old host."};

inline constexpr LocalizedText kPrepareFailed{
    "g.5ded395acb82fbf541d2", "Nothing was changed.",
    "HostReplacementController.prepare: after the reason a review could not be saved."};
inline constexpr LocalizedText kConfirmFailed{
    "g.11ea3330bd7e1b4489d9", "The old host stays stopped and nothing on your devices changed.",
    "HostReplacementController.confirm: after the reason a replacement stopped."};
inline constexpr LocalizedText kDismissFailed{
    "g.4e65b5dd04d3ebb79b2b", "The review is still saved.",
    "HostReplacementController.dismiss: after the reason a review was not dismissed."};

} // namespace pelko::host_replacement_words_texts
