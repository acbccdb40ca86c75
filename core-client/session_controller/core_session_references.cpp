// References to a previewed project file in the composer. The file is read once more on the
// session's client and the native reader composes the new draft text from that reply; meanwhile
// the user may go on typing, so the draft is compared again before it is replaced.

#include "core-client/host/host_link.h"
#include "core-client/local_client/local_core_project.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/async/cancellation.h"

#include <utility>

namespace pelko {

using async::Awaitable;
namespace project = local_client::project;

namespace {

// A cancelled task shows nothing; any other failure is the error line, unless released.
void referenceFailed(CoreSessionController& controller, const std::exception_ptr& failure) {
    if (!async::isCancellation(failure))
        controller.report(failure);
}

} // namespace

bool CoreSessionController::canReferenceProjectFile() const {
    const State& s = state_;
    return !s.presentationReleased && s.canControl && s.link == CoreHostLink::online() &&
           s.draft.has_value() && !draftOverLimit() && !heldText();
}

Awaitable<bool> CoreSessionController::replaceWithReference(const Snapshot& kept,
                                                            std::string composed) {
    if (!canReferenceProjectFile() || state_.draft->text != kept.text)
        co_return false;
    edit(std::move(composed));
    std::exception_ptr failure;
    try {
        co_await flush();
    } catch (...) {
        failure = std::current_exception();
    }
    // The replaced draft stays on view when its save failed.
    if (failure) {
        referenceFailed(*this, failure);
        co_return false;
    }
    co_return true;
}

Awaitable<bool> CoreSessionController::appendProjectReference(CoreProjectPreview preview) {
    if (preview.target != session_->target() || !canReferenceProjectFile())
        co_return false;
    auto self = shared_from_this();
    const Snapshot kept = *state_.draft;

    std::optional<std::string> composed;
    std::exception_ptr failure;
    try {
        composed =
            co_await project::appendReference(*session_->client(), std::move(preview), kept.text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        referenceFailed(*this, failure);
        co_return false;
    }
    co_return co_await replaceWithReference(kept, std::move(*composed));
}

Awaitable<std::optional<std::int64_t>>
CoreSessionController::insertProjectReference(CoreProjectPreview preview, std::string text,
                                              std::int64_t cursor) {
    if (preview.target != session_->target() || !canReferenceProjectFile())
        co_return std::nullopt;
    auto self = shared_from_this();
    const Snapshot kept = *state_.draft;

    std::optional<CoreProjectBindings::Inserted> inserted;
    std::exception_ptr failure;
    try {
        inserted = co_await project::insertReference(*session_->client(), std::move(preview),
                                                     std::move(text), cursor);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        referenceFailed(*this, failure);
        co_return std::nullopt;
    }
    const std::int64_t after = inserted->caret;
    const bool replaced = co_await replaceWithReference(kept, std::move(inserted->text));
    if (!replaced)
        co_return std::nullopt;
    co_return after;
}

} // namespace pelko
