// The hello request and the reply check.
#include <gtest/gtest.h>
#include <pelko/hello.h>
#include <string>
#include <vector>

namespace {

// Checks the status itself and returns the first n bytes written. The buffer holds 1024 bytes
// whatever capacity says, so a test can announce less room than there is, and capacity must not
// exceed that size.
std::string hello(const std::string& id, pelko_status expect = PELKO_OK,
                  ptrdiff_t capacity = 1024) {
    std::vector<std::uint8_t> out(1024);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_compat_hello(reinterpret_cast<const std::uint8_t*>(id.data()),
                                 static_cast<ptrdiff_t>(id.size()), out.data(), capacity, &n),
              expect)
        << id;
    return std::string(out.begin(), out.begin() + n);
}

// The arena argument sets the scratch size, so a test can starve the check of memory.
pelko_status check(const std::string& reply, std::size_t arena = PELKO_COMPAT_ARENA) {
    std::vector<std::uint8_t> scratch(arena);
    return pelko_compat_reply_check(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                    static_cast<ptrdiff_t>(reply.size()), scratch.data(),
                                    static_cast<ptrdiff_t>(scratch.size()));
}

const char kHello[] = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","op":"hello",)"
                      R"("compatibility":{"protocol":{"min":1,"max":1},)"
                      R"("terminal_frames":{"min":4,"max":5},"required":[]}})";

TEST(Hello, BodyIsByteExact) {
    EXPECT_EQ(hello("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), kHello);
}

TEST(Hello, IdLengthEscapingAndCapacity) {
    hello("", PELKO_BAD_ARGUMENT);
    hello(std::string(65, 'a'), PELKO_BAD_ARGUMENT);
    EXPECT_NE(hello(std::string(64, 'a')).find(std::string(64, 'a')), std::string::npos);
    // The byte 0xff occurs in no valid UTF-8 text.
    hello("\xff", PELKO_BAD_ARGUMENT);
    // Quote, backslash and newline take their short escapes, the control byte takes the four-digit
    // form, and the slash stays bare. In the C++ literal the slash also ends the hexadecimal
    // escape before it.
    EXPECT_NE(hello("a\"b\\c\n\x01/").find(R"("id":"a\"b\\c\n\u0001/")"), std::string::npos);
    std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    // The sizeof of the literal counts its terminating zero, which is not part of the body. A
    // capacity of exactly the body's length is enough, and one byte less is refused.
    auto length = static_cast<ptrdiff_t>(sizeof kHello - 1);
    EXPECT_EQ(hello(id, PELKO_OK, length), kHello);
    hello(id, PELKO_OUTPUT_TOO_SMALL, length - 1);
    ptrdiff_t n = 0;
    EXPECT_EQ(
        pelko_compat_hello(reinterpret_cast<const std::uint8_t*>("x"), 1, nullptr, 0, nullptr),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_compat_hello(nullptr, 3, nullptr, 0, &n), PELKO_BAD_ARGUMENT);
}

const std::string kGood = R"({"protocol":1,"encoding":"json_control_binary_terminal",)"
                          R"("terminal_frame_version":5,"envelope_version":1,)"
                          R"("max_request_bytes":2097152})";

// Edits one member of kGood and wraps the result as the negotiated object. The find check makes
// sure that the text to replace is really there, so a row tests the change it describes.
std::string negotiated(const std::string& from, const std::string& to) {
    std::string body = kGood;
    auto at = body.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    body.replace(at, from.size(), to);
    return R"({"negotiated":)" + body + "}";
}

// A reply with neither protocol nor negotiated passes, and null counts as absent. A top-level
// protocol other than 1 is decided before negotiated is looked at, so protocol 2 beside negotiated
// 5 is unsupported, not malformed. Inside negotiated, a missing member is malformed, while a
// version or encoding string that is not accepted is unsupported. Frame versions 4 and 5 pass, and
// 3 and 6 do not. Nesting may go 32 deep.
TEST(HelloReply, Verdicts) {
    struct Case {
        std::string reply;
        pelko_status expect;
    } cases[] = {
        {R"({"ok":true})", PELKO_OK},
        {R"({"negotiated":null})", PELKO_OK},
        {R"([1,2,3])", PELKO_OK},
        {R"({"protocol":null})", PELKO_OK},
        {R"({"protocol":1})", PELKO_OK},
        {R"({"protocol":2})", PELKO_UNSUPPORTED_VERSION},
        {R"({"protocol":"1"})", PELKO_UNSUPPORTED_VERSION},
        {R"({"protocol":2,"negotiated":5})", PELKO_UNSUPPORTED_VERSION},
        {R"({"negotiated":5})", PELKO_MALFORMED},
        {R"({"negotiated":)" + kGood + "}", PELKO_OK},
        {negotiated(R"("max_request_bytes":2097152)", R"("max_request_bytes":0)"), PELKO_MALFORMED},
        {negotiated(R"("max_request_bytes":2097152)", R"("max_request_bytes":2097153)"),
         PELKO_MALFORMED},
        {negotiated(R"("max_request_bytes":2097152)", R"("max_request_bytes":1.5)"),
         PELKO_MALFORMED},
        {negotiated(R"(,"max_request_bytes":2097152)", ""), PELKO_MALFORMED},
        {negotiated(R"("terminal_frame_version":5)", R"("terminal_frame_version":3)"),
         PELKO_UNSUPPORTED_VERSION},
        {negotiated(R"("terminal_frame_version":5)", R"("terminal_frame_version":6)"),
         PELKO_UNSUPPORTED_VERSION},
        {negotiated(R"("terminal_frame_version":5)", R"("terminal_frame_version":4)"), PELKO_OK},
        {negotiated(R"("terminal_frame_version":5,)", ""), PELKO_MALFORMED},
        {negotiated(R"("envelope_version":1,)", ""), PELKO_MALFORMED},
        {negotiated(R"("envelope_version":1)", R"("envelope_version":2)"),
         PELKO_UNSUPPORTED_VERSION},
        {negotiated(R"("encoding":"json_control_binary_terminal")", R"("encoding":7)"),
         PELKO_MALFORMED},
        {negotiated(R"("encoding":"json_control_binary_terminal")", R"("encoding":"json")"),
         PELKO_UNSUPPORTED_VERSION},
        {negotiated(R"("encoding":"json_control_binary_terminal",)", ""), PELKO_MALFORMED},
        {negotiated(R"("protocol":1,)", ""), PELKO_MALFORMED},
        {negotiated(R"("protocol":1)", R"("protocol":2)"), PELKO_UNSUPPORTED_VERSION},
        {"", PELKO_MALFORMED},
        {"{", PELKO_MALFORMED},
        {std::string(33, '[') + std::string(33, ']'), PELKO_MALFORMED},
        {std::string(32, '[') + std::string(32, ']'), PELKO_OK},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(check(tc.reply), tc.expect) << tc.reply;
}

TEST(HelloReply, SizeAndArenaLimits) {
    std::string padded = R"({"pad":")";
    // The opening takes 8 bytes and the closing quote and brace 2, so 32,758 x's bring the reply
    // to exactly 32,768 bytes, the longest accepted.
    padded += std::string(32768 - padded.size() - 2, 'x');
    padded += "\"}";
    ASSERT_EQ(padded.size(), 32768u);
    EXPECT_EQ(check(padded), PELKO_OK);
    // A trailing space is valid JSON, so it is the length alone that is refused here, and as a bad
    // argument.
    EXPECT_EQ(check(padded + " "), PELKO_BAD_ARGUMENT);
    // The same reply passes with the full arena; running out of scratch is reported as malformed.
    EXPECT_EQ(check(R"({"negotiated":)" + kGood + "}", 64), PELKO_MALFORMED);
    EXPECT_EQ(pelko_compat_reply_check(nullptr, 4, nullptr, 0), PELKO_BAD_ARGUMENT);
    // The scratch would start at byte 5, inside the 10 input bytes.
    std::vector<std::uint8_t> shared(1024, ' ');
    EXPECT_EQ(pelko_compat_reply_check(shared.data(), 10, shared.data() + 5, 500),
              PELKO_BAD_ARGUMENT);
}

} // namespace
