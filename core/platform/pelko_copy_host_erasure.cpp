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
constexpr LocalizedText kIdentity{
    "g.ddc6b63afda657b0f05f", "Host %@ · key %@ · %@",
    "PelkoCopy: erasureIdentity: the confirmed deletion: host id, public key, state folder."};
constexpr LocalizedText kSize{
    "g.b46897741a0c1fd37c42",
    "Deletes %@ files (%@ bytes); %@ uncertain receipts can no longer be resolved.",
    "PelkoCopy: erasureSize: the confirmed deletion: files, bytes, uncertain receipts."};
constexpr LocalizedText kSessions{
    "g.823d8f0a8bdd1863c4be", "%@ sessions · %@ command receipts",
    "PelkoCopy: erasureSessions: a saved deletion: sessions, then receipts it removes."};
constexpr LocalizedText kUnresolved{
    "g.f9fce143e392f3fb07dd", "%@ uncertain receipts",
    "PelkoCopy: erasureUnresolved: a saved deletion: receipts whose outcome is unknown."};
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
    return platform::localizedFormat(kIdentity, {host, publicKey, stateDirectory});
}
std::string PelkoCopy::erasureSize_b46897(std::string_view files, std::string_view bytes,
                                          std::string_view unresolved) {
    return platform::localizedFormat(kSize, {files, bytes, unresolved});
}
std::string PelkoCopy::erasureSessions_823d8f(std::string_view sessions,
                                              std::string_view receipts) {
    return platform::localizedFormat(kSessions, {sessions, receipts});
}
std::string PelkoCopy::erasureUnresolved_f9fce1(std::string_view unresolved) {
    return platform::localizedFormat(kUnresolved, {unresolved});
}
std::string PelkoCopy::recoverShutdownTitle_3c03f2(std::string_view host) {
    return platform::localizedFormat(kRecoverTitle, {host});
}

} // namespace pelko
