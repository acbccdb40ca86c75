/*
 * Builds the value shown by the agent software box from a setup readout, the last inspected
 * installation and a busy flag. Rows come from the readout's catalog while the inspection part has
 * its own argument, so either can be missing without emptying the other. Nothing is kept between
 * calls.
 */
#include "app/administration_views/host_providers_content.h"

#include "app/administration_views/administration_views_texts.h"
#include "core-client/catalog/session_launch.h"
#include "core/platform/pelko_copy.h"

namespace pelko {

using namespace administration_views_texts;
using platform::localized;

HostProvidersContent
HostProvidersContent::of(const std::optional<HostSetupReadout>& readout,
                         const std::optional<CoreProviderInstallation>& provider, bool busy,
                         const StateWords& stateWords) {
    HostProvidersContent content;
    content.title = localized(kProvidersTitle);
    if (readout)
        for (const auto& installation : readout->catalog.providers) {
            // Used twice: copied into the spoken label, then moved into the row. The braces
            // evaluate left to right, so the move must stay last.
            std::string agent = CoreGlanceRequest::agent(installation.provider);
            content.providers.push_back(
                {installation.id, installation.executableName,
                 stateWords ? stateWords(installation) : std::string(),
                 HostViewButton{localized(kInspect), !busy,
                                platform::localizedFormat(kInspectOf, {agent})},
                 std::move(agent)});
        }
    if (provider) {
        Inspection inspection{provider->action, provider->executable, std::nullopt};
        if (provider->version)
            inspection.version = PelkoCopy::version_e8194e(*provider->version);
        content.inspection = std::move(inspection);
    }
    content.note = localized(kInspectNote);
    return content;
}

} // namespace pelko
