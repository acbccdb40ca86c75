#include "app/replacement_views/host_replacement_setup.h"

#include "app/design_system/pelko_design_system.h"
#include "app/replacement_views/host_replacement_sheet_frame.h"
#include "app/replacement_views/replacement_views_texts.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <QMetaObject>
#include <QVBoxLayout>
#include <exception>

namespace pelko::app {

namespace texts = replacement_views_texts;

namespace {

// The distance of the sheet's own texts and Done from its edge.
constexpr int kEdge = 24;

} // namespace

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
    // Edge to edge: the root view keeps its own margins, and the title, a sentence and Done keep
    // theirs, all at the same distance from the sheet's edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* title = renderer_.render(
        styled(text("replacementSetup.title", NodeRole::Heading, texts::kSetupTitle),
               PelkoType::rowTitle));
    title->setContentsMargins(kEdge, kEdge, kEdge, 0);
    layout->addWidget(title);
    // The title and Done stay in place; what lies between scrolls where the screen is too small
    // for it (the replacement's onboarding is at least 900 by 600). A least size set on the holder
    // stands for its layout's: kept while the root view shows, it would size the sheet below what
    // the root view needs and cut it on the right and at the bottom. It is set only while something
    // smaller than the root view shows.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("replacementSetup.content"));
    holder_ = holder;
    contentLayout_ = new QVBoxLayout(holder);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    auto* body = new SheetBody(holder);
    body->setObjectName(QStringLiteral("replacementSetup.body"));
    layout->addWidget(body, 1);
    Node doneButton = capsuleButton("replacementSetup.done", texts::kDone, [this] {
        if (done_)
            done_();
    });
    QWidget* buttons = renderer_.render(group(
        "replacementSetup.buttons", NodeRole::Row,
        {literal("replacementSetup.buttons.spacer", NodeRole::Spacer, ""), std::move(doneButton)}));
    buttons->setContentsMargins(kEdge, kEdge, kEdge, kEdge);
    layout->addWidget(buttons);
    // Opening, the sheet already has about the room of what it opens.
    show(waiting("replacementSetup.opening", texts::kOpening), QSize(560, 420), Qt::AlignCenter);
    // Built on the next turn, so the owner sees the sheet open before the controllers exist; the
    // call is dropped with the sheet.
    QMetaObject::invokeMethod(
        this, [this] { build(); }, Qt::QueuedConnection);
}

void HostReplacementSetup::show(Node content, QSize least, Qt::Alignment alignment) {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = renderer_.render(content);
    content_->setContentsMargins(kEdge, kEdge, kEdge, 0);
    holder_->setMinimumSize(least);
    contentLayout_->addWidget(content_, 1, alignment);
    showContent();
    refit();
}

// A widget added to a sheet already on the screen is shown only on a later turn, and until then
// counts for nothing in the sheet's size: it is shown now, so the sheet fits what it shows.
void HostReplacementSetup::showContent() {
    if (content_ && holder_->isVisible())
        content_->show();
}

void HostReplacementSetup::refit() {
    // Inside its sheet, the sheet takes the size of what it now shows.
    QWidget* sheet = window();
    if (sheet != this && sheet->isVisible())
        fitSheet(*sheet);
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
    holder_->setMinimumSize(0, 0);
    contentLayout_->addWidget(root, 1);
    showContent();
    refit();
}

} // namespace pelko::app
