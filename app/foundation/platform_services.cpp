/*
 * URLOpener::open runs the URL check before the virtual openChecked, so an implementation receives
 * through it only text that passed.
 */
#include "app/foundation/platform_services.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>
#include <string>

namespace pelko::app {

bool isOpenableWebURL(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed)
        return false;
    std::string scheme(parsed->scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "https" && scheme != "http")
        return false;
    return parsed->has_authority() && !parsed->encoded_host().empty();
}

bool URLOpener::open(std::string_view url) {
    if (!isOpenableWebURL(url))
        return false;
    return openChecked(url);
}

} // namespace pelko::app
