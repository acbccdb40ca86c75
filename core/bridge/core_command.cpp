/*
 * Moves commands and their failures between C++ values, the native core's lifecycle record and
 * JSON. The native core decides which lifecycle steps are allowed; this code converts the record,
 * calls it and turns a refusal into an exception. A pending command nests its host, target,
 * failures and lifecycle, each written by its own toJson and read by its own fromJson. Readers
 * carry a path down through the nesting, so an error can name the field where it arose.
 */
#include "core/bridge/core_command.h"

#include "core/bridge/sync_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <pelko/command.h>
#include <pelko/method.h>

namespace pelko {
namespace {

// The state is passed as its number and cast straight back in fromNative, so the values of
// CoreCommand::State must stay equal to the native ones.
pelko_command_lifecycle toNative(const CoreCommand& command) {
    return {static_cast<std::uint32_t>(command.state), 0, command.written, command.total};
}

CoreCommand fromNative(const pelko_command_lifecycle& record) {
    // The range is checked before the cast, so a number above the last native state cannot become
    // a State.
    if (record.state > PELKO_COMMAND_UNCERTAIN) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    return {static_cast<CoreCommand::State>(record.state), record.written, record.total};
}

void putOptional(boost::json::object& object, std::string_view key,
                 const std::optional<std::string>& text) {
    // An unset text leaves its key out instead of writing null. A text that is set but empty is
    // still written.
    if (text)
        object[key] = *text;
}

} // namespace

// Returns the next lifecycle and leaves this one unchanged, so a refused observation throws
// without losing the current state.
CoreCommand CoreCommand::observe(Observation observation, std::uint64_t argument) const {
    const auto in = toNative(*this);
    pelko_command_lifecycle out{};
    if (pelko_command_observe(&in, static_cast<std::uint32_t>(observation), argument, &out) !=
        PELKO_OK) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    auto next = fromNative(out);
    // The total always comes from this command, whatever the native record returned; an
    // observation can change only the state and the written count.
    next.total = total;
    return next;
}

// Checks a state and written count reported from elsewhere against this command. Unlike observe,
// the result takes its total from the native record.
CoreCommand CoreCommand::validate(State reported, std::uint64_t reportedWritten) const {
    const auto in = toNative(*this);
    pelko_command_lifecycle out{};
    if (pelko_command_validate(&in, static_cast<std::uint32_t>(reported), reportedWritten, &out) !=
        PELKO_OK) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    return fromNative(out);
}

bool CoreCommand::isKnownOperation(std::string_view name) {
    std::uint8_t flag = 0;
    // A failed call throws, so false means that the core answered and does not know the name.
    if (pelko_command_known(reinterpret_cast<const std::uint8_t*>(name.data()),
                            static_cast<std::ptrdiff_t>(name.size()), &flag) != PELKO_OK) {
        throw CoreSyncError(CoreSyncErrorCase::invalidTransition);
    }
    return flag == 1;
}

boost::json::value CoreCommand::toJson() const {
    boost::json::object object;
    // Stored as a number, which ties saved JSON to the enum's values: renumbering the states would
    // change the meaning of what was written before.
    object["state"] = static_cast<std::uint32_t>(state);
    object["written"] = written;
    object["total"] = total;
    return object;
}

CoreCommand CoreCommand::fromJson(const boost::json::value& value, std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    const auto state = reader.integer<std::uint32_t>("state");
    // The same bound as in fromNative, but reported as a JSON error with the field's path, since
    // here the input text is at fault and not a transition.
    if (state > PELKO_COMMAND_UNCERTAIN) {
        throw json::JsonError(json::JsonErrorCase::invalidValue, reader.pathOf("state"),
                              "unknown state");
    }
    return {static_cast<State>(state), reader.integer<std::uint64_t>("written"),
            reader.integer<std::uint64_t>("total")};
}

boost::json::value CoreAccountLoginFailure::toJson() const {
    boost::json::object object;
    object["reason"] = reason;
    putOptional(object, "provider_message", providerMessage);
    return object;
}

CoreAccountLoginFailure CoreAccountLoginFailure::fromJson(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    // The reason is required, while the provider's message may be absent, matching what toJson
    // leaves out.
    return {reader.string("reason"), reader.optional_string("provider_message")};
}

boost::json::value CoreLaunchFailure::toJson() const {
    boost::json::object object;
    object["error"] = error;
    putOptional(object, "stderr", stderrText);
    putOptional(object, "reason", reason);
    putOptional(object, "next", next);
    // Tests whether a status is set, not its value, so an exit status of 0 is written too.
    if (exitStatus)
        object["exit_status"] = *exitStatus;
    return object;
}

CoreLaunchFailure CoreLaunchFailure::fromJson(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    CoreLaunchFailure failure;
    // Only the error text is required; the other four fields stay unset when absent.
    failure.error = reader.string("error");
    failure.exitStatus = reader.optional_integer<std::int64_t>("exit_status");
    failure.stderrText = reader.optional_string("stderr");
    failure.reason = reader.optional_string("reason");
    failure.next = reader.optional_string("next");
    return failure;
}

// Optional parts are left out when unset, and fromJson asks for their keys with has before
// reading. The key spellings must match on both sides, including accountFailure and launchFailure,
// which are not in the snake case of the nested objects.
boost::json::value CorePendingCommand::toJson() const {
    boost::json::object object;
    object["id"] = id.string();
    object["host"] = host.toJson();
    if (target)
        object["target"] = target->toJson();
    object["operation"] = operation;
    object["digest"] = json::from_bytes(digest);
    putOptional(object, "executable", executable);
    if (accountFailure)
        object["accountFailure"] = accountFailure->toJson();
    if (launchFailure)
        object["launchFailure"] = launchFailure->toJson();
    object["lifecycle"] = lifecycle.toJson();
    return object;
}

CorePendingCommand CorePendingCommand::fromJson(const boost::json::value& value,
                                                std::string_view path) {
    json::ObjectReader reader(value, std::string(path));
    CorePendingCommand command;
    command.id = reader.uuid("id");
    // The nested reader gets the path of its own field, so a fault inside the host is reported
    // below "host".
    command.host = CoreIdentity::fromJson(reader.value("host"), reader.pathOf("host"));
    if (reader.has("target")) {
        command.target =
            CoreSessionTarget::fromJson(reader.value("target"), reader.pathOf("target"));
    }
    command.operation = reader.string("operation");
    command.digest = reader.bytes("digest");
    command.executable = reader.optional_string("executable");
    if (reader.has("accountFailure")) {
        command.accountFailure = CoreAccountLoginFailure::fromJson(reader.value("accountFailure"),
                                                                   reader.pathOf("accountFailure"));
    }
    if (reader.has("launchFailure")) {
        command.launchFailure = CoreLaunchFailure::fromJson(reader.value("launchFailure"),
                                                            reader.pathOf("launchFailure"));
    }
    // The lifecycle is read without a has check: a pending command cannot be restored without its
    // state.
    command.lifecycle =
        CoreCommand::fromJson(reader.value("lifecycle"), reader.pathOf("lifecycle"));
    return command;
}

} // namespace pelko
