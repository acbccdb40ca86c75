#include "app/foundation/font_configuration_preload.h"

#include <system_error>

#ifdef PELKO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace pelko::app {

FontConfigurationPreload::FontConfigurationPreload() {
#ifdef PELKO_HAVE_FONTCONFIG
    try {
        // The current configuration is published atomically, so the toolkit's own FcInit later
        // takes this one.
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // Without a thread the toolkit reads the configuration when it first needs it.
    }
#endif
}

FontConfigurationPreload::~FontConfigurationPreload() {
    wait();
}

void FontConfigurationPreload::wait() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace pelko::app
