#pragma once

// This computer's name as the setup application shows it and hands it on (the onboarding's
// label, the host name of a device invitation), cleaned so that it is safe on one line and
// short enough for the host's name limits. This is not the host's own rule for display names:
// it cleans whatever the system reports, it never refuses.
//
//   auto name = HostDisplayName::current();                 // nothing: use "This computer"
//   HostDisplayName::sanitized(" Ana's\tLaptop ")            // "Ana'sLaptop"
//
// On Linux the source is the pretty hostname of /etc/machine-info (PRETTY_HOSTNAME), else the
// network host name, gethostname().

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct HostDisplayName {
    static constexpr std::size_t kMaxBytes = 64;

    // The cleaned name of this computer, or nothing when no usable name is left.
    static std::optional<std::string> current();
    // The same from the given sources: a machine-info file (missing, unsafe, or without a
    // pretty hostname that cleans to some text: the next source) and the network host name
    // (nothing when unknown).
    static std::optional<std::string>
    current(const std::filesystem::path& machineInfo,
            const std::function<std::optional<std::string>()>& networkName);

    // Drops every scalar below U+0020 and U+007F, trims space separators and tabs at both ends,
    // then removes whole characters from the end until at most 64 bytes remain; nothing when
    // that leaves no text, or when the text is not UTF-8.
    static std::optional<std::string> sanitized(std::string_view text);
    static std::optional<std::string> normalize(std::string_view text) { return sanitized(text); }

    // The value of PRETTY_HOSTNAME in machine-info text (an environment-style file: comments,
    // quoting and backslash escapes as the shell reads them); nothing when absent or empty.
    static std::optional<std::string> prettyHostname(std::string_view machineInfo);
};

} // namespace pelko
