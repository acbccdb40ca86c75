#include "app/replacement_views/host_replacement_setup.h"

#include "app/design_system/pelko_design_system.h"
#include "app/replacement_views/replacement_views_texts.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <QMetaObject>
#include <QVBoxLayout>
#include <exception>

namespace pelko::app {

namespace texts = replacement_views_texts;

std::variant<HostReplacementSetupPlan, std::string>
HostReplacementSetupPlan::of(const HostReplacementRecord& record) {
    try {
        HostServiceConfiguration configuration = record.configuration();
        std::filesystem::path daemon = configuration.executableURL();
        // Installing or maintaining from this setup must aim the replacement's daemon at its own
        // data: the default state folder is the original host's.
        return HostReplacementSetupPlan{std::move(configuration), std::move(daemon),
                                        record.replacementState};
    } catch (...) {
        return HostSetupWords::read(std::current_exception());
    }
}

HostReplacementSetup::HostReplacementSetup(const NodeRenderer& renderer,
                                           HostReplacementRecord record, RootView rootView,
                                           std::function<void()> done, QWidget* parent)
    : QWidget(parent), renderer_(renderer), record_(std::move(record)),
      rootView_(std::move(rootView)), done_(std::move(done)) {
    setObjectName(QStringLiteral("replacementSetup"));
    auto* layout = new QVBoxLayout(this);
    QWidget* title = renderer_.render(
        styled(text("replacementSetup.title", NodeRole::Heading, texts::kSetupTitle),
               PelkoType::rowTitle));
    title->setContentsMargins(16, 16, 16, 0);
    layout->addWidget(title);
    auto* holder = new QWidget;
    holder->setMinimumSize(560, 420);
    contentLayout_ = new QVBoxLayout(holder);
    layout->addWidget(holder, 1);
    Node doneButton = capsuleButton("replacementSetup.done", texts::kDone, [this] {
        if (done_)
            done_();
    });
    QWidget* buttons = renderer_.render(group(
        "replacementSetup.buttons", NodeRole::Row,
        {literal("replacementSetup.buttons.spacer", NodeRole::Spacer, ""), std::move(doneButton)}));
    buttons->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(buttons);
    show(waiting("replacementSetup.opening", texts::kOpening));
    // Built on the next turn, so the owner sees the sheet open before the controllers exist; the
    // call is dropped with the sheet.
    QMetaObject::invokeMethod(
        this, [this] { build(); }, Qt::QueuedConnection);
}

void HostReplacementSetup::show(Node content) {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = renderer_.render(content);
    contentLayout_->addWidget(content_, 1, Qt::AlignCenter);
}

void HostReplacementSetup::build() {
    auto plan = HostReplacementSetupPlan::of(record_);
    if (auto* failure = std::get_if<std::string>(&plan)) {
        error_ = *failure;
        show(literal("replacementSetup.error", NodeRole::Text, *failure));
        return;
    }
    QWidget* root = nullptr;
    try {
        root = rootView_ ? rootView_(std::get<HostReplacementSetupPlan>(plan)) : nullptr;
    } catch (...) {
        // The replacement's own setup could not be built: worded like a broken configuration.
        error_ = HostSetupWords::read(std::current_exception());
        show(literal("replacementSetup.error", NodeRole::Text, *error_));
        return;
    }
    if (root == nullptr)
        return;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    root_ = root;
    content_ = root;
    contentLayout_->addWidget(root, 1);
}

} // namespace pelko::app
