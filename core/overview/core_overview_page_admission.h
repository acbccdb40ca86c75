#pragma once

// How a page of a host's overview (its sessions or its attention items) relates to the scan
// saved for that host and kind, so that the overview storage and the fleet gathering take pages
// in by one rule:
//
//   auto verdict = CoreOverviewPageAdmission::admit(scan.revision, scan.nextAfter,
//                                                  page.revision, page.after, page.nextAfter);
//   switch (verdict) {
//   case CoreOverviewPageAdmission::begin: ...       // a new scan id
//   case CoreOverviewPageAdmission::append:          // go on under the saved scan's id
//   case CoreOverviewPageAdmission::revalidate: ...
//   case CoreOverviewPageAdmission::reject: ...      // refuse with the caller's storage error
//   }

#include <cstdint>
#include <optional>

namespace pelko {

class CoreOverviewPageAdmission {
  public:
    enum Value : std::uint32_t { reject = 0, begin = 1, append = 2, revalidate = 3 };

    constexpr CoreOverviewPageAdmission(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The saved scan's revision and next position (both absent without a saved scan), and the
    // page's revision, start and next position (absent on a last page). Throws NoiseError
    // (outOfOrder) for a verdict the native rule never gives.
    static CoreOverviewPageAdmission admit(std::optional<std::uint64_t> storedRevision,
                                           std::optional<std::uint64_t> storedNextAfter,
                                           std::uint64_t revision, std::uint64_t after,
                                           std::optional<std::uint64_t> nextAfter);

    // The case of a native verdict; NoiseError (outOfOrder) above 3.
    static CoreOverviewPageAdmission fromRaw(std::uint32_t raw);

  private:
    Value value_;
};

} // namespace pelko
