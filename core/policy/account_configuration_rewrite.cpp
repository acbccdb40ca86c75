#include "core/policy/account_configuration_rewrite.h"

#include "core/errors/noise_error.h"

#include <cstdint>
#include <pelko/accounts.h>
#include <vector>

namespace pelko {

std::string coreAccountConfigurationRewrite(std::string_view configuration,
                                            std::string_view accountID) {
    // The entry never reports the length it needs: the scratch holds the parse of any document
    // it accepts, and the written form outgrows its input by little more than the keys it adds.
    std::vector<std::uint8_t> scratch(16 * configuration.size() + 65536);
    std::string out(configuration.size() + 1024, '\0');
    ptrdiff_t length = 0;
    NoiseError::check(pelko_account_configuration_remove(
        reinterpret_cast<const std::uint8_t*>(configuration.data()),
        static_cast<ptrdiff_t>(configuration.size()),
        reinterpret_cast<const std::uint8_t*>(accountID.data()),
        static_cast<ptrdiff_t>(accountID.size()), scratch.data(),
        static_cast<ptrdiff_t>(scratch.size()), reinterpret_cast<std::uint8_t*>(out.data()),
        static_cast<ptrdiff_t>(out.size()), &length));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace pelko
