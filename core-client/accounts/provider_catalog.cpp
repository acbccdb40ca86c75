#include "core-client/accounts/provider_catalog.h"

#include "core/json/json_reader.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace pelko {

std::size_t mostProviderModels(std::string_view provider) {
    return provider == "opencode" ? 1024 : 128;
}

namespace {

// Entries valid for one provider all carry a provider id or none do, so two ids are equal exactly
// when their provider ids and models are: no id text needs building. An open-addressed table of
// entry indices finds a repeat with one allocation and about one comparison per entry.
bool hasRepeatedId(const std::vector<CoreProviderModel>& models) {
    const auto providerOf = [&](std::size_t i) {
        return models[i].providerID ? std::string_view(*models[i].providerID) : std::string_view();
    };
    std::size_t slots = 16;
    while (slots < 2 * models.size())
        slots *= 2;
    constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> table(slots, kEmpty);
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const std::string_view provider = providerOf(i);
        const std::string_view model = models[i].model;
        std::size_t slot = (hash(model) * 31 + hash(provider)) & (slots - 1);
        for (; table[slot] != kEmpty; slot = (slot + 1) & (slots - 1)) {
            const std::size_t other = table[slot];
            if (models[other].model == model && providerOf(other) == provider)
                return true;
        }
        table[slot] = static_cast<std::uint32_t>(i);
    }
    return false;
}

} // namespace

bool isUsableProviderCatalog(const std::vector<CoreProviderModel>& models,
                             std::string_view provider) {
    if (models.size() > mostProviderModels(provider))
        return false;
    for (const auto& model : models) {
        if (!model.isValid(provider))
            return false;
    }
    return !hasRepeatedId(models);
}

std::optional<std::vector<CoreProviderModel>> readProviderCatalog(std::string_view body,
                                                                  std::string_view provider) {
    boost::json::value document = json::parse(body);
    const json::ObjectReader r(document);
    if (r.array("models").size() > mostProviderModels(provider))
        return std::nullopt;
    // The document is ours: each entry's object moves into its record instead of being copied.
    boost::json::array& items = document.get_object().find("models")->value().get_array();
    std::vector<CoreProviderModel> models;
    models.reserve(items.size());
    // One path buffer, rewritten for each entry.
    constexpr std::string_view kKey = "models";
    std::string path(kKey);
    for (std::size_t i = 0; i < items.size(); ++i) {
        path.resize(kKey.size());
        json::detail::appendIndex(path, i);
        CoreProviderModel::readOwnedJSON(models.emplace_back(), std::move(items[i]), path);
    }
    if (!isUsableProviderCatalog(models, provider))
        return std::nullopt;
    return models;
}

} // namespace pelko
