#include "core-client/accounts/provider_catalog.h"

#include "core/json/json_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace pelko {

std::size_t mostProviderModels(std::string_view provider) {
    return provider == "opencode" ? 1024 : 128;
}

bool isUsableProviderCatalog(const std::vector<CoreProviderModel>& models,
                             std::string_view provider) {
    if (models.size() > mostProviderModels(provider))
        return false;
    for (const auto& model : models) {
        if (!model.isValid(provider))
            return false;
    }
    // Entries valid for one provider all carry a provider id or none do, so two ids are equal
    // exactly when their provider ids and models are: no id text needs building. Sorted views
    // find a repeat with one allocation.
    using Key = std::pair<std::string_view, std::string_view>;
    std::vector<Key> ids;
    ids.reserve(models.size());
    for (const auto& model : models)
        ids.emplace_back(model.providerID ? std::string_view(*model.providerID)
                                          : std::string_view(),
                         model.model);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return false;
    return true;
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
    for (std::size_t i = 0; i < items.size(); ++i)
        models.push_back(
            CoreProviderModel::fromOwnedJSON(std::move(items[i]), json::joinIndex("models", i)));
    if (!isUsableProviderCatalog(models, provider))
        return std::nullopt;
    return models;
}

} // namespace pelko
