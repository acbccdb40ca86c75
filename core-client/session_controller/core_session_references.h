#pragma once

// A session controller's references to a previewed project file in the draft. Confined to the
// controller's main executor, like the controller; none of it throws at the views.
//
//   if (CoreSessionReferences::canReferenceProjectFile(*controller))
//       co_await CoreSessionReferences::appendProjectReference(*controller, preview);

#include "core-client/session_controller/core_session_controller.h"
#include "core-client/session_features/feature_records.h"
#include "core/async/task.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

struct CoreSessionReferences {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;
    using Snapshot = CoreSessionController::Snapshot;

    // Whether a reference may go into the draft now: presented, controlled, online, with a draft
    // within the byte limit that is not held for review.
    static bool canReferenceProjectFile(const Controller& c);
    // Reads the previewed file once more and puts a reference to it at the end of the draft, or
    // into `text` at `cursor` (UTF-16 code units; negative is the start). The draft is replaced,
    // and saved, only while a reference may still be taken and the draft's text is what it was
    // when the reference was asked for: true, or the cursor just after the reference. A preview
    // of another session sends nothing. Never throw: failures become the error line.
    static async::Awaitable<bool> appendProjectReference(Controller& c, CoreProjectPreview preview);
    static async::Awaitable<std::optional<std::int64_t>>
    insertProjectReference(Controller& c, CoreProjectPreview preview, std::string text,
                           std::int64_t cursor);

  private:
    // The composed text replaces the draft when it still may; false when it did not.
    static async::Awaitable<bool> replaceWithReference(Controller& c, const Snapshot& kept,
                                                       std::string composed);
};

} // namespace pelko
