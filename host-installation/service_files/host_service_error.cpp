/*
 * Yields the sentence for a HostServiceError: `interruptionRequired` carries no message, so its
 * text is looked up on request, while the other two cases return the text they were built with.
 */
#include "host-installation/service_files/host_service_error.h"

#include "core/platform/strings_table.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kInterruptionRequired{
    "g.9c742e6e0bcf70581249",
    "Updating the host stops its running agents. Review their work, then use "
    "--allow-agent-interruption. History and uncertain receipts remain saved; agents are never "
    "restarted automatically.",
    "HostServiceError: interruptionRequired."};

} // namespace

std::string HostServiceError::description() const {
    if (errorCase() == HostServiceErrorCase::interruptionRequired)
        return platform::localized(kInterruptionRequired);
    return message_;
}

void host_service::refuse(const platform::LocalizedText& text) {
    // Localized here, at the throw, so the exception holds finished text.
    throw HostServiceError::invalid(platform::localized(text));
}

} // namespace pelko
