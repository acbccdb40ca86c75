#pragma once

// The account configuration without one account, rewritten by the native core in its fixed
// minified form.

#include <string>
#include <string_view>

namespace pelko {

// The configuration JSON with `accountID` removed from the accounts and from every pool (a pool
// left without members is dropped). Throws NoiseError (malformed) for a configuration the rules
// refuse.
std::string coreAccountConfigurationRewrite(std::string_view configuration,
                                            std::string_view accountID);

} // namespace pelko
