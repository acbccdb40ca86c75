// Arbitrary bytes as the body of an account route reply and of a model catalog reply (the first
// byte picks the provider the catalog is read for). Each reader gives its records or refuses with
// the JSON layer's error; a catalog it accepts passes its checks again.
#include "core-client/accounts/account_route.h"
#include "core-client/accounts/provider_catalog.h"
#include "core/json/json_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::string_view, 4> kProviders{"opencode", "claude", "codex",
                                                                "terminal"};
    if (size == 0)
        return 0;
    const std::string_view provider = kProviders[data[0] % kProviders.size()];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        for (const auto& route : pelko::readAccountRoutes(body)) {
            if (route.basis)
                (void)pelko::rawValue(*route.basis);
            if (route.blocked)
                (void)pelko::rawValue(*route.blocked);
        }
    } catch (const pelko::Error&) {
    }
    try {
        if (auto models = pelko::readProviderCatalog(body, provider)) {
            if (!pelko::isUsableProviderCatalog(*models, provider))
                std::abort();
        }
    } catch (const pelko::Error&) {
    }
    return 0;
}
