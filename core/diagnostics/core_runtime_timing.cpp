/*
 * Maps the timing enums to names, stages and operations through constant tables, checks raw
 * integers before they become enums, and reads the monotonic clock as nanoseconds. The tables are
 * indexed by enum value, so their order has to follow the declarations in the header. Raw integers
 * should pass through the FromRaw functions first, because the lookups themselves do no range
 * check. Nothing here keeps mutable state, so the functions can be called in any order.
 */
#include "core/diagnostics/core_runtime_timing.h"

#include "core/async/task.h"

#include <limits>
#include <time.h>

namespace pelko::runtime_timing {
namespace {

// Position is the raw value of Operation. A missing entry would still compile and leave an empty
// name at the end, with every name after the gap shifted by one.
constexpr std::array<std::string_view, kOperationCount> kOperationNames{
    "command",     "status",      "preflight",      "feed",
    "reservation", "receiptSave", "replicaPersist", "other"};

// Follows Stage in the same way: entry 0 is privacyAdmission, entry 29 sqlCommit and entry 63
// sqlClearBindings.
constexpr std::array<std::string_view, kStageCount> kStageNames{
    "privacyAdmission",  "privacyBody",
    "privacyResume",     "reserveAdmission",
    "reserveBody",       "reserveResume",
    "receiptAdmission",  "receiptBody",
    "receiptResume",     "statusAdmission",
    "statusBody",        "statusResume",
    "messageAdmission",  "messageBody",
    "messageResume",     "socketAdmission",
    "socketBody",        "socketResume",
    "socketWrite",       "socketRead",
    "persistAdmission",  "persistBody",
    "persistResume",     "eventsAdmission",
    "eventsBody",        "eventsResume",
    "cursorAdmission",   "cursorBody",
    "cursorResume",      "sqlCommit",
    "directoryBarrier",  "uncertaintyCertification",
    "preflight",         "receiveSave",
    "feedSaved",         "feedApply",
    "projectionApply",   "projectionSnapshot",
    "storeAdmission",    "storePersistOverlap",
    "storeReadOverlap",  "storeUnattributedAdmission",
    "connectionSetup",   "encryptionHandshake",
    "bootstrap",         "frameEncode",
    "frameSeal",         "frameOpen",
    "carrierQueue",      "carrierSubmit",
    "sqlPrepare",        "sqlStep",
    "sqlFinalize",       "replicaDecode",
    "replicaPrepare",    "replicaCommit",
    "fleetAdmission",    "fleetPage",
    "feedCoalesce",      "receiveToPublication",
    "publicationToView", "receiveToView",
    "sqlReset",          "sqlClearBindings",
};

constexpr std::array<std::string_view, kOutcomeCount> kOutcomeNames{"success", "failure",
                                                                    "cancelled"};

struct BoundaryRow {
    Boundary boundary;
    std::string_view name;
    StageTriple stages;
    std::optional<Operation> operation; // none: the submitter's operation is kept
};

// Rows are found by position, so they have to stay in the declaration order of Boundary. A row
// with std::nullopt lets the work run under whatever operation the submitter had.
constexpr std::array<BoundaryRow, kBoundaryCount> kBoundaries{{
    {Boundary::privacy,
     "privacy",
     {Stage::privacyAdmission, Stage::privacyBody, Stage::privacyResume},
     std::nullopt},
    {Boundary::reserve,
     "reserve",
     {Stage::reserveAdmission, Stage::reserveBody, Stage::reserveResume},
     Operation::reservation},
    {Boundary::receipt,
     "receipt",
     {Stage::receiptAdmission, Stage::receiptBody, Stage::receiptResume},
     Operation::receiptSave},
    {Boundary::status,
     "status",
     {Stage::statusAdmission, Stage::statusBody, Stage::statusResume},
     std::nullopt},
    {Boundary::message,
     "message",
     {Stage::messageAdmission, Stage::messageBody, Stage::messageResume},
     std::nullopt},
    {Boundary::socket,
     "socket",
     {Stage::socketAdmission, Stage::socketBody, Stage::socketResume},
     std::nullopt},
    {Boundary::persist,
     "persist",
     {Stage::persistAdmission, Stage::persistBody, Stage::persistResume},
     Operation::replicaPersist},
    {Boundary::events,
     "events",
     {Stage::eventsAdmission, Stage::eventsBody, Stage::eventsResume},
     std::nullopt},
    {Boundary::cursor,
     "cursor",
     {Stage::cursorAdmission, Stage::cursorBody, Stage::cursorResume},
     std::nullopt},
}};

// Requires a declared Boundary; any other value would index past the table.
const BoundaryRow& row(Boundary boundary) {
    return kBoundaries[static_cast<std::size_t>(boundary)];
}

} // namespace

// Both ends are checked while the value is still a signed int, because the cast to the 8-bit enum
// would fold large or negative numbers into valid ones. 7 gives `other`; 8 and -1 give nothing.
std::optional<Operation> operationFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kOperationCount))
        return std::nullopt;
    return static_cast<Operation>(raw);
}

std::optional<Stage> stageFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kStageCount))
        return std::nullopt;
    return static_cast<Stage>(raw);
}

std::optional<Outcome> outcomeFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kOutcomeCount))
        return std::nullopt;
    return static_cast<Outcome>(raw);
}

std::string_view name(Operation operation) {
    return kOperationNames[static_cast<std::size_t>(operation)];
}
std::string_view name(Stage stage) {
    return kStageNames[static_cast<std::size_t>(stage)];
}
std::string_view name(Outcome outcome) {
    return kOutcomeNames[static_cast<std::size_t>(outcome)];
}
std::string_view name(Boundary boundary) {
    return row(boundary).name;
}

// Each step is tested before it is done, since unsigned arithmetic wraps silently. The largest
// whole second count that fits is 18446744073, which leaves room for 709551615 nanoseconds; one
// nanosecond more gives an absent instant.
Instant instantFromReading(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0 || nanoseconds < 0 || nanoseconds > 999'999'999)
        return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    auto s = static_cast<std::uint64_t>(seconds);
    if (s > kMax / 1'000'000'000u)
        return std::nullopt;
    std::uint64_t product = s * 1'000'000'000u;
    auto ns = static_cast<std::uint64_t>(nanoseconds);
    // Written as a subtraction because `product + ns` could already have wrapped by the time it
    // was compared.
    if (product > kMax - ns)
        return std::nullopt;
    return product + ns;
}

// The monotonic clock does not jump when the wall time is set, so two readings can be subtracted.
// Its values mean nothing as a date.
Instant now() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return std::nullopt;
    return instantFromReading(ts.tv_sec, ts.tv_nsec);
}

StageTriple stages(Boundary boundary) {
    return row(boundary).stages;
}

// For example, work submitted under `command` becomes `reservation` at the reserve boundary but
// stays `command` at the privacy boundary.
Operation boundaryOperation(Boundary boundary, Operation current) {
    return row(boundary).operation.value_or(current);
}

// A boundary not listed here counts as outside the store, so a new store boundary has to be added
// by hand.
bool isStoreBoundary(Boundary boundary) {
    return boundary == Boundary::persist || boundary == Boundary::events ||
           boundary == Boundary::cursor;
}

// Covers the paths that ended in an exception; `success` is not returned here and is for the
// caller to choose.
Outcome outcome(const std::exception_ptr& error) {
    return async::isCancellation(error) ? Outcome::cancelled : Outcome::failure;
}

} // namespace pelko::runtime_timing
