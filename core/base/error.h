#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The base of every area's error. An area's error is one type: an enum class of its cases plus
// the fields a case carries. `domain()` and `code()` are what the failure logger prints, so that a
// message that may carry user data never reaches the log.
class Error : public std::exception {
  public:
    virtual std::string description() const = 0;
    virtual std::optional<std::string> reason() const { return std::nullopt; }
    virtual std::optional<std::string> suggestion() const { return std::nullopt; }
    virtual std::string_view domain() const = 0;
    virtual int code() const = 0;

    const char* what() const noexcept override;

  private:
    mutable std::string what_;
};

// A task's cancellation. Never folded into another error.
class Cancelled final : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Common shape for an area error whose cases are an enum class: stores the case and gives the
// domain name and numeric code.
template <class Case> class CaseError : public Error {
  public:
    explicit CaseError(Case c) : case_(c) {}
    Case errorCase() const { return case_; }
    int code() const override { return static_cast<int>(case_); }
    bool operator==(Case c) const { return case_ == c; }

  private:
    Case case_;
};

} // namespace pelko
