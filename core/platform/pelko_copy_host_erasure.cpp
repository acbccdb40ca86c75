/*
 * Words the lines that describe a deletion of host data, both when it is confirmed and when it is
 * shown as saved, plus the stopped host's line and the recovery title. Ids, keys and folders go
 * straight into one sentence. Counts take two steps: counted first turns digits into a phrase such
 * as "3 files", and the erasure size and session methods then place those phrases in an outer
 * sentence. Numbers must therefore arrive as plain digits, without a unit or noun.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The sentences of the host data erasure box.

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kOperation{"g.9dc5deb8e1168ae660ad", "Operation %@",
                                   "PelkoCopy: erasureOperation: a saved deletion: its id."};
constexpr LocalizedText kHost{"g.fb3a3e4248e556a88d60", "Host %@",
                              "PelkoCopy: erasureHost: a saved deletion's reviewed host id."};
constexpr LocalizedText kStoppedHost{"g.1750e95aff4294a2961f", "Stopped host %@",
                                     "PelkoCopy: stoppedHost: the inspected stopped host's id."};
// The three values are separated by dots, and the folder has no label of its own, so its position
// at the end is what identifies it.
constexpr LocalizedText kIdentity{
    "g.ddc6b63afda657b0f05f", "Host %@ · key %@ · %@",
    "PelkoCopy: erasureIdentity: the confirmed deletion: host id, public key, state folder."};
// The counts are words of their own, each in the singular for one and the plural otherwise, so
// that every sentence below agrees with the numbers it holds.
constexpr LocalizedText kSize{
    "g.6f2d8b14c0a97e35d1b8", "Deletes %@ (%@); %@ can no longer be resolved.",
    "PelkoCopy: erasureSize: the confirmed deletion: its files, its bytes, then its uncertain "
    "receipts, each counted in words."};
// This holds nothing but the separator and the order of two finished phrases; the nouns come from
// the count constants below.
constexpr LocalizedText kSessions{
    "g.9a41e7c25d08b3f6e2c4", "%@ · %@",
    "PelkoCopy: erasureSessions: a saved deletion: its sessions, then the receipts it removes, "
    "each counted in words."};
// The plural entry also serves zero, so "0" reads "0 files".
constexpr LocalizedText kFiles{"g.3c8e1f0b7a24d69e5c17", "%@ files",
                               "PelkoCopy: erasureSize: files to delete, two or none."};
constexpr LocalizedText kFile{"g.d5b07a93e18c24f6a0b3", "%@ file",
                              "PelkoCopy: erasureSize: one file to delete."};
constexpr LocalizedText kBytes{"g.72e4c9a0f6b13d85e2a9", "%@ bytes",
                               "PelkoCopy: erasureSize: bytes to delete, two or none."};
constexpr LocalizedText kByte{"g.a81f5d2c90e7b46c3d05", "%@ byte",
                              "PelkoCopy: erasureSize: one byte to delete."};
constexpr LocalizedText kSessionsCount{"g.e6c93b07d2a5f18e4b70", "%@ sessions",
                                       "PelkoCopy: erasureSessions: sessions, two or none."};
constexpr LocalizedText kSession{"g.0b7f4e2a6c91d35a8f26", "%@ session",
                                 "PelkoCopy: erasureSessions: one session."};
constexpr LocalizedText kReceipts{"g.5d2a8c6e0f34b97c1e83", "%@ command receipts",
                                  "PelkoCopy: erasureSessions: command receipts, two or none."};
constexpr LocalizedText kReceipt{"g.c4e07b9a3f5d126e8b4a", "%@ command receipt",
                                 "PelkoCopy: erasureSessions: one command receipt."};
// Used in two places: as a line of its own and as the third phrase inside kSize. A change of
// wording has to read well in both, including before "can no longer be resolved".
constexpr LocalizedText kUnresolved{
    "g.f9fce143e392f3fb07dd", "%@ uncertain receipts",
    "PelkoCopy: erasureUnresolved: a saved deletion: receipts whose outcome is unknown."};
constexpr LocalizedText kUnresolvedOne{
    "g.1e9b6d40a7c2f58e3d91", "%@ uncertain receipt",
    "PelkoCopy: erasureUnresolved: a saved deletion: the one receipt whose outcome is unknown."};

// `count` (digits as shown) with the singular words for one and the plural otherwise.
std::string counted(std::string_view count, const LocalizedText& one, const LocalizedText& many) {
    // The choice compares text, not a number: exactly "1" takes the singular, while "0", "2", an
    // empty string or "01" takes the plural. The digits are then inserted as given.
    return platform::localizedFormat(count == "1" ? one : many, {count});
}
constexpr LocalizedText kRecoverTitle{
    "g.3c03f2ac210ed85ed39e", "Recover the shutdown of host %@?",
    "PelkoCopy: recoverShutdownTitle: the recovery confirmation: the stopped host's id."};

} // namespace

std::string PelkoCopy::erasureOperation_9dc5de(std::string_view operation) {
    return platform::localizedFormat(kOperation, {operation});
}
std::string PelkoCopy::erasureHost_fb3a3e(std::string_view host) {
    return platform::localizedFormat(kHost, {host});
}
std::string PelkoCopy::stoppedHost_1750e9(std::string_view host) {
    return platform::localizedFormat(kStoppedHost, {host});
}
std::string PelkoCopy::erasureIdentity_ddc6b6(std::string_view host, std::string_view publicKey,
                                              std::string_view stateDirectory) {
    // The order must follow the placeholders in kIdentity; all three are string views, so a swap
    // would compile and show values under the wrong label.
    return platform::localizedFormat(kIdentity, {host, publicKey, stateDirectory});
}
std::string PelkoCopy::erasureSize_b46897(std::string_view files, std::string_view bytes,
                                          std::string_view unresolved) {
    // With "3", "1" and "0" the phrases are "3 files", "1 byte" and "0 uncertain receipts", giving
    // "Deletes 3 files (1 byte); 0 uncertain receipts can no longer be resolved." The phrases are
    // temporaries that last until the outer call has returned its own string.
    return platform::localizedFormat(kSize,
                                     {counted(files, kFile, kFiles), counted(bytes, kByte, kBytes),
                                      counted(unresolved, kUnresolvedOne, kUnresolved)});
}
std::string PelkoCopy::erasureSessions_823d8f(std::string_view sessions,
                                              std::string_view receipts) {
    // "1" and "2" give "1 session · 2 command receipts"; each count chooses its own form, so
    // singular and plural can meet in one line.
    return platform::localizedFormat(kSessions, {counted(sessions, kSession, kSessionsCount),
                                                 counted(receipts, kReceipt, kReceipts)});
}
std::string PelkoCopy::erasureUnresolved_f9fce1(std::string_view unresolved) {
    // The counted phrase is already the whole line, so no outer sentence is needed.
    return counted(unresolved, kUnresolvedOne, kUnresolved);
}
std::string PelkoCopy::recoverShutdownTitle_3c03f2(std::string_view host) {
    return platform::localizedFormat(kRecoverTitle, {host});
}

} // namespace pelko
