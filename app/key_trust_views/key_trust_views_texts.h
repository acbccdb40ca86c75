/*
 * Holds the words of the host-key panel and its pairing sheet as constants, each made of a lookup
 * key, the English text and a note on where it appears. The panel's nodes carry the key, and tests
 * compare those keys, some of them written out as literals, so a changed key has to be changed
 * there too. The constants are inline, so every source file that includes them shares one
 * definition. Which state, step or effect text a record gets is decided elsewhere, from its
 * status, phase, recovery and attempts.
 */
#pragma once

// The fixed texts of the host-key panel, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::key_trust_views_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kTitle{"g.aa41173e6d7c55f8bb89", "Change this host’s keys",
                                      "HostTrustView: body."};
inline constexpr LocalizedText kOperationTitle{"g.3f7a1c9e05d2b84e6a10", "Key change",
                                               "HostTrustView: record. A saved key operation."};
inline constexpr LocalizedText kCopyDetails{
    "g.5a74205bd09d2fdabc76", "Copy details",
    "Shared: copies the ids of what went wrong or what is saved, for asking for help."};
// General advice about the order of work. When the service refuses a preparation, its own sentence
// is shown beside the disabled button as well.
inline constexpr LocalizedText kStopFirst{
    "g.2ea7d2366e0a691d93d2",
    "Stop the host before preparing, publishing or retiring keys. Stopping ends running agents.",
    "HostTrustView: body."};
inline constexpr LocalizedText kKept{
    "g.b7d625b326f4526eba0e",
    "The host identity, conversations, drafts and command receipts stay saved. Devices review the "
    "new key and enroll separately before you retire old access.",
    "HostTrustView: body."};
// Also the accessible label of the picker, which a test compares with the English word.
inline constexpr LocalizedText kReason{"g.efbe4bda64c606a24e11", "Reason",
                                       "HostTrustView: reason picker."};
// The reason a new panel starts with, and the first row of the picker.
inline constexpr LocalizedText kProactive{"g.0ca880830b35b49cf430", "Routine key change",
                                          "HostTrustView: reason picker."};
inline constexpr LocalizedText kSuspected{"g.df9de772b638bfe64e7c", "Suspected key compromise",
                                          "HostTrustView: reason picker."};
// Appears only while suspected compromise is the chosen reason, because a connection made with the
// old key then proves nothing about the new one.
inline constexpr LocalizedText kVerifyWarning{
    "g.fc8d1769c2108f73e97c",
    "Verify the new QR code or key independently on each device. A connection using the old key "
    "cannot establish that trust.",
    "HostTrustView: reason picker."};
inline constexpr LocalizedText kPrepare{"g.40c16808a714c0dd79b1", "Prepare key-change review",
                                        "HostTrustView: body."};
inline constexpr LocalizedText kRead{"g.069471a1999c5d92bf47", "Read saved operations",
                                     "HostTrustView: body."};
inline constexpr LocalizedText kNewer{"g.c8bf9fce8af05f048462", "Newer operations",
                                      "HostTrustView: body."};
inline constexpr LocalizedText kOlder{"g.4a5405c92400743da1dc", "Older operations",
                                      "HostTrustView: body."};
// Offered for a verified key that is available or retired, or whose completion was observed. A
// record whose context does not verify gets neither this button nor the new key's line.
inline constexpr LocalizedText kManage{"g.9ef95fdad620e87df0ad", "Manage devices for this key…",
                                       "HostTrustView: record."};
// Takes the place of the state, the check button and the steps of a dismissed record.
inline constexpr LocalizedText kDismissed{"g.0530f33a8263fb5fad60",
                                          "Review dismissed. No host key operation was dispatched.",
                                          "HostTrustView: record."};
// Shown when the record's host differs from the host read, or is among the erased ones; letter
// case does not count. The record is still listed and names its host, but offers nothing to press
// for its operation.
inline constexpr LocalizedText kOtherHost{
    "g.7c3e91a05d28b46f1e9a",
    "This operation belongs to the host this computer had before. Nothing more can be done with "
    "it.",
    "HostTrustView: record. The host it was made on is gone: its data was deleted or it was set "
    "up again."};
// Shown for a record whose outcome is uncertain, together with its usual state rather than instead
// of it.
inline constexpr LocalizedText kUncertain{
    "g.0f2246332ebaf2e825f9",
    "An action was attempted. Check this original operation before explicitly continuing.",
    "HostTrustView: record."};
// Offered for a live record whatever its status, even when no other step is left, as after an
// abandoned preparation.
inline constexpr LocalizedText kCheck{"g.09951b290aa9ca8bfcdb", "Check this operation",
                                      "HostTrustView: record."};
// The state of a record that has no status yet. A missing candidate and a key still pending read
// the same.
inline constexpr LocalizedText kReviewFirst{"g.b5eb0d23755c289d1070",
                                            "Review the saved operation before continuing.",
                                            "HostTrustView: record state."};
// Describes an inactive record too, though that one offers no step to publish.
inline constexpr LocalizedText kPrepared{"g.c14715747b6fbdfcaf3d",
                                         "The new key is saved and awaits publication.",
                                         "HostTrustView: record state."};
// The step offered here is publishing again, under the same record.
inline constexpr LocalizedText kPublicationUnconfirmed{
    "g.6ee41583f5cc08b424e6", "Publication needs recovery of this original operation.",
    "HostTrustView: record state."};
inline constexpr LocalizedText kAvailable{
    "g.621de49909bdab39d188",
    "The new key is available. Enroll and verify devices before retiring old access.",
    "HostTrustView: record state."};
// Stands for two recovery values, an unconfirmed retirement and an unconfirmed fence; in both,
// retiring is the one step offered.
inline constexpr LocalizedText kRetirementUnconfirmed{
    "g.35f519babab0ecfce153", "Old access is fenced. This retirement still needs completion.",
    "HostTrustView: record state."};
// No step follows a retirement, but the devices of the new key can still be managed.
inline constexpr LocalizedText kRetired{"g.a0f9356c53f3044b557a",
                                        "Old access is retired. Saved work remains on this host.",
                                        "HostTrustView: record state."};
// The abandoned phase outweighs the recovery value: a record with a missing candidate that was
// abandoned shows this text and offers no step.
inline constexpr LocalizedText kAbandoned{
    "g.3673f8c745311ce1e896", "Unpublished preparation was abandoned; evidence remains saved.",
    "HostTrustView: record state."};
// Title of the prepare step while the record has no attempt. Once an attempt is saved, the same
// step is titled as continuing the operation.
inline constexpr LocalizedText kReviewCreating{"g.9241d3dcbc8f6308875b", "Review creating the key…",
                                               "HostTrustView: record action."};
// Goes away as soon as an attempt is saved, since the review then no longer counts as unstarted.
inline constexpr LocalizedText kDismiss{"g.910aa7c18b9cb4b35f48", "Dismiss this unstarted review",
                                        "HostTrustView: record action."};
inline constexpr LocalizedText kReviewContinuing{"g.6d451c87da27884e5cde",
                                                 "Review continuing the same key operation…",
                                                 "HostTrustView: record action."};
inline constexpr LocalizedText kReviewCompletingKey{"g.538f56ef825c267f862c",
                                                    "Review completing this original key…",
                                                    "HostTrustView: record action."};
inline constexpr LocalizedText kReviewPublishing{
    "g.5db254326162e992f9ad", "Review publishing this key…", "HostTrustView: record action."};
// Comes before retiring: an available key whose retirement review lists no grants offers only this
// step, and one that lists them offers retiring as well.
inline constexpr LocalizedText kReviewAffected{"g.c6edf27d332c12a7afd8",
                                               "Review devices affected by retirement",
                                               "HostTrustView: record action."};
inline constexpr LocalizedText kReviewRetiring{
    "g.d013c3c05ffa17c1a391", "Review retiring old access…", "HostTrustView: record action."};
inline constexpr LocalizedText kReviewCompletingRetirement{"g.c8bcba1a84e9c8de19e7",
                                                           "Review completing this retirement…",
                                                           "HostTrustView: record action."};
inline constexpr LocalizedText kReviewRecovering{"g.9418972d1330678b3e9d",
                                                 "Review recovering the original key…",
                                                 "HostTrustView: record action."};
// Offered next to preparing while the key is pending, so that an operation that never published
// can be ended.
inline constexpr LocalizedText kReviewAbandoning{"g.211f0e3bfd956e051228",
                                                 "Review abandoning unpublished preparation…",
                                                 "HostTrustView: record action."};
inline constexpr LocalizedText kConfirmTitle{
    "g.dacb99c475a96411cd6a", "Confirm this host-key action", "HostTrustView: confirmation."};
// The effect texts follow the action being confirmed, not the button that led to it, so creating
// and continuing a key share this one.
inline constexpr LocalizedText kEffectPrepare{"g.7f4083387cada409d8bd",
                                              "Create or recover the independent key under this "
                                              "original operation. Existing device access remains.",
                                              "HostTrustView: confirmation effect."};
inline constexpr LocalizedText kEffectPublish{"g.adf0b39836fa15bf8e90",
                                              "Make the reviewed new key available for separate "
                                              "device enrollment. Existing grants are not copied.",
                                              "HostTrustView: confirmation effect."};
// Retiring is the one action whose confirmation also lists counts and device grants, because
// devices lose access through it.
inline constexpr LocalizedText kEffectRetire{
    "g.5bbc07ca1f423d8f331b",
    "Retire the previous key and its device access. Devices still using that key will lose access.",
    "HostTrustView: confirmation effect."};
inline constexpr LocalizedText kEffectAbandon{
    "g.74427ff8f96d478eb350",
    "Abandon only this unpublished preparation. Its saved evidence remains; the host decides "
    "whether this is permitted.",
    "HostTrustView: confirmation effect."};
// Needed because one name can stand on both sides: a grant of the previous key and a grant of the
// new key may both read "Ana's phone".
inline constexpr LocalizedText kNamesWarning{
    "g.79919830c901f7c1fe14",
    "Device names do not establish that the same physical device adopted the new key. Verify its "
    "full identity.",
    "HostTrustView: confirmation."};
// The action is sent to the service only by this button; the step buttons before it merely open
// the confirmation.
inline constexpr LocalizedText kConfirm{"g.6d9ba4fbb433eb3acd56", "Confirm reviewed action",
                                        "HostTrustView: confirmation."};
// Closes the confirmation without any call to the service.
inline constexpr LocalizedText kCancel{"g.a9ccbd87fda3e283a346", "Cancel",
                                       "Shared: the cancel button of a confirmation."};

// A grant's state and permissions in the words the devices box uses for them.
inline constexpr LocalizedText kGrantApproved{"g.7c1d9e4a2b0f6358d7e3", "Approved",
                                              "HostTrustView: a grant. The device is approved."};

// The pairing sheet of a reviewed key.
inline constexpr LocalizedText kPairingTitle{
    "g.75210410e285ac889caf", "Devices for the reviewed host key", "HostTrustPairingView: body."};
// The order in the text matters: the key is verified on the device before its enrollment is
// approved, and grants of the old key do not carry over.
inline constexpr LocalizedText kPairingInstruction{
    "g.31f5d2d113be4b2c6445",
    "Start the published host using its service controls. Verify this key on each device, then "
    "approve its separate enrollment below. Existing device grants stay on their original key.",
    "HostTrustPairingView: body."};
// Asks for a refresh at once, in addition to the regular ones made while the application is
// active.
inline constexpr LocalizedText kRefreshKey{"g.1376893bcdf6d4355623", "Refresh this key’s status",
                                           "HostTrustPairingView: body."};
// Ends the sheet's refreshing before the sheet is removed.
inline constexpr LocalizedText kClose{"g.a32ba15d4c533b585462", "Close",
                                      "HostTrustPairingView: body."};

} // namespace pelko::key_trust_views_texts
