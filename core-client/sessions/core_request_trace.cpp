#include "core-client/sessions/core_request_trace.h"

#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/redaction/redaction.h"

#include <algorithm>

namespace pelko {

CoreRequestTrace& CoreRequestTrace::shared() {
    static CoreRequestTrace trace;
    return trace;
}

std::string CoreRequestTrace::correlationText(const Uuid& id) {
    return coreHexString(id.octets().data(), id.octets().size());
}

std::optional<std::string> CoreRequestTrace::detailExcerpt(ByteView body) {
    try {
        const boost::json::value reply = json::parse(body);
        const auto* object = reply.if_object();
        const auto* detail = object ? object->if_contains("detail") : nullptr;
        if (!detail || !detail->is_object())
            return std::nullopt;
        // Redacted whole, then measured: a cut could split a secret and let half of it through.
        auto redacted = coreRedactedForTrace(json::write(*detail, json::WriteOptions::sorted()));
        if (!redacted || redacted->size() > kDetailLimit)
            return std::nullopt;
        return redacted;
    } catch (...) {
        // A detail that cannot be read or redacted is left out of the trace, never written raw.
        return std::nullopt;
    }
}

void CoreRequestTrace::enable() {
    std::lock_guard guard(mutex_);
    enabled_ = true;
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
    entries_.push_back(
        Entry{std::string(operation), correlationText(correlation), mutation, {}, {}});
}

void CoreRequestTrace::complete(const Uuid& correlation, std::string_view code, ByteView body) {
    {
        std::lock_guard guard(mutex_);
        if (!enabled_)
            return;
    }
    const std::string text = correlationText(correlation);
    // Parsed and redacted outside the lock: the entry is looked up again under it.
    std::optional<std::string> detail = detailExcerpt(body);
    std::lock_guard guard(mutex_);
    auto entry = std::find_if(entries_.rbegin(), entries_.rend(),
                              [&](const Entry& e) { return e.correlation == text; });
    if (entry == entries_.rend())
        return;
    entry->error = std::string(code);
    entry->detail = std::move(detail);
}

CoreRequestTrace::Snapshot CoreRequestTrace::snapshot() const {
    std::lock_guard guard(mutex_);
    return Snapshot{{entries_.begin(), entries_.end()}, dropped_};
}

std::optional<CoreRequestTrace::Entry> CoreRequestTrace::focus() const {
    const std::vector<Entry> copy = entries();
    for (auto telling :
         {+[](const Entry& e) { return e.error.has_value(); },
          +[](const Entry& e) { return e.mutation; }, +[](const Entry&) { return true; }}) {
        auto found = std::find_if(copy.rbegin(), copy.rend(), telling);
        if (found != copy.rend())
            return *found;
    }
    return std::nullopt;
}

void CoreRequestTrace::clear() {
    std::lock_guard guard(mutex_);
    entries_.clear();
    dropped_ = 0;
}

} // namespace pelko
