#include "core-client/accounts/provider_catalog.h"

#include "core/json/json_reader.h"

#include <unordered_set>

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
    std::unordered_set<std::string> ids;
    ids.reserve(models.size());
    for (const auto& model : models) {
        if (!ids.insert(model.id()).second)
            return false;
    }
    return true;
}

std::optional<std::vector<CoreProviderModel>> readProviderCatalog(std::string_view body,
                                                                  std::string_view provider) {
    const boost::json::value document = json::parse(body);
    json::ObjectReader r(document);
    if (r.array("models").size() > mostProviderModels(provider))
        return std::nullopt;
    std::vector<CoreProviderModel> models =
        r.list("models", [](const boost::json::value& v, const std::string& path) {
            return CoreProviderModel::fromJSON(v, path);
        });
    if (!isUsableProviderCatalog(models, provider))
        return std::nullopt;
    return models;
}

} // namespace pelko
