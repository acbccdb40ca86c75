// Arbitrary bytes as the disk tool's property list: the reader gives a value or none and never
// crashes; the installers found all have a mount point.
#include "core-client/install_prompt/mac_app_install_prompt.h"
#include "core/plist/property_list_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelko::ByteView bytes(data, size);
    (void)pelko::plist::parsePropertyList(bytes);
    for (const auto& installer : pelko::MacAppInstallPrompt::parseMountedInstallers(bytes)) {
        if (installer.mountPoint.empty())
            std::abort();
    }
    return 0;
}
