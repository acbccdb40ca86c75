/*
 * Sorts failures into recovery events, and works out how long a retry waits and whether the
 * connection itself failed. errorClass rethrows the stored exception and lets the first matching
 * handler choose, handing host errors to localClass, relay failures to relayClass and connection
 * errors to a table lookup. retryDelay falls back on errorClass, while isConnectionFailure decides
 * by type and shares only refusalClass with it. No state is kept, and the exception_ptr given must
 * not be null, since rethrowing a null one is undefined.
 */
#include "core-client/local_client/core_error_class.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"
#include "core/errors/noise_error.h"
#include "core/relay/core_relay_connection_failure.h"

#include <array>
#include <string>

namespace pelko {

namespace {

using Event = CoreRecovery::Event;

// The connection error's cases (0 to 9), then the relay failures without a value.
constexpr std::array<Event, 28> kAddressingClasses = {
    Event::invalidProtocol, Event::storage, Event::invalidProtocol, Event::invalidProtocol,
    Event::unavailable, Event::identity, Event::identity, Event::identity, Event::identity,
    Event::unavailable,
    // deviceOffline ... networkIntercepted
    Event::unavailable, Event::unavailable, Event::unavailable, Event::timeout, Event::unavailable,
    Event::timeout, Event::unavailable, Event::unavailable, Event::unavailable, Event::identity,
    Event::identity, Event::invalidProtocol, Event::unavailable, Event::invalidProtocol,
    Event::invalidProtocol, Event::interrupted, Event::busy, Event::unavailable};

// rateLimitedUntil has no row in the table, so it must be answered before the lookup.
Event relayClass(const CoreRelayConnectionFailure& failure) {
    if (failure.errorCase() == CoreRelayConnectionFailure::Case::rateLimitedUntil)
        return Event::unavailable;
    // The relay rows start at entry 10 and belong to the cases from 1 on: case 1 reads entry 10
    // and case 17 reads entry 26, busy. The index is not checked, so the enum and the table must
    // keep the same order and length.
    return kAddressingClasses[10 + static_cast<std::size_t>(failure.errorCase()) - 1];
}

Event localClass(const LocalCoreError& error) {
    using Case = LocalCoreError::Case;
    switch (error.errorCase()) {
    case Case::host:
    case Case::refused:
        return refusalClass(error.refusalCode());
    case Case::unavailable:
        return Event::unavailable;
    case Case::peerIdentity:
        return Event::identity;
    case Case::disconnected:
        return Event::interrupted;
    case Case::timedOut:
        return Event::timeout;
    default:
        return Event::invalidProtocol;
    }
}

} // namespace

Event refusalClass(std::string_view code) {
    for (std::string_view busy :
         {"HostCapacity", "RelayCapacity", "PublicationPending", "StorageBusy"})
        if (code == busy)
            return Event::busy;
    for (std::string_view identity :
         {"DeviceNotApproved", "DeviceRevoked", "UnknownDevice", "PermissionDenied", "WrongHost"})
        if (code == identity)
            return Event::identity;
    if (code == "StorageFull" || code == "StorageFailed")
        return Event::storage;
    // A code in none of the groups above ends here, "AccountFailoverUnavailable" for one.
    return Event::invalidProtocol;
}

Event errorClass(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        return localClass(e);
    } catch (const NoiseError&) {
        return Event::invalidProtocol;
    } catch (const CoreLocalHostReplaced&) {
        return Event::identity;
    } catch (const Cancelled&) {
        return Event::interrupted;
    } catch (const CoreConnectionError& e) {
        // The case's number is its row, so a change in the enum's order must be made in the table
        // too.
        return kAddressingClasses[static_cast<std::size_t>(e.errorCase())];
    } catch (const CoreRelayConnectionFailure& e) {
        return relayClass(e);
    } catch (...) {
        // Only classifies: the caller still holds and reports the error itself.
        return Event::storage;
    }
}

// A relay failure's own deadline wins over its class: a deadline of 5,000 at 3,200 gives 1,800,
// and one already past gives 0 instead of wrapping round. Without a deadline, busy waits one
// second and the other classes do not wait.
std::uint64_t retryDelay(const std::exception_ptr& error, std::uint64_t nowMilliseconds) {
    try {
        std::rethrow_exception(error);
    } catch (const CoreRelayConnectionFailure& e) {
        if (auto deadline = e.monotonicMilliseconds())
            return *deadline > nowMilliseconds ? *deadline - nowMilliseconds : 0;
    } catch (...) {
        // Any other error has no deadline of its own; the caller keeps it.
    }
    return errorClass(error) == Event::busy ? 1'000 : 0;
}

// The answer does not follow the recovery class: a NoiseError counts although its class is
// invalidProtocol, and Cancelled does not although its class is interrupted, the same as a
// disconnect.
bool isConnectionFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        using Case = LocalCoreError::Case;
        switch (e.errorCase()) {
        case Case::unavailable:
        case Case::peerIdentity:
        case Case::disconnected:
        case Case::timedOut:
            return true;
        case Case::host:
        case Case::refused:
            // Of the refusals only those about identity count: "DeviceRevoked" gives true,
            // "HostCapacity" false.
            return refusalClass(e.refusalCode()) == Event::identity;
        default:
            return false;
        }
    } catch (const CoreConnectionError&) {
        return true;
    } catch (const CoreRelayConnectionFailure&) {
        return true;
    } catch (const NoiseError&) {
        return true;
    } catch (const CoreLocalHostReplaced&) {
        return true;
    } catch (...) {
        // Only classifies: any other error is no connection failure; the caller keeps it.
        return false;
    }
}

} // namespace pelko
