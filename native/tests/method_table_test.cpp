#include <cstring>
#include <gtest/gtest.h>
#include <pelko/method.h>
#include <set>
#include <string>
#include <string_view>

namespace {

struct Lookup {
    bool found;
    uint8_t code;
};

Lookup lookup(std::string_view name) {
    uint8_t found = 9, code = 9;
    EXPECT_EQ(pelko_method_code(reinterpret_cast<const uint8_t*>(name.data()),
                                static_cast<ptrdiff_t>(name.size()), &found, &code),
              PELKO_OK);
    return {found == 1, code};
}

TEST(MethodCode, LookupCases) {
    struct Row {
        std::string name;
        bool found;
        uint8_t code;
    };
    const Row rows[] = {
        {"hello", true, 0},
        {"stats", true, 1},
        {"host.observation.unsubscribe", true, 5},
        {"device.approve", true, 22},
        {"fleet.task", true, 148},
        {"repo.approve_hooks", true, 147},
        {"hell", false, 0},
        {"host.observation.unsubscribes", false, 0},
        {"Hello", false, 0},
        {"hello ", false, 0},
        {"device.approve.", false, 0},
        {"", false, 0},
        {std::string("hel\0o", 5), false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = lookup(row.name);
        EXPECT_EQ(result.found, row.found);
        EXPECT_EQ(result.code, row.code);
    }
}

TEST(MethodCode, EveryNameMapsToItsCodeAndBack) {
    std::set<std::string> names;
    unsigned commands = 0, retries = 0;
    for (uint32_t code = 0; code < pelko_method_count(); ++code) {
        pelko_method_info info{};
        ASSERT_EQ(pelko_method_describe(code, &info), PELKO_OK);
        const std::string name(reinterpret_cast<const char*>(info.name),
                               static_cast<std::size_t>(info.name_length));
        EXPECT_TRUE(names.insert(name).second) << name;
        const auto result = lookup(name);
        EXPECT_TRUE(result.found) << name;
        EXPECT_EQ(result.code, code) << name;
        commands += (info.properties & PELKO_METHOD_COMMAND) ? 1 : 0;
        retries += (info.properties & PELKO_METHOD_READ_RETRY) ? 1 : 0;
        // Any 4- or 29-byte name is no method; neither is a name one byte longer.
        EXPECT_FALSE(lookup(name + "x").found);
    }
    EXPECT_EQ(names.size(), 149u);
    EXPECT_EQ(commands, 27u);
    EXPECT_EQ(retries, 35u);
    pelko_method_info info{};
    EXPECT_EQ(pelko_method_describe(149, &info), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_method_describe(0, nullptr), PELKO_BAD_ARGUMENT);
}

TEST(MethodCode, FamiliesEndAtTheFirstDot) {
    pelko_method_info info{};
    ASSERT_EQ(pelko_method_describe(118, &info), PELKO_OK); // owner.confirmation.wait
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(info.name), info.family_length),
              "owner");
    ASSERT_EQ(pelko_method_describe(0, &info), PELKO_OK);
    EXPECT_EQ(info.family_length, info.name_length);
    ASSERT_EQ(pelko_method_describe(86, &info), PELKO_OK); // repo.status
    EXPECT_EQ(info.properties,
              PELKO_METHOD_SENT | PELKO_METHOD_NATIVE_BODY | PELKO_METHOD_READ_RETRY);
}

TEST(MethodCode, BadArguments) {
    uint8_t found = 0, code = 0;
    const uint8_t name[] = "hello";
    EXPECT_EQ(pelko_method_code(nullptr, 5, &found, &code), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_method_code(nullptr, 0, &found, &code), PELKO_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(pelko_method_code(name, 5, nullptr, &code), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_method_code(name, 5, &found, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_method_code(name, -1, &found, &code), PELKO_BAD_ARGUMENT);
    uint8_t buffer[8] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(pelko_method_code(buffer, 5, &buffer[5], &code), PELKO_OK);
    EXPECT_EQ(pelko_method_code(buffer, 5, &buffer[4], &code), PELKO_BAD_ARGUMENT);
}

TEST(CommandKnown, Cases) {
    struct Row {
        std::string name;
        pelko_status status;
        uint8_t flag;
    };
    const Row rows[] = {
        {"device.approve", PELKO_OK, 1},
        {"repo.approve_hooks", PELKO_OK, 1},
        {"host.storage.reset", PELKO_OK, 1},
        {"session.input", PELKO_OK, 0},
        {"command.receipt", PELKO_OK, 0},
        {"session.list", PELKO_OK, 0},
        {"device.approves", PELKO_BAD_ARGUMENT, 0},
        {"", PELKO_BAD_ARGUMENT, 0},
        {std::string(65, 'a'), PELKO_BAD_ARGUMENT, 0},
        {std::string(64, 'a'), PELKO_BAD_ARGUMENT, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (auto* entry : {pelko_command_known, pelko_command_is_marked}) {
            uint8_t flag = 0;
            EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(row.name.data()),
                            static_cast<ptrdiff_t>(row.name.size()), &flag),
                      row.status);
            if (row.status == PELKO_OK) {
                EXPECT_EQ(flag, row.flag);
            }
        }
    }
    uint8_t flag = 0;
    EXPECT_EQ(pelko_command_known(reinterpret_cast<const uint8_t*>("hello"), 5, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_known(nullptr, 5, &flag), PELKO_BAD_ARGUMENT);
}

} // namespace
