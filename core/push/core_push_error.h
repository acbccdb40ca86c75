#pragma once

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko {

// Why a remote notification cannot be used. Worded for people by `errorDescription`; it offers
// no reason or suggestion of its own.
class CorePushError final : public Error {
  public:
    enum class Case { invalid, expired, untrusted, unavailable };

    explicit CorePushError(Case errorCase) : case_(errorCase) {}

    Case errorCase() const { return case_; }
    std::string errorDescription() const;

    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CorePushError"; }
    int code() const override { return static_cast<int>(case_); }

    friend bool operator==(const CorePushError& a, const CorePushError& b) {
        return a.case_ == b.case_;
    }

  private:
    Case case_;
};

} // namespace pelko

template <> struct std::hash<pelko::CorePushError> {
    std::size_t operator()(const pelko::CorePushError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
