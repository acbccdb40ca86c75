/*
 * Carries an unsaved draft from a closing controller to the next one of the same session. detach()
 * files the old writer under the session's target and starts finish(), which flushes it and drops
 * the entry; restore() takes the entry back first if the session reopens in time. They share
 * recoveries_, where the random id tells finish() whether the entry is still its own.
 */
#include "core-client/session_controller/core_closing_drafts.h"

#include <utility>
#include <vector>

namespace pelko {

using async::Awaitable;

std::optional<async::TaskHandle<void>>
CoreClosingDrafts::detach(CoreSessionController& controller) {
    controller.fencePresentation();
    const auto writer = controller.draftWriter();
    const CoreSessionTarget target = controller.session()->target();
    const auto latest = writer ? writer->latest() : std::nullopt;
    if (!latest)
        return std::nullopt;
    controller.setDraftWriter(CoreDraftWriter::make(main_));
    Recovery recovery{*latest, controller.session()->database(), writer, Uuid::random()};
    // Replaces an older recovery of the same target. The older task keeps its own copy and,
    // finding another id, leaves this entry alone.
    recoveries_.insert_or_assign(target, recovery);
    auto body = [self = shared_from_this(), recovery = std::move(recovery), target]() {
        return self->finish(recovery, target);
    };
    return async::spawnTask(main_, async::emptyContext(), std::move(body));
}

Awaitable<void> CoreClosingDrafts::finish(Recovery recovery, CoreSessionTarget target) {
    co_await recovery.writer->flush();
    // Looked up only after the flush, since the map may have changed during the wait.
    const auto found = recoveries_.find(target);
    if (found != recoveries_.end() && found->second.id == recovery.id)
        recoveries_.erase(found);
}

void CoreClosingDrafts::restore(CoreSessionController& controller) {
    const CoreSessionTarget target = controller.session()->target();
    const auto found = recoveries_.find(target);
    if (found == recoveries_.end())
        return;
    Recovery recovery = std::move(found->second);
    recoveries_.erase(found);
    controller.setDraftWriter(recovery.writer);
    controller.set(&CoreSessionController::State::draft,
                   std::optional<storage::CoreDraftSnapshot>(recovery.draft));
    controller.set(&CoreSessionController::State::restoredClosingDraft, true);
    recovery.writer->save(recovery.draft, target, controller.session()->database());
}

Awaitable<void> CoreClosingDrafts::flushAll() {
    // Works on a copy because finish() erases from the map.
    std::vector<std::pair<CoreSessionTarget, Recovery>> all(recoveries_.begin(), recoveries_.end());
    for (auto& [target, recovery] : all)
        co_await finish(std::move(recovery), target);
}

} // namespace pelko
