// The hello exchange and the host description values.
#include "core/channel/core_compatibility.h"
#include "core/errors/noise_error.h"
#include "core/json/json_error.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

namespace {

using pelko::CoreCompatibility;
using pelko::CoreComputerHardware;

// The id is parsed from lower case but expected in upper case, and the whole body is compared as
// text, so a change in field order or spacing fails too.
TEST(CoreCompatibilityFace, HelloBodyIsByteExact) {
    auto id = pelko::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(pelko::toString(CoreCompatibility::hello(*id)),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","op":"hello",)"
              R"("compatibility":{"protocol":{"min":1,"max":1},)"
              R"("terminal_frames":{"min":4,"max":5},"required":[]}})");
}

TEST(CoreCompatibilityFace, ReplyVerdictsBecomeTheirErrors) {
    EXPECT_NO_THROW(CoreCompatibility::readReply(pelko::asBytes(R"({"ok":true})")));
    try {
        // The hello offers protocol 1 only, so a reply naming 2 is a version mismatch and not a
        // malformed reply.
        CoreCompatibility::readReply(pelko::asBytes(R"({"protocol":2})"));
        ADD_FAILURE();
    } catch (const CoreCompatibility::Failure& f) {
        EXPECT_EQ(f.errorCase(), CoreCompatibility::Failure::Case::incompatibleProtocol);
    }
    // An unfinished object, 32,769 spaces (one more than 32 KiB) and a reply with an array under
    // negotiated all end in the same error.
    for (std::string bad :
         {std::string("{"), std::string(32769, ' '), std::string(R"({"negotiated":[]})")}) {
        try {
            CoreCompatibility::readReply(pelko::asBytes(bad));
            ADD_FAILURE() << bad.substr(0, 20);
        } catch (const pelko::NoiseError& e) {
            EXPECT_EQ(e.errorCase(), pelko::NoiseError::Case::malformed);
        }
    }
}

TEST(CoreComputerHardwareValues, RawValuesBothWays) {
    // Driven by the name table itself, so an entry added there is tested without a change here.
    for (const auto& [value, raw] : pelko::kCoreComputerHardwareRaw) {
        EXPECT_EQ(pelko::rawValue(value), raw);
        EXPECT_EQ(pelko::coreComputerHardware(raw), value);
        EXPECT_EQ(pelko::computerHardwareFromJSON(pelko::toJSON(value), "hardware"), value);
    }
    EXPECT_EQ(pelko::coreComputerHardware("mini_pc"), CoreComputerHardware::miniPC);
    // Matching is exact: the capital M is enough to refuse the name.
    EXPECT_EQ(pelko::coreComputerHardware("Macbook"), std::nullopt);
    EXPECT_THROW(pelko::computerHardwareFromJSON(boost::json::value("Macbook"), "hardware"),
                 pelko::json::JsonError);
    // A JSON number is refused as well, with the same exception type as an unknown name.
    EXPECT_THROW(pelko::computerHardwareFromJSON(boost::json::value(3), "hardware"),
                 pelko::json::JsonError);
}

} // namespace

namespace {

using pelko::CoreHostVersion;
using Compat = CoreHostVersion::Compatibility;

// The cases are set against shipped version 0.1.1 and protocol 1: an older 0.1.0 can update, a
// newer 0.2.0 still counts as current, and the incomplete 0.1 gives updateRequired. The protocol
// outweighs a matching version, so 0.1.1 gives appUpdateRequired with protocol 2 and
// updateRequired with 0.
TEST(CoreHostVersionValues, ComparesWithTheShippedVersion) {
    struct Case {
        const char* version;
        std::uint32_t protocol;
        Compat expect;
    } cases[] = {
        {"0.1.0", 1, Compat::updateAvailable}, {"0.1.1", 1, Compat::current},
        {"0.2.0", 1, Compat::current},         {"0.1", 1, Compat::updateRequired},
        {"", 1, Compat::updateRequired},       {"0.1.1", 2, Compat::appUpdateRequired},
        {"0.1.1", 0, Compat::updateRequired},
    };
    for (const auto& tc : cases) {
        CoreHostVersion v(tc.version, tc.protocol);
        EXPECT_EQ(v.compatibility, tc.expect) << tc.version << " " << tc.protocol;
    }
    CoreHostVersion v("0.1.1", 1);
    EXPECT_EQ(v.latest, "0.1.1");
    EXPECT_EQ(v.latestBuild, 8u);
    EXPECT_EQ(v.protocolVersion, 1u);
}

} // namespace
