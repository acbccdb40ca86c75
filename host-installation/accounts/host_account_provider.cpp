/*
 * Maps each provider to its fixed strings and finds one again by raw value; a provider missing
 * from allCases() would never be found by fromRawValue().
 */
#include "host-installation/accounts/host_account_provider.h"

namespace pelko {

std::optional<HostAccountProvider> HostAccountProvider::fromRawValue(std::string_view raw) {
    for (HostAccountProvider provider : allCases())
        if (provider.rawValue() == raw)
            return provider;
    return std::nullopt;
}

std::string_view HostAccountProvider::rawValue() const {
    switch (value_) {
    case claude:
        return "claude";
    case codex:
        return "codex";
    }
    // Reached only when value_ holds neither enumerator, as after a cast; title() falls back to
    // the same provider.
    return "claude";
}

std::string_view HostAccountProvider::title() const {
    switch (value_) {
    case claude:
        return "Claude Code";
    case codex:
        return "Codex";
    }
    return "Claude Code";
}

std::string HostAccountProvider::nativeAdapter() const {
    return std::string(rawValue()) + "-native";
}

std::string HostAccountProvider::wholeProviderPoolID() const {
    return std::string(rawValue()) + "-all";
}

} // namespace pelko
