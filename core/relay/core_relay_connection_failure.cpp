#include "core/relay/core_relay_connection_failure.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko {
namespace {

using Case = CoreRelayConnectionFailureCase;
using platform::LocalizedText;

constexpr std::string_view kComment =
    "CoreRelayConnectionFailure: errorDescription. Routing observations explain availability. "
    "They never decide command delivery, erase credentials, authorize a retry, or substitute for "
    "authenticated host state.";

struct Row {
    Case failure;
    std::string_view name;
    LocalizedText text;
};

constexpr LocalizedText kRateLimited{
    "g.a1779bcd850a735d1383",
    "Pelko’s relay asked to wait before connecting again. Pelko tries again by itself; nothing "
    "was sent.",
    kComment};

// clang-format off
constexpr std::array<Row, 19> kRows{{
    {Case::rateLimitedUntil, "rateLimitedUntil", kRateLimited},
    {Case::deviceOffline, "deviceOffline", {"g.6afafbdb2b4d06bbabf4", "This device has no network connection. Reconnect to reach the host; saved work remains available.", kComment}},
    {Case::networkUnavailable, "networkUnavailable", {"g.711b9a8515478254e6c3", "Pelko’s relay can’t be reached right now. Pelko keeps trying; nothing was sent.", kComment}},
    {Case::secureConnectionFailed, "secureConnectionFailed", {"g.74846ebc62368c55db5d", "Pelko couldn’t make a secure connection to its relay. This network may need a sign-in page, or this device’s clock may be off. Pelko keeps trying; nothing was sent.", kComment}},
    {Case::connectionTimedOut, "connectionTimedOut", {"g.07c960db7221fc58c6e9", "The backend connection timed out. Saved work and original command receipts remain available.", kComment}},
    {Case::hostDisconnected, "hostDisconnected", {"g.25d793dce2f5d05aa59e", "The backend reports no active connection from this host. Wake the host or check its Pelko service.", kComment}},
    {Case::hostTimedOut, "hostTimedOut", {"g.1fa0aaa01b00e4dd0f69", "The host did not answer through the backend in time. Pending actions keep their original receipts.", kComment}},
    {Case::backendUnavailable, "backendUnavailable", {"g.ba7c74a993d90bd6b8ad", "Pelko's backend is unavailable. Try connecting again; saved work remains available.", kComment}},
    {Case::backendRestarting, "backendRestarting", {"g.42b352105a63b197f639", "Pelko's backend is restarting. Connect again to check the original state of pending actions.", kComment}},
    {Case::mailboxUnavailable, "mailboxUnavailable", {"g.c51c8c037f81992cd1b4", "This saved backend route is unavailable. Check the host connection; saved host keys and work were kept.", kComment}},
    {Case::routingAccessRevoked, "routingAccessRevoked", {"g.3df94b5c5d307f2f98fe", "Access to this backend route was revoked. Check access on the host; saved work remains available.", kComment}},
    {Case::routingAuthorizationRejected, "routingAuthorizationRejected", {"g.19b1a97dca7ff347cb84", "The backend refused this connection's routing credential. Check access on the host; saved keys were kept.", kComment}},
    {Case::pairingPaused, "pairingPaused", {"g.14d396293f217c29c33b", "Pairing is paused on the backend. Resume pairing later with a valid invitation.", kComment}},
    {Case::rateLimited, "rateLimited", kRateLimited},
    {Case::unsupportedProtocol, "unsupportedProtocol", {"g.f02bcb51b4bc02941b7f", "The backend does not support this connection version. Update Pelko while keeping its saved data.", kComment}},
    {Case::invalidBackendResponse, "invalidBackendResponse", {"g.df3f8f4817d629f1bf48", "The backend returned an incompatible response. Update Pelko or check the backend configuration.", kComment}},
    {Case::receiveBufferFull, "receiveBufferFull", {"g.79408f5ac73b0daa290a", "This stream could not keep up with incoming data. Connect again to recover from saved history.", kComment}},
    {Case::hostBusy, "hostBusy", {"g.3d1333b59368a71c215f", "This host has no free remote connection slot. Saved work is available while Pelko waits to reconnect.", kComment}},
    {Case::networkIntercepted, "networkIntercepted", {"g.82d5971e349cb3d6a9e0", "This network answered instead of Pelko’s relay. It may need a sign-in page; Pelko keeps trying. Nothing was sent.", kComment}},
}};
// clang-format on

constexpr bool inCaseOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].failure) != i)
            return false;
    }
    return true;
}
static_assert(inCaseOrder());

const Row& rowOf(Case c) {
    return kRows[static_cast<std::size_t>(c)];
}

} // namespace

std::string_view CoreRelayConnectionFailure::name(Case c) {
    return rowOf(c).name;
}

std::string CoreRelayConnectionFailure::errorDescription() const {
    return platform::localized(rowOf(errorCase()).text);
}

const platform::LocalizedText& coreRelayUnsupportedProtocolText() {
    return rowOf(Case::unsupportedProtocol).text;
}

} // namespace pelko
