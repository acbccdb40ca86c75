#pragma once

// The sheet that opens a ready replacement's own setup: "Replacement Host", then the
// replacement's root view (its onboarding or dashboard, bound to its own service), and Done.
// The sheet first shows "Opening the replacement…" and builds on its next turn of the event
// loop; a record whose configuration breaks the service rules shows the worded failure and only
// Done, and nothing is built.
//
// What the replacement's setup is built from is `HostReplacementSetupPlan`: the replacement's
// configuration, its own installed daemon, and its own state folder (`replacementState`, never
// the default one, which is the original's). Whoever composes the application turns a plan
// into the root view (a second set of controllers, without an update controller):
//
//   auto* sheet = new HostReplacementSetup(renderer, record,
//                                          [&](const HostReplacementSetupPlan& plan) {
//                                              return composeRootView(plan);
//                                          },
//                                          [&] { closeSheet(); });

#include "app/foundation/node_renderer.h"
#include "host-installation/replacement_records/host_replacement_records.h"

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace pelko::app {

struct HostReplacementSetupPlan {
    HostServiceConfiguration configuration;
    // The replacement's installed daemon, not the application's payload.
    std::filesystem::path daemon;
    // The state folder the replacement was created with.
    std::filesystem::path stateDirectory;
    // A replacement's setup never updates: it has no update controller.
    static constexpr bool hasUpdater = false;

    // The plan, or the worded failure of building the configuration.
    static std::variant<HostReplacementSetupPlan, std::string>
    of(const HostReplacementRecord& record);
};

class HostReplacementSetup : public QWidget {
  public:
    // Builds the root widget of a plan; the sheet owns what it returns.
    using RootView = std::function<QWidget*(const HostReplacementSetupPlan& plan)>;

    HostReplacementSetup(const NodeRenderer& renderer, HostReplacementRecord record,
                         RootView rootView, std::function<void()> done, QWidget* parent = nullptr);

    const std::optional<std::string>& error() const { return error_; }
    // The root view once built.
    QWidget* root() const { return root_; }

  private:
    void build();
    void showContent();
    // Shows `content` in place of what was there, in a holder at least `least` large; a
    // sentence (no alignment) takes the holder's width, so it wraps to its lines' height.
    void show(Node content, QSize least = QSize(0, 0), Qt::Alignment alignment = {});
    void refit();

    const NodeRenderer& renderer_;
    HostReplacementRecord record_;
    RootView rootView_;
    std::function<void()> done_;
    QWidget* holder_;
    class QVBoxLayout* contentLayout_;
    QPointer<QWidget> content_;
    QPointer<QWidget> root_;
    std::optional<std::string> error_;
};

} // namespace pelko::app
