#include "core/errors/noise_error.h"
#include "core/overview/core_overview_page_admission.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Admission = CoreOverviewPageAdmission;
constexpr auto none = std::nullopt;

// The rule itself is tested at the native entry; these rows show how absent values cross.
TEST(CoreOverviewPageAdmissionTest, AbsentValuesAndCases) {
    EXPECT_EQ(Admission::admit(none, none, 1, 0, none), Admission::begin);
    EXPECT_EQ(Admission::admit(none, none, 1, 5, none), Admission::reject);
    EXPECT_EQ(Admission::admit(7, 40, 7, 40, 80), Admission::append);
    EXPECT_EQ(Admission::admit(7, 40, 7, 0, 40), Admission::revalidate);
    EXPECT_EQ(Admission::admit(7, none, 7, 0, 10), Admission::revalidate);
    EXPECT_EQ(Admission::admit(none, 40, 1, 0, none), Admission::reject);
}

TEST(CoreOverviewPageAdmissionTest, RawValues) {
    EXPECT_EQ(Admission::fromRaw(0), Admission::reject);
    EXPECT_EQ(Admission::fromRaw(3), Admission::revalidate);
    try {
        Admission::fromRaw(4);
        FAIL() << "a verdict above 3 must throw";
    } catch (const NoiseError& error) {
        EXPECT_EQ(error.errorCase(), NoiseError::Case::outOfOrder);
    }
}

} // namespace
} // namespace pelko
