/*
 * Checks the exact JSON left after an account is removed from a configuration, and the error
 * raised for input that can't be read.
 */
#include "core/errors/noise_error.h"
#include "core/policy/account_configuration_rewrite.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

TEST(CoreAccountConfigurationRewrite, RemovesTheAccountEverywhere) {
    // Account b is the only member of pool p and shares pool q with a. Removing it drops p
    // altogether and leaves q with a. The output also spells out fields the input left out, such
    // as enabled.
    const std::string configuration =
        R"({"revision":4,"accounts":[{"id":"a","adapter":"codex-native","label":"A","exclusive_credentials":false},)"
        R"({"id":"b","adapter":"codex-native","label":"B"}],)"
        R"("pools":[{"id":"p","label":"P","members":["b"]},{"id":"q","label":"Q","members":["a","b"]}]})";
    EXPECT_EQ(
        coreAccountConfigurationRewrite(configuration, "b"),
        R"({"revision":4,"accounts":[{"id":"a","adapter":"codex-native","label":"A","enabled":true,"exclusive_credentials":false}],)"
        R"("pools":[{"id":"q","label":"Q","members":["a"],"allow_unknown_capacity":false,"default_for_host":false,"projects":[]}]})");
    // A missing revision becomes 0, missing lists become empty, and an id that isn't there is no
    // error.
    EXPECT_EQ(coreAccountConfigurationRewrite("{}", "a"),
              R"({"revision":0,"accounts":[],"pools":[]})");
}

TEST(CoreAccountConfigurationRewrite, RefusalsAreMalformed) {
    for (const char* bad : {"", "{", R"({"version":1})", R"({"revision":-1})"}) {
        try {
            coreAccountConfigurationRewrite(bad, "a");
            // Reached only when nothing was thrown; the loop still tries the remaining inputs.
            ADD_FAILURE() << bad;
        } catch (const NoiseError& e) {
            EXPECT_EQ(e.errorCase(), NoiseError::Case::malformed) << bad;
        }
    }
}

} // namespace
} // namespace pelko
