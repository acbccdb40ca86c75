#include "core-client/sessions/core_request_trace.h"

#include "core/redaction/redaction.h"

namespace pelko {

CoreRequestTrace& CoreRequestTrace::shared() {
    static CoreRequestTrace trace;
    return trace;
}

void CoreRequestTrace::setEnabled(bool enabled) {
    std::lock_guard guard(mutex_);
    enabled_ = enabled;
}

bool CoreRequestTrace::enabled() const {
    std::lock_guard guard(mutex_);
    return enabled_;
}

void CoreRequestTrace::record(std::string_view operation, const Uuid& correlation, bool mutation) {
    std::lock_guard guard(mutex_);
    if (!enabled_)
        return;
    if (entries_.size() == kCapacity) {
        entries_.pop_front();
        ++dropped_;
    }
    entries_.push_back(Entry{std::string(operation), correlation, mutation, {}, {}});
}

void CoreRequestTrace::recordFailure(const Uuid& correlation, std::string_view code,
                                     ByteView body) {
    std::lock_guard guard(mutex_);
    if (!enabled_)
        return;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->correlation != correlation)
            continue;
        entry->error = std::string(code);
        // Redact the whole body, then cut: a cut first could split a secret and let its
        // first half through unrecognised. A body the redaction cannot hold leaves no detail.
        auto redacted = coreRedactedForTrace(toString(body));
        if (redacted) {
            if (redacted->size() > kDetailLimit)
                redacted->resize(kDetailLimit);
            entry->detail = std::move(*redacted);
        } else {
            entry->detail.reset();
        }
        return;
    }
}

std::vector<CoreRequestTrace::Entry> CoreRequestTrace::entries() const {
    std::lock_guard guard(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::uint64_t CoreRequestTrace::dropped() const {
    std::lock_guard guard(mutex_);
    return dropped_;
}

void CoreRequestTrace::clear() {
    std::lock_guard guard(mutex_);
    entries_.clear();
    dropped_ = 0;
}

} // namespace pelko
