#pragma once

#include "core/base/error.h"
#include "core/repository/repo_risk.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The error of the host protocol's client, reused wherever a host refuses or fails a request.
// Refusal cases keep the host's stable code so that callers decide by code; every case is worded
// for people by `errorDescription`.
class LocalCoreError final : public Error {
  public:
    enum class Case {
        host,
        refused,
        confirmationRequired,
        repositoryFilterRefused,
        unavailable,
        peerIdentity,
        invalidEnvelope,
        wrongResponse,
        disconnected,
        timedOut,
        alreadyReserved,
    };

    // The payload-free class of a case, for logs and receipt bookkeeping: never shows a code.
    enum class Kind {
        unavailable,
        peerIdentity,
        invalidEnvelope,
        wrongResponse,
        host,
        refused,
        disconnected,
        timedOut,
        alreadyReserved,
        confirmationRequired,
    };

    static LocalCoreError host(std::string code);
    static LocalCoreError refused(std::string code);
    static LocalCoreError confirmationRequired(CoreRepoRisk risk, std::optional<std::string> line);
    static LocalCoreError repositoryFilterRefused(std::string filter);
    static LocalCoreError unavailable() { return LocalCoreError(Case::unavailable); }
    static LocalCoreError peerIdentity() { return LocalCoreError(Case::peerIdentity); }
    static LocalCoreError invalidEnvelope() { return LocalCoreError(Case::invalidEnvelope); }
    static LocalCoreError wrongResponse() { return LocalCoreError(Case::wrongResponse); }
    static LocalCoreError disconnected() { return LocalCoreError(Case::disconnected); }
    static LocalCoreError timedOut() { return LocalCoreError(Case::timedOut); }
    static LocalCoreError alreadyReserved() { return LocalCoreError(Case::alreadyReserved); }

    Case errorCase() const { return case_; }
    Kind kind() const;

    // The host's code of `host` and `refused`; empty for the other cases.
    const std::string& refusalCode() const { return text_; }
    // The filter name of `repositoryFilterRefused`.
    const std::string& filter() const { return text_; }
    // The risk and command line of `confirmationRequired`.
    const CoreRepoRisk& risk() const { return risk_; }
    const std::optional<std::string>& line() const { return line_; }

    // The sentence for people; never empty.
    std::string errorDescription() const;
    // True only for `host` and `refused` whose code no vocabulary family knows.
    bool isUnknownRefusal() const;

    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "LocalCoreError"; }
    int code() const override { return static_cast<int>(case_); }

  private:
    explicit LocalCoreError(Case c) : case_(c) {}

    Case case_;
    std::string text_;
    CoreRepoRisk risk_;
    std::optional<std::string> line_;
};

// The raw value of a Kind is its case name; building one from text matches exactly.
std::string_view rawValue(LocalCoreError::Kind kind);
std::optional<LocalCoreError::Kind> localCoreErrorKind(std::string_view raw);

// Throws `wrongResponse` unless a reply passed the check `fits`.
inline void requireResponse(bool fits) {
    if (!fits)
        throw LocalCoreError::wrongResponse();
}

} // namespace pelko
