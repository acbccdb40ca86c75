#pragma once

// Every failure, command and state of host setup in people's words. A failure reads as why it
// happened, then what did not happen; an error's own description is never the first text a
// person reads (the controller keeps it apart as copyable details).
//
//   error = HostSetupWords::read(std::current_exception());
//   // "Pelko Host isn’t answering. Pelko couldn’t read this Mac’s host. Nothing was changed."
//
// Each text is looked up in the strings table at every call, so it follows the current
// language; the three fixed sentences are looked up once, on first use, and kept.

#include "core-client/addressing/endpoint_wire.h"
#include "core-client/devices/device_permission.h"
#include "core-client/devices/device_status.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/command/core_command.h"
#include "host-installation/replacement_records/host_replacement_records.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup/host_administration_intent.h"
#include "host-installation/setup/host_setup_serving.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct HostSetupWords {
    HostSetupWords() = delete;

    using Kind = HostAdministrationIntent::Kind;

    // One short sentence: why an operation stopped. An empty pointer counts as anything else.
    static std::string reason(const std::exception_ptr& error);
    static std::string local(const LocalCoreError& error);
    static std::string service(const HostServiceError& error);

    // The reason, one space, and what did not happen.
    static std::string read(const std::exception_ptr& error);
    static std::string install(const std::exception_ptr& error);
    static std::string check(const std::exception_ptr& error);
    static std::string provider(const std::exception_ptr& error);
    static std::string receipts(const std::exception_ptr& error);

    // What did not happen when a maintenance action failed; the caller puts the reason first.
    static std::string maintained(HostSetupMaintenance action);

    // The host said no, and what therefore did not happen.
    static std::string refused(Kind kind);
    // A confirmed command that failed: the refusal alone when the host said no, else the
    // unconfirmed change with the reason.
    static std::string commandFailure(Kind kind, const std::exception_ptr& error);

    static const std::string& retirementNotReady();
    static const std::string& upgradeSaved();
    static const std::string& checkFirst();
    // Approve pressed for a device the host no longer lists as waiting.
    static std::string noLongerPending();

    // A command's title, for its review or by the operation name of its saved receipt (matched
    // exactly, with the older names of invitation revocation).
    static std::string title(Kind kind);
    static std::string title(std::string_view operation);
    static std::string lifecycle(CoreCommand::State state);
    // Why the host's relay connection is not ready; nothing when it is.
    static std::optional<std::string> relay(CoreRelayFailure failure);
    // A device's grant on this host.
    static std::string device(CoreDeviceStatus::State state,
                              std::optional<CoreDevicePermission> permission);
    static std::string permission(CoreDevicePermission permission);
    // Where a reviewed host replacement stands.
    static std::string replacement(HostReplacementRecord::Phase phase);
};

} // namespace pelko
