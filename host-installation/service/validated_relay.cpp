#include "host-installation/service/validated_relay.h"

#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace pelko {
namespace {

constexpr platform::LocalizedText kRelayRule{
    "g.f022738dbf0b8a4548c7", "Relay must use HTTPS without credentials, query or fragment.",
    "HostServiceRecord: validatedRelay."};

[[noreturn]] void refuse() {
    throw HostServiceError::invalid(platform::localized(kRelayRule));
}

// 1 to 65,535; an empty port text is refused like a zero one.
bool validPort(std::string_view digits) {
    if (digits.empty())
        return false;
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65'535)
            return false;
    }
    return value >= 1;
}

} // namespace

std::string validatedRelay(std::string_view text) {
    if (text.size() > kRelayAddressLimit || HostServiceFiles::containsControlCharacter(text))
        refuse();
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed)
        refuse();
    const boost::urls::url_view& url = *parsed;
    const std::string_view host = url.encoded_host();
    if (!url.has_authority() || host.empty())
        refuse();
    if (url.has_port() && !validPort(url.port()))
        refuse();
    if (url.has_userinfo() || url.has_query() || url.has_fragment())
        refuse();
    const std::string_view scheme = url.scheme();
    const bool loopback = host == "127.0.0.1" || host == "[::1]";
    if (scheme != "https" && !(scheme == "http" && loopback))
        refuse();
    const auto first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

} // namespace pelko
