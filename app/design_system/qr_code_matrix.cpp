#include "app/design_system/qr_code_matrix.h"

#include <dlfcn.h>
#include <memory>
#include <qrencode.h>
#include <string>

namespace pelko::app {

namespace {

// libqrencode is opened the first time a code is drawn, not linked: no first screen shows a
// code, and a library the program needs at start-up is searched by every symbol look-up then.
struct Encoder {
    decltype(&QRcode_encodeString) encode = nullptr;
    decltype(&QRcode_free) free = nullptr;
};

const Encoder& encoder() {
    static const Encoder loaded = [] {
        Encoder found;
        // Kept open for the rest of the run.
        void* library = ::dlopen(PELKO_QRENCODE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return found;
        found.encode = reinterpret_cast<decltype(&QRcode_encodeString)>(
            ::dlsym(library, "QRcode_encodeString"));
        found.free = reinterpret_cast<decltype(&QRcode_free)>(::dlsym(library, "QRcode_free"));
        if (found.encode == nullptr || found.free == nullptr)
            found = {};
        return found;
    }();
    return loaded;
}

} // namespace

std::optional<QrCodeMatrix> QrCodeMatrix::encode(std::string_view text) {
    // libqrencode reads a C string: a NUL inside would silently cut the text short.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const Encoder& library = encoder();
    if (library.encode == nullptr)
        return std::nullopt;
    const std::string copy(text);
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        library.encode(copy.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), library.free);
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
