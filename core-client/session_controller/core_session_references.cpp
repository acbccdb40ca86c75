// References to a previewed project file in the composer. The file is read once more on the
// session's client and the native reader composes the new draft text from that reply; meanwhile
// the user may go on typing, so the draft is compared again before it is replaced.

#include "core-client/session_controller/core_session_references.h"

#include "core-client/host/host_link.h"
#include "core-client/local_client/local_core_project.h"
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

bool CoreSessionReferences::canReferenceProjectFile(const Controller& c) {
    const State& s = c.state_;
    return !s.presentationReleased && s.canControl && s.link == CoreHostLink::online() &&
           s.draft.has_value() && !c.draftOverLimit() && !c.heldText();
}

Awaitable<bool> CoreSessionReferences::replaceWithReference(Controller& c, const Snapshot& kept,
                                                            std::string composed) {
    if (!canReferenceProjectFile(c) || c.state_.draft->text != kept.text)
        co_return false;
    c.edit(std::move(composed));
    std::exception_ptr failure;
    try {
        co_await c.flush();
    } catch (...) {
        failure = std::current_exception();
    }
    // The replaced draft stays on view when its save failed.
    if (failure) {
        referenceFailed(c, failure);
        co_return false;
    }
    co_return true;
}

Awaitable<bool> CoreSessionReferences::appendProjectReference(Controller& c,
                                                              CoreProjectPreview preview) {
    if (preview.target != c.session_->target() || !canReferenceProjectFile(c))
        co_return false;
    auto self = c.shared_from_this();
    const Snapshot kept = *c.state_.draft;

    std::optional<std::string> composed;
    std::exception_ptr failure;
    try {
        composed =
            co_await project::appendReference(*c.session_->client(), std::move(preview), kept.text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        referenceFailed(c, failure);
        co_return false;
    }
    co_return co_await replaceWithReference(c, kept, std::move(*composed));
}

Awaitable<std::optional<std::int64_t>>
CoreSessionReferences::insertProjectReference(Controller& c, CoreProjectPreview preview,
                                              std::string text, std::int64_t cursor) {
    if (preview.target != c.session_->target() || !canReferenceProjectFile(c))
        co_return std::nullopt;
    auto self = c.shared_from_this();
    const Snapshot kept = *c.state_.draft;

    std::optional<CoreProjectBindings::Inserted> inserted;
    std::exception_ptr failure;
    try {
        inserted = co_await project::insertReference(*c.session_->client(), std::move(preview),
                                                     std::move(text), cursor);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        referenceFailed(c, failure);
        co_return std::nullopt;
    }
    const std::int64_t after = inserted->caret;
    const bool replaced = co_await replaceWithReference(c, kept, std::move(inserted->text));
    if (!replaced)
        co_return std::nullopt;
    co_return after;
}

} // namespace pelko
