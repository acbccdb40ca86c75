#include "app/design_system/qr_code_matrix.h"

#include <memory>
#include <qrencode.h>
#include <string>

namespace pelko::app {

std::optional<QrCodeMatrix> QrCodeMatrix::encode(std::string_view text) {
    // libqrencode reads a C string: a NUL inside would silently cut the text short.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string copy(text);
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(copy.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const auto width = static_cast<std::size_t>(code->width);
    std::vector<std::uint8_t> modules(width * width);
    // The low bit of each byte is the module's colour; the others describe its purpose.
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i] = code->data[i] & 1U;
    return QrCodeMatrix(code->version, code->width, std::move(modules));
}

bool QrCodeMatrix::dark(int x, int y) const {
    const int sx = x - kQuietZone;
    const int sy = y - kQuietZone;
    if (sx < 0 || sy < 0 || sx >= symbolSize_ || sy >= symbolSize_)
        return false;
    return modules_[static_cast<std::size_t>(sy) * static_cast<std::size_t>(symbolSize_) +
                    static_cast<std::size_t>(sx)] != 0;
}

} // namespace pelko::app
