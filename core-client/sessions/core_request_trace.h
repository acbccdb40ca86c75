#pragma once

// The process-wide trace of the latest requests sent to hosts, off until something enables it.
// The local host client records each request it sends and completes the entry of a failed
// reply with its code and the reply's "detail" object. That object comes from the host and may
// carry a secret, so its sorted encoding passes the trace redaction before it is kept.
//
//   CoreRequestTrace::shared().enable();
//   CoreRequestTrace::shared().record("session.list", id, false);
//   CoreRequestTrace::shared().complete(id, "Busy", replyBody);
//   std::optional<CoreRequestTrace::Entry> telling = CoreRequestTrace::shared().focus();

#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

class CoreRequestTrace {
  public:
    static constexpr std::size_t kCapacity = 16;
    // A detail whose redacted encoding is longer is not kept.
    static constexpr std::size_t kDetailLimit = 2048;

    struct Entry {
        std::string operation;
        // The request id's 16 bytes as 32 lower-case hexadecimal digits.
        std::string correlation;
        bool mutation = false;
        std::optional<std::string> error;
        std::optional<std::string> detail;

        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Snapshot {
        std::vector<Entry> entries; // oldest first
        std::int64_t dropped = 0;
    };

    static CoreRequestTrace& shared();
    // The 32 lower-case digits an entry names a request by.
    static std::string correlationText(const Uuid& id);
    // The redacted, sorted encoding of a reply body's "detail" object; none for a body that is
    // no object, a detail of another kind, or an encoding over the bound.
    static std::optional<std::string> detailExcerpt(ByteView body);

    // Once enabled the trace stays on.
    void enable();
    bool enabled() const;
    void record(std::string_view operation, const Uuid& correlation, bool mutation);
    // Sets the code and detail of the newest entry of `correlation`.
    void complete(const Uuid& correlation, std::string_view code, ByteView body);

    Snapshot snapshot() const;
    std::vector<Entry> entries() const { return snapshot().entries; }
    std::int64_t dropped() const { return snapshot().dropped; }
    // The entry that best explains the latest trouble: the newest with an error, else the newest
    // mutation, else the newest; none when empty.
    std::optional<Entry> focus() const;
    // Empties the trace, for tests that share the process-wide one.
    void clear();

  private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::deque<Entry> entries_;
    std::int64_t dropped_ = 0;
};

} // namespace pelko
