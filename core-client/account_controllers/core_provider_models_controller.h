#pragma once

// The model, effort and variant a session will start with, chosen from a catalog the host just
// sent. Saved settings are restored only when the catalog offers them exactly; nothing similar is
// ever chosen in their place. Confined to the main executor; the read runs on the reader's own
// actor, and a generation counter drops the outcome of a read that a newer one superseded.
//
//   CoreProviderModelsController models(host);            // host: a CoreProviderModelsReading
//   auto seen = models.observe([](const auto& state) { render(state); });
//   co_spawn(main, models.load("claude", "/home/me/app", saved, std::nullopt), detached);

#include "core-client/accounts/provider_settings.h"
#include "core-client/host_facade/core_host_readers.h"
#include "core/async/observable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class CoreProviderModelsController {
  public:
    static constexpr const char* kNotInCatalog =
        "The saved model settings are not in this catalog. Review them before starting.";

    struct State {
        std::vector<CoreProviderModel> choices;
        std::optional<CoreProviderModel> selected;
        std::optional<std::string> effort;
        std::optional<std::string> variant;
        bool busy = false;
        std::optional<std::string> error;
    };

    explicit CoreProviderModelsController(std::shared_ptr<CoreProviderModelsReading> reader)
        : reader_(std::move(reader)) {}

    // Empties everything, reads the catalog and restores `saved` against it.
    async::Awaitable<void> load(std::string provider, std::string path,
                                std::optional<CoreProviderSettings> saved,
                                std::optional<CoreAccountLaunchSelection> selection);
    // Empties everything and makes the read in flight stale.
    void reset();
    // The first choice with this id, its default effort and no variant; nothing for no id or an
    // id the catalog lacks.
    void select(const std::optional<std::string>& id);
    // Kept only when the selected model offers exactly this value.
    void chooseEffort(const std::optional<std::string>& effort);
    void chooseVariant(const std::optional<std::string>& variant);
    // False, with the words of kNotInCatalog and the choice left as it was, when the catalog
    // does not offer the saved model, effort and variant exactly.
    bool restore(const std::optional<CoreProviderSettings>& saved);
    // None while nothing is selected; never a permission.
    std::optional<CoreProviderSettings> settings() const;

    const State& state() const { return state_; }
    std::uint64_t generation() const { return generation_; }
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }

  private:
    void setSelected(std::optional<CoreProviderModel> model);
    void setEffort(std::optional<std::string> effort);
    void setVariant(std::optional<std::string> variant);
    void setBusy(bool busy);
    void setError(std::optional<std::string> error);
    void changed() { observers_.notify(state_); }

    std::shared_ptr<CoreProviderModelsReading> reader_;
    std::uint64_t generation_ = 0;
    State state_;
    async::ObserverList<State> observers_;
};

} // namespace pelko
