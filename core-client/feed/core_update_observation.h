#pragma once

// One measured conversation update: from the moment its events arrive until the new state is
// published to the views, reported to the timing collector of the task that received them.
//
//   auto observation = CoreUpdateObservation::current(*context, context->parentCorrelation);
//   // none unless the task has a timing collector bound
//   auto update = co_await observation->observe(state->apply(events));   // timed as its own
//   observation->publish();                                             // receive to publication
//   observation->displayed();                                           // publication and
//                                                                       // receive to view
//
// A missing clock reading, or a start after the end, is an unavailable measurement, never an
// error.

#include "core/async/task_context.h"
#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"

#include <memory>
#include <optional>
#include <utility>

namespace pelko {

class CoreTimingCollector;

struct CoreUpdateObservation {
    Uuid id;
    std::optional<Uuid> parent;
    std::shared_ptr<CoreTimingCollector> collector;
    runtime_timing::Instant received;
    // Set once the update is published; the only member that changes after the start.
    runtime_timing::Instant published;

    // A fresh observation with `received` read now from the collector's clock, the one its
    // later stamps read, when `context` has a collector bound; none otherwise. Never throws.
    static std::optional<CoreUpdateObservation> current(const async::TaskContext& context,
                                                        std::optional<Uuid> parent);

    // Runs `body` on the caller's executor with the collector, this observation's id as the
    // correlation and `parent` as the parent correlation bound for exactly its duration; its
    // result and error pass through.
    template <class T> async::Awaitable<T> observe(async::Awaitable<T> body) const {
        auto outer = co_await async::currentContext();
        auto bound = outer->with([&](async::TaskContext& c) {
            c.collector = collector;
            c.correlation = id;
            c.parentCorrelation = parent;
        });
        co_return co_await async::withContext(std::move(bound), std::move(body));
    }

    // Stamps `published` now and records receive-to-publication and one publication.
    void publish();
    // Records publication-to-view and receive-to-view; the observation is unchanged.
    void displayed() const;
};

} // namespace pelko
