#pragma once

// The process-wide trace of the latest requests sent to hosts, off until turned on. A failed
// reply's detail comes from a host body that may carry a secret, so it passes the trace
// redaction before it is kept.
//
//   CoreRequestTrace::shared().setEnabled(true);
//   CoreRequestTrace::shared().record("session.list", id, false);
//   CoreRequestTrace::shared().recordFailure(id, "Busy", replyBody);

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
    // At most this much of a body becomes a failure's detail.
    static constexpr std::size_t kDetailLimit = 512;

    struct Entry {
        std::string operation;
        Uuid correlation;
        bool mutation = false;
        std::optional<std::string> error;
        std::optional<std::string> detail;
    };

    static CoreRequestTrace& shared();

    void setEnabled(bool enabled);
    bool enabled() const;
    void record(std::string_view operation, const Uuid& correlation, bool mutation);
    // Sets the code and a redacted detail of the body on the latest entry of `correlation`.
    void recordFailure(const Uuid& correlation, std::string_view code, ByteView body);

    std::vector<Entry> entries() const;
    std::uint64_t dropped() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::deque<Entry> entries_;
    std::uint64_t dropped_ = 0;
};

} // namespace pelko
