#pragma once

// The storage engine's error. Cases carry no payload and compare by case; `detail()` keeps the
// SQLite result code or errno behind a failure for diagnostics only (never shown to people).

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko::storage {

enum class CoreDatabaseErrorCase {
    storage = 0,          // SQLite, a file operation or a stored value's shape failed
    incompatible = 1,     // the file belongs to something else or to a newer version
    invalidValue = 2,     // an argument refused before the file is touched
    identityMismatch = 3, // the host is not the one this device paired with
    draftConflict = 4,    // the draft changed elsewhere
};

class CoreDatabaseError final : public CaseError<CoreDatabaseErrorCase> {
  public:
    explicit CoreDatabaseError(CoreDatabaseErrorCase c, int detail = 0)
        : CaseError(c), detail_(detail) {}
    std::string description() const override;
    std::string_view domain() const override { return "CoreDatabaseError"; }
    std::string_view descriptionKey() const;
    int detail() const { return detail_; }

  private:
    int detail_;
};

} // namespace pelko::storage
