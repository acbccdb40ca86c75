/*
 * Turns the case held by one of three journal errors into a localized sentence for the user. Each
 * description() hands its own constant table and its case to textOf, which uses the case's number
 * as an index. Position is the only link between an enumerator and its text, so a table's rows
 * must stand in the order of its enum.
 */
#include "core-storage/journals/journal_errors.h"

#include "core/platform/strings_table.h"

#include <array>
#include <span>

namespace pelko {

namespace {

using platform::LocalizedText;

constexpr const char* kEnrollmentComment = "CoreEnrollmentJournalTypes: errorDescription.";
constexpr const char* kRelayComment = "CoreRelayUpgradeRecord: errorDescription.";
constexpr const char* kAdoptionComment = "CoreTrustAdoptionRecord: errorDescription.";

// Each table is indexed by its cases' raw values.
constexpr std::array<LocalizedText, 4> kEnrollmentTexts{{
    {"g.447bdb6347e70882f089",
     "This saved access request is invalid. Its identity and commands were not changed.",
     kEnrollmentComment},
    {"g.fd421c61243842ab1d7f",
     "The saved access request changed. Check its original result before continuing.",
     kEnrollmentComment},
    {"g.977659e7f372f240caf4",
     "This access request was already attempted. Check its result or review a new invitation.",
     kEnrollmentComment},
    {"g.513ba93a021a84a27e67",
     "The saved access request journal is full. Existing requests and keys remain saved.",
     kEnrollmentComment},
}};

// Rows for changed (0), quota (1) and unverified (2). A case name shared with another enum can
// have another number there: quota is 3 for enrollment and 2 for adoption.
constexpr std::array<LocalizedText, 3> kRelayTexts{{
    {"g.baf4a0e07cc2efa79bf8",
     "The reviewed connection changed. Its original profile and saved work remain available.",
     kRelayComment},
    {"g.bff2569a0f120a74f137",
     "Saved connection reviews are full. Existing reviews and connection profiles remain saved.",
     kRelayComment},
    {"g.c8ea85072280efaf98c6",
     "Verify this connection against the original host identity before saving it.", kRelayComment},
}};

// A new enumerator needs a new row and a larger array size. Without them the code still compiles,
// and textOf shows the first row for the new case.
constexpr std::array<LocalizedText, 5> kAdoptionTexts{{
    {"g.b6bf0376f955ec92d6ec",
     "This host key review changed. The original connections, keys and commands remain saved.",
     kAdoptionComment},
    {"g.fc02363c929eea36bc60",
     "Verify and review the new host pin before requesting access to this generation.",
     kAdoptionComment},
    {"g.52247db908c6167bf779",
     "The host key review journal is full. Existing keys and recovery records remain saved.",
     kAdoptionComment},
    {"g.14287fdeb83b993476a5",
     "This access request was already prepared. Check its original result; it will not be "
     "resent.",
     kAdoptionComment},
    {"g.3e7c6c3c7a6ae1d1da56",
     "Open Saved host key reviews to verify and save this separate generation connection.",
     kAdoptionComment},
}};

// With the three relay rows, raw value 2 picks the third text, while 3 fails the bound check and
// falls back to the first. The table must therefore hold at least one row.
template <class Case> std::string textOf(std::span<const LocalizedText> texts, Case c) {
    const auto raw = static_cast<std::size_t>(c);
    return platform::localized(raw < texts.size() ? texts[raw] : texts[0]);
}

} // namespace

std::string CoreEnrollmentRecoveryError::description() const {
    return textOf(kEnrollmentTexts, errorCase());
}

std::string CoreRelayUpgradeError::description() const {
    return textOf(kRelayTexts, errorCase());
}

std::string CoreTrustAdoptionError::description() const {
    return textOf(kAdoptionTexts, errorCase());
}

} // namespace pelko
