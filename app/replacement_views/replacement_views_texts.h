/*
 * Gives the replacement box and its sheets their words as compile-time constants, each joining a
 * lookup key, the English text and a note on where it appears. The words are resolved when they
 * are needed: a strings table entry under the key wins, and otherwise the English text is used. A
 * changed key therefore loses its translation, while a changed English text breaks the tests,
 * which compare it to the letter, curly apostrophes and ellipsis characters included.
 */
#pragma once

// The fixed texts of the host replacement box and its sheets, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::replacement_views_texts {

using platform::LocalizedText;

// The box.
inline constexpr LocalizedText kBoxTitle{"g.0da8237a02926a05c15d", "Replace This Mac’s Host",
                                         "HostReplacementView: group box title."};
// The ellipsis announces a further step: the button prepares a review and opens its sheet, and
// creating waits until that sheet is confirmed.
inline constexpr LocalizedText kCreate{"g.3807ba09a8bdb681dc7c", "Create Replacement Host…",
                                       "HostReplacementView: create button."};
// Titles the notice when a record failed. After a failed prepare there is no such record, and the
// error's own words become the title.
inline constexpr LocalizedText kDidNotStart{"g.f6977c8b5afce60543b9",
                                            "The replacement host didn’t start",
                                            "HostReplacementView: failure notice title."};
// Offered while the failed record is still listed, since it reopens the review of that very
// record.
inline constexpr LocalizedText kTryAgain{"g.d9c0d425701716989f93", "Try Again",
                                         "HostReplacementView: failure notice."};
inline constexpr LocalizedText kTryAgainHelp{
    "g.4f01822269322dc8bbd0", "Continues this same replacement. It doesn’t create another one.",
    "HostReplacementView: help tag of Try Again."};
// The same label copies different things: the notice copies the raw error details, a row the
// details of its record.
inline constexpr LocalizedText kCopyDetails{"g.77308e356bc31558b67c", "Copy Details",
                                            "HostReplacementView: failure notice and rows."};
inline constexpr LocalizedText kOpenReplacement{"g.e708b5aef1ff10627d8a", "Open Replacement…",
                                                "HostReplacementView: row of a ready replacement."};
inline constexpr LocalizedText kCheckAgain{"g.667f18bcb27f185e69a7", "Check Again",
                                           "HostReplacementView: rows."};
inline constexpr LocalizedText kCheckAgainHelp{
    "g.e159b79ad2e787e90c33", "Reads where this replacement got to. Nothing is sent again.",
    "HostReplacementView: help tag of Check Again."};
// Shown for the reviewed phase alone; from creating onwards a row has no such button.
inline constexpr LocalizedText kDiscardReview{
    "g.fb89aaa6a02b28faffe4", "Discard Review",
    "HostReplacementView: row of a reviewed replacement."};
// Goes to the previous page, because the newest records come first; on page 0 it is disabled.
inline constexpr LocalizedText kNewer{"g.c2291ba8ba78f374e400", "Newer",
                                      "HostReplacementView: paging row."};
inline constexpr LocalizedText kOlder{"g.b04e32fd543beeda666e", "Older",
                                      "HostReplacementView: paging row."};
// The computer's name when the system gives none.
inline constexpr LocalizedText kThisMac{"g.e81868c058fad6dd9954", "this Mac",
                                        "CoreDeviceWords.thisDevice: the computer without a name."};

// The review sheet.
inline constexpr LocalizedText kErasedNote{
    "g.a5b42bcfadb34955c92a",
    "The old host’s data was deleted on purpose. Its old client records stay separate.",
    "HostReplacementSheet: note on an erased original."};
inline constexpr LocalizedText kDetails{"g.7e08758eac7539c2a95f", "Details",
                                        "HostReplacementSheet: disclosure title."};
// Holds the keyboard when the sheet opens, and stays enabled while the controller is busy.
inline constexpr LocalizedText kCancel{"g.a9ccbd87fda3e283a346", "Cancel",
                                       "HostReplacementSheet: cancel button."};
// The setup sheet.
inline constexpr LocalizedText kSetupTitle{"g.775fac56ada6e3903a2a", "Replacement Host",
                                           "HostReplacementSetup: title."};
inline constexpr LocalizedText kOpening{"g.860ec6bc1e336713f324", "Opening the replacement…",
                                        "HostReplacementSetup: while the setup is being built."};
inline constexpr LocalizedText kDone{"g.5aa6578b7c259d149e28", "Done",
                                     "HostReplacementSetup: closing button."};

} // namespace pelko::replacement_views_texts
