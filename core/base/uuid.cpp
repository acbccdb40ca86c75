/*
 * Creates, parses, prints and hashes 16-octet UUIDs. Parsing and printing follow the same grouping
 * but count differently: parsing places hyphens by character, printing by octet.
 */
#include "core/base/uuid.h"

#include "core/base/hex.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace pelko {
namespace {

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    Octets octets{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues after those already
    // filled. A call interrupted by a signal is simply repeated; other errors throw.
    while (filled < octets.size()) {
        ssize_t n = ::getrandom(octets.data() + filled, octets.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    // Six bits are fixed and the other 122 stay random: 0xAB in octet 6 becomes 0x4B, and 0xFF in
    // octet 8 becomes 0xBF.
    octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0F) | 0x40);
    octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3F) | 0x80);
    return Uuid(octets);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // This check also bounds the writes below: 36 characters less four hyphens leave 32 digits,
    // exactly 16 octets.
    if (text.size() != 36)
        return std::nullopt;
    Octets octets{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        int low = i + 1 < text.size() && !isHyphenPosition(i + 1) ? hexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // "E6" gives 14 << 4 | 6, which is 0xE6. The version and variant bits are not checked, so
        // the nil UUID and other versions parse too.
        octets[out++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(octets);
}

bool Uuid::isNil() const {
    for (auto b : octets_)
        if (b != 0)
            return false;
    return true;
}

std::string Uuid::string() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < octets_.size(); ++i) {
        // Octets 4, 6, 8 and 10 begin the groups after the first, since 8 digits are 4 octets and
        // 4 digits are 2.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kUpperHexDigits[octets_[i] >> 4]);
        text.push_back(kUpperHexDigits[octets_[i] & 0x0F]);
    }
    return text;
}

} // namespace pelko

std::size_t std::hash<pelko::Uuid>::operator()(const pelko::Uuid& id) const noexcept {
    std::size_t h = 1469598103934665603ull;
    // The multiply after each xor makes the result depend on the octets' order; unsigned overflow
    // simply wraps.
    for (auto b : id.octets())
        h = (h ^ b) * 1099511628211ull;
    return h;
}
