/*
 * Loads a provider's model catalog and keeps the chosen model, effort and variant in step with it,
 * telling observers through the private setters. load() empties the state, awaits the reader, then
 * hands the saved settings to restore(), which takes them whole or sets an error. reset() raises
 * generation_, and load() compares its own copy after the await, so a superseded read leaves the
 * state alone. Setters notify one by one, so an observer can briefly see a new model beside the
 * old effort.
 */
#include "core-client/account_controllers/core_provider_models_controller.h"

#include "core-client/host_facade/core_error_words.h"
#include "core/async/cancellation.h"
#include "core/platform/strings_table.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace {

constexpr platform::LocalizedText kNotInCatalogText{
    "g.75cb02adee07ae0a7f48", CoreProviderModelsController::kNotInCatalog,
    "CoreProviderModelsController: error. Saved model settings the newly read catalog does not "
    "offer exactly; nothing was chosen in their place."};

bool offers(const std::vector<std::string>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

// Notifies even when the model is unchanged, while the other setters stay silent on an equal
// value.
void CoreProviderModelsController::setSelected(std::optional<CoreProviderModel> model) {
    state_.selected = std::move(model);
    changed();
}

void CoreProviderModelsController::setEffort(std::optional<std::string> effort) {
    if (state_.effort == effort)
        return;
    state_.effort = std::move(effort);
    changed();
}

void CoreProviderModelsController::setVariant(std::optional<std::string> variant) {
    if (state_.variant == variant)
        return;
    state_.variant = std::move(variant);
    changed();
}

void CoreProviderModelsController::setBusy(bool busy) {
    if (state_.busy == busy)
        return;
    state_.busy = busy;
    changed();
}

void CoreProviderModelsController::setError(std::optional<std::string> error) {
    if (state_.error == error)
        return;
    state_.error = std::move(error);
    changed();
}

void CoreProviderModelsController::reset() {
    // Raised first, so the read in flight is already stale when observers hear of the emptied
    // state.
    ++generation_;
    state_.choices.clear();
    changed();
    setSelected(std::nullopt);
    setEffort(std::nullopt);
    setVariant(std::nullopt);
    setError(std::nullopt);
    setBusy(false);
}

void CoreProviderModelsController::select(const std::optional<std::string>& id) {
    std::optional<CoreProviderModel> found;
    if (id) {
        auto match = std::find_if(state_.choices.begin(), state_.choices.end(),
                                  [&](const CoreProviderModel& m) { return m.id() == *id; });
        if (match != state_.choices.end())
            found = *match;
    }
    // Copied out before found is moved from on the next line.
    std::optional<std::string> effort = found ? found->defaultEffort : std::nullopt;
    setSelected(std::move(found));
    setEffort(std::move(effort));
    setVariant(std::nullopt);
}

void CoreProviderModelsController::chooseEffort(const std::optional<std::string>& effort) {
    const auto& model = state_.selected;
    // A value the model lacks clears the effort; the earlier one is not kept.
    setEffort(effort && model && offers(model->efforts, *effort) ? effort : std::nullopt);
}

void CoreProviderModelsController::chooseVariant(const std::optional<std::string>& variant) {
    const auto& model = state_.selected;
    // A model without a variants list takes no variant at all.
    setVariant(variant && model && model->variants && offers(*model->variants, *variant)
                   ? variant
                   : std::nullopt);
}

bool CoreProviderModelsController::restore(const std::optional<CoreProviderSettings>& saved) {
    if (!saved || (!saved->model && !saved->effort && !saved->providerID && !saved->variant &&
                   !saved->permission)) {
        select(std::nullopt);
        // select() leaves the error alone, so it is cleared here.
        setError(std::nullopt);
        return true;
    }
    const CoreProviderModel* entry = nullptr;
    if (saved->model) {
        for (const auto& model : state_.choices) {
            // Both must be equal, so the same model name under another provider is no match.
            if (model.model == *saved->model && model.providerID == saved->providerID) {
                entry = &model;
                break;
            }
        }
    }
    // Settings without a model leave entry null and fail, even if they hold just an effort. An
    // absent effort or variant passes and is restored as absent; the default effort is not filled
    // in as select() does.
    const bool fits =
        entry && (!saved->effort || offers(entry->efforts, *saved->effort)) &&
        (!saved->variant || (entry->variants && offers(*entry->variants, *saved->variant)));
    if (!fits) {
        setError(platform::localized(kNotInCatalogText));
        return false;
    }
    setSelected(*entry);
    setEffort(saved->effort);
    setVariant(saved->variant);
    setError(std::nullopt);
    return true;
}

std::optional<CoreProviderSettings> CoreProviderModelsController::settings() const {
    if (!state_.selected)
        return std::nullopt;
    CoreProviderSettings out;
    out.model = state_.selected->model;
    out.providerID = state_.selected->providerID;
    out.effort = state_.effort;
    out.variant = state_.variant;
    return out;
}

Awaitable<void>
CoreProviderModelsController::load(std::string provider, std::string path,
                                   std::optional<CoreProviderSettings> saved,
                                   std::optional<CoreAccountLaunchSelection> selection) {
    reset();
    // Read after reset() has raised it, so the number belongs to this load.
    const std::uint64_t token = generation_;
    setBusy(true);
    std::vector<CoreProviderModel> models;
    try {
        models =
            co_await reader_->models(std::move(provider), std::move(path), std::move(selection));
        // Inside the try, so a cancellation seen here ends like a failed read and load() returns
        // normally.
        co_await async::throwIfCancelled();
    } catch (...) {
        // After a newer load or reset(), busy and error are no longer this read's to change.
        if (generation_ == token) {
            setError(CoreErrorWords::words(std::current_exception()));
            setBusy(false);
        }
        co_return;
    }
    if (generation_ != token)
        co_return;
    state_.choices = std::move(models);
    changed();
    restore(saved);
    setBusy(false);
}

} // namespace pelko
