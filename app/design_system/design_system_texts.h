/*
 * Defines user-facing wording as compile-time constants, each built from three strings: an
 * identifier, the English text and a note on which component shows it and when. There is no logic
 * here: choosing the text for a state, and filling in a value where the wording has %@, is left to
 * the code that uses the constant. Being inline constexpr, each constant is one shared object
 * however many source files include the header, and needs no start-up initialisation.
 */
#pragma once

// The design system's own words (the views' words come from the views).

#include "core/platform/strings_table.h"

namespace pelko::app::design_system_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kOpenPage{"g.afea826e3ea74ed63705", "Open the sign-in page",
                                         "PelkoAccountSignInForm: the link to the provider's page"};
// The %@ stands for the address itself, so the user can still read it when there is no link to
// follow.
inline constexpr LocalizedText kPageNotOpenable{
    "g.69c3ad2c6e72f977f880", "Open this address in a browser you trust: %@",
    "PelkoAccountSignInForm: a sign-in page that is not a web address, shown as text"};
inline constexpr LocalizedText kDeviceCode{"g.b653c7c4d3f9dbe345a7", "Code for the page",
                                           "PelkoAccountSignInForm: the device code's label"};
inline constexpr LocalizedText kSubmit{"g.c0975daa95806b1bcfc4", "Submit",
                                       "PelkoAccountSignInForm: sends the typed code or key"};
// Confirms only that the input went out; the provider may still refuse it.
inline constexpr LocalizedText kSubmitted{"g.19a837efb0689e1e230a",
                                          "Sent. Waiting for the provider",
                                          "PelkoAccountSignInForm: the input was sent"};
// With 4:05 filled in, this reads "Expires in 4:05".
inline constexpr LocalizedText kExpiresIn{"g.c4ef9e860975b32a55d9", "Expires in %@",
                                          "PelkoExpiry: the time left, as minutes:seconds"};
inline constexpr LocalizedText kExpired{"g.e5e2f785e2f4c30bf677", "Expired",
                                        "PelkoExpiry: the time has run out"};
inline constexpr LocalizedText kApproved{"g.5e0c3a9d71b24f6e8a12", "Approved",
                                         "PelkoArtwork: the check drawn while an approval holds"};
inline constexpr LocalizedText kCopy{"g.104291f9ca60962f7846", "Copy",
                                     "PelkoCopyButton: the default label"};
inline constexpr LocalizedText kCopied{"g.e1fb5307bb48f446ef1d", "Copied",
                                       "PelkoCopyButton: the text was put on the pasteboard"};
// The second percent sign is visible text, not part of the placeholder: 30 gives "30% used".
inline constexpr LocalizedText kUsed{"g.c1971a18c0e428ec02a8", "%@% used",
                                     "PelkoAccountQuota: the share of a window used"};
// Counts the opposite way to kUsed: a window that is 30% used has 70% left, so the two values must
// not be swapped.
inline constexpr LocalizedText kLeft{"g.50661624a78e73525b62", "%@% left",
                                     "PelkoAccountUsageGauge: the share of a window left"};
inline constexpr LocalizedText kExhausted{"g.86bbf637ae50af40a779", "Used up",
                                          "PelkoAccountQuota: the window's capacity is used up"};
// Kept apart from kExhausted because an unreadable balance says nothing about how much is left.
inline constexpr LocalizedText kUnknown{"g.dbb29bb19a681a05f1d0", "Balance unknown",
                                        "PelkoAccountQuota: the window's use can't be read"};
inline constexpr LocalizedText kPaused{"g.fa71b37a5ab6ba501939", "Paused",
                                       "PelkoAccountRow: the account is paused"};
inline constexpr LocalizedText kQrCodeLabel{"g.3f0c5a9e71d24b86c1e0", "QR code",
                                            "PelkoQRCode: what assistive technology reads"};
// One wording covers both the empty and the too-long case.
inline constexpr LocalizedText kQrCodeUnavailable{
    "g.8d21e4b07a6c35f9e2b1", "This code can't be shown as a QR code. Copy the link instead.",
    "PelkoQRCode: the text is empty or too long for a QR code"};
// Unlike kPageNotOpenable, this has no placeholder, as the link is already beside it. The curly
// apostrophe is a non-ASCII character, so the file's encoding must be preserved.
inline constexpr LocalizedText kPageNotOpened{
    "g.11aeff456a6c94c3e7aa", "The page couldn’t be opened.",
    "PelkoPageNotOpened: beside a link whose page no browser on this computer opened"};

} // namespace pelko::app::design_system_texts
