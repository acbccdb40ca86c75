/*
 * Moves a command through its delivery lifecycle by asking the native library, and converts
 * commands and their failure details to and from JSON. observe() and validate() copy the value
 * into a native record, let the library decide, and build a new value from the result, leaving the
 * receiver as it was. A native status other than PELKO_OK becomes a CoreSyncError with
 * invalidTransition. The JSON of a pending command nests that of the other types, so the member
 * names on the writing and reading side of each type have to stay the same.
 */
#include "core/command/core_command.h"

#include "core/errors/sync_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <pelko/command.h>
#include <pelko/method.h>

namespace pelko {
namespace {

// The state crosses over as its plain number, so the values of State must stay in step with the
// PELKO_COMMAND constants. The initialiser is positional and follows the field order of the native
// struct.
pelko_command_state toNative(const CoreCommand& command) {
    return {static_cast<std::uint32_t>(command.state), 0, command.written, command.total};
}

CoreCommand fromNative(const pelko_command_state& record) {
    // Uncertain (5) is the highest state, so this one comparison keeps an unknown number from
    // being cast into the enum.
    if (record.state > PELKO_COMMAND_UNCERTAIN) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    return {static_cast<CoreCommand::State>(record.state), record.written, record.total};
}

} // namespace

CoreCommand CoreCommand::observe(Observation observation, std::uint64_t argument) const {
    const auto in = toNative(*this);
    pelko_command_state out{};
    if (pelko_command_observe(&in, static_cast<std::uint32_t>(observation), argument, &out) !=
        PELKO_OK) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    auto next = fromNative(out);
    // The size of the command is taken from this value and not from the native output, so no
    // observation can change it.
    next.total = total;
    return next;
}

CoreCommand CoreCommand::validate(State reported, std::uint64_t reportedWritten) const {
    const auto in = toNative(*this);
    pelko_command_state out{};
    // Unlike observe(), the result is used whole, total included. From uncertain with 0 of 8
    // written, a report of dispatched with 8 is accepted and one with 7 is refused.
    if (pelko_command_reconcile(&in, static_cast<std::uint32_t>(reported), reportedWritten, &out) !=
        PELKO_OK) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    return fromNative(out);
}

bool CoreCommand::isKnownOperation(std::string_view name) {
    std::uint8_t flag = 0;
    // Two answers come back: the status tells whether the name is acceptable at all, the flag
    // whether it is a command. The name goes as pointer and length, so the view needs no
    // terminating zero.
    if (pelko_command_known(reinterpret_cast<const std::uint8_t*>(name.data()),
                            static_cast<std::ptrdiff_t>(name.size()), &flag) != PELKO_OK) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    return flag == 1;
}

boost::json::value CoreCommand::toJSON() const {
    boost::json::object object;
    // The number is what gets stored, so renumbering State would change the meaning of records
    // already saved.
    object["state"] = static_cast<std::uint32_t>(state);
    object["written"] = written;
    object["total"] = total;
    return object;
}

CoreCommand CoreCommand::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    const auto state = reader.integer<std::uint32_t>("state");
    // The range is checked before the cast, and the error carries the path of the member so that a
    // bad value inside a nested record can be located.
    if (state > PELKO_COMMAND_UNCERTAIN) {
        throw json::JsonError(json::JsonErrorCase::invalidValue, reader.pathOf("state"),
                              "unknown state");
    }
    return {static_cast<State>(state), reader.integer<std::uint64_t>("written"),
            reader.integer<std::uint64_t>("total")};
}

boost::json::value CoreAccountLoginFailure::toJSON() const {
    boost::json::object object;
    object["reason"] = reason;
    // An empty optional leaves the member out instead of writing null; the reader turns a missing
    // member back into an empty optional.
    json::setIfPresent(object, "provider_message", providerMessage);
    return object;
}

CoreAccountLoginFailure CoreAccountLoginFailure::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    return {reader.string("reason"), reader.optionalString("provider_message")};
}

boost::json::value CoreLaunchFailure::toJSON() const {
    boost::json::object object;
    object["error"] = error;
    json::setIfPresent(object, "stderr", stderrText);
    json::setIfPresent(object, "reason", reason);
    json::setIfPresent(object, "next", next);
    json::setIfPresent(object, "exit_status", exitStatus);
    return object;
}

CoreLaunchFailure CoreLaunchFailure::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    CoreLaunchFailure failure;
    // Fields are set by name, so the order of reading need not follow the order of declaration.
    failure.error = reader.string("error");
    failure.exitStatus = reader.optionalInteger<std::int64_t>("exit_status");
    failure.stderrText = reader.optionalString("stderr");
    failure.reason = reader.optionalString("reason");
    failure.next = reader.optionalString("next");
    return failure;
}

boost::json::value CorePendingCommand::toJSON() const {
    boost::json::object object;
    object["id"] = id.string();
    object["host"] = host.toJSON();
    json::setIfPresent(object, "target", target);
    object["operation"] = operation;
    object["digest"] = json::fromBytes(digest);
    // This record spells its members accountFailure and launchFailure, while the nested failures
    // use provider_message and exit_status. Both spellings are in stored data and have to be kept.
    json::setIfPresent(object, "executable", executable);
    json::setIfPresent(object, "accountFailure", accountFailure);
    json::setIfPresent(object, "launchFailure", launchFailure);
    object["lifecycle"] = lifecycle.toJSON();
    return object;
}

CorePendingCommand CorePendingCommand::fromJSON(const boost::json::value& value,
                                                std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    CorePendingCommand command;
    command.id = reader.uuid("id");
    // pathOf() hands the nested reader its position, so an error in there names the full path from
    // the outer record.
    command.host = CoreIdentity::fromJSON(reader.value("host"), reader.pathOf("host"));
    // Nested optional records are parsed only when the member exists; otherwise the field keeps
    // its empty default.
    if (reader.has("target")) {
        command.target =
            CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target"));
    }
    command.operation = reader.string("operation");
    command.digest = reader.bytes("digest");
    command.executable = reader.optionalString("executable");
    if (reader.has("accountFailure")) {
        command.accountFailure = CoreAccountLoginFailure::fromJSON(reader.value("accountFailure"),
                                                                   reader.pathOf("accountFailure"));
    }
    if (reader.has("launchFailure")) {
        command.launchFailure = CoreLaunchFailure::fromJSON(reader.value("launchFailure"),
                                                            reader.pathOf("launchFailure"));
    }
    command.lifecycle =
        CoreCommand::fromJSON(reader.value("lifecycle"), reader.pathOf("lifecycle"));
    return command;
}

} // namespace pelko
