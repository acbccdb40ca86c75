// The account command bodies, byte for byte, and their refusals.
#include "native/tests/json_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <pelko/accounts.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;

// What one call left behind: its status, the length it reported and that many bytes of output. The
// length is kept apart from the body because an untouched length and a length of 0 both give an
// empty body.
struct Built {
    pelko_status status;
    std::string body;
    ptrdiff_t length;
};

using Entry =
    std::function<pelko_status(std::uint8_t*, ptrdiff_t, std::uint8_t*, ptrdiff_t, ptrdiff_t*)>;

// Runs one command with fresh buffers, so cases cannot affect one another. The default arena of 1
// MiB is roomy, which leaves the capacity as the limit that a case varies.
Built build(const Entry& entry, std::size_t capacity = PELKO_ACCOUNTS_BODY_MAX,
            std::size_t arena_size = 1 << 20) {
    // One byte more than the capacity told to the call; its 0xEE shows afterwards whether the call
    // wrote beyond its limit.
    std::vector<std::uint8_t> arena(arena_size), out(capacity + 1, 0xEE);
    // Starts at -1, a value no successful call reports, so a call that leaves the length alone can
    // be told from one that sets it to 0.
    ptrdiff_t length = -1;
    const pelko_status s = entry(arena.data(), static_cast<ptrdiff_t>(arena.size()), out.data(),
                                 static_cast<ptrdiff_t>(capacity), &length);
    EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
    // A length of -1 or 0 gives an empty body; without this, -1 would turn into a huge size.
    const auto n = length > 0 ? static_cast<std::size_t>(length) : 0;
    return {s, std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(n)), length};
}

// The lambda captures by value, so the strings live inside the returned `Entry`. Capturing by
// reference would leave it pointing at temporaries that are gone by the time `build` calls it.
Entry cancel(const std::string& command, const std::string& account, const std::string& attempt) {
    return [=](std::uint8_t* a, ptrdiff_t al, std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_accounts_cancel_command(bytesOf(command), lengthOf(command), bytesOf(account),
                                             lengthOf(account), bytesOf(attempt), lengthOf(attempt),
                                             a, al, o, ol, len);
    };
}

// The code selects the operation: 0 refresh, 1 login, 2 disconnect, 3 cancel and 4 login with a
// device code. Other numbers are passed on unchanged, so the refusal of 5 can be tested.
Entry action(const std::string& command, std::uint32_t code, const std::string& account) {
    return [=](std::uint8_t* a, ptrdiff_t al, std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_accounts_action_command(bytesOf(command), lengthOf(command), code,
                                             bytesOf(account), lengthOf(account), a, al, o, ol,
                                             len);
    };
}

Entry configure(const std::string& command, const std::string& document) {
    return [=](std::uint8_t* a, ptrdiff_t al, std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_accounts_configure_command(bytesOf(command), lengthOf(command),
                                                bytesOf(document), lengthOf(document), a, al, o, ol,
                                                len);
    };
}

// Uses the entry point without a login attempt, whose body has no "login_attempt" member. An empty
// attempt given to the other form is refused instead of being treated as absent.
Entry code(const std::string& command, const std::string& account, const std::string& typed) {
    return [=](std::uint8_t* a, ptrdiff_t al, std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_accounts_code_command(bytesOf(command), lengthOf(command), bytesOf(account),
                                           lengthOf(account), bytesOf(typed), lengthOf(typed), a,
                                           al, o, ol, len);
    };
}

Entry codeWithAttempt(const std::string& command, const std::string& account,
                      const std::string& typed, const std::string& attempt) {
    return [=](std::uint8_t* a, ptrdiff_t al, std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_accounts_code_attempt_command(
            bytesOf(command), lengthOf(command), bytesOf(account), lengthOf(account),
            bytesOf(typed), lengthOf(typed), bytesOf(attempt), lengthOf(attempt), a, al, o, ol,
            len);
    };
}

// Leaves out "enabled", "allow_unknown_capacity" and "default_for_host", so the expected body
// shows the defaults filled in: true, false and false. The quotation marks in the label check that
// escaped text survives being read and written again.
const std::string kDocument =
    R"({"revision":41,"accounts":[{"id":"work","adapter":"claude-native","label":"Work \"main\"","exclusive_credentials":false}],"pools":[{"id":"team","label":"Team","members":["work"],"projects":["/srv/app"]}]})";

// Compares whole bodies, so the order of members counts as well as their values. Refresh is the
// one body without a "command_id"; the others repeat the id under both names. Code 4 differs from
// code 1 just by the "device_code" member.
TEST(AccountCommands, BodiesByteForByte) {
    struct Case {
        const char* name;
        Entry entry;
        std::string body;
    } cases[] = {
        {"refresh", action("c-1", 0, "work"),
         R"({"id":"c-1","op":"host.accounts.refresh","account_id":"work"})"},
        {"login", action("c-1", 1, "work"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.login","account_id":"work"})"},
        {"disconnect", action("c-1", 2, "work"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.disconnect","account_id":"work"})"},
        {"cancel action", action("c-1", 3, "work"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.cancel","account_id":"work"})"},
        {"device login", action("c-1", 4, "work"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.login","account_id":"work","device_code":true})"},
        {"cancel of an attempt", cancel("c-1", "work", "att_9"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.cancel","account_id":"work","login_attempt":"att_9"})"},
        {"code without attempt", code("c-1", "work", "ab\"c\\d"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.code","account_id":"work","data":"ab\"c\\d"})"},
        {"code with attempt", codeWithAttempt("c-1", "work", "XYZ", "att_9"),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.code","account_id":"work","data":"XYZ","login_attempt":"att_9"})"},
        {"configure", configure("c-1", kDocument),
         R"({"id":"c-1","command_id":"c-1","op":"host.accounts.configure","account_configuration":{"expected_revision":41,"accounts":[{"id":"work","adapter":"claude-native","label":"Work \"main\"","enabled":true,"exclusive_credentials":false}],"pools":[{"id":"team","label":"Team","members":["work"],"allow_unknown_capacity":false,"default_for_host":false,"projects":["/srv/app"]}]}})"},
    };
    for (const auto& c : cases) {
        // The same entry runs twice, first with ample room and then one byte short of the expected
        // body, which pins the exact size at which it stops fitting.
        const Built b = build(c.entry);
        EXPECT_EQ(b.status, PELKO_OK) << c.name;
        EXPECT_EQ(b.body, c.body) << c.name;
        // One byte short: status 2 and a length of 0.
        const Built short_by_one = build(c.entry, c.body.size() - 1);
        EXPECT_EQ(short_by_one.status, PELKO_OUTPUT_TOO_SMALL) << c.name;
        // Zero and not -1: the call does write the length when the output is too small, so a
        // caller finds no stale value there.
        EXPECT_EQ(short_by_one.length, 0) << c.name;
    }
}

// Builds n accounts with distinct ids a0, a1 and so on, so that a refusal comes from their number
// or the revision and not from a repeated id. There are no pools, and n of 0 gives an empty list.
std::string accountsDocument(std::size_t n, std::uint64_t revision) {
    std::string out = "{\"revision\":" + std::to_string(revision) + ",\"accounts\":[";
    for (std::size_t i = 0; i < n; ++i) {
        out += (i == 0 ? "" : ",");
        out += R"({"id":"a)" + std::to_string(i) + R"(","adapter":"codex-native","label":"A"})";
    }
    return out + "]}";
}

// Limits are tested in pairs where possible: 64 and 65 bytes of command id, 512 and 513 bytes of
// code, 32 and 33 accounts. The accepted half shows that the refusal comes from the limit and not
// from something else in the input. Breaches of size or number in a configuration give
// PELKO_OVER_LIMIT, whereas ids and codes that are too long give PELKO_BAD_ARGUMENT.
TEST(AccountCommands, Refusals) {
    const std::string id65(65, 'c'), id64(64, 'c');
    const std::string code512(512, '!'), code513(513, '!');
    // The text before the spaces is 13 bytes and the closing brace is 1, hence 14: 13 + 32,755 + 1
    // = 32,769. Spaces are valid there, so the document is well-formed JSON and its size alone is
    // over the limit.
    const std::string padded = "{\"revision\":0" + std::string(32769 - 14, ' ') + "}";
    struct Case {
        const char* name;
        Entry entry;
        pelko_status status;
    } cases[] = {
        {"action code 5", action("c", 5, "a"), PELKO_BAD_ARGUMENT},
        {"command id of 64 bytes", action(id64, 1, "a"), PELKO_OK},
        {"command id of 65 bytes: action", action(id65, 1, "a"), PELKO_BAD_ARGUMENT},
        {"command id of 65 bytes: cancel", cancel(id65, "a", "t"), PELKO_BAD_ARGUMENT},
        {"command id of 65 bytes: code", code(id65, "a", "x"), PELKO_BAD_ARGUMENT},
        {"command id of 65 bytes: configure", configure(id65, "{}"), PELKO_BAD_ARGUMENT},
        {"command id with a dot", action("c.1", 0, "a"), PELKO_BAD_ARGUMENT},
        {"command id with a space: cancel", cancel("c 1", "a", "t"), PELKO_BAD_ARGUMENT},
        {"command id with a space: code", code("c 1", "a", "x"), PELKO_BAD_ARGUMENT},
        {"command id with a dot: configure", configure("c.1", "{}"), PELKO_BAD_ARGUMENT},
        {"empty command id", action("", 0, "a"), PELKO_BAD_ARGUMENT},
        {"bad account id", action("c", 0, "a b"), PELKO_BAD_ARGUMENT},
        {"bad attempt", cancel("c", "a", "t.1"), PELKO_BAD_ARGUMENT},
        {"code of 512 bytes", code("c", "a", code512), PELKO_OK},
        {"code of 513 bytes", code("c", "a", code513), PELKO_BAD_ARGUMENT},
        {"code with a space", code("c", "a", "ab cd"), PELKO_BAD_ARGUMENT},
        {"code with 0x7F", code("c", "a", "ab\x7f"), PELKO_BAD_ARGUMENT},
        {"empty code", code("c", "a", ""), PELKO_BAD_ARGUMENT},
        {"empty attempt in the form with one", codeWithAttempt("c", "a", "x", ""),
         PELKO_BAD_ARGUMENT},
        {"configure of 32,769 bytes", configure("c", padded), PELKO_OVER_LIMIT},
        {"configure of 33 accounts", configure("c", accountsDocument(33, 0)), PELKO_OVER_LIMIT},
        {"configure of 32 accounts", configure("c", accountsDocument(32, 0)), PELKO_OK},
        {"configure with an unknown adapter",
         configure("c", R"({"accounts":[{"id":"a","adapter":"x","label":"A"}]})"),
         PELKO_BAD_ARGUMENT},
        {"configure at revision 2^63 - 1",
         configure("c", accountsDocument(1, 9223372036854775807u)), PELKO_OVER_LIMIT},
        {"configure of broken JSON", configure("c", "{"), PELKO_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        const Built b = build(c.entry);
        EXPECT_EQ(b.status, c.status) << c.name;
        // An action code out of range is an argument breach, which leaves the length alone.
        if (c.status != PELKO_OK) {
            // The exception is found by the case's name, so renaming that case means changing the
            // text here too. Its -1 is the starting value from `build`; the other refusals set the
            // length to 0.
            EXPECT_EQ(b.length, std::string(c.name) == "action code 5" ? -1 : 0) << c.name;
        }
    }
    // 2^63 - 2 is the highest revision accepted, one below the refused case above.
    const Built last = build(configure("c", accountsDocument(1, 9223372036854775806u)));
    ASSERT_EQ(last.status, PELKO_OK);
    // The digits must come back exactly; a reader that went through a double would round them to
    // 9223372036854775808. The comma in the search makes sure that the number ends there.
    EXPECT_NE(last.body.find(R"("expected_revision":9223372036854775806,)"), std::string::npos);
    // The opening quotation mark keeps this from matching inside "expected_revision", so it checks
    // that the document's own member name was not copied over.
    EXPECT_EQ(last.body.find(R"("revision")"), std::string::npos);
    // The code with a quotation mark is written escaped and reads back.
    const Built quoted = build(code("c", "a", "\"\\"));
    EXPECT_NE(quoted.body.find(R"("data":"\"\\")"), std::string::npos);
}

// First come calls refused for their pointers, then one with too little memory, then calls that
// succeed. They share one arena, output and length, so the order matters: the check for an
// untouched length has to come before the first call that sets it.
TEST(AccountCommands, ArgumentsAndArena) {
    const std::string command = "c", account = "a";
    std::vector<std::uint8_t> arena(4096), out(512);
    ptrdiff_t length = -1;
    // Fixes the action to refresh and the account to "a", so each call below varies the command,
    // the buffers or the length pointer.
    auto run = [&](const std::uint8_t* cmd, ptrdiff_t cmd_length, std::uint8_t* a, ptrdiff_t al,
                   std::uint8_t* o, ptrdiff_t ol, ptrdiff_t* len) {
        return pelko_accounts_action_command(cmd, cmd_length, 0, bytesOf(account), 1, a, al, o, ol,
                                             len);
    };
    // A null command with a length of 1.
    EXPECT_EQ(run(nullptr, 1, arena.data(), 4096, out.data(), 512, &length), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(run(bytesOf(command), 1, arena.data(), 4096, out.data(), 512, nullptr),
              PELKO_BAD_ARGUMENT);
    // The output lies inside the arena, at bytes 8 to 71. Its 64 bytes would hold the 56-byte
    // body, so the overlap is what gets refused, not the size.
    EXPECT_EQ(run(bytesOf(command), 1, arena.data(), 4096, arena.data() + 8, 64, &length),
              PELKO_BAD_ARGUMENT);
    // Here the command text itself is in the arena, which the call uses as working memory.
    EXPECT_EQ(run(arena.data(), 1, arena.data(), 4096, out.data(), 512, &length),
              PELKO_BAD_ARGUMENT);
    // The length would be written into the arena, at an offset of 64 bytes.
    EXPECT_EQ(run(bytesOf(command), 1, arena.data(), 4096, out.data(), 512,
                  reinterpret_cast<ptrdiff_t*>(arena.data() + 64)),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(length, -1); // refused arguments touch nothing
    // An arena too small for the body is status 2, like a small output.
    EXPECT_EQ(run(bytesOf(command), 1, arena.data(), 16, out.data(), 512, &length),
              PELKO_OUTPUT_TOO_SMALL);
    // Unlike the refusals above, running out of memory sets the length, from -1 to 0.
    EXPECT_EQ(length, 0);
    // The buffers and sizes of the refused calls, now kept apart, succeed.
    EXPECT_EQ(run(bytesOf(command), 1, arena.data(), 4096, out.data(), 512, &length), PELKO_OK);
    // Inputs are only read, so they may share bytes: one text as command and account id.
    EXPECT_EQ(pelko_accounts_action_command(bytesOf(command), 1, 1, bytesOf(command), 1,
                                            arena.data(), 4096, out.data(), 512, &length),
              PELKO_OK);
    EXPECT_EQ(std::string(out.begin(), out.begin() + length),
              R"({"id":"c","command_id":"c","op":"host.accounts.login","account_id":"c"})");
    // An output of 65,536 bytes is far more than this body needs, and the same document succeeds
    // with the default arena, so the 1,024-byte arena is the cause. A caller cannot tell from the
    // status which of the two buffers was too small.
    const Built small_arena = build(configure("c", kDocument), 65536, 1024);
    EXPECT_EQ(small_arena.status, PELKO_OUTPUT_TOO_SMALL);
}

} // namespace
