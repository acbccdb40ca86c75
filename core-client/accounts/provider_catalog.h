#pragma once

// The checks a provider's model catalog must pass before anything of it is used.

#include "core-client/accounts/provider_settings.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko {

// 1,024 entries for "opencode", which lists the models of many providers; 128 for the others.
std::size_t mostProviderModels(std::string_view provider);

// A catalog for `provider` may be used when it is no longer than its bound, every entry is valid
// for that provider and no two entries have one id.
bool isUsableProviderCatalog(const std::vector<CoreProviderModel>& models,
                             std::string_view provider);

// The "models" of a raw "host.models" reply body, decoded and checked for `provider`: nullopt
// for a catalog that may not be used, JsonError for one that does not decode. The bound is
// checked before any entry is decoded.
std::optional<std::vector<CoreProviderModel>> readProviderCatalog(std::string_view body,
                                                                  std::string_view provider);

} // namespace pelko
