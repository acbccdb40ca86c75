/*
 * Turns the new-session form into the launch a host is asked for, and into JSON bytes and back.
 * The launch side applies the rules that depend on provider, practice and confirmation, while the
 * JSON side stores the fields as they stand, so a form keeps choices its present provider ignores.
 * toJSON and fromJSON must agree on every key; a field added to one alone is lost on a round trip.
 */
#include "core-client/new_session/core_launch_form.h"

#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>

namespace pelko {

namespace {

bool isYes(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

} // namespace

std::optional<std::string> CoreLaunchForm::effectiveACPProfile() const {
    if (provider != Provider::acp || acpProfile.empty())
        return std::nullopt;
    // With "gemini" never picked and an executable given, the result is none. Once the user has
    // picked it, or while the executable is empty, the same form yields "gemini".
    if (!isYes(acpProfileSelected) && acpProfile == kProposedACPProfile && !executable.empty())
        return std::nullopt;
    return acpProfile;
}

CoreSessionLaunch CoreLaunchForm::sessionLaunch() const {
    // Comes first because a practice launch takes nothing but the prompt; every other choice in
    // the form is passed over.
    if (isYes(practice))
        return CoreSessionLaunch::practiceLaunch(prompt);
    CoreSessionLaunch launch;
    launch.provider = provider;
    launch.executable = executable;
    launch.project = project;
    if (provider == Provider::acp) {
        // The stored profile names the arguments, even where the effective one is none.
        if (const auto* arguments = knownACPAgentArguments(acpProfile))
            launch.arguments = *arguments;
    }
    launch.requestedTarget = requestedTarget;
    // The flag holds the prompt back for acp only: a claude form with it set still sends its
    // prompt.
    const bool promptWaits = provider == Provider::acp && isYes(configureBeforePrompt);
    if (!prompt.empty() && !promptWaits)
        launch.prompt = prompt;
    if (provider == Provider::claude || provider == Provider::codex ||
        provider == Provider::opencode)
        launch.settings = settings;
    launch.accountSelection = accountSelection;
    // A confirmation goes along only with the mode it was given for. If the user confirmed
    // "bypass" and then chose another permission or cleared the settings, it stays behind.
    if (permissionConfirmation && settings && settings->permission &&
        *settings->permission == permissionConfirmation->mode)
        launch.confirmed = permissionConfirmation;
    launch.practice = false;
    launch.startDefaults = true;
    return launch;
}

boost::json::value CoreLaunchForm::toJSON() const {
    boost::json::object object;
    object["provider"] = CoreSessionLaunch::rawValue(provider);
    object["acpProfile"] = acpProfile;
    // An absent flag writes no key, so it reads back as absent and not as no; the two forms
    // compare as different.
    json::setIfPresent(object, "acpProfileSelected", acpProfileSelected);
    json::setIfPresent(object, "practice", practice);
    object["executable"] = executable;
    object["project"] = project;
    object["prompt"] = prompt;
    json::setIfPresent(object, "lastPromptMove", lastPromptMove, json::fromUuid);
    json::setIfPresent(object, "settings", settings);
    json::setIfPresent(object, "configureBeforePrompt", configureBeforePrompt);
    json::setIfPresent(object, "requestedTarget", requestedTarget);
    json::setIfPresent(object, "accountSelection", accountSelection);
    json::setIfPresent(object, "permissionConfirmation", permissionConfirmation);
    return object;
}

CoreLaunchForm CoreLaunchForm::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    CoreLaunchForm form;
    form.provider = CoreSessionLaunch::providerFromJSON(r.value("provider"), r.pathOf("provider"));
    form.acpProfile = r.string("acpProfile");
    form.acpProfileSelected = r.optionalBoolean("acpProfileSelected");
    form.practice = r.optionalBoolean("practice");
    form.executable = r.string("executable");
    form.project = r.string("project");
    form.prompt = r.string("prompt");
    form.lastPromptMove = r.optionalUuid("lastPromptMove");
    // The nested readers get the path of their key, so a failure inside them can name its place in
    // the whole form.
    if (const auto* settings = r.optionalValue("settings"))
        form.settings = CoreProviderSettings::fromJSON(*settings, r.pathOf("settings"));
    form.configureBeforePrompt = r.optionalBoolean("configureBeforePrompt");
    if (const auto* target = r.optionalValue("requestedTarget"))
        form.requestedTarget = CoreSessionTarget::fromJSON(*target, r.pathOf("requestedTarget"));
    if (const auto* selection = r.optionalValue("accountSelection"))
        form.accountSelection =
            CoreAccountLaunchSelection::fromJSON(*selection, r.pathOf("accountSelection"));
    if (const auto* confirmation = r.optionalValue("permissionConfirmation"))
        form.permissionConfirmation =
            CorePermissionChallenge::fromJSON(*confirmation, r.pathOf("permissionConfirmation"));
    return form;
}

Bytes CoreLaunchForm::encoded() const {
    return json::writeBytes(toJSON());
}

CoreLaunchForm CoreLaunchForm::decoded(ByteView data) {
    // Bytes that are not JSON already fail in the parse; the name is the root of the paths the
    // reader works with.
    return fromJSON(json::parse(data), "launchForm");
}

} // namespace pelko
