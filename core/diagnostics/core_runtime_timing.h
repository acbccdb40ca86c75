#pragma once

// The vocabulary of runtime timing, the monotonic instant, and the task-bound operation.
//
//   using namespace pelko;
//   auto t = runtime_timing::now();                        // optional nanoseconds
//   auto [admission, body, resume] =
//   runtime_timing::stages(runtime_timing::Boundary::reserve); co_await
//   runtime_timing::withOperation(runtime_timing::Operation::preflight, work());
//
// Measurement is dormant unless the current task carries a CoreTimingCollector (see
// core/async/task_context.h for how task values travel).

#include "core/async/task_context.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace pelko::runtime_timing {

enum class Operation : std::uint8_t {
    command = 0,
    status,
    preflight,
    feed,
    reservation,
    receiptSave,
    replicaPersist,
    other,
};
inline constexpr std::size_t kOperationCount = 8;

enum class Stage : std::uint8_t {
    privacyAdmission = 0,
    privacyBody,
    privacyResume,
    reserveAdmission,
    reserveBody,
    reserveResume,
    receiptAdmission,
    receiptBody,
    receiptResume,
    statusAdmission,
    statusBody,
    statusResume,
    messageAdmission,
    messageBody,
    messageResume,
    socketAdmission,
    socketBody,
    socketResume,
    socketWrite,
    socketRead,
    persistAdmission,
    persistBody,
    persistResume,
    eventsAdmission,
    eventsBody,
    eventsResume,
    cursorAdmission,
    cursorBody,
    cursorResume,
    sqlCommit,
    directoryBarrier,
    uncertaintyCertification,
    preflight,
    receiveSave,
    feedSaved,
    feedApply,
    projectionApply,
    projectionSnapshot,
    storeAdmission,
    storePersistOverlap,
    storeReadOverlap,
    storeUnattributedAdmission,
    connectionSetup,
    encryptionHandshake,
    bootstrap,
    frameEncode,
    frameSeal,
    frameOpen,
    carrierQueue,
    carrierSubmit,
    sqlPrepare,
    sqlStep,
    sqlFinalize,
    replicaDecode,
    replicaPrepare,
    replicaCommit,
    fleetAdmission,
    fleetPage,
    feedCoalesce,
    receiveToPublication,
    publicationToView,
    receiveToView,
    sqlReset,
    sqlClearBindings,
};
inline constexpr std::size_t kStageCount = 64;

enum class Outcome : std::uint8_t { success = 0, failure, cancelled };
inline constexpr std::size_t kOutcomeCount = 3;

// No raw value; declaration order.
enum class Boundary { privacy, reserve, receipt, status, message, socket, persist, events, cursor };
inline constexpr std::size_t kBoundaryCount = 9;

static_assert(static_cast<int>(Operation::other) == 7, "task contexts default to raw value 7");
static_assert(static_cast<int>(Stage::sqlClearBindings) == 63);

std::optional<Operation> operationFromRaw(int raw);
std::optional<Stage> stageFromRaw(int raw);
std::optional<Outcome> outcomeFromRaw(int raw);
constexpr int rawValue(Operation o) {
    return static_cast<int>(o);
}
constexpr int rawValue(Stage s) {
    return static_cast<int>(s);
}
constexpr int rawValue(Outcome u) {
    return static_cast<int>(u);
}

std::string_view name(Operation operation);
std::string_view name(Stage stage);
std::string_view name(Outcome outcome);
std::string_view name(Boundary boundary);

// Monotonic nanoseconds; absent when the clock cannot be read or does not fit.
using Instant = std::optional<std::uint64_t>;

// The current instant of CLOCK_MONOTONIC.
Instant now();
// seconds × 1e9 + nanoseconds, absent for negative seconds, nanoseconds beyond 999,999,999 or
// overflow. `now()` is this applied to clock_gettime's reading.
Instant instantFromReading(std::int64_t seconds, std::int64_t nanoseconds);

struct StageTriple {
    Stage admission;
    Stage body;
    Stage resume;
};
StageTriple stages(Boundary boundary);

// The operation a submitted body runs under: the boundary's own, or `current` when unchanged.
Operation boundaryOperation(Boundary boundary, Operation current);

bool isStoreBoundary(Boundary boundary);

// `cancelled` for task cancellation (pelko::Cancelled, or an Asio wait aborted by it), otherwise
// `failure`.
Outcome outcome(const std::exception_ptr& error);

// Runs `body` with the task's operation bound to `operation` when a collector is current;
// otherwise runs it as it is.
template <class T>
async::Awaitable<T> withOperation(Operation operation, async::Awaitable<T> body) {
    async::TaskContextPtr context = co_await async::currentContext();
    if (!context->collector)
        co_return co_await std::move(body);
    auto bound = context->with([operation](async::TaskContext& c) { c.operation = operation; });
    co_return co_await async::withContext(std::move(bound), std::move(body));
}

} // namespace pelko::runtime_timing
