#pragma once

// Reads the system's font configuration on a thread of its own while the application builds its
// first window. The toolkit reads the same configuration the first time it measures or draws
// text, which on Linux is several milliseconds of parsing and cache loading; started at the top
// of main, most of it is done by the time the window is shown.
//
//   FontConfigurationPreload fonts;     // before the QApplication
//   ...                                 // start the toolkit, build what draws nothing
//   fonts.wait();                       // before anything measures a text
//
// Where the configuration is not read this way (no fontconfig) it does nothing.

#include <thread>

namespace pelko::app {

class FontConfigurationPreload {
  public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

    // Returns once the configuration is read. The toolkit asking before then is still right: it
    // reads the configuration itself and one of the two copies is dropped.
    void wait();

  private:
    std::thread thread_;
};

} // namespace pelko::app
