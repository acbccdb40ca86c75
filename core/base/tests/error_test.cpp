/*
 * Checks the shared error base through a small subclass that supplies the description and the
 * domain.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

namespace {

enum class Sample { first, second };

class SampleError final : public pelko::CaseError<Sample> {
  public:
    using CaseError::CaseError;
    std::string description() const override {
        return errorCase() == Sample::first ? "first went wrong" : "second went wrong";
    }
    std::string_view domain() const override { return "SampleError"; }
};

TEST(Error, WhatIsTheDescriptionAndCodeIsTheCase) {
    SampleError error(Sample::second);
    EXPECT_STREQ(error.what(), "second went wrong");
    // The code is the enumerator's value, counted from 0, so second gives 1; reordering the cases
    // would change it.
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.domain(), "SampleError");
    EXPECT_FALSE(error.reason().has_value());
    EXPECT_TRUE(error == Sample::second);
}

} // namespace
