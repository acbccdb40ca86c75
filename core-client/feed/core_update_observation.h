#pragma once

// One measured conversation update: from the moment its events arrive until the new state is
// published to the views, reported to the timing collector of the task that received them.
//
//   auto observation = CoreUpdateObservation::current(*context, context->parentCorrelation);
//   // none unless the task has a timing collector bound

#include "core/async/task_context.h"
#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"

#include <memory>
#include <optional>

namespace pelko {

class CoreTimingCollector;

struct CoreUpdateObservation {
    Uuid id;
    std::optional<Uuid> parent;
    std::shared_ptr<CoreTimingCollector> collector;
    CoreRuntimeTiming::Instant received;
    // Set once the update is published; the only member that changes after the start.
    CoreRuntimeTiming::Instant published;

    // A fresh observation with `received` read now, when `context` has a collector bound;
    // none otherwise. Never throws.
    static std::optional<CoreUpdateObservation> current(const async::TaskContext& context,
                                                        std::optional<Uuid> parent);
};

} // namespace pelko
