#pragma once

// The module matrix of a QR code for a text, with the quiet zone around it, as the code screen
// draws it. libqrencode picks the smallest version that holds the text at level M.
//
//   if (auto matrix = QrCodeMatrix::encode(link))
//       for (int y = 0; y < matrix->side(); ++y) ... matrix->dark(x, y) ...

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko::app {

class QrCodeMatrix {
  public:
    // The quiet zone the QR standard asks for around the symbol, in modules.
    static constexpr int kQuietZone = 4;

    // Nothing for an empty text, a text with a NUL byte, or one too long for any version; nothing
    // either when libqrencode cannot be opened.
    static std::optional<QrCodeMatrix> encode(std::string_view text);

    // Modules across the symbol alone, and across the symbol with its quiet zone.
    int symbolSize() const { return symbolSize_; }
    int side() const { return symbolSize_ + 2 * kQuietZone; }
    int version() const { return version_; }
    // Whether the module at (x, y) of the whole square (quiet zone included) is dark.
    bool dark(int x, int y) const;

  private:
    QrCodeMatrix(int version, int symbolSize, std::vector<std::uint8_t> modules)
        : version_(version), symbolSize_(symbolSize), modules_(std::move(modules)) {}

    int version_;
    int symbolSize_;
    // Row by row, one byte per module of the symbol, 1 for dark.
    std::vector<std::uint8_t> modules_;
};

} // namespace pelko::app
