#include "app/foundation/font_configuration_preload.h"

#include <gtest/gtest.h>

namespace pelko::app {
namespace {

// Destroying a thread that was never joined ends the program, so every way out must join it.
TEST(FontConfigurationPreload, EndsItsThreadWhetherWaitedForOnceTwiceOrNever) {
    {
        FontConfigurationPreload fonts;
        fonts.wait();
        fonts.wait();
    }
    { FontConfigurationPreload fonts; }
    SUCCEED();
}

} // namespace
} // namespace pelko::app
