#pragma once

// The dashboard's replacement box on Qt, bound to the replacement controller: the box redrawn on
// every change of the controller, the review sheet shown exactly while the controller holds a
// confirmation, and the ready replacement's setup sheet while the box's `opened` holds it.
// Buttons that only choose (review, paging) act at once; the rest start a task on the main
// executor. Showing the box refreshes the controller once per appearance. Each sheet is named by
// its title; the review opens with the keyboard on Cancel, and what confirming it came to comes
// into view in the box with the keyboard on its first control.
//
//   HostReplacementView view(renderer, {.controller = replacements, .main = main,
//                                       .pasteboard = pasteboard, .computerName = name,
//                                       .rootView = composeReplacementRoot});
//
// The computer's name and the replacement's root view come from whoever composes the window.
// Confined to the main executor. When the view goes its read is cancelled, while what a button
// started runs to its end if `owner` holds the controller; a failure the controller did not word
// is logged.

#include "app/foundation/app_tasks.h"
#include "app/foundation/node_renderer.h"
#include "app/replacement_views/host_replacement_box_nodes.h"
#include "app/replacement_views/host_replacement_setup.h"
#include "core/async/main_executor.h"
#include "host-installation/setup_controller/host_setup_controller.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

namespace pelko::app {

class HostReplacementView : public QWidget {
  public:
    struct Inputs {
        HostReplacementController& controller;
        async::MainExecutor main;
        Pasteboard& pasteboard;
        // The system's name of this computer; none reads "this Mac".
        std::optional<std::string> computerName;
        HostReplacementDates dates;
        HostReplacementSetup::RootView rootView;
        // The original host's setup, whose inspection says whether it runs; none: not known.
        HostSetupController* setup = nullptr;
        // Holds `controller` for what the buttons started, so that it runs to its end when the
        // box goes; none: it is cancelled with the box.
        std::shared_ptr<const void> owner = nullptr;
    };

    HostReplacementView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent = nullptr);
    ~HostReplacementView() override;

    // The box's tree as drawn now, and the sheets while they are open.
    const Node& node() const { return box_->node(); }
    QDialog* sheet() const { return sheet_; }
    const Node* sheetNode() const;
    QDialog* setupSheet() const { return setup_; }
    const std::optional<HostReplacementRecord>& opened() const { return opened_; }

    void redraw();
    // Why creating a replacement would only be refused now, from the original's inspection.
    std::optional<std::string> createRefusal() const;
    // What showing the box starts; called by showEvent.
    void appear();
    // A button's operation.
    void start(async::Awaitable<void> operation);
    // After the review of `confirmed` was confirmed: what it came to (the replacement's row, or
    // the notice of its failure) comes into view, below the window's edge as it often is, with
    // the keyboard on its first control (Open Replacement…, Try Again).
    void showOutcome(const Uuid& confirmed);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    HostReplacementBoxActions actions();
    void syncSheet();
    void syncSetup();
    Node sheetTree(const HostReplacementRecord& record);

    const NodeRenderer& renderer_;
    Inputs inputs_;
    std::string computer_;
    NodeView* box_;
    QPointer<QDialog> sheet_;
    NodeView* sheetView_ = nullptr;
    std::optional<Uuid> sheetRecord_;
    bool detailsShown_ = false;
    std::optional<HostReplacementRecord> opened_;
    QPointer<QDialog> setup_;
    async::Subscription seen_;
    async::Subscription setupSeen_;
    AppTasks tasks_;
};

} // namespace pelko::app
