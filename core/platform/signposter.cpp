/*
 * Records named, timed intervals to one process-wide recorder. beginInterval hands out an id and a
 * start time while a recorder is installed, and endInterval sends the finished record to whichever
 * recorder is installed at that moment. The recorder pointer is guarded by recorderMutex; gEnabled
 * mirrors whether it is set, so the check on the common path needs no lock. Both are changed
 * together under that mutex.
 */
#include "core/platform/signposter.h"

#include <time.h>

namespace pelko::platform {
namespace {

std::atomic<bool> gEnabled{false};
// Starts at 1 because id 0 marks an interval that is not recorded.
std::atomic<std::uint64_t> gNextId{1};

std::mutex& recorderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SignpostRecorder>& installedRecorder() {
    static std::shared_ptr<SignpostRecorder> recorder;
    return recorder;
}

std::uint64_t monotonicNanoseconds() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0 || ts.tv_sec < 0)
        return 0;
    // 2 s and 5 ns give 2000000005; negative seconds are turned away above because the unsigned
    // cast would make them huge.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::shared_ptr<SignpostRecorder> currentRecorder() {
    std::lock_guard lock(recorderMutex());
    return installedRecorder();
}

} // namespace

void MemorySignpostRecorder::record(const SignpostRecord& interval) {
    std::lock_guard lock(mutex_);
    records_.push_back(interval);
}

std::vector<SignpostRecord> MemorySignpostRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void installSignpostRecorder(std::shared_ptr<SignpostRecorder> recorder) {
    std::lock_guard lock(recorderMutex());
    // The null test has to come before the move, which leaves recorder empty.
    gEnabled.store(recorder != nullptr, std::memory_order_release);
    installedRecorder() = std::move(recorder);
}

ScopedSignpostRecorder::ScopedSignpostRecorder(std::shared_ptr<SignpostRecorder> recorder) {
    std::lock_guard lock(recorderMutex());
    previous_ = std::exchange(installedRecorder(), std::move(recorder));
    gEnabled.store(installedRecorder() != nullptr, std::memory_order_release);
}

ScopedSignpostRecorder::~ScopedSignpostRecorder() {
    std::lock_guard lock(recorderMutex());
    installedRecorder() = std::move(previous_);
    gEnabled.store(installedRecorder() != nullptr, std::memory_order_release);
}

bool Signposter::isEnabled() const {
    return gEnabled.load(std::memory_order_acquire);
}

SignpostInterval Signposter::beginInterval(std::string_view name, std::string message) const {
    if (!isEnabled())
        return {name, 0, 0, {}, nullptr};
    return {name, gNextId.fetch_add(1, std::memory_order_relaxed), monotonicNanoseconds(),
            std::move(message), std::make_shared<std::atomic<bool>>(false)};
}

void Signposter::endInterval(const SignpostInterval& interval, std::string message) const {
    if (interval.id == 0 || !isEnabled())
        return;
    // The copied pointer keeps the recorder alive, and record() runs with recorderMutex released.
    auto recorder = currentRecorder();
    if (!recorder)
        return;
    // exchange marks the end and tells whether one came before in a single step, so of two threads
    // ending copies of an interval only one is the first.
    const bool endedBefore = interval.ended && interval.ended->exchange(true);
    recorder->record({subsystem_, category_, std::string(interval.name), interval.id,
                      interval.beginNanoseconds, monotonicNanoseconds(),
                      endedBefore ? "[Error] Interval already ended" : "", interval.beginMessage,
                      std::move(message)});
}

} // namespace pelko::platform
