#include "host-standin/fake_systemctl/testing/daemon_traces.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

// The fake's answer for an unknown unit has the real one's form. Asking the real manager about
// a unit that does not exist changes nothing; without a user bus there is nothing to compare.
TEST(RealSystemctlSmokeTest, UnknownUnitAnswersInTheFakesForm) {
    const std::filesystem::path systemctl = "/usr/bin/systemctl";
    if (!std::filesystem::exists(systemctl))
        GTEST_SKIP() << "no /usr/bin/systemctl on this machine";
    const std::vector<std::string> arguments = {"--user", "show",
                                                "--property=LoadState,FragmentPath,ActiveState",
                                                "pelko-fake-smoke-absent.service"};
    const auto real = FakeServiceManagers::run(systemctl, arguments);
    if (real.status != 0)
        GTEST_SKIP() << "systemctl --user does not answer here (status " << real.status
                     << "): " << real.output;

    FakeServiceManagers fakes;
    const auto fake = fakes.systemctl(arguments);
    EXPECT_EQ(fake.status, 0);
    EXPECT_EQ(showPairs(real.output), showPairs(fake.output));
    EXPECT_EQ(real.output, fake.output);
}

} // namespace
} // namespace pelko::test_support
